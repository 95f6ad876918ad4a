#pragma once

#include "ledger/Time.h"
#include "reports/Calendar.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

namespace horavel {

class Clock;

// Calls back once the local day has turned. A pane's times for "today" and "this week" start again at midnight with
// or without a session, while a session that records refreshes the pane through the tracker anyway: so a pane
// needs one wake-up at the day's end, not a timer every second beside the heartbeat.
class DayTurn final : public QObject {
    Q_OBJECT

public:
    // The longest wait between two looks at the clock: a monotonic timer stands still while the machine sleeps,
    // and the system's clock can be set, so a long wait is cut into pieces.
    static constexpr int longestWaitMs = 60 * 1000;

    explicit DayTurn(std::function<void()> turned, QObject* parent = nullptr);

    // Waits for the end of the local day containing the clock's present; the clock must outlive the wait. A wait
    // already running is replaced.
    void arm(const Clock& clock, const Calendar& calendar);
    void stop() { m_timer.stop(); }
    bool armed() const { return m_timer.isActive(); }

private:
    void wait();
    void woke();

    std::function<void()> m_turned;
    QTimer m_timer;
    const Clock* m_clock = nullptr;
    std::optional<Calendar> m_calendar;
    Instant m_dayEnd = 0;
};

} // namespace horavel
