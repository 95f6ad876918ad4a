#pragma once

namespace horavel {

struct Platform;
class WaylandFocus;

// The application in front and idle time from a KWin script loaded over D-Bus (KDE Plasma). Fills platform.idle, feeds
// focus and emits platform.events' signals; its objects live under platform.events. Returns false, leaving platform as
// it was, when the compositor does not offer it.
bool installKWinBackend(Platform& platform, WaylandFocus& focus);

} // namespace horavel
