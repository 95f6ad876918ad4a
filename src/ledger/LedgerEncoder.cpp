/*
 * Writes ledgers as compact JSON, either as whole files or as journal records. encode adds only
 * new stretches to an open chunk, seals that chunk once it is large enough, and hands out the
 * head, the sealed chunks, the open chunk and a freshly written tail as parts. When written or
 * adopt finds that a file already holds the first chunks, they are dropped from memory and counted
 * as omitted. The epoch, raised by reset, ties such reports to the cache they concern. The static
 * encoders use the same writing functions without touching the cache.
 */
#include "LedgerEncoder.h"

#include "JsonWriter.h"

#include <QIODevice>

namespace horavel {

namespace {

// Seal the open history chunk at this size, so that appending never copies more than one chunk.
constexpr qsizetype chunkSize = 128 * 1024;

// How the keys after the history are written: as the file has them, or as a journal record has them, where an
// absent value is a null (it replaces what the ledger had) and the fields other than the current stretch may be
// left out altogether.
enum class Tail { file, record };

void writeNull(JsonWriter& w, std::string_view key, Tail tail)
{
    if (tail == Tail::file) return;
    w.key(key);
    w.raw("null");
}

void writeOptionalText(JsonWriter& w, std::string_view key, const std::optional<QString>& value, Tail tail = Tail::file)
{
    if (!value) return writeNull(w, key, tail);
    w.key(key);
    w.string(*value);
}

void writeActivity(JsonWriter& w, const Activity& a)
{
    // The id is always written first, so every later key can carry its own leading comma.
    w.key("{\"id\":");
    w.uuid(a.id);
    w.key(",\"start\":");
    w.number(a.start);
    w.key(",\"end\":");
    w.number(a.end);
    w.key(",\"kind\":");
    w.string(kindText(a.kind));
    w.key(",\"name\":");
    w.string(a.name);
    writeOptionalText(w, ",\"appID\":", a.appID);
    w.key(",\"switched\":");
    w.boolean(a.switched);
    writeOptionalText(w, ",\"project\":", a.project);
    writeOptionalText(w, ",\"task\":", a.task);
    if (a.recurringTaskID) {
        w.key(",\"recurringTaskID\":");
        w.uuid(*a.recurringTaskID);
    }
    w.raw("}");
}

// An empty list is written as [], which keeps it distinct from an absent one.
void writeTasks(JsonWriter& w, std::string_view key, const std::optional<std::vector<RecurringTask>>& tasks, Tail tail)
{
    if (!tasks) return writeNull(w, key, tail);
    w.key(key);
    w.raw("[");
    bool first = true;
    for (const RecurringTask& t : *tasks) {
        w.raw(first ? "{\"id\":" : ",{\"id\":");
        first = false;
        w.uuid(t.id);
        w.key(",\"name\":");
        w.string(t.name);
        w.key(",\"cadence\":");
        w.string(rawValue(t.cadence));
        writeOptionalText(w, ",\"project\":", t.project);
        w.raw("}");
    }
    w.raw("]");
}

// The keys after "current", in declaration order.
void writeFields(JsonWriter& w, const Ledger& ledger, Tail tail)
{
    // The text starts with a comma, so it fits directly after the history's "]" or the current
    // stretch.
    w.key(",\"importedIDs\":[");
    bool first = true;
    for (const QString& id : ledger.importedIDs) {
        if (!first) w.raw(",");
        first = false;
        w.string(id);
    }
    w.raw("]");
    w.key(",\"idleThreshold\":");
    w.integer(ledger.idleThreshold);
    writeOptionalText(w, ",\"project\":", ledger.project, tail);
    writeOptionalText(w, ",\"task\":", ledger.task, tail);
    if (ledger.startedAt) {
        w.key(",\"startedAt\":");
        w.number(*ledger.startedAt);
    } else {
        writeNull(w, ",\"startedAt\":", tail);
    }
    writeTasks(w, ",\"recurringTasks\":", ledger.recurringTasks, tail);
    writeTasks(w, ",\"deletedTasks\":", ledger.deletedTasks, tail);
    if (ledger.recurringTaskID) {
        w.key(",\"recurringTaskID\":");
        w.uuid(*ledger.recurringTaskID);
    } else {
        writeNull(w, ",\"recurringTaskID\":", tail);
    }
}

// "]" closing the history, the current stretch, and the fields (already encoded for a record, or none).
bool writeTail(JsonWriter& w, const Ledger& ledger, Tail tail = Tail::file, std::string_view fields = {})
{
    w.raw("]");
    if (ledger.current) {
        w.key(",\"current\":");
        writeActivity(w, *ledger.current);
    } else {
        writeNull(w, ",\"current\":", tail);
    }
    if (tail == Tail::file)
        writeFields(w, ledger, tail);
    else
        w.raw(fields);
    w.raw("}");
    // Asked once, at the end, for everything in w, including stretches the caller wrote before the
    // tail.
    return w.finite();
}

const QByteArray head = QByteArrayLiteral("{\"history\":[");

LedgerBytes notEncodable()
{
    LedgerBytes bytes;
    bytes.error = QStringLiteral("the ledger holds a number that is not finite");
    return bytes;
}

} // namespace

// Counts only the parts held here; the full text is longer by omitted.
qsizetype LedgerBytes::size() const
{
    qsizetype total = 0;
    for (const QByteArray& part : parts)
        total += part.size();
    return total;
}

QByteArray LedgerBytes::joined() const
{
    QByteArray all;
    all.reserve(size());
    for (const QByteArray& part : parts)
        all.append(part);
    return all;
}

// After a failure the device may already hold the earlier parts.
bool LedgerBytes::writeTo(QIODevice& device) const
{
    for (const QByteArray& part : parts)
        if (device.write(part) != part.size()) return false;
    return true;
}

// Constant time: with 3 stretches encoded and 5 in the history, it compares the ids at indexes 0
// and 2 and the count. Changes in between go unseen, so code that edits an encoded stretch in
// place must call reset.
bool LedgerEncoder::cacheMatches(const std::vector<Activity>& history) const
{
    if (m_count == 0) return true;
    return m_count <= history.size() && history.front().id == m_first && history[m_count - 1].id == m_last;
}

void LedgerEncoder::reset()
{
    m_sealed.clear();
    m_omitted = 0;
    m_sealedBytes = 0;
    // Makes written ignore reports about texts made from the old cache.
    ++m_epoch;
    m_open = JsonWriter();
    m_count = 0;
}

qsizetype LedgerEncoder::adopt(const Ledger& ledger, QByteArrayView file)
{
    reset();
    if (!file.startsWith(QByteArrayView(head))) {
        encode(ledger);
        return 0;
    }
    m_adopting = file;
    // Encoded only to fill the cache; encode compares each chunk it seals with m_adopting. The
    // view is cleared right after, since the file's bytes need not outlive this call.
    const bool ok = encode(ledger).ok();
    m_adopting = {};
    if (!ok) reset();
    return m_omitted;
}

// Drops only chunks that end within the stable bytes. With the 12-byte head, chunks of 131100 and
// 131200 bytes and stable at 131112, the first ends exactly there and goes; the second would end
// at 262312 and stays. A report from another epoch changes nothing.
qsizetype LedgerEncoder::written(quint64 epoch, qsizetype stable)
{
    if (epoch != m_epoch || m_sealedBytes == 0) return 0;
    if (m_omitted == 0) {
        if (stable < head.size()) return 0;
        m_omitted = head.size();
    }
    qsizetype freed = 0;
    std::size_t dropped = 0;
    while (dropped < m_sealed.size() && m_omitted + m_sealed[dropped].size() <= stable) {
        m_omitted += m_sealed[dropped].size();
        freed += m_sealed[dropped].capacity();
        ++dropped;
    }
    m_sealed.erase(m_sealed.begin(), m_sealed.begin() + std::ptrdiff_t(dropped));
    return freed;
}

qsizetype LedgerEncoder::cachedBytes() const
{
    qsizetype total = m_open.capacity();
    for (const QByteArray& chunk : m_sealed)
        total += chunk.capacity();
    return total;
}

LedgerBytes LedgerEncoder::encode(const Ledger& ledger)
{
    const std::vector<Activity>& history = ledger.history;
    if (!cacheMatches(history)) reset();

    for (; m_count < history.size(); ++m_count) {
        const qsizetype before = m_open.length();
        // The comma goes before a stretch, not after it, so sealed chunks join without separators.
        if (m_count > 0) m_open.raw(",");
        writeActivity(m_open, history[m_count]);
        if (!m_open.finite()) {
            // Takes the comma back too. m_count has not moved, so the stretches before this one
            // stay cached and the next encode tries this one again.
            m_open.truncate(before);
            return notEncodable();
        }
        if (m_count == 0) m_first = history.front().id;
        m_last = history[m_count].id;
        if (m_open.length() >= chunkSize) {
            QByteArray chunk = m_open.take(chunkSize + 8 * 1024);
            chunk.squeeze();
            // Counting the head from the first seal on makes m_sealedBytes the offset in the full
            // text where the next chunk begins.
            if (m_sealedBytes == 0) m_sealedBytes = head.size();
            const qsizetype at = m_sealedBytes;
            m_sealedBytes += chunk.size();
            // Adopting a file: a chunk it already holds, right after everything left out so far, is left out too.
            const bool leftOut = m_sealed.empty() && (m_omitted == at || (m_omitted == 0 && at == head.size()));
            // Outside adopt the view is empty and the size test fails, so the chunk is kept. That
            // test also keeps sliced within range. Once one chunk is kept, m_sealed is no longer
            // empty and all later ones are kept too, so the omitted bytes stay one unbroken start.
            if (leftOut && m_adopting.size() >= m_sealedBytes && m_adopting.sliced(at, chunk.size()) == chunk)
                m_omitted = m_sealedBytes;
            else
                m_sealed.push_back(std::move(chunk));
        }
    }

    JsonWriter tail;
    if (!writeTail(tail, ledger)) return notEncodable();

    LedgerBytes bytes;
    bytes.epoch = m_epoch;
    // Zero until a chunk is sealed; the open chunk and the tail are not counted.
    bytes.stable = m_sealedBytes;
    bytes.omitted = m_omitted;
    bytes.parts.reserve(m_sealed.size() + 3);
    // The first omission includes the head, so it is written only while nothing is omitted.
    if (m_omitted == 0) bytes.parts.push_back(head);
    bytes.parts.insert(bytes.parts.end(), m_sealed.begin(), m_sealed.end());
    if (m_open.length() > 0) bytes.parts.push_back(m_open.bytes());
    bytes.parts.push_back(tail.take());
    return bytes;
}

QByteArray LedgerEncoder::encodeFields(const Ledger& ledger)
{
    JsonWriter w;
    writeFields(w, ledger, Tail::record);
    return w.finite() ? w.take() : QByteArray();
}

// When from is at or past the history's end, the record holds an empty history array.
QByteArray LedgerEncoder::encodePart(const Ledger& ledger, std::size_t from, QByteArrayView fields)
{
    JsonWriter w;
    w.raw(std::string_view(head.constData(), static_cast<std::size_t>(head.size())));
    for (std::size_t i = from; i < ledger.history.size(); ++i) {
        if (i > from) w.raw(",");
        writeActivity(w, ledger.history[i]);
    }
    if (!writeTail(w, ledger, Tail::record, std::string_view(fields.data(), std::size_t(fields.size())))) return {};
    return w.take();
}

namespace {

// The head, the stretches, then the tail of rest (its open stretch and fields).
QByteArray encodeWith(std::span<const Activity> history, const Ledger& rest)
{
    JsonWriter w(static_cast<qsizetype>(history.size()) * 200 + 4096);
    w.raw(std::string_view(head.constData(), static_cast<std::size_t>(head.size())));
    bool first = true;
    for (const Activity& a : history) {
        if (!first) w.raw(",");
        first = false;
        writeActivity(w, a);
    }
    if (!writeTail(w, rest)) return {};
    return w.take();
}

} // namespace

QByteArray LedgerEncoder::encodeWhole(const Ledger& ledger)
{
    return encodeWith(ledger.history, ledger);
}

QByteArray LedgerEncoder::encodeStretches(std::span<const Activity> history, const std::optional<Activity>& current)
{
    // A default ledger still writes importedIDs as [] and idleThreshold as 300; its absent fields
    // are left out.
    Ledger rest;
    rest.current = current;
    return encodeWith(history, rest);
}

} // namespace horavel
