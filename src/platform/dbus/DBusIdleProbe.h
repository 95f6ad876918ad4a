#pragma once

#include "platform/IdleProbe.h"

#include <QDBusConnection>

namespace horavel {

// Idle time from the desktop's services on the session bus: GNOME's org.gnome.Mutter.IdleMonitor, then
// org.freedesktop.ScreenSaver (KDE and others). The first that answers wins; each is given a short time only,
// because the question is asked on the main thread every second.
class DBusIdleProbe final : public IdleProbe {
public:
    explicit DBusIdleProbe(QDBusConnection bus, int timeoutMs = 250);

    // None when there is no session bus or neither service answers in time.
    std::optional<Duration> idleSeconds() override;

private:
    QDBusConnection m_bus;
    int m_timeoutMs;
};

} // namespace horavel
