#include "LedgerReader.h"

#include "HugePages.h"
#include "Uuid.h"
#include "tracking/FileChecksum.h"

#include <simdjson.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>

namespace horavel {

static_assert(ledgerReadPadding >= simdjson::SIMDJSON_PADDING);

namespace {

using simdjson::ondemand::array;
using simdjson::ondemand::document;
using simdjson::ondemand::field;
using simdjson::ondemand::json_type;
using simdjson::ondemand::object;
using simdjson::ondemand::value;

// A refusal with its reason; the location is added by the reader.
struct Refusal {
    QString what;
};

// Identical texts share one QString: a year of data repeats a few hundred names hundreds of thousands of times.
class TextPool {
public:
    QString text(std::string_view utf8)
    {
        if (auto found = m_texts.find(utf8); found != m_texts.end()) return found->second;
        QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        m_texts.emplace(std::string(utf8), text);
        return text;
    }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> m_texts;
};

// Where the reader is, for the reason of a refusal: "history[12].kind".
struct Location {
    std::string_view section;
    qint64 index = -1;
    std::string_view key;

    QString describe() const
    {
        QString where = QString::fromUtf8(section.data(), static_cast<qsizetype>(section.size()));
        if (index >= 0) where += QStringLiteral("[%1]").arg(index);
        if (!key.empty())
            where += (where.isEmpty() ? QString() : QStringLiteral(".")) +
                     QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
        return where.isEmpty() ? QStringLiteral("top level") : where;
    }
};

template<class T> T take(simdjson::simdjson_result<T>&& result)
{
    T v;
    if (auto code = std::move(result).get(v)) throw simdjson::simdjson_error(code);
    return v;
}

std::string_view keyOf(field& f)
{
    // Keys are short and almost never escaped: compare the raw bytes unless there is a backslash.
    const char* raw = f.key().raw();
    std::size_t n = 0;
    while (raw[n] != '"' && raw[n] != '\\')
        ++n;
    if (raw[n] == '"') return {raw, n};
    return f.unescaped_key().value();
}

// A stretch as checked, before it is made into a record: its texts still point into the input (or the unescaping
// room).
struct RawActivity {
    QUuid id;
    Instant start = 0;
    Instant end = 0;
    Kind kind = Kind::app;
    bool switched = false;
    std::string_view name;
    std::optional<std::string_view> appID;
    std::optional<std::string_view> project;
    std::optional<std::string_view> task;
    std::optional<QUuid> recurringTaskID;

    // As Activity::seconds(range) > 0.
    bool overlaps(const DateInterval& range) const
    {
        const Instant overlapEnd = range.end < end ? range.end : end;
        const Instant overlapStart = range.start >= start ? range.start : start;
        return overlapEnd - overlapStart > 0;
    }
};

class Reader {
public:
    Reader(const simdjson::ondemand::parser& parser, std::size_t inputSize, HistoryWindow* window = nullptr)
        : m_parser(parser), m_inputSize(inputSize), m_window(window)
    {
    }
    // With fields, the keys other than "history" may be missing; *fields tells whether they were there.
    Ledger read(document& doc, bool* fields = nullptr);
    // A run of the history's stretches, as a JSON array of its own, read through the window.
    void readStretches(document& doc, std::vector<Activity>& out);
    const Location& location() const { return m_at; }
    const char* expected() const { return m_expected; }

private:
    void activity(value v, Activity& a);
    void rawActivity(value v, RawActivity& a);
    void fill(Activity& a, const RawActivity& raw);
    RecurringTask task(value v);
    std::vector<RecurringTask> tasks(value v);
    void history(value v, std::vector<Activity>& out);

    bool isNull(value& v) { return v.is_null().value(); }
    QString text(value& v) { return m_pool.text(rawText(v)); }
    std::optional<std::string_view> optionalRawText(value& v)
    {
        if (isNull(v)) return std::nullopt;
        return rawText(v);
    }
    std::optional<QString> optionalText(const std::optional<std::string_view>& raw)
    {
        if (!raw) return std::nullopt;
        return m_pool.text(*raw);
    }
    std::optional<QString> optionalText(value& v)
    {
        if (isNull(v)) return std::nullopt;
        return text(v);
    }
    // A string's text. Nearly every string in a ledger has no escapes: those are read in place, without a copy.
    std::string_view rawText(value& v)
    {
        m_expected = "a string";
        const simdjson::ondemand::raw_json_string raw = take(v.get_raw_json_string());
        const char* begin = raw.raw();
        const char* end = begin;
        while (*end != '"' && *end != '\\')
            ++end;
        if (*end == '"') return {begin, std::size_t(end - begin)};
        if (!m_scratch) { // left uninitialised: only the pages an unescaped string touches are ever mapped
            m_scratch.reset(new uint8_t[m_inputSize + simdjson::SIMDJSON_PADDING]);
            m_scratchAt = m_scratch.get();
        }
        // Each text goes after the last, so that a stretch's texts stand side by side until it is made a record:
        // together they are never longer than the input.
        return take(m_parser.unescape(raw, m_scratchAt));
    }
    double number(value& v)
    {
        m_expected = "a number";
        const double d = v.get_double().value();
        if (!std::isfinite(d)) throw Refusal{QStringLiteral("not a finite number")};
        return d;
    }
    bool boolean(value& v)
    {
        m_expected = "true or false";
        return v.get_bool().value();
    }
    QUuid uuid(value& v)
    {
        const std::string_view s = rawText(v);
        if (auto id = parseUuid(s)) return *id;
        throw Refusal{QStringLiteral("not a UUID: \"%1\"").arg(QString::fromUtf8(s.data(), qsizetype(s.size())))};
    }
    std::optional<QUuid> optionalUuid(value& v)
    {
        if (isNull(v)) return std::nullopt;
        return uuid(v);
    }
    static void require(bool present, std::string_view key)
    {
        if (!present)
            throw Refusal{QStringLiteral("missing \"%1\"").arg(QLatin1StringView(key.data(), qsizetype(key.size())))};
    }
    void validate(value v);

    const simdjson::ondemand::parser& m_parser;
    std::size_t m_inputSize;
    std::unique_ptr<uint8_t[]> m_scratch; // room for unescaping, made on the first escaped string
    uint8_t* m_scratchAt = nullptr;       // where the next unescaped text goes
    HistoryWindow* m_window = nullptr;
    TextPool m_pool;
    Location m_at;
    const char* m_expected = "";
    bool m_part = false;
};

// Values under unknown keys are not kept, but the file must still be JSON through and through.
void Reader::validate(value v)
{
    switch (v.type().value()) {
    case json_type::object:
        for (auto f : v.get_object()) {
            field fd = take(std::move(f));
            (void)fd.unescaped_key().value();
            validate(fd.value());
        }
        break;
    case json_type::array:
        for (auto element : v.get_array())
            validate(element.value());
        break;
    case json_type::string:
        (void)v.get_string().value();
        break;
    case json_type::number:
        (void)number(v);
        break;
    case json_type::boolean:
        (void)v.get_bool().value();
        break;
    case json_type::null:
        if (!v.is_null().value()) throw Refusal{QStringLiteral("not JSON")};
        break;
    }
}

void Reader::activity(value v, Activity& a)
{
    RawActivity raw;
    rawActivity(v, raw);
    fill(a, raw);
}

void Reader::fill(Activity& a, const RawActivity& raw)
{
    a.id = raw.id;
    a.start = raw.start;
    a.end = raw.end;
    a.kind = raw.kind;
    a.switched = raw.switched;
    a.name = m_pool.text(raw.name);
    a.appID = optionalText(raw.appID);
    a.project = optionalText(raw.project);
    a.task = optionalText(raw.task);
    a.recurringTaskID = raw.recurringTaskID;
}

void Reader::rawActivity(value v, RawActivity& a)
{
    // The last stretch's texts are records by now: its unescaping room is free again.
    m_scratchAt = m_scratch.get();
    bool id = false, start = false, end = false, kind = false, name = false, switched = false;
    m_expected = "an object";
    for (auto f : v.get_object()) {
        field fd = take(std::move(f));
        const std::string_view key = keyOf(fd);
        m_at.key = key;
        value val = fd.value();
        if (key == "id") {
            a.id = uuid(val);
            id = true;
        } else if (key == "start") {
            a.start = number(val);
            start = true;
        } else if (key == "end") {
            a.end = number(val);
            end = true;
        } else if (key == "kind") {
            const std::string_view s = rawText(val);
            const auto k = kindFromText(s);
            if (!k)
                throw Refusal{
                    QStringLiteral("unknown kind \"%1\"").arg(QString::fromUtf8(s.data(), qsizetype(s.size())))};
            a.kind = *k;
            kind = true;
        } else if (key == "name") {
            a.name = rawText(val);
            name = true;
        } else if (key == "appID") {
            a.appID = optionalRawText(val);
        } else if (key == "switched") {
            a.switched = boolean(val);
            switched = true;
        } else if (key == "project") {
            a.project = optionalRawText(val);
        } else if (key == "task") {
            a.task = optionalRawText(val);
        } else if (key == "recurringTaskID") {
            a.recurringTaskID = optionalUuid(val);
        } else {
            validate(val);
        }
    }
    m_at.key = {};
    require(id, "id");
    require(start, "start");
    require(end, "end");
    require(kind, "kind");
    require(name, "name");
    require(switched, "switched");
}

RecurringTask Reader::task(value v)
{
    RecurringTask t;
    bool id = false, name = false, cadence = false;
    m_expected = "an object";
    for (auto f : v.get_object()) {
        field fd = take(std::move(f));
        const std::string_view key = keyOf(fd);
        m_at.key = key;
        value val = fd.value();
        if (key == "id") {
            t.id = uuid(val);
            id = true;
        } else if (key == "name") {
            t.name = text(val);
            name = true;
        } else if (key == "cadence") {
            const std::string_view s = rawText(val);
            const auto c = repeatCadenceFromText(s);
            if (!c)
                throw Refusal{
                    QStringLiteral("unknown cadence \"%1\"").arg(QString::fromUtf8(s.data(), qsizetype(s.size())))};
            t.cadence = *c;
            cadence = true;
        } else if (key == "project") {
            t.project = optionalText(val);
        } else {
            validate(val);
        }
    }
    m_at.key = {};
    require(id, "id");
    require(name, "name");
    require(cadence, "cadence");
    return t;
}

std::vector<RecurringTask> Reader::tasks(value v)
{
    std::vector<RecurringTask> out;
    m_expected = "an array";
    m_at.index = 0;
    for (auto element : v.get_array()) {
        out.push_back(task(element.value()));
        ++m_at.index;
    }
    m_at.index = -1;
    return out;
}

void Reader::readStretches(document& doc, std::vector<Activity>& out)
{
    m_at = {"history", -1, {}};
    history(doc.get_value().value(), out);
    if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS)
        throw Refusal{QStringLiteral("content after the stretches")};
}

void Reader::history(value v, std::vector<Activity>& out)
{
    m_expected = "an array";
    array elements = v.get_array().value();
    m_at.index = 0;
    if (m_window && !m_part) {
        // Only the window's few stretches become records; the rest are checked and left.
        RawActivity raw;
        for (auto element : elements) {
            raw = {};
            rawActivity(element.value(), raw);
            if (raw.overlaps(m_window->range)) fill(out.emplace_back(), raw);
            m_window->earliest = std::min(m_window->earliest, raw.start);
            m_window->latest = std::max(m_window->latest, raw.end);
            ++m_at.index;
        }
        m_window->length += std::size_t(m_at.index);
        m_at.index = -1;
        return;
    }
    // Counting first is a quick skip over the structure; it spares the copies and the memory of a growing vector.
    // The headroom lets recording append for weeks before the vector has to move.
    const std::size_t count = elements.count_elements().value();
    if (m_part) {
        out.reserve(count); // a journal record's few stretches, appended to the ledger's own history
    } else {
        out.reserve(count + count / 8 + 4096);
        adviseHugePages(out.data(), out.capacity() * sizeof(Activity));
    }
    for (auto element : elements) {
        activity(element.value(), out.emplace_back());
        ++m_at.index;
    }
    m_at.index = -1;
}

Ledger Reader::read(document& doc, bool* fields)
{
    m_part = fields != nullptr;
    Ledger ledger;
    bool history = false, importedIDs = false, idleThreshold = false;
    m_expected = "an object";
    object root = doc.get_object().value();
    for (auto f : root) {
        field fd = take(std::move(f));
        const std::string_view key = keyOf(fd);
        m_at = {key, -1, {}};
        value val = fd.value();
        if (key == "history") {
            this->history(val, ledger.history);
            history = true;
        } else if (key == "current") {
            if (isNull(val))
                ledger.current.reset();
            else
                activity(val, ledger.current.emplace());
        } else if (key == "importedIDs") {
            m_expected = "an array";
            ledger.importedIDs.clear();
            m_at.index = 0;
            for (auto element : val.get_array()) {
                value id = element.value();
                ledger.importedIDs.insert(text(id));
                ++m_at.index;
            }
            importedIDs = true;
        } else if (key == "idleThreshold") {
            m_expected = "an integer";
            ledger.idleThreshold = val.get_int64().value();
            idleThreshold = true;
        } else if (key == "project") {
            ledger.project = optionalText(val);
        } else if (key == "task") {
            ledger.task = optionalText(val);
        } else if (key == "startedAt") {
            ledger.startedAt = isNull(val) ? std::nullopt : std::optional<Instant>(number(val));
        } else if (key == "recurringTasks") {
            ledger.recurringTasks = isNull(val) ? std::nullopt : std::optional(tasks(val));
        } else if (key == "deletedTasks") {
            ledger.deletedTasks = isNull(val) ? std::nullopt : std::optional(tasks(val));
        } else if (key == "recurringTaskID") {
            ledger.recurringTaskID = optionalUuid(val);
        } else {
            validate(val);
        }
    }
    m_at = {};
    require(history, "history");
    if (fields) *fields = importedIDs || idleThreshold;
    if (!fields || *fields) {
        require(importedIDs, "importedIDs");
        require(idleThreshold, "idleThreshold");
    }
    auto rest = doc.current_location();
    if (rest.error() != simdjson::OUT_OF_BOUNDS) throw Refusal{QStringLiteral("content after the ledger object")};
    return ledger;
}

QString simdjsonReason(simdjson::error_code code, const char* expected)
{
    switch (code) {
    case simdjson::INCORRECT_TYPE:
        return QStringLiteral("expected %1").arg(QLatin1StringView(expected));
    case simdjson::NUMBER_ERROR:
    case simdjson::NUMBER_OUT_OF_RANGE:
        return QStringLiteral("not a finite number in range");
    case simdjson::UTF8_ERROR:
        return QStringLiteral("not valid UTF-8");
    default:
        return QStringLiteral("not valid JSON (%1)").arg(QLatin1StringView(simdjson::error_message(code)));
    }
}

} // namespace

namespace {

std::optional<Ledger> readSome(const QByteArray& bytes, bool* fields, QString* error, HistoryWindow* window)
{
    auto refuse = [&](const QString& reason) -> std::optional<Ledger> {
        if (error) *error = reason;
        return std::nullopt;
    };

    QByteArray padded;
    const QByteArray* source = &bytes;
    if (bytes.capacity() - bytes.size() < ledgerReadPadding) {
        padded.reserve(bytes.size() + ledgerReadPadding);
        padded.append(bytes.constData(), bytes.size());
        source = &padded;
    }

    simdjson::ondemand::parser parser;
    Reader reader(parser, std::size_t(source->size()), window);
    try {
        document doc = parser
                           .iterate(source->constData(), static_cast<std::size_t>(source->size()),
                                    static_cast<std::size_t>(source->capacity()))
                           .value();
        return reader.read(doc, fields);
    } catch (const Refusal& refusal) {
        return refuse(reader.location().describe() + QStringLiteral(": ") + refusal.what);
    } catch (const simdjson::simdjson_error& e) {
        const QString reason = simdjsonReason(e.error(), reader.expected());
        if (e.error() == simdjson::UTF8_ERROR || e.error() == simdjson::UNCLOSED_STRING ||
            e.error() == simdjson::EMPTY || e.error() == simdjson::CAPACITY)
            return refuse(reason);
        return refuse(reader.location().describe() + QStringLiteral(": ") + reason);
    }
}

} // namespace

std::optional<Ledger> readLedger(const QByteArray& bytes, QString* error)
{
    return readSome(bytes, nullptr, error, nullptr);
}

std::optional<Ledger> readLedgerPart(const QByteArray& bytes, bool* fields, QString* error)
{
    return readSome(bytes, fields, error, nullptr);
}

std::optional<Ledger> readLedger(const QByteArray& bytes, HistoryWindow& window, QString* error)
{
    return readSome(bytes, nullptr, error, &window);
}

std::optional<QByteArray> mappedText(const HistoryLayout& layout, qint64 size, const DateInterval& range,
                                     const std::function<bool(qint64 offset, qint64 length, char* into)>& fetch)
{
    std::vector<std::pair<qint64, qint64>> spans; // runs next to each other are taken at once, with their comma
    qint64 length = layout.open + (size - layout.close);
    for (const HistoryRun& run : layout.runs) {
        if (!run.mayOverlap(range)) continue;
        if (!spans.empty() && spans.back().second + 1 == run.offset)
            spans.back().second = run.offset + run.bytes;
        else
            spans.emplace_back(run.offset, run.offset + run.bytes);
        length += run.bytes + 1;
    }
    QByteArray text;
    text.reserve(length + ledgerReadPadding);
    auto take = [&](qint64 from, qint64 to) {
        const qsizetype at = text.size();
        text.resize(at + (to - from));
        return fetch(from, to - from, text.data() + at);
    };
    if (!take(0, layout.open)) return std::nullopt;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (i > 0) text.append(',');
        if (!take(spans[i].first, spans[i].second)) return std::nullopt;
    }
    if (!take(layout.close, size)) return std::nullopt;
    return text;
}

namespace {

// Reads a run of stretches ("[" ... "]", with the reader's padding room) through the window; false on any refusal.
bool readStretches(simdjson::ondemand::parser& parser, const QByteArray& run, qsizetype length, HistoryWindow& window,
                   std::vector<Activity>& out)
{
    Reader reader(parser, std::size_t(length), &window);
    // A run that is refused leaves nothing behind: it may be read again in other runs.
    const std::size_t before = out.size(), counted = window.length;
    auto refused = [&] {
        out.resize(before);
        window.length = counted;
        return false;
    };
    try {
        document doc = parser.iterate(run.constData(), std::size_t(length), std::size_t(run.capacity())).value();
        reader.readStretches(doc, out);
        return true;
    } catch (const Refusal&) {
        return refused();
    } catch (const simdjson::simdjson_error&) {
        return refused();
    }
}

// The bytes the scan of the file stops at: outside texts, those that open and close texts, objects and arrays and
// separate their members; inside a text, its end and escapes. Anything else (numbers, literals) is the parsers' to
// check: at worst a miss makes the read give up and read the file whole.
constexpr std::array<bool, 256> table(std::string_view bytes)
{
    std::array<bool, 256> t{};
    for (const char c : bytes)
        t[quint8(c)] = true;
    return t;
}
constexpr std::array<bool, 256> structural = table("\"{}[],:");
constexpr std::array<bool, 256> stopsText = table("\"\\");

} // namespace

struct WindowedLedgerReader::State {
    explicit State(HistoryWindow& w) : window(w) {}

    HistoryWindow& window;
    simdjson::ondemand::parser parser;
    std::vector<Activity> history;
    QByteArray skeleton; // everything but the history's stretches
    QByteArray run;      // the stretches since the last run was read, after its "["
    bool failed = false;

    // Where the scan is.
    int depth = 0;
    bool inString = false;
    bool escape = false;
    std::string key;         // the text of the string being read at the root object's level, while short
    bool historyKey = false; // the last string at that level was "history"
    bool colon = false;      // and a colon followed it: the history's array is next
    bool inHistory = false;
    bool historyDone = false;
    bool runHasContent = false; // a stretch began since the last cut
    bool cutAtComma = false;    // a run ended at a comma: another stretch must follow
    qsizetype runBytes = 0;
    // Where the file's bytes are: how many were fed, and the offset of the run's first byte (after its "[").
    qint64 fed = 0;
    qint64 runOrigin = 0;
    quint32 sumBefore = 0; // the checksum of the file's bytes before runOrigin, while a layout is mapped
    // Between stretches, as the ledger is written, runs are cut where one stretch ends and the next begins, without
    // a scan: a run that reads as stretches proves the cut. The first cut that does not is scanned instead, and so
    // is the rest.
    bool quick = true;
};

namespace {

// Between two stretches, as the ledger is written: the end of one, the comma, the start of the next.
constexpr QByteArrayView stretchSeam("},{\"id\":");

} // namespace

WindowedLedgerReader::WindowedLedgerReader(HistoryWindow& window, qsizetype runBytes)
    : m_state(std::make_unique<State>(window))
{
    m_state->runBytes = std::max<qsizetype>(runBytes, 1);
    m_state->skeleton.reserve(64 * 1024);
    m_state->run.reserve(m_state->runBytes + m_state->runBytes / 2 + ledgerReadPadding);
    m_state->run.append('[');
}

WindowedLedgerReader::~WindowedLedgerReader() = default;

bool WindowedLedgerReader::readRun(qsizetype bytes)
{
    State& st = *m_state;
    const std::size_t before = st.window.length;
    st.window.earliest = std::numeric_limits<Instant>::infinity();
    st.window.latest = -std::numeric_limits<Instant>::infinity();
    if (!readStretches(st.parser, st.run, bytes + 2, st.window, st.history)) return false;
    if (st.window.layout) {
        const quint32 sum = FileChecksum::extend(st.sumBefore, QByteArrayView(st.run).sliced(1, bytes));
        st.window.layout->runs.push_back(
            {st.runOrigin, bytes, st.window.length - before, st.window.earliest, st.window.latest, sum});
        st.sumBefore = FileChecksum::extend(sum, ","); // what follows a run, unless it is the last
    }
    return true;
}

bool WindowedLedgerReader::resume(QByteArrayView head, std::span<const HistoryRun> checked,
                                  const std::function<std::optional<QByteArray>(const HistoryRun&)>& bytesOf)
{
    State& st = *m_state;
    auto giveUp = [&] {
        st.failed = true;
        return false;
    };
    if (st.failed || st.fed != 0 || checked.empty() || !head.endsWith('[')) return giveUp();
    st.skeleton.append(head.data(), head.size());
    st.inHistory = true;
    st.depth = 2;
    if (st.window.layout) st.window.layout->open = head.size();
    for (const HistoryRun& run : checked) {
        if (run.mayOverlap(st.window.range)) {
            const std::optional<QByteArray> bytes = bytesOf(run);
            if (!bytes || bytes->size() != run.bytes) return giveUp();
            st.run.resize(1);
            st.run.append(*bytes);
            st.run.append(']');
            st.run.reserve(st.run.size() + ledgerReadPadding);
            const std::size_t before = st.window.length;
            if (!readStretches(st.parser, st.run, st.run.size(), st.window, st.history) ||
                st.window.length - before != run.count)
                return giveUp();
            st.run.resize(1);
        } else {
            st.window.length += run.count;
        }
        if (st.window.layout) st.window.layout->runs.push_back(run);
    }
    st.runOrigin = st.fed = checked.back().offset + checked.back().bytes + 1;
    st.sumBefore = FileChecksum::extend(checked.back().sum, ",");
    st.cutAtComma = true;
    return true;
}

bool WindowedLedgerReader::cut()
{
    State& st = *m_state;
    if (!st.runHasContent) return false; // "[," or "[]" where a stretch belongs: let the whole read say why
    const qsizetype bytes = st.run.size() - 1;
    st.run.append(']');
    if (st.run.capacity() - st.run.size() < ledgerReadPadding) st.run.reserve(st.run.size() + ledgerReadPadding);
    if (!readRun(bytes)) return false;
    st.run.resize(1);
    st.runHasContent = false;
    return true;
}

bool WindowedLedgerReader::quickCuts()
{
    State& st = *m_state;
    while (st.run.size() > st.runBytes) {
        const qsizetype at = st.run.indexOf(stretchSeam, std::max<qsizetype>(1, st.runBytes / 2));
        if (at < 0 && st.run.size() <= 4 * st.runBytes) return true; // the next seam is still to come
        bool read = false;
        if (at >= 0) {
            if (st.run.capacity() - st.run.size() < ledgerReadPadding)
                st.run.reserve(st.run.size() + ledgerReadPadding);
            st.run[at + 1] = ']';
            read = readRun(at);
            st.run[at + 1] = ',';
        }
        if (!read) {
            // Not where stretches meet after all (or no seam at all): scan from the last cut instead.
            st.quick = false;
            const QByteArray unscanned = st.run.sliced(1);
            st.run.resize(1);
            return feedAt(unscanned, st.runOrigin);
        }
        st.run.remove(1, at + 1);
        st.runOrigin += at + 1;
        st.cutAtComma = true;
    }
    return true;
}

bool WindowedLedgerReader::feed(QByteArrayView bytes)
{
    const qint64 origin = m_state->fed;
    m_state->fed += bytes.size();
    return feedAt(bytes, origin);
}

bool WindowedLedgerReader::feedAt(QByteArrayView bytes, qint64 origin)
{
    State& st = *m_state;
    if (st.failed) return false;
    auto offset = [&](const char* at) { return origin + (at - bytes.data()); };
    if (st.quick && st.inHistory) {
        // Right after the history's "[" or a cut: between stretches.
        st.run.append(bytes.data(), bytes.size());
        return quickCuts() || (st.failed = true, false);
    }
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    // The bytes since `from` go to the skeleton (outside the history's array) or to the run (inside it).
    const char* from = p;
    auto flush = [&](const char* upTo) {
        (st.inHistory ? st.run : st.skeleton).append(from, upTo - from);
        from = upTo;
    };
    auto fail = [&] {
        st.failed = true;
        return false;
    };
    for (; p < end; ++p) {
        if (st.inString) {
            if (st.depth != 1 && !st.escape) {
                // Most of the file: the texts inside the stretches, passed over to their end.
                while (p < end && !stopsText[quint8(*p)])
                    ++p;
                if (p == end) break;
            }
            const char c = *p;
            if (st.escape) {
                st.escape = false;
                if (st.depth == 1) { // an escaped key is never read as "history" here
                    st.key.clear();
                    st.key.push_back('\\');
                }
            } else if (c == '\\') {
                st.escape = true;
            } else if (c == '"') {
                st.inString = false;
                if (st.depth == 1) st.historyKey = st.key == "history";
            } else if (st.depth == 1 && st.key.size() < 16) {
                st.key.push_back(c);
            }
            continue;
        }
        while (p < end && !structural[quint8(*p)])
            ++p;
        if (p == end) break;
        const char c = *p;
        switch (c) {
        case '"':
            st.inString = true;
            if (st.inHistory && st.depth == 2) st.runHasContent = true;
            if (st.depth == 1) {
                st.key.clear();
                st.colon = false; // a text value, not the history
                st.historyKey = false;
            }
            break;
        case ':':
            if (st.depth == 1 && st.historyKey) {
                st.colon = true;
                st.historyKey = false;
            }
            break;
        case '[':
        case '{':
            if (st.inHistory && st.depth == 2) st.runHasContent = true;
            if (st.depth == 1 && st.colon) {
                st.colon = false;
                if (c != '[' || st.historyDone) return fail(); // not an array, or a second history: read whole
                flush(p + 1);
                st.inHistory = true;
                st.runOrigin = offset(p + 1);
                if (st.window.layout) {
                    st.window.layout->open = st.runOrigin;
                    st.sumBefore = FileChecksum::of(st.skeleton); // the file up to here, as yet
                }
                ++st.depth;
                if (st.quick) return feedAt(QByteArrayView(p + 1, end - p - 1), st.runOrigin);
                break;
            }
            ++st.depth;
            break;
        case ']':
        case '}':
            --st.depth;
            if (st.inHistory && st.depth == 1) {
                flush(p);
                if ((st.run.size() > 1 || st.cutAtComma) && !cut()) return fail();
                if (st.window.layout) st.window.layout->close = offset(p);
                st.inHistory = false;
                st.historyDone = true;
            }
            if (st.depth < 0) return fail();
            break;
        case ',':
            if (st.depth == 1) st.colon = st.historyKey = false;
            if (st.inHistory && st.depth == 2 && st.run.size() + (p - from) >= st.runBytes) {
                flush(p);
                from = p + 1; // the comma between two runs belongs to neither
                if (!cut()) return fail();
                st.runOrigin = offset(from);
                st.cutAtComma = true;
            }
            break;
        }
    }
    flush(end);
    return true;
}

std::optional<Ledger> WindowedLedgerReader::finish()
{
    State& st = *m_state;
    if (!st.failed && st.quick && st.inHistory) {
        // The history's end, and the rest of the file, are found by the scan.
        st.quick = false;
        const QByteArray unscanned = st.run.sliced(1);
        st.run.resize(1);
        feedAt(unscanned, st.runOrigin);
    }
    if (st.failed || st.inHistory || !st.historyDone) return std::nullopt;
    // The skeleton holds "history":[] where the stretches were: the reader checks all the rest as ever.
    st.skeleton.reserve(st.skeleton.size() + ledgerReadPadding);
    std::optional<Ledger> ledger = readSome(st.skeleton, nullptr, nullptr, &st.window);
    if (!ledger) return std::nullopt;
    std::vector<Activity> rest = std::move(ledger->history); // a second history cannot be here: it was refused
    ledger->history = std::move(st.history);
    ledger->history.insert(ledger->history.end(), std::make_move_iterator(rest.begin()),
                           std::make_move_iterator(rest.end()));
    return ledger;
}

} // namespace horavel
