#pragma once

#include "Calendar.h"
#include "Period.h"
#include "Report.h"

#include <vector>

namespace horavel {

// One bar of the hours chart: the active and idle time of an hour, day or month.
struct Bin {
    Instant start = 0;
    CalendarUnit unit = CalendarUnit::hour;
    Duration active = 0;
    Duration idle = 0;
};

// Hours for a day, days for a week or month, months for a year or all time.
CalendarUnit binUnit(Period period);

// The chart of a period's report, earliest first: the whole period in calendar units (23 or 25 hours on a
// daylight-saving day, the days still to come included), or for all time the months from the first recorded month,
// at most the latest 24 ending with the month of the last recorded instant. Each bin holds exactly what a report
// of the bin over the report's rows would, found in one sweep of the rows.
std::vector<Bin> chartBins(const Report& report, Period period, const Calendar& calendar = Calendar::current());

// A stretch of time for the chart alone: of application or idle kind, with no other detail.
struct ChartSpan {
    Instant start = 0;
    Instant end = 0;
    Kind kind = Kind::app;

    Duration seconds(const DateInterval& interval) const;
};

// The same chart of spans over the range (the report's), for time merged from several records.
std::vector<Bin> chartBins(const std::vector<ChartSpan>& spans, DateInterval range, Period period,
                           const Calendar& calendar = Calendar::current());

} // namespace horavel
