/*
 * Learns from a GNOME Shell extension which window is in front and passes it to the Wayland focus
 * object, or tells the user why it cannot. checkOwners() decides which bus connection to believe,
 * askFocus() fetches the current focus from it, and the FocusChanged signal then keeps it up to
 * date. When the extension is absent or silent, extensionGone() marks the focus unknown and asks
 * the shell for the extension's state, which becomes the limitation text and the offer to turn it
 * on. m_extension holds the accepted connection and m_running whether it has answered; late
 * answers are checked against them.
 */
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

// The reason lands in the middle of a sentence, so callers pass a clause without a capital or a
// full stop.
QString limitationText(const QString& why)
{
    return QStringLiteral("Horavel cannot see which application is in front: %1. Every stretch is recorded as "
                          "\u201cUnknown app\u201d.")
        .arg(why);
}

} // namespace

// The shell makes up an id such as "window:12" for a window it can match to no application. That
// number says nothing about the program, so "window:12" with class "firefox" gives "firefox",
// while "org.gnome.Nautilus.desktop" is kept whatever the class is.
QString GnomeShellFocus::appID(const QString& shellAppID, const QString& wmClass)
{
    if (shellAppID.isEmpty() || shellAppID.startsWith(QLatin1String("window:"))) return wmClass;
    return shellAppID;
}

GnomeShellFocus::GnomeShellFocus(QDBusConnection bus, WaylandFocus& focus, SystemEvents& events, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_focus(focus), m_events(events)
{
    auto* owners = new QDBusServiceWatcher(this);
    owners->setConnection(m_bus);
    owners->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    // Both names are watched because the check compares their owners: a change of either can make
    // an accepted extension unacceptable or the reverse.
    owners->setWatchedServices({serviceName(), shellService});
    connect(owners, &QDBusServiceWatcher::serviceOwnerChanged, this, &GnomeShellFocus::checkOwners);
    // The extension sends its signal to this connection alone; who sent it is checked on arrival, against the owner
    // checked here, rather than left to the name's owner as the bus library last saw it.
    m_bus.connect(QString(), objectPath(), interfaceName(), QStringLiteral("FocusChanged"), this,
                  SLOT(onFocusChanged(QString, QString, uint, QDBusMessage)));
    m_bus.connect(shellService, shellPath, extensionsInterface, QStringLiteral("ExtensionStateChanged"), this,
                  SLOT(onExtensionStateChanged(QString, QVariantMap)));
    // The watcher reports only changes from now on, so an extension that is already running has to
    // be looked up.
    checkOwners();
}

// Accepts the extension only when its name belongs to the same connection as GNOME Shell's, since
// the extension runs inside the shell. If both are owned by ":1.20" it is asked for the focus; if
// its name is owned by ":1.57" it is treated as gone.
void GnomeShellFocus::checkOwners()
{
    // Numbers this round. If a second change starts round 2 before the answers to round 1 are in,
    // the first lambda finds 2 in m_ownerCheck and leaves the decision to the second.
    const quint64 check = ++m_ownerCheck;
    const auto owner = [this](const QString& name) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
        call << name;
        return m_bus.asyncCall(call);
    };
    // The bus answers in order: when the extension's owner is known, so is the shell's.
    const QDBusPendingCall shell = owner(shellService);
    auto* watcher = new QDBusPendingCallWatcher(owner(serviceName()), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, check, shell](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        // With the order above this should find the answer already there. The copy is needed
        // because captures are const in the lambda; it refers to the same call.
        QDBusPendingCall(shell).waitForFinished();
        if (check != m_ownerCheck) return; // the owners changed again meanwhile: a newer check follows
        const QDBusPendingReply<QString> extension = *call;
        const QDBusPendingReply<QString> shellOwner = shell;
        // An error is the ordinary answer for a name that nobody owns.
        const QString extensionOwner = extension.isError() ? QString() : extension.value();
        if (extensionOwner.isEmpty()) {
            // Once this is empty, signals from the former owner are ignored and an answer to
            // askFocus() still under way is dropped.
            m_extension.clear();
            extensionGone();
            return;
        }
        if (shellOwner.isError() || shellOwner.value() != extensionOwner) {
            qCWarning(lcGnome).noquote() << "Not listening to" << serviceName() << "owned by" << extensionOwner
                                         << "which is not GNOME Shell"
                                         << (shellOwner.isError() ? QString() : shellOwner.value());
            m_extension.clear();
            extensionGone();
            return;
        }
        // An owner already accepted and answering needs no new question. One that has not answered
        // is asked again, even if it is the same connection.
        if (m_extension == extensionOwner && m_running) return;
        m_extension = extensionOwner;
        askFocus();
    });
}

void GnomeShellFocus::askFocus()
{
    // Addressed to the connection that was checked and not to the well-known name, which could
    // have passed to another owner since.
    QDBusMessage call =
        QDBusMessage::createMethodCall(m_extension, objectPath(), interfaceName(), QStringLiteral("GetFocus"));
    call.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    const QString asked = m_extension;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, asked](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        if (asked != m_extension) return; // the extension went or changed meanwhile
        const QDBusMessage reply = call->reply();
        if (reply.type() == QDBusMessage::ErrorMessage &&
            reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.AccessDenied")) {
            // It runs, and answers only this program's bus name, which this program has not taken yet: its signal
            // comes when it does.
            extensionAnswers();
            return;
        }
        if (reply.type() == QDBusMessage::ReplyMessage && reply.signature() == QLatin1String("sssu")) {
            // The shell keeps the extension it loaded at login; the installed one runs from the next.
            qCWarning(lcGnome) << "The running shell extension is from an older Horavel";
            // Does not go through extensionGone(), because that asks for the extension's state,
            // and the answer would replace the more exact text set below.
            m_running = false;
            m_focus.focusChanged({}, 0);
            m_events.setLimitation(limitationText(
                QStringLiteral("the GNOME Shell extension running now is from an older version of Horavel (log out "
                               "and in again)")));
            return;
        }
        // The signature check also guarantees the three arguments that are read by index below.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("ssu")) {
            qCInfo(lcGnome) << "The shell extension does not answer:" << reply.errorMessage();
            extensionGone();
            return;
        }
        extensionAnswers();
        const QVariantList focus = reply.arguments();
        applyFocus(focus[0].toString(), focus[1].toString(), focus[2].toUInt());
    });
}

// Runs on every focus signal as well as on the first answer, which is cheap because both setters
// return early when nothing changes. It withdraws the offer to turn the extension on along with
// the limitation.
void GnomeShellFocus::extensionAnswers()
{
    if (!m_running) qCInfo(lcGnome) << "The shell extension answers";
    m_running = true;
    setCanEnable(false);
    m_events.setLimitation({});
}

void GnomeShellFocus::onFocusChanged(const QString& shellAppID, const QString& wmClass, uint processID,
                                     const QDBusMessage& message)
{
    // Only GNOME Shell's connection, while it owns the extension's name, says what is in front.
    if (m_extension.isEmpty() || message.service() != m_extension) return;
    // A signal from the accepted connection proves that the extension runs, even if the answer to
    // GetFocus is still to come or was an error.
    extensionAnswers();
    applyFocus(shellAppID, wmClass, processID);
}

void GnomeShellFocus::applyFocus(const QString& shellAppID, const QString& wmClass, uint processID)
{
    // Nothing at all in the three values means that no window has the focus. A process id alone,
    // such as "", "" and 4321, is still a window, passed on with an empty application id.
    if (shellAppID.isEmpty() && wmClass.isEmpty() && processID == 0)
        m_focus.focusCleared();
    else
        m_focus.focusChanged(appID(shellAppID, wmClass), processID);
}

void GnomeShellFocus::extensionGone()
{
    if (m_running) qCInfo(lcGnome) << "The shell extension stopped";
    // Must be false before the state is asked for, since applyExtensionState() ignores whatever
    // arrives while the extension counts as running.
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
        // An error becomes an empty map, which is read as not installed.
        applyExtensionState(reply.isError() ? QVariantMap() : reply.value());
    });
}

void GnomeShellFocus::onExtensionStateChanged(const QString& uuid, const QVariantMap& state)
{
    // The shell sends this signal for other extensions too, hence the comparison of the id.
    if (uuid == extensionUuid() && !m_running) applyExtensionState(state);
}

void GnomeShellFocus::applyExtensionState(const QVariantMap& info)
{
    // Checked here again because the extension may have begun to answer while GetExtensionInfo was
    // under way; the old state would bring the limitation back.
    if (m_running) return;
    // A map without a "state" entry gives 0, which matches no case and ends in the default text.
    // So does 1, enabled, as long as the extension has not answered.
    const int state = info.isEmpty() ? uninstalled : info.value(QStringLiteral("state")).toInt();
    // The offer is made only in the two states where turning the extension on can help. With state
    // 2 the menu offers it; with 4, out of date, the user gets only the explanation.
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

// Changes no state here. If it works, the new name owner triggers checkOwners(), and the
// extension's first answer withdraws the offer and the limitation.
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

// Needs platform.events to exist already. Without a session bus it returns false and leaves the
// platform as it was.
bool installGnomeBackend(Platform& platform, WaylandFocus& focus)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // Owned by the events object it reports to, so it is destroyed along with it.
    auto* shell = new GnomeShellFocus(bus, focus, *platform.events, platform.events.get());
    shell->setObjectName(QStringLiteral("gnome-shell-focus"));
    // The menu offers to turn the extension on while it is installed but off.
    SystemEvents* events = platform.events.get();
    const auto offer = [events](bool canEnable) {
        events->setRemedy(canEnable ? QStringLiteral("Turn On Horavel’s GNOME Shell Extension") : QString());
    };
    QObject::connect(shell, &GnomeShellFocus::canEnableExtensionChanged, events, offer);
    // The signal speaks only of changes, so the starting value is passed on by hand.
    offer(shell->canEnableExtension());
    QObject::connect(events, &SystemEvents::remedyRequested, shell, &GnomeShellFocus::enableExtension);
    platform.idle = std::make_unique<MutterIdleWatch>(bus);
    return true;
}

} // namespace horavel
