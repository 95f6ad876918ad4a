/*
 * Turns a report period into its text, its calendar unit and its half-open span, which the
 * calendar works out from that unit except for all time, whose bounds are fixed.
 */
#include "Period.h"

namespace horavel {

namespace {
// Indexed by the enumerator's number, so the order must stay that of Period.
constexpr std::array<std::string_view, 5> rawValues{"Day", "Week", "Month", "Year", "All time"};
}

std::string_view rawValue(Period period)
{
    return rawValues[static_cast<std::size_t>(period)];
}

std::optional<Period> periodFromText(std::string_view text)
{
    for (Period period : allPeriods)
        if (rawValue(period) == text) return period;
    return std::nullopt;
}

CalendarUnit component(Period period)
{
    switch (period) {
    case Period::day:
        return CalendarUnit::day;
    case Period::week:
        return CalendarUnit::weekOfYear;
    case Period::month:
        return CalendarUnit::month;
    case Period::year:
    case Period::all:
        break;
    }
    return CalendarUnit::year;
}

DateInterval range(Period period, Instant containing, const Calendar& calendar)
{
    // Tested first because component gives year for all time, which would shrink the span to a
    // single year.
    if (period == Period::all) return {farPast, farFuture};
    if (const auto interval = calendar.interval(component(period), containing)) return *interval;
    return {containing, containing + 1};
}

std::optional<DateInterval> range(Period period, QDate containing, const Calendar& calendar)
{
    if (period == Period::all) return DateInterval{farPast, farFuture};
    return calendar.interval(component(period), containing);
}

Period period(RepeatCadence cadence)
{
    return cadence == RepeatCadence::daily ? Period::day : Period::week;
}

} // namespace horavel
