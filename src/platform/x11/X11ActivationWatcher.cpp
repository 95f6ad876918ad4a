#include "X11ActivationWatcher.h"

#include "X11FrontmostAppProbe.h"

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <cstdlib>

namespace horavel {

namespace {
Q_LOGGING_CATEGORY(lcActivation, "horavel.platform.x11")
}

X11ActivationWatcher::X11ActivationWatcher(const QByteArray& display, X11FrontmostAppProbe& probe, QObject* parent)
    : QObject(parent), m_connection(display), m_probe(probe)
{
    if (!m_connection.isOpen()) return;
    xcb_connection_t* c = m_connection.get();
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Checked and waited for once, so that no event can have been queued before the notifier exists.
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_change_window_attributes_checked(c, m_connection.root(), XCB_CW_EVENT_MASK, &mask));
    if (error) {
        std::free(error);
        qCWarning(lcActivation) << "Cannot watch the root window; application switches are seen once a second";
        return;
    }
    m_lastActive = m_probe.activeWindow();
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11ActivationWatcher::readEvents);
    readEvents();
}

X11ActivationWatcher::~X11ActivationWatcher() = default;

bool X11ActivationWatcher::isWatching() const
{
    return m_notifier && m_notifier->isEnabled();
}

void X11ActivationWatcher::readEvents()
{
    xcb_connection_t* c = m_connection.get();
    const xcb_atom_t activeAtom = m_connection.ewmh()->_NET_ACTIVE_WINDOW;
    bool activeChanged = false;
    // Drained completely: a burst of switches is handled once, with the window that ended up active.
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        if ((event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY) {
            const auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (property->window == m_connection.root() && property->atom == activeAtom) activeChanged = true;
        }
        std::free(event);
    }
    if (xcb_connection_has_error(c)) {
        m_notifier->setEnabled(false);
        qCWarning(lcActivation) << "Lost the X server; application switches are no longer seen";
        return;
    }
    if (!activeChanged) return;
    // The window manager rewrites the property on every focus change, often with the same window.
    const xcb_window_t active = m_probe.activeWindow();
    if (active == m_lastActive) return;
    m_lastActive = active;
    emit activated(active == XCB_NONE ? std::nullopt : m_probe.applicationOf(active));
}

} // namespace horavel
