#pragma once

#include "platform/IdleProbe.h"

#include <QElapsedTimer>

namespace horavel {

// Idle time from a compositor that only notifies: "idle" once the user has left input alone for a set timeout,
// "resumed" at the next input (ext-idle-notify, org_kde_kwin_idle). Neither says how long; but with a short
// timeout the user has been idle for the timeout plus the time since "idle" came, which is what the tracker needs
// to back-date an idle stretch to the second.
class NotifiedIdleProbe final : public IdleProbe {
public:
    explicit NotifiedIdleProbe(int timeoutMs) : m_timeoutMs(timeoutMs) { m_clock.start(); }

    // The compositor's events, at the moment they arrive.
    void idled() { idledAt(m_clock.elapsed()); }
    void resumed() { m_idleSinceMs = -1; }
    // The connection is gone: nothing can be told any more.
    void lost() { m_lost = true; }

    std::optional<Duration> idleSeconds() override { return idleSecondsAt(m_clock.elapsed()); }

    // The same with the time given, in ms of this probe's monotonic clock.
    void idledAt(qint64 ms) { m_idleSinceMs = ms; }
    std::optional<Duration> idleSecondsAt(qint64 ms) const
    {
        if (m_lost) return std::nullopt;
        if (m_idleSinceMs < 0) return 0.0;
        return double(m_timeoutMs + std::max<qint64>(0, ms - m_idleSinceMs)) / 1000.0;
    }

private:
    int m_timeoutMs;
    QElapsedTimer m_clock;
    qint64 m_idleSinceMs = -1;
    bool m_lost = false;
};

} // namespace horavel
