#pragma once

#include "platform/IdleProbe.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>

namespace horavel {

// Idle time from mutter's IdleMonitor without a call per heartbeat: a call to GNOME Shell costs about half a
// millisecond of waiting on its main loop. Instead mutter tells us when the user has been idle for a second (an idle
// watch) and when input comes back (a user-active watch); the time in between is counted here. The answer is exact
// while idle and at the return; while the user is active it is at most the watch's second, as the truth is.
//
// Watches belong to our connection, so they end with it; when mutter's name changes owner they are set up anew.
class MutterIdleWatch final : public QObject, public IdleProbe {
    Q_OBJECT

public:
    explicit MutterIdleWatch(QDBusConnection bus, QObject* parent = nullptr);

    // None until mutter first answers.
    std::optional<Duration> idleSeconds() override;

private slots:
    void onWatchFired(uint id);

private:
    void watch();
    void askIdleTime();
    void becameIdle(qint64 idleMs);
    void becameActive(qint64 idleMs);

    QDBusConnection m_bus;
    QElapsedTimer m_clock;
    bool m_known = false;
    bool m_idle = false;
    qint64 m_since = 0; // on m_clock: when the user's last input was (idle) or when input came back (active)
    uint m_idleWatch = 0;
    uint m_activeWatch = 0;
};

} // namespace horavel
