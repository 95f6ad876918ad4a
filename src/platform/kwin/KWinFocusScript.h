#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>

class QDBusServiceWatcher;

namespace horavel {

class WaylandFocus;

// KWin tells no other program which window is active, but runs scripts on request: this object loads a small script
// into KWin (org.kde.kwin.Scripting) that calls back here over the session bus on every activation, and feeds those
// calls into a WaylandFocus. The script is written to a private file and loaded under a name of this process's own,
// unloaded when this object goes, and loaded again whenever KWin (re)appears on the bus.
//
// The callbacks are accepted from KWin's connection only, and only while KWin runs as this user: any other caller
// could otherwise name the application in front.
class KWinFocusScript final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.palix.Horavel.KWin")

public:
    static QString objectPath() { return QStringLiteral("/org/palix/Horavel/KWin"); }
    static QString kwinService() { return QStringLiteral("org.kde.KWin"); }

    // scriptFolder: where the script file is written (a folder only this user can write to).
    KWinFocusScript(QDBusConnection bus, WaylandFocus& focus, QString scriptFolder, QObject* parent = nullptr);
    ~KWinFocusScript() override;

    // Exports the callback object and loads the script, waiting at most timeoutMs for each of KWin's answers. False
    // when KWin's scripting does not answer or refuses the script.
    bool start(int timeoutMs);

    // The script's source, calling back to service (a bus name) at objectPath().
    static QString scriptSource(const QString& service);
    QString pluginName() const { return m_pluginName; }

    // What a callback does once its caller is accepted.
    void report(const QString& desktopFileName, const QString& resourceClass, const QString& processID);

public slots:
    // From the script: a window came to the front (pid as text: the script's numbers travel as doubles).
    Q_SCRIPTABLE void Activated(const QString& desktopFileName, const QString& resourceClass, const QString& pid);
    // From the script: no window is active.
    Q_SCRIPTABLE void Cleared();

signals:
    // The script was loaded (again) into a KWin that appeared on the bus.
    void reloaded();

private:
    bool callerAccepted();
    // Whether the new owner is a KWin of this user.
    bool kwinOwnerChanged(const QString& newOwner);
    bool writeScript();
    void loadAsync();

    QDBusConnection m_bus;
    WaylandFocus& m_focus;
    QString m_scriptPath;
    QString m_pluginName;
    QDBusServiceWatcher* m_watcher = nullptr;
    QString m_kwinOwner; // KWin's unique connection name while it runs as this user, else empty
    bool m_registered = false;
    bool m_written = false;
    bool m_loaded = false;
};

} // namespace horavel
