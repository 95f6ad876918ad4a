/*
 * Turns the bytes of a web backup into activities in the ledger, and reads such bytes from a
 * device under a size limit. An import decodes the JSON, converts and checks each session, drops
 * those already known, and tests the rest for overlaps. Only after the last test does it touch the
 * ledger, so every early return leaves it unchanged. The decoded texts are views into the
 * decoder's parser, which therefore has to live as long as the import works with them.
 */
#include "BrowserImport.h"

#include "ledger/HugePages.h"

#include <QHash>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <optional>
#include <simdjson.h>
#include <string_view>
#include <unordered_set>

namespace horavel {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Only called on elements of that type.
simdjson::dom::object objectOf(const element& value)
{
    // The caller has checked the type, so the result code has nothing to tell and is dropped.
    simdjson::dom::object object;
    [[maybe_unused]] const auto code = value.get_object().get(object);
    return object;
}
simdjson::dom::array arrayOf(const element& value)
{
    simdjson::dom::array array;
    [[maybe_unused]] const auto code = value.get_array().get(array);
    return array;
}

// Start and duration are kept as the file gives them, in milliseconds, the start counted from
// 1970; importBrowser converts them to seconds.
struct Session {
    std::string_view id;
    std::string_view task;
    double start = 0;
    double duration = 0;
    std::optional<std::string_view> projectId;
};

// The backup's texts stay in the parser's buffer until they are taken.
struct Backup {
    std::vector<Session> sessions;
    std::unordered_map<std::string_view, std::string_view> projectNames; // id to name, the first project of each id
};

// Where a value sits in the backup, made into text only for an error.
struct Path {
    const char* list;
    std::size_t index;

    QString text(const char* key = nullptr) const
    {
        // The path {"sessions", 3} with the key "start" reads "sessions[3].start"; the index
        // counts from 0.
        QString result = QStringLiteral("%1[%2]").arg(QLatin1StringView(list)).arg(index);
        if (key) result += QLatin1Char('.') + QLatin1StringView(key);
        return result;
    }
};

// Reads the backup strictly: the whole text must be JSON, required keys present, every value of its JSON type,
// null only where a key is optional. Keys are compared after unescaping; of a repeated key the last counts.
class BackupDecoder {
public:
    std::optional<Backup> decode(const QByteArray& bytes)
    {
        // simdjson may read a little past the end of its input, so the bytes are copied into a
        // padded buffer. That copy can go when decode returns, because the parser keeps the
        // unescaped texts in a buffer of its own; parsing again with this decoder would invalidate
        // them.
        const simdjson::padded_string padded(bytes.constData(), std::size_t(bytes.size()));
        element root;
        if (const auto code = m_parser.parse(padded).get(root))
            return fail({}, QStringLiteral("not JSON (%1)").arg(QLatin1StringView(simdjson::error_message(code))));
        if (root.type() != element_type::OBJECT) return fail({}, QStringLiteral("expected an object"));

        std::optional<element> sessions, projects;
        for (const auto field : objectOf(root)) {
            if (field.key == "sessions") sessions = field.value;
            if (field.key == "projects") projects = field.value;
        }

        Backup backup;
        // A null list of projects counts as an absent one, whereas "sessions" below must be there
        // and be an array.
        if (projects && projects->type() != element_type::NULL_VALUE) {
            if (projects->type() != element_type::ARRAY) return fail("projects", QStringLiteral("expected an array"));
            std::size_t i = 0;
            for (const element project : arrayOf(*projects)) {
                const Path path{"projects", i++};
                if (project.type() != element_type::OBJECT)
                    return fail(path.text(), QStringLiteral("expected an object"));
                std::optional<element> id, name;
                for (const auto field : objectOf(project)) {
                    if (field.key == "id") id = field.value;
                    if (field.key == "name") name = field.value;
                }
                std::string_view idText, nameText;
                if (!text(id, path, "id", idText) || !text(name, path, "name", nameText)) return std::nullopt;
                backup.projectNames.try_emplace(idText, nameText);
            }
        }

        if (!sessions) return fail("sessions", QStringLiteral("missing"));
        if (sessions->type() != element_type::ARRAY) return fail("sessions", QStringLiteral("expected an array"));
        const simdjson::dom::array list = arrayOf(*sessions);
        backup.sessions.reserve(list.size());
        std::size_t i = 0;
        for (const element value : list) {
            const Path path{"sessions", i++};
            if (value.type() != element_type::OBJECT) return fail(path.text(), QStringLiteral("expected an object"));
            std::optional<element> id, task, start, duration, projectId;
            for (const auto field : objectOf(value)) {
                if (field.key == "id")
                    id = field.value;
                else if (field.key == "task")
                    task = field.value;
                else if (field.key == "start")
                    start = field.value;
                else if (field.key == "duration")
                    duration = field.value;
                else if (field.key == "projectId")
                    projectId = field.value;
            }
            Session session;
            if (!text(id, path, "id", session.id) || !text(task, path, "task", session.task) ||
                !number(start, path, "start", session.start) || !number(duration, path, "duration", session.duration))
                return std::nullopt;
            // A null projectId means the same as none; any other value that is not a text rejects
            // the whole backup.
            if (projectId && projectId->type() != element_type::NULL_VALUE) {
                std::string_view projectText;
                if (!text(projectId, path, "projectId", projectText)) return std::nullopt;
                session.projectId = projectText;
            }
            backup.sessions.push_back(session);
        }
        return backup;
    }

    const QString& error() const { return m_error; }

private:
    // Returns nullopt so that decode can record the reason and give up in one statement. The
    // helpers text and number return false instead, with the error already set.
    std::nullopt_t fail(const QString& path, const QString& what)
    {
        m_error = path.isEmpty() ? what : path + QStringLiteral(": ") + what;
        return std::nullopt;
    }

    bool text(const std::optional<element>& value, const Path& path, const char* key, std::string_view& out)
    {
        if (value && value->get_string().get(out) == simdjson::SUCCESS) return true;
        fail(path.text(key), value ? QStringLiteral("expected a text") : QStringLiteral("missing"));
        return false;
    }

    bool number(const std::optional<element>& value, const Path& path, const char* key, double& out)
    {
        // get_double converts integers too, so 1500 and 1500.0 are both accepted.
        if (value && value->is_number() && value->get_double().get(out) == simdjson::SUCCESS) return true;
        fail(path.text(key), value ? QStringLiteral("expected a number") : QStringLiteral("missing"));
        return false;
    }

    simdjson::dom::parser m_parser;
    QString m_error;
};

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// An empty text is blank as well, since all_of holds for an empty range.
bool isBlank(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

// Why a session cannot be real time, or "" when it can.
QString damage(const Session& session, const QString& task, Instant start, Instant end, Instant now)
{
    if (session.id.empty()) return QStringLiteral("the id is empty");
    if (isBlank(task)) return QStringLiteral("the task is blank");
    // The finite checks come before the comparisons with time: a NaN would make those false and
    // slip through.
    if (!std::isfinite(session.start)) return QStringLiteral("the start is not a finite number");
    if (!std::isfinite(session.duration) || session.duration < 0)
        return QStringLiteral("the duration is negative or not a finite number");
    // A raw start of 0 converts to exactly this bound and passes; -1000, a second earlier, does
    // not.
    if (start < -unixEpochToReference) return QStringLiteral("it starts before 1970");
    if (end > now + 60) return QStringLiteral("it ends more than a minute after now");
    return {};
}

// Intervals that only touch do not overlap. Both lists are ordered by start.
bool overlaps(const std::vector<const Activity*>& recorded, const std::vector<const Activity*>& fresh)
{
    // p never moves back: fresh is ordered by start, so a recorded stretch that ended before one
    // new session cannot reach a later one. With 0 to 10 and 20 to 30 recorded, a new 10 to 20
    // skips the first and stops short of the second, while 25 to 35 meets the second.
    std::size_t p = 0;
    Instant previousEnd = -INFINITY;
    for (const Activity* n : fresh) {
        while (p < recorded.size() && recorded[p]->end <= n->start)
            ++p;
        if (p < recorded.size() && recorded[p]->start < n->end) return true;
        // Comparing with the previous session is enough: had an earlier one reached past it, the
        // function would have returned by now.
        if (n->start < previousEnd) return true;
        previousEnd = n->end;
    }
    return false;
}

// Orders pointers only, so the activities stay where they are and new ones can still be appended
// in file order.
void sortByStart(std::vector<const Activity*>& list)
{
    const auto earlier = [](const Activity* a, const Activity* b) { return a->start < b->start; };
    if (!std::is_sorted(list.begin(), list.end(), earlier)) std::stable_sort(list.begin(), list.end(), earlier);
}

// A version 4 UUID from a generator seeded once from the system: a system call per identifier would dominate
// an import of many sessions.
QUuid randomUuid(QRandomGenerator64& random)
{
    const quint64 high = random.generate(), low = random.generate();
    // The masks fix the version digit to 4 and the top two bits of the ninth byte to binary 10,
    // leaving 122 random bits. For example, a low half of high ending in 0xABCD becomes 0x4BCD,
    // and a top byte of 0xFF in low becomes 0xBF.
    return QUuid(uint(high >> 32), ushort(high >> 16), ushort((high & 0x0FFF) | 0x4000),
                 uchar(((low >> 56) & 0x3F) | 0x80), uchar(low >> 48), uchar(low >> 40), uchar(low >> 32),
                 uchar(low >> 24), uchar(low >> 16), uchar(low >> 8), uchar(low));
}

// Room for more activities in one move. A year of history is tens of megabytes: with huge pages the kernel maps
// the new buffer in a few hundred faults instead of tens of thousands.
void growFor(std::vector<Activity>& history, std::size_t more)
{
    const std::size_t needed = history.size() + more;
    if (needed <= history.capacity()) return;
    std::vector<Activity> grown;
    // At least doubles, so that many small imports do not each move the whole history: with 1000
    // stored in a capacity of 1000, 10 more give 2000 and 5000 more give 6000.
    grown.reserve(std::max(needed, history.capacity() * 2));
    // The advice has to come before the move, whose writes are what make the kernel map the pages.
    adviseHugePages(grown.data(), grown.capacity() * sizeof(Activity));
    std::move(history.begin(), history.end(), std::back_inserter(grown));
    history.swap(grown);
}

} // namespace

ImportResult importBrowser(Ledger& ledger, const QByteArray& bytes, Instant now)
{
    // Declared before the backup and kept to the end, because the backup's views point into its
    // parser.
    BackupDecoder decoder;
    const std::optional<Backup> backup = decoder.decode(bytes);
    if (!backup) return {ImportOutcome::invalid, 0, 0, decoder.error()};

    // Identical texts share one storage, as in the rest of the ledger.
    QHash<QByteArrayView, QString> texts;
    // The cache is keyed by views into the parser's buffer, so a repeated text is looked up
    // without being converted or copied again.
    const auto shared = [&](std::string_view text) {
        const QByteArrayView key(text.data(), qsizetype(text.size()));
        auto it = texts.constFind(key);
        if (it == texts.constEnd()) it = texts.insert(key, fromUtf8(text));
        return *it;
    };

    // Activity i belongs to session i throughout; the later loops use the index to get back to the
    // identifier.
    std::vector<Activity> activities(backup->sessions.size());
    for (std::size_t i = 0; i < backup->sessions.size(); ++i) {
        const Session& session = backup->sessions[i];
        Activity& a = activities[i];
        a.kind = Kind::imported;
        a.name = shared(session.task);
        // A raw start of 1500 with a duration of 2500 begins 1.5 seconds after 1970 and ends 4
        // seconds after it, both then counted from the reference date.
        a.start = session.start / 1000 - unixEpochToReference;
        a.end = a.start + session.duration / 1000;
        // Checked before known identifiers are dropped, so one impossible session fails the file
        // even if it was imported earlier.
        if (const QString why = damage(session, a.name, a.start, a.end, now); !why.isEmpty())
            return {ImportOutcome::invalid, 0, 0, QStringLiteral("sessions[%1]: %2").arg(i).arg(why)};
        a.task = a.name;
        if (session.projectId) {
            // A project identifier that the backup does not list is no error; the activity just
            // gets no project.
            const auto project = backup->projectNames.find(*session.projectId);
            if (project != backup->projectNames.end()) a.project = shared(project->second);
        }
    }

    // An identifier counts at its first occurrence only, and is remembered even for a session without length.
    std::unordered_set<std::string_view> seen;
    std::vector<QString> newIDs;
    std::vector<std::size_t> fresh;
    for (std::size_t i = 0; i < activities.size(); ++i) {
        const std::string_view id = backup->sessions[i].id;
        if (!seen.insert(id).second) continue;
        QString text = fromUtf8(id);
        if (ledger.importedIDs.contains(text)) continue;
        newIDs.push_back(std::move(text));
        // Compares the computed times rather than the duration, so a length too small to change
        // the sum counts as none.
        if (activities[i].end > activities[i].start) fresh.push_back(i);
    }

    // Idle, sleep and pause stretches never block an import, nor does the open stretch.
    std::vector<const Activity*> recorded, added;
    // These pointers lead into the ledger's history and hold only until growFor moves it, so the
    // overlap test has to be finished before that.
    recorded.reserve(ledger.history.size());
    for (const Activity& a : ledger.history)
        if (a.kind == Kind::app || a.kind == Kind::imported) recorded.push_back(&a);
    added.reserve(fresh.size());
    for (std::size_t i : fresh)
        added.push_back(&activities[i]);
    sortByStart(recorded);
    sortByStart(added);
    if (overlaps(recorded, added))
        return {ImportOutcome::overlappingTime, 0, 0,
                QStringLiteral("the new sessions overlap each other or recorded time")};

    QRandomGenerator64 random = QRandomGenerator64::securelySeeded();
    // From here on the ledger changes. The room made here covers every push_back below, so none of
    // them reallocates.
    growFor(ledger.history, fresh.size());
    for (std::size_t i : fresh) {
        activities[i].id = randomUuid(random);
        ledger.history.push_back(std::move(activities[i]));
    }
    // In sorted order, identifiers that come after all those already remembered each belong at the
    // end, where the insertion is pointed.
    std::sort(newIDs.begin(), newIDs.end());
    for (QString& id : newIDs)
        ledger.importedIDs.insert(ledger.importedIDs.end(), std::move(id));
    // Moving the texts out leaves newIDs with its length, so the count is still right.
    return {ImportOutcome::added, qsizetype(fresh.size()), qsizetype(newIDs.size()), QString()};
}

BackupRead readBackup(QIODevice& device)
{
    BackupRead result;
    // Refuses a file by its size before reading anything. The loop counts all the same, since a
    // pipe has no size to ask for and a file can grow meanwhile.
    if (!device.isSequential() && device.size() > maxBackupBytes) {
        result.outcome = BackupRead::Outcome::tooLarge;
        return result;
    }
    constexpr qint64 step = qint64(1) << 20;
    QByteArray bytes;
    for (;;) {
        const qsizetype at = bytes.size();
        // One byte more than the limit may be read, which tells a backup of exactly maxBackupBytes
        // from a longer one. The loop goes on only at or below the limit, so want is at least 1
        // and a read of 0 means the end.
        const qint64 want = std::min(step, maxBackupBytes + 1 - at);
        bytes.resize(at + want);
        const qint64 got = device.read(bytes.data() + at, want);
        if (got < 0) {
            // The outcome is still unreadable, its initial value, and the bytes read so far are
            // not handed over.
            result.error = device.errorString();
            return result;
        }
        // Cuts off the part that was not filled: a pipe often gives less than a full step, and the
        // next read must continue right after the data.
        bytes.resize(at + got);
        if (bytes.size() > maxBackupBytes) {
            result.outcome = BackupRead::Outcome::tooLarge;
            return result;
        }
        if (got == 0) break;
    }
    result.outcome = BackupRead::Outcome::read;
    result.bytes = std::move(bytes);
    return result;
}

} // namespace horavel
