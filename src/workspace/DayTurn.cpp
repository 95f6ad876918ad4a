#include "DayTurn.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cmath>

namespace horavel {

DayTurn::DayTurn(std::function<void()> turned, QObject* parent) : QObject(parent), m_turned(std::move(turned))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &DayTurn::woke);
}

void DayTurn::arm(const Clock& clock, const Calendar& calendar)
{
    m_clock = &clock;
    m_calendar = calendar;
    const Instant now = clock.now();
    const std::optional<DateInterval> day = calendar.interval(CalendarUnit::day, now);
    // A calendar that cannot place the present still calls back now and then.
    m_dayEnd = day ? day->end : now + longestWaitMs / 1000.0;
    wait();
}

void DayTurn::wait()
{
    // A little past the turn, so that whoever is called reads the new day.
    const double untilTurn = std::ceil((m_dayEnd - m_clock->now()) * 1000) + 50;
    m_timer.start(int(std::clamp(untilTurn, 0.0, double(longestWaitMs))));
}

void DayTurn::woke()
{
    if (m_clock->now() < m_dayEnd) {
        wait();
        return;
    }
    // The owner's refresh arms the next wait; arm it here too, in case the owner does not refresh.
    arm(*m_clock, *m_calendar);
    if (m_turned) m_turned();
}

} // namespace horavel
