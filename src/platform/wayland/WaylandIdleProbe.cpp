#include "WaylandIdleProbe.h"

#include "WaylandEvents.h"

#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"

#include <wayland-client.h>

#include <cstring>

namespace horavel {

namespace {

void registryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    static_cast<WaylandIdleProbe*>(data)->bindGlobal(registry, name, interface);
}

void registryGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener{registryGlobal, registryGlobalRemove};

void extIdled(void* data, ext_idle_notification_v1*)
{
    static_cast<WaylandIdleProbe*>(data)->setIdle(true);
}
void extResumed(void* data, ext_idle_notification_v1*)
{
    static_cast<WaylandIdleProbe*>(data)->setIdle(false);
}
const ext_idle_notification_v1_listener extListener{extIdled, extResumed};

void kdeIdle(void* data, org_kde_kwin_idle_timeout*)
{
    static_cast<WaylandIdleProbe*>(data)->setIdle(true);
}
void kdeResumed(void* data, org_kde_kwin_idle_timeout*)
{
    static_cast<WaylandIdleProbe*>(data)->setIdle(false);
}
const org_kde_kwin_idle_timeout_listener kdeListener{kdeIdle, kdeResumed};

} // namespace

WaylandIdleProbe::WaylandIdleProbe(const char* display, int timeoutMs) : m_timeoutMs(timeoutMs)
{
    m_display = wl_display_connect(display);
    if (!m_display) return;
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &registryListener, this);
    if (wl_display_roundtrip(m_display) < 0 || !m_seat) return;
    if (m_extNotifier) {
        m_extNotification = ext_idle_notifier_v1_get_idle_notification(m_extNotifier, uint32_t(m_timeoutMs), m_seat);
        ext_idle_notification_v1_add_listener(m_extNotification, &extListener, this);
    } else if (m_kdeIdle) {
        m_kdeTimeout = org_kde_kwin_idle_get_idle_timeout(m_kdeIdle, m_seat, uint32_t(m_timeoutMs));
        org_kde_kwin_idle_timeout_add_listener(m_kdeTimeout, &kdeListener, this);
    } else {
        return;
    }
    if (wl_display_roundtrip(m_display) < 0) return;
    m_open = true;
    m_notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { dispatch(); });
}

WaylandIdleProbe::~WaylandIdleProbe()
{
    m_notifier.reset();
    if (m_extNotification) ext_idle_notification_v1_destroy(m_extNotification);
    if (m_extNotifier) ext_idle_notifier_v1_destroy(m_extNotifier);
    if (m_kdeTimeout) org_kde_kwin_idle_timeout_release(m_kdeTimeout);
    if (m_kdeIdle) org_kde_kwin_idle_destroy(m_kdeIdle);
    if (m_seat) wl_seat_destroy(m_seat);
    if (m_registry) wl_registry_destroy(m_registry);
    if (m_display) wl_display_disconnect(m_display);
}

void WaylandIdleProbe::bindGlobal(wl_registry* registry, uint32_t name, const char* interface)
{
    // The first seat is the user's; idle is a property of the seat.
    if (!m_seat && std::strcmp(interface, wl_seat_interface.name) == 0)
        m_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (!m_extNotifier && std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0)
        m_extNotifier =
            static_cast<ext_idle_notifier_v1*>(wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
    else if (!m_kdeIdle && std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0)
        m_kdeIdle = static_cast<org_kde_kwin_idle*>(wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
}

void WaylandIdleProbe::setIdle(bool idle)
{
    if (idle)
        m_count.idled();
    else
        m_count.resumed();
}

void WaylandIdleProbe::dispatch()
{
    if (!m_open || readWaylandEvents(m_display)) return;
    // The compositor is gone: from here on this probe cannot answer.
    m_open = false;
    m_notifier->setEnabled(false);
}

std::optional<Duration> WaylandIdleProbe::idleSeconds()
{
    if (!m_open) return std::nullopt;
    return m_count.idleSeconds();
}

} // namespace horavel
