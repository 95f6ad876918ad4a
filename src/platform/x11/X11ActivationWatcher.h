#pragma once

#include "XcbConnection.h"
#include "platform/RunningApp.h"

#include <QObject>
#include <optional>

class QSocketNotifier;

namespace horavel {

class X11FrontmostAppProbe;

// Notices the window manager changing _NET_ACTIVE_WINDOW on the root window and names the new application.
// It listens on a connection of its own, used for nothing but these events: a request on a shared connection can
// pull events into xcb's queue behind the socket notifier's back, and they would then wait for the next event.
class X11ActivationWatcher final : public QObject {
    Q_OBJECT

public:
    // display: as for XcbConnection. probe names the application (it asks on its own connection).
    X11ActivationWatcher(const QByteArray& display, X11FrontmostAppProbe& probe, QObject* parent = nullptr);
    ~X11ActivationWatcher() override;

    // Whether events are being received (false without an X server, or once it went away).
    bool isWatching() const;

signals:
    // The active window changed; app is its application, none when no window is active or it is already gone.
    void activated(const std::optional<horavel::RunningApp>& app);

private:
    void readEvents();

    XcbConnection m_connection;
    X11FrontmostAppProbe& m_probe;
    QSocketNotifier* m_notifier = nullptr;
    xcb_window_t m_lastActive = XCB_NONE;
};

} // namespace horavel
