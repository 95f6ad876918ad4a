#pragma once

namespace horavel {

struct Platform;
class WaylandFocus;

// The application in front and idle time from the wlroots foreign-toplevel protocol (sway, Hyprland, river, labwc,
// Wayfire). Fills platform.idle, feeds focus and emits platform.events' signals; its objects live under
// platform.events. Returns false, leaving platform as it was, when the compositor does not offer it.
bool installWlrootsBackend(Platform& platform, WaylandFocus& focus);

} // namespace horavel
