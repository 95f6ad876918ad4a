#pragma once

#include "Platform.h"

namespace horavel {

// Chooses the backend once, at start-up: X11 when an X server answers (Xorg or XWayland), else the null backend;
// either way logind on the system bus for sleep and session switches and the session bus for idle time where X
// cannot tell.
class PlatformFactory final {
public:
    // Needs a QCoreApplication; call it on the main thread, before the event loop runs.
    static Platform create();
};

} // namespace horavel
