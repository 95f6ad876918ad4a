/*
 * Sorts the session into a family from environment variables alone, without contacting a display.
 * fromEnvironment settles X11 and displayless sessions first and compares desktop names only when
 * WAYLAND_DISPLAY is set. The other methods read the stored family, and qtPlatform takes the
 * environment again just to see whether a plugin was already chosen.
 */
#include "DesktopSession.h"

#include <QStringList>

namespace horavel {

namespace {

bool names(const QStringList& desktops, std::initializer_list<const char*> wanted)
{
    for (const QString& desktop : desktops)
        for (const char* name : wanted)
            if (desktop.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return true;
    return false;
}

} // namespace

DesktopSession DesktopSession::fromEnvironment(const QProcessEnvironment& environment)
{
    DesktopSession session;
    const QString type = environment.value(QStringLiteral("XDG_SESSION_TYPE")).toLower();
    const bool hasX = !environment.value(QStringLiteral("DISPLAY")).isEmpty();
    const bool hasWayland = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();

    // An X11 session, or no compositor socket to talk to (even where the session says Wayland).
    if (type == QLatin1String("x11") || !hasWayland) {
        // xwayland stays false on this path, so qtPlatform leaves the choice to Qt here.
        session.family = hasX ? Family::x11 : Family::none;
        return session;
    }
    session.xwayland = hasX;
    // XDG_CURRENT_DESKTOP is a colon-separated list, most specific first ("ubuntu:GNOME", "KDE").
    const QStringList desktops =
        environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(u':', Qt::SkipEmptyParts);
    // Each test searches the whole list, so the order of the tests decides, not the order of the
    // list: "sway:GNOME" gives gnome. SWAYSOCK likewise counts only when no GNOME or KDE name was
    // found.
    if (names(desktops, {"GNOME", "GNOME-Classic", "GNOME-Flashback"}))
        session.family = Family::gnome;
    else if (names(desktops, {"KDE", "Plasma"}))
        session.family = Family::kde;
    else if (names(desktops, {"sway", "Hyprland", "river", "labwc", "Wayfire", "wlroots"}) ||
             !environment.value(QStringLiteral("SWAYSOCK")).isEmpty())
        session.family = Family::wlroots;
    else
        session.family = Family::otherWayland;
    return session;
}

QByteArray DesktopSession::qtPlatform(const QProcessEnvironment& environment) const
{
    if (!environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty()) return {};
    // Without an X server xcb could not connect, hence the xwayland condition.
    if (xwayland && (family == Family::gnome || family == Family::kde)) return QByteArrayLiteral("xcb");
    return {};
}

const char* DesktopSession::name() const
{
    switch (family) {
    case Family::x11:
        return "x11";
    case Family::wlroots:
        return "wlroots";
    case Family::kde:
        return "kde";
    case Family::gnome:
        return "gnome";
    case Family::otherWayland:
        return "wayland";
    case Family::none:
        break;
    }
    return "none";
}

} // namespace horavel
