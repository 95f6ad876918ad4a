#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace horavel {

// Sleep, wake and session switches from logind on the system bus. PrepareForSleep(true/false) becomes
// availability "sleep", the Active property of this program's session becomes availability "session"; each is
// reported once per change, since logind implementations may repeat a signal. While awake it holds a "delay"
// sleep inhibitor, so that the machine waits (briefly) for the stretch before sleep to be closed and written.
// Without a system bus or logind it says so once in the log and reports nothing.
class LogindWatcher final : public QObject {
    Q_OBJECT

public:
    explicit LogindWatcher(QDBusConnection systemBus, QObject* parent = nullptr);

    // The session object whose Active property is followed; empty until logind named it.
    QString sessionPath() const { return m_sessionPath; }
    // Whether a sleep inhibitor is held now.
    bool holdsSleepDelay() const { return m_inhibitor.isValid(); }

signals:
    // reason "sleep" or "session"; available false when the machine goes away for that reason, true when back.
    void availabilityChanged(const QString& reason, bool available);
    // logind named our session and its current state was read (for tests and diagnostics).
    void sessionFound(const QString& path);

private slots:
    void onPrepareForSleep(bool start);
    void onSessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                    const QStringList& invalidated);

private:
    void takeSleepDelay();
    void findSession();
    void askSessionByPid();
    void askUserDisplaySession();
    void followSession(const QString& path);
    void readActive(bool first);
    void setActive(bool active);
    void reportUnavailable(const QString& what);

    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_inhibitor;
    QString m_sessionPath;
    bool m_sleeping = false;
    bool m_active = true;
    bool m_unavailableReported = false;
};

} // namespace horavel
