#pragma once

#include "ledger/RepeatCadence.h"
#include "reports/Calendar.h"
#include "reports/MergedReport.h"
#include "reports/Period.h"
#include "reports/Report.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <vector>

namespace horavel {

// What the report commands print of a report: its figures, from a report built here or from the running app's
// answer.
struct ReportFigures {
    DateInterval range;
    Duration active = 0;
    Duration idle = 0;
    qint64 switches = 0;
    qint64 rows = 0;
    std::vector<Report::AppTime> apps;
    std::vector<Report::TaskTime> tasks;
    // Each computer's active time, while other computers share the record (none otherwise).
    std::optional<std::vector<MergedReport::ComputerTime>> computers;

    static ReportFigures of(const Report& report);
    static ReportFigures of(const MergedReport& report);
};

// A line of the tasks command: a recurring task and its time in its current day or week.
struct TaskHours {
    QString name;
    RepeatCadence cadence = RepeatCadence::daily;
    std::optional<QString> project;
    Duration seconds = 0;
};

// The report of a period for people (text) and for programs (one JSON object).
class ReportCommand final {
    Q_DECLARE_TR_FUNCTIONS(ReportCommand)

public:
    // The range as local dates: one date for a day (said to be skipped when the time zone skipped it), the first and
    // the last day otherwise, a fixed text for all time.
    static QString rangeText(Period period, DateInterval range, const Calendar& calendar);
    // Period and range, the metrics, then time per application and per project and task, each in its report order.
    static QString text(const ReportFigures& report, Period period, const Calendar& calendar);
    // {"period", "range": {"start", "end"}, "active", "idle", "switches", "apps": [{"name", "seconds"}],
    //  "tasks": [{"project", "task", "seconds"}], "rows"}, then "computers": [{"name", "id", "active"}] when the
    // figures have them: instants in ISO 8601 UTC with milliseconds, seconds as
    // plain numbers, "rows" the number of activity rows. Ends in a line break.
    static QByteArray json(const ReportFigures& report, Period period);
    // The tasks command's table: name, cadence, project ("General" for none) and time, under a header line; a line
    // that says there are none when the list is empty.
    static QString tasks(const std::vector<TaskHours>& tasks);
};

} // namespace horavel
