#pragma once

#include <QByteArray>
#include <memory>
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

private:
    xcb_connection_t* m_connection = nullptr;
    std::unique_ptr<xcb_ewmh_connection_t> m_ewmh;
    bool m_ewmhReady = false;
    int m_screen = 0;
    xcb_window_t m_root = XCB_NONE;
    bool m_screenSaver = false;
    bool m_resource = false;
};

} // namespace horavel
