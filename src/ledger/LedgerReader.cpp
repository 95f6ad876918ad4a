#include "LedgerReader.h"

#include "HugePages.h"
#include "Uuid.h"

#include <simdjson.h>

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

class Reader {
public:
    Reader(const simdjson::ondemand::parser& parser, std::size_t inputSize) : m_parser(parser), m_inputSize(inputSize)
    {
    }
    // With fields, the keys other than "history" may be missing; *fields tells whether they were there.
    Ledger read(document& doc, bool* fields = nullptr);
    const Location& location() const { return m_at; }
    const char* expected() const { return m_expected; }

private:
    void activity(value v, Activity& a);
    RecurringTask task(value v);
    std::vector<RecurringTask> tasks(value v);
    void history(value v, std::vector<Activity>& out);

    bool isNull(value& v) { return v.is_null().value(); }
    QString text(value& v) { return m_pool.text(rawText(v)); }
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
        if (!m_scratch) // left uninitialised: only the pages an unescaped string touches are ever mapped
            m_scratch.reset(new uint8_t[m_inputSize + simdjson::SIMDJSON_PADDING]);
        uint8_t* out = m_scratch.get();
        return take(m_parser.unescape(raw, out));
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
            a.name = text(val);
            name = true;
        } else if (key == "appID") {
            a.appID = optionalText(val);
        } else if (key == "switched") {
            a.switched = boolean(val);
            switched = true;
        } else if (key == "project") {
            a.project = optionalText(val);
        } else if (key == "task") {
            a.task = optionalText(val);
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

void Reader::history(value v, std::vector<Activity>& out)
{
    m_expected = "an array";
    array elements = v.get_array().value();
    // Counting first is a quick skip over the structure; it spares the copies and the memory of a growing vector.
    // The headroom lets recording append for weeks before the vector has to move.
    const std::size_t count = elements.count_elements().value();
    if (m_part) {
        out.reserve(count); // a journal record's few stretches, appended to the ledger's own history
    } else {
        out.reserve(count + count / 8 + 4096);
        adviseHugePages(out.data(), out.capacity() * sizeof(Activity));
    }
    m_at.index = 0;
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

std::optional<Ledger> readLedger(const QByteArray& bytes, QString* error)
{
    return readLedgerPart(bytes, nullptr, error);
}

std::optional<Ledger> readLedgerPart(const QByteArray& bytes, bool* fields, QString* error)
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
    Reader reader(parser, std::size_t(source->size()));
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

} // namespace horavel
