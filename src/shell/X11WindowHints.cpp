/*
 * Sets window properties and looks up a selection's owner over Qt's own xcb connection. Both
 * public functions start from connection(), which is null without an application or off X11, and
 * resolve names through atom(), which waits for the server's reply on each call.
 */
#include "X11WindowHints.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWidget>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace horavel::X11WindowHints {

namespace {

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    // The 0 lets the server create a name it does not know yet, so XCB_ATOM_NONE is left to mean
    // that the request failed.
    const auto cookie = xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

} // namespace

void keepOnAllDesktops(QWidget* window)
{
    xcb_connection_t* c = connection();
    if (!c || !window) return;
    const auto id = xcb_window_t(window->winId());

    // Qt merges its own states into what the property already holds when it maps the window.
    const xcb_atom_t states[] = {atom(c, "_NET_WM_STATE_STICKY"), atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(c, XCB_PROP_MODE_APPEND, id, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 3, states);
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
    // xcb only queues the property changes; without a flush they could sit in its buffer.
    xcb_flush(c);
}

bool compositing()
{
    xcb_connection_t* c = connection();
    if (!c) return true; // elsewhere the platform handles translucency itself
    // The compositing manager of the screen we are on owns the selection _NET_WM_CM_S<screen number>.
    int display = 0;
    int screen = 0;
    char* host = nullptr;
    // A null name means the DISPLAY variable, and a result of 0 means it could not be parsed. With
    // DISPLAY set to ":0.1" the screen is 1 and the selection is _NET_WM_CM_S1.
    if (!xcb_parse_display(nullptr, &host, &display, &screen)) screen = 0;
    std::free(host);
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    const xcb_atom_t selection = atom(c, name.constData());
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

} // namespace horavel::X11WindowHints
