/*
 * Assembles the Platform by trying focus sources in turn and wiring what it finds to one
 * SystemEvents object. That object is made first, because the focus source, the X11 watcher and
 * logind all have signals connected to it. A Wayland session whose backend fails to install goes
 * straight to the null backend, since no X connection is opened for it. The D-Bus idle probe is
 * created up front and serves either as the idle probe itself or as the X11 probe's companion.
 */
#include "PlatformFactory.h"

#include "DesktopSession.h"
#include "dbus/ControlBus.h"
#include "dbus/DBusIdleProbe.h"
#include "dbus/LogindWatcher.h"
#include "gnome/GnomeBackend.h"
#include "kwin/KWinBackend.h"
#include "null/NullFrontmostAppProbe.h"
#include "wayland/WaylandFocus.h"
#include "wlroots/WlrootsBackend.h"
#include "x11/DesktopEntryIndex.h"
#include "x11/X11ActivationWatcher.h"
#include "x11/X11FrontmostAppProbe.h"
#include "x11/X11IdleProbe.h"
#include "x11/XcbConnection.h"

#include <QCoreApplication>
#include <QLoggingCategory>

namespace horavel {

namespace {

Q_LOGGING_CATEGORY(lcPlatform, "horavel.platform")

DesktopEntryIndex installedApplications()
{
    return DesktopEntryIndex(DesktopEntryIndex::applicationFoldersFromEnvironment(),
                             DesktopEntryIndex::localeFromEnvironment());
}

// A Wayland session: the compositor's own way of telling which window has focus, tried by desktop family.
bool createWayland(Platform& platform, const DesktopSession& session)
{
    auto focus = std::make_unique<WaylandFocus>(installedApplications(), QCoreApplication::applicationPid(),
                                                ControlBus::desktopAppID());
    bool installed = false;
    switch (session.family) {
    case DesktopSession::Family::gnome:
        installed = installGnomeBackend(platform, *focus);
        break;
    case DesktopSession::Family::kde:
        installed = installKWinBackend(platform, *focus);
        break;
    // Takes wlroots and otherWayland; x11 and none do not get here, because create() checks
    // session.wayland() first.
    default:
        installed = installWlrootsBackend(platform, *focus);
        break;
    }
    // Leaving here destroys the focus object, and create() goes on to the null backend.
    if (!installed) return false;
    // Must come before the move below, which leaves focus null.
    QObject::connect(focus.get(), &WaylandFocus::activated, platform.events.get(), &SystemEvents::applicationActivated);
    platform.frontmost = std::move(focus);
    platform.backend = QString::fromLatin1(session.name());
    return true;
}

// Chosen by family alone. For gnome and kde this is reached only after createWayland returned
// false, which is why their texts name the extension and the script.
QString limitationOf(const DesktopSession& session)
{
    switch (session.family) {
    case DesktopSession::Family::gnome:
        return QStringLiteral("Horavel cannot see which application is in front: its GNOME Shell extension is not "
                              "running. Every stretch is recorded as \u201cUnknown app\u201d.");
    case DesktopSession::Family::kde:
        return QStringLiteral("Horavel cannot see which application is in front: KWin did not run its script. "
                              "Every stretch is recorded as \u201cUnknown app\u201d.");
    case DesktopSession::Family::none:
        return QStringLiteral("Horavel cannot see which application is in front: there is no display. "
                              "Every stretch is recorded as \u201cUnknown app\u201d.");
    default:
        return QStringLiteral("Horavel cannot see which application is in front: this Wayland desktop does not "
                              "tell other programs which window has focus. Every stretch is recorded as "
                              "\u201cUnknown app\u201d.");
    }
}

} // namespace

Platform PlatformFactory::create()
{
    Platform platform;
    platform.events = std::make_unique<SystemEvents>();
    auto dbusIdle = std::make_unique<DBusIdleProbe>(QDBusConnection::sessionBus());

    const DesktopSession session = DesktopSession::fromEnvironment(QProcessEnvironment::systemEnvironment());
    // In a Wayland session the X server (XWayland) sees only its own clients: it must not name the application.
    auto x11 = session.wayland() ? nullptr : std::make_shared<XcbConnection>();
    if (session.wayland() && createWayland(platform, session)) {
        // An idle probe set during the install is kept; dbusIdle is then destroyed when this
        // function returns.
        if (!platform.idle) platform.idle = std::move(dbusIdle);
    } else if (x11 && x11->isOpen()) {
        platform.backend = QStringLiteral("x11");
        auto probe =
            std::make_unique<X11FrontmostAppProbe>(x11, installedApplications(), QCoreApplication::applicationPid());
        // Moving probe into platform.frontmost below hands over the pointer, not the object, so
        // the probe passed here keeps its address.
        auto* watcher = new X11ActivationWatcher({}, *probe, platform.events.get());
        QObject::connect(watcher, &X11ActivationWatcher::activated, platform.events.get(),
                         &SystemEvents::applicationActivated);
        platform.frontmost = std::move(probe);
        platform.idle = std::make_unique<X11IdleProbe>(x11, std::move(dbusIdle));
    } else {
        platform.backend = QStringLiteral("null");
        // Set before the log line, which reads the text back from events.
        platform.events->setLimitation(limitationOf(session));
        qCInfo(lcPlatform).noquote() << "Session" << session.name()
                                     << "offers no focus source:" << platform.events->limitation();
        platform.frontmost = std::make_unique<NullFrontmostAppProbe>();
        platform.idle = std::move(dbusIdle);
    }

    auto* logind = new LogindWatcher(QDBusConnection::systemBus(), platform.events.get());
    QObject::connect(logind, &LogindWatcher::availabilityChanged, platform.events.get(),
                     &SystemEvents::availabilityChanged);
    // Returning the Platform leaves the objects behind its pointers where they are, so the
    // connections to events.get() still hold for the caller.
    return platform;
}

} // namespace horavel
