#include "GnomeBackend.h"

#include "MutterIdleWatch.h"
#include "platform/Platform.h"
#include "platform/wayland/WaylandFocus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QLoggingCategory>

namespace horavel {

namespace {

Q_LOGGING_CATEGORY(lcGnome, "horavel.platform.gnome")

const QString shellService = QStringLiteral("org.gnome.Shell");
const QString shellPath = QStringLiteral("/org/gnome/Shell");
const QString extensionsInterface = QStringLiteral("org.gnome.Shell.Extensions");

// GNOME Shell's extension states (ExtensionUtils.ExtensionState); 45 renamed them but kept the numbers.
enum ExtensionState { enabled = 1, disabled = 2, failed = 3, outOfDate = 4, initialized = 6, uninstalled = 99 };

QString limitationText(const QString& why)
{
    return QStringLiteral("Horavel cannot see which application is in front: %1. Every stretch is recorded as "
                          "\u201cUnknown app\u201d.")
        .arg(why);
}

} // namespace

QString GnomeShellFocus::appID(const QString& shellAppID, const QString& wmClass)
{
    if (shellAppID.isEmpty() || shellAppID.startsWith(QLatin1String("window:"))) return wmClass;
    return shellAppID;
}

GnomeShellFocus::GnomeShellFocus(QDBusConnection bus, WaylandFocus& focus, SystemEvents& events, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_focus(focus), m_events(events)
{
    auto* owner = new QDBusServiceWatcher(serviceName(), m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(owner, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                if (newOwner.isEmpty())
                    extensionGone();
                else
                    askFocus();
            });
    // Given the well-known name, Qt delivers only signals sent by the connection that owns it now: another program
    // cannot pose as the extension.
    m_bus.connect(serviceName(), objectPath(), interfaceName(), QStringLiteral("FocusChanged"), this,
                  SLOT(onFocusChanged(QString, QString, QString, uint)));
    m_bus.connect(shellService, shellPath, extensionsInterface, QStringLiteral("ExtensionStateChanged"), this,
                  SLOT(onExtensionStateChanged(QString, QVariantMap)));
    askFocus();
}

void GnomeShellFocus::askFocus()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName(), objectPath(), interfaceName(), QStringLiteral("GetFocus"));
    call.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QString, QString, QString, uint> reply = *call;
        if (reply.isError()) {
            qCInfo(lcGnome) << "The shell extension does not answer:" << reply.error().message();
            extensionGone();
            return;
        }
        if (!m_running) qCInfo(lcGnome) << "The shell extension answers";
        m_running = true;
        setCanEnable(false);
        m_events.setLimitation({});
        onFocusChanged(reply.argumentAt<0>(), reply.argumentAt<1>(), reply.argumentAt<2>(), reply.argumentAt<3>());
    });
}

void GnomeShellFocus::onFocusChanged(const QString& shellAppID, const QString& wmClass, const QString&, uint processID)
{
    if (!m_running) return; // a signal before the answer to GetFocus: that answer comes next
    if (shellAppID.isEmpty() && wmClass.isEmpty() && processID == 0)
        m_focus.focusCleared();
    else
        m_focus.focusChanged(appID(shellAppID, wmClass), processID);
}

void GnomeShellFocus::extensionGone()
{
    if (m_running) qCInfo(lcGnome) << "The shell extension stopped";
    m_running = false;
    // Whatever was in front when it went is not known to be there still.
    m_focus.focusChanged({}, 0);
    askExtensionState();
}

void GnomeShellFocus::askExtensionState()
{
    QDBusMessage call = QDBusMessage::createMethodCall(shellService, shellPath, extensionsInterface,
                                                       QStringLiteral("GetExtensionInfo"));
    call << extensionUuid();
    call.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QVariantMap> reply = *call;
        applyExtensionState(reply.isError() ? QVariantMap() : reply.value());
    });
}

void GnomeShellFocus::onExtensionStateChanged(const QString& uuid, const QVariantMap& state)
{
    if (uuid == extensionUuid() && !m_running) applyExtensionState(state);
}

void GnomeShellFocus::applyExtensionState(const QVariantMap& info)
{
    if (m_running) return;
    const int state = info.isEmpty() ? uninstalled : info.value(QStringLiteral("state")).toInt();
    setCanEnable(state == disabled || state == initialized);
    QString why;
    switch (state) {
    case uninstalled:
        why = QStringLiteral("its GNOME Shell extension is not installed (after installing Horavel, log out and in "
                             "again)");
        break;
    case disabled:
    case initialized:
        why = QStringLiteral("its GNOME Shell extension is turned off");
        break;
    case failed:
    case outOfDate:
        why = QStringLiteral("its GNOME Shell extension does not run in this version of GNOME Shell");
        break;
    default:
        why = QStringLiteral("its GNOME Shell extension is not running");
        break;
    }
    m_events.setLimitation(limitationText(why));
}

void GnomeShellFocus::setCanEnable(bool canEnable)
{
    if (canEnable == m_canEnable) return;
    m_canEnable = canEnable;
    emit canEnableExtensionChanged(m_canEnable);
}

void GnomeShellFocus::enableExtension()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(shellService, shellPath, extensionsInterface, QStringLiteral("EnableExtension"));
    call << extensionUuid();
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<bool> reply = *call;
        // Success shows as the extension's name appearing on the bus.
        if (reply.isError() || !reply.value())
            qCWarning(lcGnome) << "GNOME Shell did not turn the extension on:" << reply.error().message();
    });
}

bool installGnomeBackend(Platform& platform, WaylandFocus& focus)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    auto* shell = new GnomeShellFocus(bus, focus, *platform.events, platform.events.get());
    shell->setObjectName(QStringLiteral("gnome-shell-focus"));
    // The menu offers to turn the extension on while it is installed but off.
    SystemEvents* events = platform.events.get();
    const auto offer = [events](bool canEnable) {
        events->setRemedy(canEnable ? QStringLiteral("Turn On Horavel’s GNOME Shell Extension") : QString());
    };
    QObject::connect(shell, &GnomeShellFocus::canEnableExtensionChanged, events, offer);
    offer(shell->canEnableExtension());
    QObject::connect(events, &SystemEvents::remedyRequested, shell, &GnomeShellFocus::enableExtension);
    platform.idle = std::make_unique<MutterIdleWatch>(bus);
    return true;
}

} // namespace horavel
