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
    // The questions about one window, sent together; answered or discarded exactly once.
    struct WindowQuestions {
        xcb_window_t window = XCB_NONE;
        xcb_get_property_cookie_t pid{};
        xcb_get_property_cookie_t wmClass{};
        unsigned int clientIds = 0; // sequence of the X-Resource question, 0 when not asked
    };

    bool connectionUsable();
    WindowQuestions ask(xcb_window_t window);
    std::optional<RunningApp> answer(const WindowQuestions& questions);
    void discard(const WindowQuestions& questions);

    std::shared_ptr<XcbConnection> m_connection;
    DesktopEntryIndex m_entries;
    qint64 m_ownProcessID;
    // The window found in front last time. Its questions go out with the question which window is in front, so
    // that the usual case, the same window as a second ago, costs one wait on the server instead of two.
    xcb_window_t m_lastWindow = XCB_NONE;
    bool m_lossReported = false;
    // New or removed desktop entries: forget the cached names, rescan on the next lookup.
    QFileSystemWatcher m_watcher;
};

} // namespace horavel
