#pragma once

#include <wayland-client.h>

namespace horavel {

// Reads what the compositor sent on a connection of our own (its socket has data) and runs the listeners, without
// waiting. False when the connection is lost or the compositor reported a protocol error: stop reading it then.
inline bool readWaylandEvents(wl_display* display)
{
    while (wl_display_prepare_read(display) != 0)
        if (wl_display_dispatch_pending(display) < 0) return false;
    if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0 ||
        wl_display_get_error(display) != 0)
        return false;
    wl_display_flush(display);
    return true;
}

} // namespace horavel
