#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

class QDBusVariant;

namespace horavel {

struct Platform;
class SystemEvents;
class WaylandFocus;

// The application in front on GNOME Shell, which tells no ordinary program which window has focus: Horavel's own
// shell extension (resources/gnome-shell-extension) owns org.palix.Horavel.Shell on the session bus and signals
// every change to this program's connection alone (the owner of its bus name: it answers no one else). Idle time
// comes from mutter's IdleMonitor (MutterIdleWatch).
//
// Any program may take the extension's name while the extension is off, so it is listened to only while GNOME
// Shell's own connection (the owner of org.gnome.Shell) owns it; signals and answers from any other sender are
// dropped.
//
// While the extension is not running, focus is "Unknown app" and the reason is given as the platform's limitation;
// when it is installed but turned off, canEnableExtension() is true and enableExtension() turns it on through the
// shell's own extensions interface. Once its name appears, the limitation clears and focus flows.
class GnomeShellFocus final : public QObject {
    Q_OBJECT

public:
    static QString extensionUuid() { return QStringLiteral("horavel@palix.org"); }
    static QString serviceName() { return QStringLiteral("org.palix.Horavel.Shell"); }
    static QString objectPath() { return QStringLiteral("/org/palix/Horavel/Shell"); }
    static QString interfaceName() { return QStringLiteral("org.palix.Horavel.Shell"); }

    // The id to name a window by: the shell's application id (a desktop entry's file name) unless the shell made
    // one up ("window:N") or has none, then the window's class (Wayland app id or X11 class).
    static QString appID(const QString& shellAppID, const QString& wmClass);

    GnomeShellFocus(QDBusConnection bus, WaylandFocus& focus, SystemEvents& events, QObject* parent = nullptr);

    // The extension is installed but turned off: enableExtension() can turn it on.
    bool canEnableExtension() const { return m_canEnable; }
    // Asks GNOME Shell to turn the extension on; focus flows once it runs.
    void enableExtension();
    bool extensionRunning() const { return m_running; }

signals:
    void canEnableExtensionChanged(bool canEnable);

private slots:
    void onFocusChanged(const QString& shellAppID, const QString& wmClass, uint processID, const QDBusMessage& message);
    void onExtensionStateChanged(const QString& uuid, const QVariantMap& state);

private:
    void checkOwners();
    void askFocus();
    void extensionAnswers();
    void applyFocus(const QString& shellAppID, const QString& wmClass, uint processID);
    void extensionGone();
    void askExtensionState();
    void applyExtensionState(const QVariantMap& state);
    void setCanEnable(bool canEnable);

    QDBusConnection m_bus;
    WaylandFocus& m_focus;
    SystemEvents& m_events;
    QString m_extension;      // the unique name of GNOME Shell's connection while it owns the extension's name
    quint64 m_ownerCheck = 0; // the latest look at the names' owners; older answers are stale
    bool m_running = false;
    bool m_canEnable = false;
};

// Installs the GNOME backend: always on GNOME (the extension may come later), so it returns true when there is a
// session bus. Its objects live under platform.events; the GnomeShellFocus is found there with findChild.
// platform.idle is a MutterIdleWatch.
bool installGnomeBackend(Platform& platform, WaylandFocus& focus);

} // namespace horavel
