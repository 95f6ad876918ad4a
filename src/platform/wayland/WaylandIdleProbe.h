#pragma once

#include "NotifiedIdleProbe.h"
#include "platform/IdleProbe.h"

#include <QSocketNotifier>
#include <memory>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct ext_idle_notifier_v1;
struct ext_idle_notification_v1;
struct org_kde_kwin_idle;
struct org_kde_kwin_idle_timeout;

namespace horavel {

// Idle time from the compositor's idle notifications (ext-idle-notify, else KDE's older org_kde_kwin_idle), on a
// Wayland connection of its own: the program may run through XWayland, and the compositor's D-Bus services do not
// answer the question on every desktop (KWin's GetSessionIdleTime is "not supported").
//
// The protocols only say "idle for at least the timeout" and "resumed", so the answer is counted from the idle event:
// timeout plus the time since, and 0 while the user is active. A short timeout keeps that within a second, and nothing
// is polled: events arrive on the connection's socket and are read by the event loop.
class WaylandIdleProbe final : public IdleProbe {
public:
    // display: a Wayland socket name, nullptr for WAYLAND_DISPLAY. timeoutMs: the notification's timeout.
    explicit WaylandIdleProbe(const char* display = nullptr, int timeoutMs = 1000);
    ~WaylandIdleProbe() override;
    WaylandIdleProbe(const WaylandIdleProbe&) = delete;
    WaylandIdleProbe& operator=(const WaylandIdleProbe&) = delete;

    // Whether the compositor offers idle notifications to this client.
    bool isOpen() const { return m_open; }

    // None when the compositor offers no notification or the connection was lost.
    std::optional<Duration> idleSeconds() override;

    // Reads and handles what the compositor sent; the event loop calls it when the socket has data.
    void dispatch();

    // For the protocol listeners.
    void setIdle(bool idle);
    void bindGlobal(wl_registry* registry, uint32_t name, const char* interface);

private:
    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    ext_idle_notifier_v1* m_extNotifier = nullptr;
    ext_idle_notification_v1* m_extNotification = nullptr;
    org_kde_kwin_idle* m_kdeIdle = nullptr;
    org_kde_kwin_idle_timeout* m_kdeTimeout = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_timeoutMs;
    bool m_open = false;
    NotifiedIdleProbe m_count{m_timeoutMs}; // the seconds, from the events
};

} // namespace horavel
