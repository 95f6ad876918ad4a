#include "KWinFocusScript.h"

#include "platform/wayland/WaylandFocus.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>

#include <unistd.h>

namespace horavel {

namespace {

Q_LOGGING_CATEGORY(lcKWin, "horavel.platform.kwin")

const QString scriptingPath = QStringLiteral("/Scripting");
const QString scriptingInterface = QStringLiteral("org.kde.kwin.Scripting");

// Plasma 6 calls windows "windows" (workspace.windowActivated, activeWindow), Plasma 5 "clients"; the script asks
// which of the two this KWin has. KWin sends a null window before every switch, reported as Cleared.
const char* const scriptTemplate = R"JS(// Written by Horavel: reports the active window to the running program.
(function () {
    var service = "%1", path = "%2", iface = "%3";
    function report(window) {
        if (!window) {
            callDBus(service, path, iface, "Cleared");
            return;
        }
        callDBus(service, path, iface, "Activated", String(window.desktopFileName || ""),
                 String(window.resourceClass || ""), String(window.pid || 0));
    }
    if (workspace.windowActivated !== undefined) {
        workspace.windowActivated.connect(report);
        report(workspace.activeWindow);
    } else {
        workspace.clientActivated.connect(report);
        report(workspace.activeClient);
    }
})();
)JS";

QDBusMessage scriptingCall(const QString& method, const QVariantList& arguments)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(KWinFocusScript::kwinService(), scriptingPath, scriptingInterface, method);
    call.setArguments(arguments);
    call.setAutoStartService(false);
    return call;
}

} // namespace

KWinFocusScript::KWinFocusScript(QDBusConnection bus, WaylandFocus& focus, QString scriptFolder, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_focus(focus),
      m_pluginName(QStringLiteral("horavel-focus-%1").arg(QCoreApplication::applicationPid()))
{
    m_scriptPath = scriptFolder + QLatin1Char('/') + m_pluginName + QStringLiteral(".js");
}

KWinFocusScript::~KWinFocusScript()
{
    if (m_loaded && !m_kwinOwner.isEmpty())
        m_bus.call(scriptingCall(QStringLiteral("unloadScript"), {m_pluginName}), QDBus::Block, 500);
    if (m_registered) m_bus.unregisterObject(objectPath());
    if (m_written) QFile::remove(m_scriptPath);
}

QString KWinFocusScript::scriptSource(const QString& service)
{
    return QString::fromUtf8(scriptTemplate).arg(service, objectPath(), QStringLiteral("org.palix.Horavel.KWin"));
}

bool KWinFocusScript::writeScript()
{
    QSaveFile file(m_scriptPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(scriptSource(m_bus.baseService()).toUtf8()) < 0 ||
        !file.commit()) {
        qCWarning(lcKWin).noquote() << "Cannot write the KWin script" << m_scriptPath << file.errorString();
        return false;
    }
    m_written = true;
    return true;
}

bool KWinFocusScript::start(int timeoutMs)
{
    if (!m_bus.isConnected() || !m_bus.interface()) return false;
    m_registered = m_bus.registerObject(objectPath(), this, QDBusConnection::ExportScriptableSlots);
    if (!m_registered || !writeScript()) return false;

    m_watcher = new QDBusServiceWatcher(kwinService(), m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                if (kwinOwnerChanged(newOwner)) loadAsync();
            });

    const QDBusReply<QString> owner = m_bus.interface()->serviceOwner(kwinService());
    if (!owner.isValid()) return false;
    if (!kwinOwnerChanged(owner.value())) return false;

    // A copy of this script left behind by a crash of this process's pid is replaced, not doubled. A KWin that does
    // not answer this in time is not waited for again: start-up waits on it.
    const QDBusMessage unloaded =
        m_bus.call(scriptingCall(QStringLiteral("unloadScript"), {m_pluginName}), QDBus::Block, timeoutMs);
    if (unloaded.type() != QDBusMessage::ReplyMessage) {
        qCWarning(lcKWin).noquote() << "KWin's scripting does not answer:" << unloaded.errorMessage();
        return false;
    }
    const QDBusMessage loaded =
        m_bus.call(scriptingCall(QStringLiteral("loadScript"), {m_scriptPath, m_pluginName}), QDBus::Block, timeoutMs);
    if (loaded.type() != QDBusMessage::ReplyMessage || loaded.arguments().value(0).toInt() < 0) {
        qCWarning(lcKWin).noquote() << "KWin did not load the focus script:" << loaded.errorMessage();
        return false;
    }
    const QDBusMessage started = m_bus.call(scriptingCall(QStringLiteral("start"), {}), QDBus::Block, timeoutMs);
    if (started.type() != QDBusMessage::ReplyMessage) return false;
    m_loaded = true;
    return true;
}

bool KWinFocusScript::kwinOwnerChanged(const QString& newOwner)
{
    m_kwinOwner.clear();
    m_loaded = false;
    if (newOwner.isEmpty()) return false;
    // A KWin of another user (or anything else holding the name) is not listened to.
    const QDBusReply<uint> uid = m_bus.interface()->serviceUid(newOwner);
    if (!uid.isValid() || uid.value() != ::getuid()) {
        qCWarning(lcKWin).noquote() << "Ignoring org.kde.KWin: its owner runs as another user";
        return false;
    }
    m_kwinOwner = newOwner;
    return true;
}

void KWinFocusScript::loadAsync()
{
    // The new KWin knows nothing of the old one's scripts.
    auto* load = new QDBusPendingCallWatcher(
        m_bus.asyncCall(scriptingCall(QStringLiteral("loadScript"), {m_scriptPath, m_pluginName})), this);
    connect(load, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().value(0).toInt() < 0) {
            qCWarning(lcKWin).noquote() << "The restarted KWin did not load the focus script:" << reply.errorMessage();
            return;
        }
        auto* start = new QDBusPendingCallWatcher(m_bus.asyncCall(scriptingCall(QStringLiteral("start"), {})), this);
        connect(start, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* started) {
            started->deleteLater();
            if (started->isError()) return;
            m_loaded = true;
            emit reloaded();
        });
    });
}

bool KWinFocusScript::callerAccepted()
{
    if (!calledFromDBus()) return true;
    if (!m_kwinOwner.isEmpty() && message().service() == m_kwinOwner) return true;
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only KWin reports the active window"));
    return false;
}

void KWinFocusScript::Activated(const QString& desktopFileName, const QString& resourceClass, const QString& pid)
{
    if (callerAccepted()) report(desktopFileName, resourceClass, pid);
}

void KWinFocusScript::Cleared()
{
    if (callerAccepted()) m_focus.focusCleared();
}

void KWinFocusScript::report(const QString& desktopFileName, const QString& resourceClass, const QString& processID)
{
    // The desktop file name is the app id (set by Wayland clients and by X11 clients that name their entry); X11
    // clients without one have their window class.
    m_focus.focusChanged(desktopFileName.isEmpty() ? resourceClass : desktopFileName, processID.toLongLong());
}

} // namespace horavel
