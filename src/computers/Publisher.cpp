#include "Publisher.h"

#include "ledger/LedgerEncoder.h"
#include "tracking/DurableFile.h"
#include "tracking/FileChecksum.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <algorithm>
#include <set>
#include <span>

namespace horavel {

namespace {

QDateTime utc(Instant at)
{
    return QDateTime::fromMSecsSinceEpoch(qint64((at + unixEpochToReference) * 1000.0), QTimeZone::utc());
}

bool sameStretch(const std::optional<Activity>& a, const std::optional<Activity>& b)
{
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return a->id == b->id && a->start == b->start && a->end == b->end && a->kind == b->kind && a->name == b->name;
}

// A manifest's nonce and name as on disk; none when there is no readable manifest.
std::optional<Manifest> readManifest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 16 * 1024 * 1024) return std::nullopt;
    return Manifest::decode(file.readAll());
}

// When a file's stretches lie, so that a reader of a period can pass over the file without reading it.
void noteTimes(PublishedFile& file, std::span<const Activity> run, const Activity* open)
{
    file.from.reset();
    file.to.reset();
    const auto reach = [&](const Activity& a) {
        file.from = std::min({file.from.value_or(a.start), a.start, a.end});
        file.to = std::max({file.to.value_or(a.end), a.start, a.end});
    };
    for (const Activity& a : run)
        reach(a);
    if (open) reach(*open);
}

} // namespace

Publication::Outcome Publication::carryOut() const
{
    Outcome outcome;
    const QString manifestPath = QDir(folder).filePath(SharedFolder::manifestName);
    if (!DurableFile::createFolderFor(manifestPath, &outcome.error)) return outcome;
    if (QFile::exists(manifestPath)) {
        const auto onDisk = readManifest(manifestPath);
        if (onDisk && !ownNonces.contains(onDisk->nonce)) {
            outcome.duplicate = true;
            outcome.otherName = onDisk->name;
            return outcome;
        }
    }
    for (const auto& [name, bytes] : files) {
        QString error;
        if (!DurableFile::write(QDir(folder).filePath(name), {bytes}, &error)) {
            outcome.error = QStringLiteral("%1: %2").arg(name, error);
            return outcome;
        }
        outcome.bytes += bytes.size();
    }
    QString error;
    if (!DurableFile::write(manifestPath, {manifest}, &error)) {
        outcome.error = QStringLiteral("%1: %2").arg(SharedFolder::manifestName, error);
        return outcome;
    }
    outcome.bytes += manifest.size();
    // Record files of this computer that the manifest no longer lists: days gathered into a month, an earlier
    // publication of a history that was replaced. Nothing else in the folder is touched.
    const QStringList present = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : present)
        if (SharedFolder::isRecordName(name) && !listed.contains(name)) QFile::remove(QDir(folder).filePath(name));
    outcome.ok = true;
    return outcome;
}

Publisher::Publisher(QString sharedFolder, QString id, QString name, QString nonce, QString previousNonce)
    : m_shared(std::move(sharedFolder)), m_id(std::move(id)), m_name(std::move(name)), m_nonce(std::move(nonce)),
      m_previousNonce(std::move(previousNonce))
{
}

void Publisher::start(const Ledger& ledger)
{
    m_started = true;
    const QString folder = SharedFolder::computerFolder(m_shared, m_id);
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        if (SharedFolder::isRecordName(name)) m_onDiskNames << name;
    const QString path = SharedFolder::manifestPath(m_shared, m_id);
    if (!QFile::exists(path)) return;
    const auto manifest = readManifest(path);
    if (!manifest) return; // written again from the ledger
    if (manifest->nonce != m_previousNonce && manifest->nonce != m_nonce) {
        m_duplicate = true;
        m_duplicateName = manifest->name;
        return;
    }
    // Take over what the last run published, as far as the ledger still begins with it.
    qint64 from = 0;
    std::vector<Entry> entries;
    for (const PublishedFile& f : manifest->files) {
        Entry e{f, from, {}, true, false};
        if (!f.sealed) {
            e.day = QDate::fromString(f.name.left(10), Qt::ISODate);
            if (!e.day.isValid()) break;
        }
        from += f.stretches;
        if (f.stretches > 0) {
            if (from > qint64(ledger.history.size()) || ledger.history[std::size_t(from - 1)].id != f.last) return;
        }
        entries.push_back(std::move(e));
        if (!f.sealed) break; // the current one comes last
    }
    m_entries = std::move(entries);
    // Sealed files an earlier version published without their times: the ledger holds their stretches, and the
    // first manifest written names them.
    for (Entry& e : m_entries)
        if (e.file.sealed && !e.file.from && e.file.stretches > 0)
            noteTimes(e.file, std::span(ledger.history).subspan(std::size_t(e.from), std::size_t(e.file.stretches)),
                      nullptr);
    // The current day's file holds what the ledger holds up to its end (an open stretch then was closed since, or
    // is still open and written again).
    if (!m_entries.empty() && !m_entries.back().file.sealed)
        m_madeHistory = std::size_t(m_entries.back().from + m_entries.back().file.stretches);
    for (const Entry& e : m_entries) {
        if (!e.file.sealed) break;
        m_sealed = e.from + e.file.stretches;
        if (e.file.stretches > 0) m_sealedLast = e.file.last;
    }
    m_lastEnd = manifest->lastEnd;
}

QString Publisher::freeName(const QString& wanted) const
{
    std::set<QString> taken(m_onDiskNames.begin(), m_onDiskNames.end());
    for (const Entry& e : m_entries)
        taken.insert(e.file.name);
    if (!taken.count(wanted)) return wanted;
    const QString stem = wanted.chopped(5); // ".json"
    for (int n = 2;; ++n) {
        const QString name = QStringLiteral("%1.%2.json").arg(stem).arg(n);
        if (!taken.count(name)) return name;
    }
}

bool Publisher::encode(Entry& entry, const Ledger& ledger, bool withCurrent,
                       std::vector<std::pair<QString, QByteArray>>& out, QString* error)
{
    const std::span<const Activity> run(ledger.history.data() + entry.from, std::size_t(entry.file.stretches));
    const QByteArray bytes =
        LedgerEncoder::encodeStretches(run, withCurrent ? ledger.current : std::optional<Activity>());
    if (bytes.isEmpty()) {
        if (error) *error = QStringLiteral("a stretch holds a time that cannot be written");
        return false;
    }
    entry.file.size = bytes.size();
    entry.file.checksum = FileChecksum::of(bytes);
    entry.file.last = run.empty() ? QUuid() : run.back().id;
    noteTimes(entry.file, run, withCurrent && ledger.current ? &*ledger.current : nullptr);
    entry.onDisk = false;
    out.emplace_back(entry.file.name, bytes);
    return true;
}

std::optional<Publication> Publisher::prepare(const Ledger& ledger, Instant now, QString* error)
{
    if (!m_started) start(ledger);
    if (m_duplicate) return std::nullopt;
    const qint64 length = qint64(ledger.history.size());
    // A history that no longer begins with what was published: publish it again whole, under new names.
    if (m_sealed > length || (m_sealed > 0 && ledger.history[std::size_t(m_sealed - 1)].id != m_sealedLast)) {
        for (const Entry& e : m_entries)
            m_onDiskNames << e.file.name;
        m_entries.clear();
        m_sealed = 0;
        m_sealedLast = QUuid();
        m_madeHistory = 0;
        m_madeCurrent.reset();
    }

    std::vector<std::pair<QString, QByteArray>> files;
    const QDate today = utc(now).date();
    bool changed = m_forceManifest;

    // First publication: the history so far, sealed in runs of one month each (by the start of their stretches).
    if (m_entries.empty() && m_sealed == 0 && length > 0) {
        qint64 from = 0;
        while (from < length) {
            const QDate month = utc(ledger.history[std::size_t(from)].start).date();
            qint64 to = from + 1;
            while (to < length) {
                const QDate d = utc(ledger.history[std::size_t(to)].start).date();
                if (d.year() != month.year() || d.month() != month.month()) break;
                ++to;
            }
            Entry e;
            e.file.name = freeName(SharedFolder::monthName(month.year(), month.month()));
            e.file.stretches = to - from;
            e.file.sealed = true;
            e.from = from;
            if (!encode(e, ledger, false, files, error)) return std::nullopt;
            m_entries.push_back(std::move(e));
            from = to;
        }
        m_sealed = length;
        m_sealedLast = ledger.history.back().id;
        changed = true;
    }

    // The day turned: the current file takes the stretches closed since and is sealed.
    if (!m_entries.empty() && !m_entries.back().file.sealed && m_entries.back().day != today) {
        Entry& e = m_entries.back();
        e.file.stretches = length - e.from;
        e.file.sealed = true;
        if (!encode(e, ledger, false, files, error)) return std::nullopt;
        m_sealed = length;
        if (length > 0) m_sealedLast = ledger.history.back().id;
        changed = true;
    }

    // The month turned: its days' files become one month file.
    for (std::size_t i = 0; i < m_entries.size();) {
        const Entry& first = m_entries[i];
        if (!first.file.sealed || !first.day.isValid() ||
            (first.day.year() == today.year() && first.day.month() == today.month())) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < m_entries.size() && m_entries[j].file.sealed && m_entries[j].day.isValid() &&
               m_entries[j].day.year() == first.day.year() && m_entries[j].day.month() == first.day.month())
            ++j;
        Entry month;
        month.from = first.from;
        month.file.sealed = true;
        for (std::size_t k = i; k < j; ++k)
            month.file.stretches += m_entries[k].file.stretches;
        const int year = first.day.year(), number = first.day.month();
        for (std::size_t k = i; k < j; ++k)
            m_onDiskNames << m_entries[k].file.name;
        m_entries.erase(m_entries.begin() + qsizetype(i), m_entries.begin() + qsizetype(j));
        month.file.name = freeName(SharedFolder::monthName(year, number));
        if (!encode(month, ledger, false, files, error)) return std::nullopt;
        m_entries.insert(m_entries.begin() + qsizetype(i), std::move(month));
        changed = true;
        ++i;
    }

    // Files a failed publication left unwritten.
    for (Entry& e : m_entries) {
        if (e.onDisk || !e.file.sealed) continue;
        bool queued = false;
        for (const auto& f : files)
            queued = queued || f.first == e.file.name;
        if (!queued && !encode(e, ledger, false, files, error)) return std::nullopt;
        changed = true;
    }

    // The current day's file.
    if (m_entries.empty() || m_entries.back().file.sealed) {
        if (m_sealed < length || ledger.current) {
            Entry e;
            e.day = today;
            e.from = m_sealed;
            e.file.name = freeName(SharedFolder::dayName(today));
            m_entries.push_back(std::move(e));
            m_madeHistory = 0;
            m_madeCurrent.reset();
        }
    }
    if (!m_entries.empty() && !m_entries.back().file.sealed) {
        Entry& e = m_entries.back();
        if (!e.onDisk || m_madeHistory != ledger.history.size() || !sameStretch(m_madeCurrent, ledger.current)) {
            e.file.stretches = length - e.from;
            if (!encode(e, ledger, true, files, error)) return std::nullopt;
            m_madeHistory = ledger.history.size();
            m_madeCurrent = ledger.current;
            changed = true;
        }
    }
    if (!changed) return std::nullopt;

    Manifest manifest;
    manifest.computer = m_id;
    manifest.name = m_name;
    manifest.nonce = m_nonce;
    manifest.published = now;
    m_lastEnd = ledger.current ? ledger.current->end : length > 0 ? ledger.history.back().end : 0;
    manifest.lastEnd = m_lastEnd;
    Publication p;
    p.folder = SharedFolder::computerFolder(m_shared, m_id);
    for (const Entry& e : m_entries) {
        manifest.files.push_back(e.file);
        p.listed << e.file.name;
    }
    p.files = std::move(files);
    p.manifest = manifest.encode();
    p.ownNonces = QStringList{m_nonce};
    if (!m_previousNonce.isEmpty()) p.ownNonces << m_previousNonce;
    m_forceManifest = false;
    return p;
}

void Publisher::failed()
{
    for (Entry& e : m_entries)
        e.onDisk = false;
    m_forceManifest = true;
    m_madeCurrent.reset();
    m_madeHistory = std::size_t(-1);
}

void Publisher::succeeded()
{
    for (Entry& e : m_entries)
        e.onDisk = true;
    m_onDiskNames.clear();
    for (const Entry& e : m_entries)
        m_onDiskNames << e.file.name;
}

} // namespace horavel
