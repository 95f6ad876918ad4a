#pragma once

#include "ledger/Time.h"

#include <QDate>
#include <QLocale>
#include <QTimeZone>
#include <cstdint>
#include <optional>

namespace horavel {

// The calendar units that reports step and bin by.
enum class CalendarUnit : std::uint8_t { hour, day, weekOfYear, month, year };

// The user's calendar: a time zone, the weekday a week begins on and the locale that formats dates. Every
// boundary it gives (midnights, week, month and year starts) is in its time zone.
class Calendar final {
public:
    Calendar(QTimeZone timeZone, Qt::DayOfWeek firstWeekday, QLocale locale = QLocale::system());

    // The user's calendar as it is now: the system's time zone, and the system locale with its first weekday.
    static Calendar current();

    const QTimeZone& timeZone() const { return m_timeZone; }
    Qt::DayOfWeek firstWeekday() const { return m_firstWeekday; }
    const QLocale& locale() const { return m_locale; }

    // The unit containing the instant, [start, end). None for an instant the calendar cannot place (not finite, or
    // beyond ten thousand years). A day begins at its first instant that exists: local midnight, or the end of a
    // daylight-saving gap that swallowed midnight. An hour is 3600 seconds from a whole local hour.
    std::optional<DateInterval> interval(CalendarUnit unit, Instant at) const;
    // The unit containing a local date, as above. A date the time zone skipped as a whole is a day all the same:
    // empty, at the instant the clock jumped over it. None for the hour unit, and for a date the calendar cannot
    // place.
    std::optional<DateInterval> interval(CalendarUnit unit, QDate containing) const;

    // The instant `value` units after (before, when negative) `at`, keeping the local time of day; a day of the
    // month that the target month lacks becomes its last day, and a time that a daylight-saving gap skips moves
    // forward by the gap. An hour is 3600 seconds. None when the calendar cannot place either instant.
    std::optional<Instant> adding(CalendarUnit unit, int value, Instant at) const;

    // The local date of an instant; invalid when the calendar cannot place it.
    QDate date(Instant at) const;
    // The first instant of a local date that exists; for a date the time zone skipped as a whole (Samoa went from
    // 29 to 31 December 2011), the instant of the jump over it, where the day before ends and the day after begins.
    std::optional<Instant> startOfDay(QDate date) const;

private:
    QTimeZone m_timeZone;
    Qt::DayOfWeek m_firstWeekday;
    QLocale m_locale;
};

} // namespace horavel
