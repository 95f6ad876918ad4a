/*
 * Turns the figures of a period's report into what a command prints: aligned tables for people or
 * one JSON object for programs. A report of one computer and a merged one are first reduced to the
 * same ReportFigures, so text() and json() take one input and tell the two apart only by whether
 * computers is set. The tasks table stands apart and takes its own list. Nothing is kept between
 * calls.
 */
#include "ReportCommand.h"

#include "TextTable.h"
#include "ledger/JsonWriter.h"
#include "reports/TimeTexts.h"

#include <string_view>

namespace horavel {

namespace {

QString utcTimestamp(Instant at)
{
    QString text;
    appendUtcTimestamp(text, at);
    return text;
}

// The date depends on the calendar's time zone, not on UTC: 23:30 UTC is already the next date in
// a zone two hours ahead.
QString localDate(Instant at, const Calendar& calendar)
{
    return calendar.date(at).toString(Qt::ISODate);
}

} // namespace

ReportFigures ReportFigures::of(const Report& report)
{
    // The values fill the members in their declared order. Active and idle share a type, so
    // swapping them in the struct would still compile and print each under the other's label. The
    // empty last value leaves the computers section out of both forms.
    return {report.range(), report.active(), report.idle(), qint64(report.switches()), qint64(report.rows().size()),
            report.apps(),  report.tasks(),  std::nullopt};
}

ReportFigures ReportFigures::of(const MergedReport& report)
{
    return {report.range(), report.active(), report.idle(),     qint64(report.switches()), qint64(report.rowCount()),
            report.apps(),  report.tasks(),  report.computers()};
}

// For a skipped day, the second before the start still lies in the day before, so with that day
// the 29th, adding one gives the 30th, while the start itself would already read as the 31st. A
// week from the 4th at midnight to the 11th at midnight reads as the 4th to the 10th.
QString ReportCommand::rangeText(Period period, DateInterval range, const Calendar& calendar)
{
    // Chosen before the range is looked at, so the bounds of all time are never turned into dates.
    if (period == Period::all) return tr("All recorded dates");
    // An empty day is one the time zone skipped: it sits where the day before it ends.
    if (period == Period::day && range.end == range.start)
        return tr("%1 (skipped in %2)")
            .arg(calendar.date(range.start - 1).addDays(1).toString(Qt::ISODate),
                 QString::fromUtf8(calendar.timeZone().id()));
    if (period == Period::day) return localDate(range.start, calendar);
    // The range is half-open: its last day is the one holding the second before its end.
    return localDate(range.start, calendar) + QStringLiteral(" – ") + localDate(range.end - 1, calendar);
}

QString ReportCommand::text(const ReportFigures& report, Period period, const Calendar& calendar)
{
    const QString indent = QStringLiteral("  ");
    QString out = QString::fromLatin1(rawValue(period)) + QStringLiteral("  ") +
                  rangeText(period, report.range, calendar) + u'\n';
    // Each rendered row ends in a line break, so the single break put before the next heading
    // makes a blank line.
    out += TextTable::render({{tr("Active"), duration(report.active)},
                              {tr("Idle"), duration(report.idle)},
                              {tr("App switches"), QString::number(report.switches)},
                              {tr("Activity rows"), QString::number(report.rows)}},
                             indent);

    out += u'\n' + tr("App usage") + u'\n';
    std::vector<std::vector<QString>> apps;
    for (const Report::AppTime& app : report.apps)
        apps.push_back({app.name, duration(app.seconds)});
    // A table without rows renders as an empty string, which would leave the heading with nothing
    // under it.
    out += apps.empty() ? indent + tr("No app usage in this period") + u'\n' : TextTable::render(apps, indent);

    out += u'\n' + tr("Time by task") + u'\n';
    std::vector<std::vector<QString>> tasks;
    for (const Report::TaskTime& task : report.tasks)
        tasks.push_back({task.key.project, task.key.task, duration(task.seconds)});
    out += tasks.empty() ? indent + tr("No tracked tasks in this period") + u'\n' : TextTable::render(tasks, indent);

    if (report.computers) {
        out += u'\n' + tr("Computers") + u'\n';
        std::vector<std::vector<QString>> computers;
        for (const MergedReport::ComputerTime& c : *report.computers)
            computers.push_back(
                {c.computer.name + (c.computer.thisComputer ? tr(" (this computer)") : QString()), duration(c.active)});
        out += TextTable::render(computers, indent);
    }
    return out;
}

// The raw pieces hold the keys and punctuation, and string() supplies the quotes around values.
// Keys are not translated, since programs look them up.
QByteArray ReportCommand::json(const ReportFigures& report, Period period)
{
    JsonWriter out;
    out.raw(R"({"period":)");
    out.string(QString::fromLatin1(rawValue(period)));
    out.raw(R"(,"range":{"start":)");
    out.string(utcTimestamp(report.range.start));
    out.raw(R"(,"end":)");
    // The end stays exclusive here, unlike in the text form, which names the last day inside the
    // range.
    out.string(utcTimestamp(report.range.end));
    out.raw(R"(},"active":)");
    out.number(report.active);
    out.raw(R"(,"idle":)");
    out.number(report.idle);
    out.raw(R"(,"switches":)");
    out.integer(report.switches);
    out.raw(R"(,"apps":[)");
    // Decides the comma before an element: the first app opens with a bare brace, the second with
    // a comma and a brace. It must be set again before each further array, or that array would
    // begin with a comma.
    bool first = true;
    for (const Report::AppTime& app : report.apps) {
        out.raw(first ? R"({"name":)" : R"(,{"name":)");
        first = false;
        out.string(app.name);
        out.raw(R"(,"seconds":)");
        out.number(app.seconds);
        out.raw("}");
    }
    out.raw(R"(],"tasks":[)");
    first = true;
    for (const Report::TaskTime& task : report.tasks) {
        out.raw(first ? R"({"project":)" : R"(,{"project":)");
        first = false;
        out.string(task.key.project);
        out.raw(R"(,"task":)");
        out.string(task.key.task);
        out.raw(R"(,"seconds":)");
        out.number(task.seconds);
        out.raw("}");
    }
    out.raw(R"(],"rows":)");
    out.integer(report.rows);
    // Without other computers the key is absent, not null or an empty array.
    if (report.computers) {
        out.raw(R"(,"computers":[)");
        first = true;
        for (const MergedReport::ComputerTime& c : *report.computers) {
            out.raw(first ? R"({"name":)" : R"(,{"name":)");
            first = false;
            out.string(c.computer.name);
            out.raw(R"(,"id":)");
            out.string(c.computer.id);
            out.raw(R"(,"active":)");
            out.number(c.active);
            out.raw("}");
        }
        out.raw("]");
    }
    out.raw("}\n");
    return out.take();
}

QString ReportCommand::tasks(const std::vector<TaskHours>& tasks)
{
    if (tasks.empty()) return tr("No tasks yet") + u'\n';
    // The header is an ordinary row, so its titles count towards the column widths.
    std::vector<std::vector<QString>> rows{{tr("TASK"), tr("REPEATS"), tr("PROJECT"), tr("TRACKED")}};
    for (const TaskHours& task : tasks) {
        // Time and label form one cell, so they are aligned to the right together. Only an unset
        // project becomes General; one set to an empty string would stay blank.
        rows.push_back({task.name, QString::fromLatin1(rawValue(task.cadence)), task.project.value_or(tr("General")),
                        duration(task.seconds) + u' ' + currentLabel(task.cadence)});
    }
    return TextTable::render(rows);
}

} // namespace horavel
