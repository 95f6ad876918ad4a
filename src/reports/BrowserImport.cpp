#include "BrowserImport.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <optional>

namespace horavel {

namespace {

struct Session {
    QString id;
    QString task;
    double start = 0;
    double duration = 0;
    std::optional<QString> projectId;
};

struct Backup {
    std::vector<Session> sessions;
    QHash<QString, QString> projectNames; // id to name, the first project of each id
};

// Reads the backup strictly: required keys present, every value of its JSON type, null only where a key is optional.
class BackupDecoder {
public:
    std::optional<Backup> decode(const QByteArray& bytes)
    {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            m_error = QStringLiteral("not JSON: %1 at byte %2").arg(parseError.errorString()).arg(parseError.offset);
            return std::nullopt;
        }
        if (!document.isObject()) return fail(QString(), QStringLiteral("expected an object"));
        const QJsonObject top = document.object();

        Backup backup;
        const QJsonValue projects = top.value(QLatin1StringView("projects"));
        if (!projects.isUndefined() && !projects.isNull()) {
            if (!projects.isArray()) return fail(QStringLiteral("projects"), QStringLiteral("expected an array"));
            const QJsonArray list = projects.toArray();
            for (qsizetype i = 0; i < list.size(); ++i) {
                const QString path = QStringLiteral("projects[%1]").arg(i);
                if (!list.at(i).isObject()) return fail(path, QStringLiteral("expected an object"));
                const QJsonObject project = list.at(i).toObject();
                QString id, name;
                if (!text(project, "id", path, id) || !text(project, "name", path, name)) return std::nullopt;
                if (!backup.projectNames.contains(id)) backup.projectNames.insert(id, name);
            }
        }

        const QJsonValue sessions = top.value(QLatin1StringView("sessions"));
        if (sessions.isUndefined()) return fail(QStringLiteral("sessions"), QStringLiteral("missing"));
        if (!sessions.isArray()) return fail(QStringLiteral("sessions"), QStringLiteral("expected an array"));
        const QJsonArray list = sessions.toArray();
        backup.sessions.reserve(std::size_t(list.size()));
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString path = QStringLiteral("sessions[%1]").arg(i);
            if (!list.at(i).isObject()) return fail(path, QStringLiteral("expected an object"));
            const QJsonObject object = list.at(i).toObject();
            Session session;
            if (!text(object, "id", path, session.id) || !text(object, "task", path, session.task) ||
                !number(object, "start", path, session.start) || !number(object, "duration", path, session.duration))
                return std::nullopt;
            const QJsonValue projectId = object.value(QLatin1StringView("projectId"));
            if (projectId.isString())
                session.projectId = projectId.toString();
            else if (!projectId.isUndefined() && !projectId.isNull())
                return fail(path + QStringLiteral(".projectId"), QStringLiteral("expected a text"));
            backup.sessions.push_back(std::move(session));
        }
        return backup;
    }

    const QString& error() const { return m_error; }

private:
    std::nullopt_t fail(const QString& path, const QString& what)
    {
        m_error = path.isEmpty() ? what : path + QStringLiteral(": ") + what;
        return std::nullopt;
    }

    bool text(const QJsonObject& object, const char* key, const QString& path, QString& out)
    {
        const QJsonValue value = object.value(QLatin1StringView(key));
        if (!value.isString()) {
            fail(path + QLatin1Char('.') + QLatin1StringView(key),
                 value.isUndefined() ? QStringLiteral("missing") : QStringLiteral("expected a text"));
            return false;
        }
        out = value.toString();
        return true;
    }

    bool number(const QJsonObject& object, const char* key, const QString& path, double& out)
    {
        const QJsonValue value = object.value(QLatin1StringView(key));
        if (!value.isDouble()) {
            fail(path + QLatin1Char('.') + QLatin1StringView(key),
                 value.isUndefined() ? QStringLiteral("missing") : QStringLiteral("expected a number"));
            return false;
        }
        out = value.toDouble();
        return true;
    }

    QString m_error;
};

bool isBlank(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

// Why a session cannot be real time, or "" when it can.
QString damage(const Session& session, Instant start, Instant end, Instant now)
{
    if (session.id.isEmpty()) return QStringLiteral("the id is empty");
    if (isBlank(session.task)) return QStringLiteral("the task is blank");
    if (!std::isfinite(session.start)) return QStringLiteral("the start is not a finite number");
    if (!std::isfinite(session.duration) || session.duration < 0)
        return QStringLiteral("the duration is negative or not a finite number");
    if (start < -unixEpochToReference) return QStringLiteral("it starts before 1970");
    if (end > now + 60) return QStringLiteral("it ends in the future");
    return {};
}

// Intervals that only touch do not overlap. Both lists are ordered by start; recorded time never blocks when it is
// idle, sleep or pause.
bool overlaps(const std::vector<const Activity*>& recorded, const std::vector<const Activity*>& fresh)
{
    std::size_t p = 0;
    Instant previousEnd = -INFINITY;
    for (const Activity* n : fresh) {
        while (p < recorded.size() && recorded[p]->end <= n->start)
            ++p;
        if (p < recorded.size() && recorded[p]->start < n->end) return true;
        if (n->start < previousEnd) return true;
        previousEnd = n->end;
    }
    return false;
}

void sortByStart(std::vector<const Activity*>& list)
{
    const auto earlier = [](const Activity* a, const Activity* b) { return a->start < b->start; };
    if (!std::is_sorted(list.begin(), list.end(), earlier)) std::stable_sort(list.begin(), list.end(), earlier);
}

} // namespace

ImportResult importBrowser(Ledger& ledger, const QByteArray& bytes, Instant now)
{
    BackupDecoder decoder;
    const std::optional<Backup> backup = decoder.decode(bytes);
    if (!backup) return {ImportOutcome::invalid, 0, decoder.error()};

    std::vector<Activity> activities;
    activities.reserve(backup->sessions.size());
    for (std::size_t i = 0; i < backup->sessions.size(); ++i) {
        const Session& session = backup->sessions[i];
        Activity a;
        a.start = session.start / 1000 - unixEpochToReference;
        a.end = a.start + session.duration / 1000;
        if (const QString why = damage(session, a.start, a.end, now); !why.isEmpty())
            return {ImportOutcome::invalid, 0, QStringLiteral("sessions[%1]: %2").arg(i).arg(why)};
        a.kind = Kind::imported;
        a.name = session.task;
        a.task = session.task;
        if (session.projectId) {
            const auto project = backup->projectNames.constFind(*session.projectId);
            if (project != backup->projectNames.constEnd()) a.project = *project;
        }
        activities.push_back(std::move(a));
    }

    // An identifier counts at its first occurrence only, and is remembered even for a session without length.
    QSet<QString> seen;
    std::vector<std::size_t> fresh;
    for (std::size_t i = 0; i < activities.size(); ++i) {
        const QString& id = backup->sessions[i].id;
        if (ledger.importedIDs.contains(id) || seen.contains(id)) continue;
        seen.insert(id);
        if (activities[i].end > activities[i].start) fresh.push_back(i);
    }

    std::vector<const Activity*> recorded, added;
    for (const Activity& a : ledger.history)
        if (a.kind == Kind::app || a.kind == Kind::imported) recorded.push_back(&a);
    for (std::size_t i : fresh)
        added.push_back(&activities[i]);
    sortByStart(recorded);
    sortByStart(added);
    if (overlaps(recorded, added))
        return {ImportOutcome::overlappingTime, 0,
                QStringLiteral("the new sessions overlap each other or recorded time")};

    ledger.history.reserve(ledger.history.size() + fresh.size());
    for (std::size_t i : fresh) {
        activities[i].id = QUuid::createUuid();
        ledger.history.push_back(std::move(activities[i]));
    }
    for (const QString& id : std::as_const(seen))
        ledger.importedIDs.insert(id);
    return {ImportOutcome::added, qsizetype(fresh.size()), QString()};
}

} // namespace horavel
