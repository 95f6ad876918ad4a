#pragma once

#include "reports/Calendar.h"
#include "reports/Period.h"
#include "reports/Report.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

namespace horavel {

// The report of a period for people (text) and for programs (one JSON object).
class ReportCommand final {
    Q_DECLARE_TR_FUNCTIONS(ReportCommand)

public:
    // The range as local dates: one date for a day, the first and the last day otherwise, a fixed text for all time.
    static QString rangeText(Period period, DateInterval range, const Calendar& calendar);
    // Period and range, the metrics, then time per application and per project and task, each in its report order.
    static QString text(const Report& report, Period period, const Calendar& calendar);
    // {"period", "range": {"start", "end"}, "active", "idle", "switches", "apps": [{"name", "seconds"}],
    //  "tasks": [{"project", "task", "seconds"}], "rows"}: instants in ISO 8601 UTC with milliseconds, seconds as
    // plain numbers, "rows" the number of activity rows. Ends in a line break.
    static QByteArray json(const Report& report, Period period);
};

} // namespace horavel
