#pragma once

#include "Calendar.h"
#include "ledger/RepeatCadence.h"
#include "ledger/Time.h"

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace horavel {

// The span a report covers.
enum class Period : std::uint8_t { day, week, month, year, all };

// In the order of the period picker.
inline constexpr std::array<Period, 5> allPeriods{Period::day, Period::week, Period::month, Period::year, Period::all};

// The first and last instants a report can cover: 0001-01-01T00:00:00Z and 4001-01-01T00:00:00Z.
inline constexpr Instant farPast = -63113904000.0;
inline constexpr Instant farFuture = 63113904000.0;

// "Day", "Week", "Month", "Year", "All time": the period's identity, its label and part of the export file name.
std::string_view rawValue(Period period);
// Only the five exact texts, letter case included, give a period.
std::optional<Period> periodFromText(std::string_view text);
inline std::optional<Period> periodFromText(const QString& text)
{
    return periodFromText(std::string_view(text.toUtf8()));
}

// The unit the reports pane steps the period by; year for all time, which is never stepped.
CalendarUnit component(Period period);

// The period's calendar range containing the instant, half-open. All time is the far past to the far future,
// whatever the instant; where the calendar cannot place the instant, the second that begins at it.
DateInterval range(Period period, Instant containing, const Calendar& calendar = Calendar::current());
// The period's range containing a local date: the same ranges, and for a day the time zone skipped, that day
// itself (empty, where the day before ends), which no instant lies in. None where the calendar cannot place the date.
std::optional<DateInterval> range(Period period, QDate containing, const Calendar& calendar = Calendar::current());

// The period a task's cadence counts its time in.
Period period(RepeatCadence cadence);

} // namespace horavel
