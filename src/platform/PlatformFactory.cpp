#include "PlatformFactory.h"

#include "dbus/DBusIdleProbe.h"
#include "dbus/LogindWatcher.h"
#include "null/NullFrontmostAppProbe.h"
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
}

Platform PlatformFactory::create()
{
    Platform platform;
    platform.events = std::make_unique<SystemEvents>();
    auto dbusIdle = std::make_unique<DBusIdleProbe>(QDBusConnection::sessionBus());

    auto x11 = std::make_shared<XcbConnection>();
    if (x11->isOpen()) {
        platform.backend = QStringLiteral("x11");
        auto probe = std::make_unique<X11FrontmostAppProbe>(
            x11,
            DesktopEntryIndex(DesktopEntryIndex::applicationFoldersFromEnvironment(),
                              DesktopEntryIndex::localeFromEnvironment()),
            QCoreApplication::applicationPid());
        auto* watcher = new X11ActivationWatcher({}, *probe, platform.events.get());
        QObject::connect(watcher, &X11ActivationWatcher::activated, platform.events.get(),
                         &SystemEvents::applicationActivated);
        platform.frontmost = std::move(probe);
        platform.idle = std::make_unique<X11IdleProbe>(x11, std::move(dbusIdle));
    } else {
        platform.backend = QStringLiteral("null");
        qCInfo(lcPlatform) << "No X server; the frontmost application is unknown and idle time comes from D-Bus";
        platform.frontmost = std::make_unique<NullFrontmostAppProbe>();
        platform.idle = std::move(dbusIdle);
    }

    auto* logind = new LogindWatcher(QDBusConnection::systemBus(), platform.events.get());
    QObject::connect(logind, &LogindWatcher::availabilityChanged, platform.events.get(),
                     &SystemEvents::availabilityChanged);
    return platform;
}

} // namespace horavel
