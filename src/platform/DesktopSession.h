#pragma once

#include <QByteArray>
#include <QProcessEnvironment>

namespace horavel {

// What kind of desktop session this process runs in, from the variables the session manager sets. Decides which
// backend names the application in front and how the interface talks to the display.
struct DesktopSession {
    enum class Family {
        x11,          // an X server of its own (Xorg); also any session that says it is X11
        wlroots,      // sway, Hyprland, river, labwc, Wayfire and other compositors with the wlroots protocols
        kde,          // KDE Plasma's KWin
        gnome,        // GNOME Shell
        otherWayland, // a Wayland compositor that names no family we know: the wlroots protocols are tried
        none,         // no display at all
    };

    Family family = Family::none;
    bool xwayland = false; // a Wayland session with an X server for older clients (DISPLAY is set)

    static DesktopSession fromEnvironment(const QProcessEnvironment& environment);

    bool wayland() const { return family != Family::x11 && family != Family::none; }

    // The Qt platform plugin the interface should use, empty to let Qt choose. On GNOME and KDE a native Wayland
    // window cannot place itself, while one through XWayland keeps the place it asks for: the strip must stand in
    // the top-right corner. A QT_QPA_PLATFORM the user set always wins.
    QByteArray qtPlatform(const QProcessEnvironment& environment) const;

    // For logs and diagnostics: "x11", "wlroots", "kde", "gnome", "wayland" or "none".
    const char* name() const;
};

} // namespace horavel
