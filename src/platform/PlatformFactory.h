#pragma once

#include "Platform.h"

namespace horavel {

// Chooses the backend once, at start-up, from the session (DesktopSession): in a Wayland session the compositor's
// own focus source (wlroots protocols, a KWin script, our GNOME Shell extension), in an X11 session the X server;
// else the null backend, which says why in SystemEvents::limitation. Either way logind on the system bus for sleep
// and session switches, and the session bus for idle time where the backend cannot tell.
class PlatformFactory final {
public:
    // Needs a QCoreApplication; call it on the main thread, before the event loop runs.
    static Platform create();
};

} // namespace horavel
