#include "Calendar.h"

#include <QDateTime>
#include <cmath>

namespace horavel {

namespace {

// About ten thousand years either side of the reference date; far past and far future lie well inside.
constexpr double placeableSeconds = 3.2e11;

bool placeable(Instant at)
{
    return std::isfinite(at) && std::abs(at) <= placeableSeconds;
}

qint64 msecsSinceUnixEpoch(Instant at)
{
    return static_cast<qint64>(std::floor((at + unixEpochToReference) * 1000.0));
}

Instant instantOf(const QDateTime& moment)
{
    return static_cast<double>(moment.toMSecsSinceEpoch()) / 1000.0 - unixEpochToReference;
}

} // namespace

Calendar::Calendar(QTimeZone timeZone, Qt::DayOfWeek firstWeekday, QLocale locale)
    : m_timeZone(timeZone.isValid() ? std::move(timeZone) : QTimeZone::utc()), m_firstWeekday(firstWeekday),
      m_locale(std::move(locale))
{
}

Calendar Calendar::current()
{
    const QLocale locale = QLocale::system();
    return Calendar(QTimeZone::systemTimeZone(), locale.firstDayOfWeek(), locale);
}

QDate Calendar::date(Instant at) const
{
    if (!placeable(at)) return {};
    return QDateTime::fromMSecsSinceEpoch(msecsSinceUnixEpoch(at), m_timeZone).date();
}

std::optional<Instant> Calendar::startOfDay(QDate date) const
{
    const QDateTime start = date.startOfDay(m_timeZone);
    if (start.isValid()) return instantOf(start);
    if (!date.isValid()) return std::nullopt;

    // Qt has no instant for a day without any local time of its own. It lies at the transition that jumps from
    // before the date to after it; offsets stay within a day of UTC, so that transition follows the start of the
    // day before in UTC, and only a few transitions can come first.
    const QDateTime from(date.addDays(-1), QTime(0, 0), QTimeZone::utc());
    const QDateTime until(date.addDays(2), QTime(0, 0), QTimeZone::utc());
    if (!from.isValid() || !until.isValid()) return std::nullopt;
    for (QTimeZone::OffsetData jump = m_timeZone.nextTransition(from); jump.atUtc.isValid() && jump.atUtc < until;
         jump = m_timeZone.nextTransition(jump.atUtc)) {
        const qint64 at = jump.atUtc.toMSecsSinceEpoch();
        if (QDateTime::fromMSecsSinceEpoch(at - 1, m_timeZone).date() < date &&
            QDateTime::fromMSecsSinceEpoch(at, m_timeZone).date() > date)
            return instantOf(jump.atUtc);
    }
    return std::nullopt;
}

std::optional<DateInterval> Calendar::interval(CalendarUnit unit, Instant at) const
{
    if (!placeable(at)) return std::nullopt;
    if (unit == CalendarUnit::hour) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecsSinceUnixEpoch(at), m_timeZone);
        const double wall = at + local.offsetFromUtc();
        const Instant start = at - (wall - std::floor(wall / 3600.0) * 3600.0);
        return DateInterval{start, start + 3600.0};
    }

    return interval(unit, date(at));
}

std::optional<DateInterval> Calendar::interval(CalendarUnit unit, QDate day) const
{
    if (!day.isValid()) return std::nullopt;
    QDate first = day, next;
    switch (unit) {
    case CalendarUnit::day:
        next = day.addDays(1);
        break;
    case CalendarUnit::weekOfYear:
        first = day.addDays(-((day.dayOfWeek() - m_firstWeekday + 7) % 7));
        next = first.addDays(7);
        break;
    case CalendarUnit::month:
        first = QDate(day.year(), day.month(), 1);
        next = first.addMonths(1);
        break;
    case CalendarUnit::year:
        first = QDate(day.year(), 1, 1);
        next = first.addYears(1);
        break;
    case CalendarUnit::hour:
        return std::nullopt;
    }
    const auto start = startOfDay(first), end = startOfDay(next);
    if (!start || !end || !placeable(*start) || !placeable(*end)) return std::nullopt;
    return DateInterval{*start, *end};
}

std::optional<Instant> Calendar::adding(CalendarUnit unit, int value, Instant at) const
{
    if (!placeable(at)) return std::nullopt;
    if (unit == CalendarUnit::hour) {
        const Instant result = at + 3600.0 * value;
        return placeable(result) ? std::optional(result) : std::nullopt;
    }

    const qint64 msecs = msecsSinceUnixEpoch(at);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs, m_timeZone);
    QDate day = local.date();
    switch (unit) {
    case CalendarUnit::day:
        day = day.addDays(value);
        break;
    case CalendarUnit::weekOfYear:
        day = day.addDays(7 * qint64(value));
        break;
    case CalendarUnit::month:
        day = day.addMonths(value);
        break;
    case CalendarUnit::year:
        day = day.addYears(value);
        break;
    case CalendarUnit::hour:
        break;
    }
    QDateTime moved(day, local.time(), m_timeZone);
    if (!moved.isValid()) {
        // The local time lies in a daylight-saving gap: read it with the offset in force before the gap, which
        // lands as far after the gap's end as the time was after its start.
        const QDateTime wall(day, local.time(), QTimeZone::utc());
        if (!wall.isValid()) return std::nullopt;
        const qint64 wallMsecs = wall.toMSecsSinceEpoch();
        const int before = m_timeZone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(wallMsecs - 86400000, m_timeZone));
        moved = QDateTime::fromMSecsSinceEpoch(wallMsecs - qint64(before) * 1000, m_timeZone);
        if (!moved.isValid()) return std::nullopt;
    }
    // The part of a millisecond that the calendar does not carry.
    const Instant result = instantOf(moved) + (at - (static_cast<double>(msecs) / 1000.0 - unixEpochToReference));
    return placeable(result) ? std::optional(result) : std::nullopt;
}

} // namespace horavel
