#pragma once

#include "DesktopEntryIndex.h"
#include "XcbConnection.h"
#include "platform/FrontmostAppProbe.h"

#include <QFileSystemWatcher>
#include <memory>

namespace horavel {

// The frontmost application on an X11 desktop: the window in the root's _NET_ACTIVE_WINDOW, its process from
// _NET_WM_PID (else the X-Resource extension) and its naming from WM_CLASS through the desktop entries.
class X11FrontmostAppProbe final : public FrontmostAppProbe {
public:
    X11FrontmostAppProbe(std::shared_ptr<XcbConnection> connection, DesktopEntryIndex entries, qint64 ownProcessID);

    // None when no window is active, the active window is gone, or the X server cannot be reached.
    std::optional<RunningApp> frontmost() override;

    // The window in _NET_ACTIVE_WINDOW; XCB_NONE when none is set or the server cannot be reached.
    xcb_window_t activeWindow();
    // The application that owns the window; none when the window is gone (BadWindow) or the server is unreachable.
    std::optional<RunningApp> applicationOf(xcb_window_t window);

    DesktopEntryIndex& entries() { return m_entries; }

private:
    bool connectionUsable();

    std::shared_ptr<XcbConnection> m_connection;
    DesktopEntryIndex m_entries;
    qint64 m_ownProcessID;
    bool m_lossReported = false;
    // New or removed desktop entries: forget the cached names, rescan on the next lookup.
    QFileSystemWatcher m_watcher;
};

} // namespace horavel
