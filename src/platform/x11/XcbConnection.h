#pragma once

#include <QByteArray>
#include <chrono>
#include <memory>
#include <optional>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

namespace horavel {

// One connection to the X server with the EWMH atoms interned and the extensions we use checked once.
class XcbConnection final {
public:
    // Connects to the given display, or to $DISPLAY when empty. Check isOpen() afterwards.
    explicit XcbConnection(const QByteArray& display = {});
    ~XcbConnection();
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    // Connected and not broken since; false once the server went away.
    bool isOpen() const;
    xcb_connection_t* get() const { return m_connection; }
    xcb_ewmh_connection_t* ewmh() const { return m_ewmh.get(); }
    int screen() const { return m_screen; }
    xcb_window_t root() const { return m_root; }
    bool hasScreenSaver() const { return m_screenSaver; }
    bool hasResource() const { return m_resource; }

    // The heartbeat asks for the frontmost application and then at once for the idle time. The frontmost probe
    // sends the idle question along with its own (askIdleAhead), and the idle probe takes that answer
    // (takeIdleAhead) instead of waiting on the server a second time. An answer asked longer ago than maxAge, or
    // replaced by a newer question, is thrown away: the idle time is then asked afresh.
    void askIdleAhead();
    std::optional<uint32_t> takeIdleAhead(std::chrono::milliseconds maxAge = std::chrono::milliseconds(50));

private:
    xcb_connection_t* m_connection = nullptr;
    std::unique_ptr<xcb_ewmh_connection_t> m_ewmh;
    bool m_ewmhReady = false;
    int m_screen = 0;
    xcb_window_t m_root = XCB_NONE;
    bool m_screenSaver = false;
    bool m_resource = false;
    unsigned int m_idleAhead = 0; // sequence of the question asked ahead, 0 when none is pending
    std::chrono::steady_clock::time_point m_idleAskedAt;
};

} // namespace horavel
