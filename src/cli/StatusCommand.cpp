/*
 * Puts a session's status into lines for people, one line for a status bar, and JSON. The JSON
 * form is built from the other two, so a change to the wording of text() or line() also changes
 * what status bars show.
 */
#include "StatusCommand.h"

#include "reports/Period.h"
#include "reports/TimeTexts.h"
#include "tracking/SessionTexts.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace horavel {

// Both the session's time and today's are worked out up to the same now, and today is the
// calendar's day that holds it.
SessionStatus StatusCommand::fromFile(const LedgerSnapshot& ledger, Instant now, const Calendar& calendar)
{
    return SessionStatus::of(ledger.ledger(), ledger.running(), ledger.sessionActive(now),
                             ledger.report(range(Period::day, now, calendar)).active());
}

QString StatusCommand::text(const SessionStatus& status)
{
    QString out = status.title + u'\n';
    if (status.state != SessionStatus::State::stopped) out += SessionTexts::subtitle(status) + u'\n';
    out += tr("Session active time  %1").arg(clock(double(status.activeSeconds))) + u'\n';
    out += tr("Worked today  %1").arg(clock(double(status.workedTodaySeconds))) + u'\n';
    if (!status.limitation.isEmpty()) out += status.limitation + u'\n';
    return out;
}

QString StatusCommand::line(const SessionStatus& status)
{
    // A stopped session has no state or time in its line, only the title.
    if (status.state == SessionStatus::State::stopped) return status.title;
    return status.title + QStringLiteral(" · ") + SessionTexts::state(status.state) + QStringLiteral(" · ") +
           clock(double(status.activeSeconds));
}

namespace {

QByteArray oneLine(const QJsonObject& object)
{
    // Compact output escapes line breaks inside strings, so each object takes exactly one line and
    // a reader can split a stream of them at line ends.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

QByteArray StatusCommand::json(const SessionStatus& status)
{
    const QString state = SessionStatus::stateName(status.state);
    QString tooltip = text(status);
    // text() ends its last line with a break, which would show as an empty line in the tooltip.
    tooltip.chop(1);
    return oneLine({
        {QStringLiteral("text"), line(status)},
        {QStringLiteral("tooltip"), tooltip},
        {QStringLiteral("class"), state},
        {QStringLiteral("alt"), state},
        {QStringLiteral("state"), state},
        {QStringLiteral("title"), status.title},
        {QStringLiteral("project"), status.project},
        {QStringLiteral("task"), status.task},
        {QStringLiteral("application"), status.application},
        {QStringLiteral("activeSeconds"), status.activeSeconds},
        {QStringLiteral("workedTodaySeconds"), status.workedTodaySeconds},
        {QStringLiteral("limitation"), status.limitation},
    });
}

QByteArray StatusCommand::absentJson()
{
    const QString absent = QStringLiteral("not-running");
    // Only these five keys are present, so a reader must not count on title or activeSeconds here.
    return oneLine({
        {QStringLiteral("text"), QString()},
        {QStringLiteral("tooltip"), tr("Horavel is not running")},
        {QStringLiteral("class"), absent},
        {QStringLiteral("alt"), absent},
        {QStringLiteral("state"), absent},
    });
}

} // namespace horavel
