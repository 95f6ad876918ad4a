/*
 * Turns logind's sleep signal and the Active property of one session into availability changes.
 * The constructor subscribes to the sleep signal, requests a delay inhibitor and starts a chain of
 * lookups for the session to follow: by id, then by process, then by the user's display. The
 * questions are asynchronous and their answers are handled in lambdas from the event loop, so
 * neither the inhibitor nor the session is there yet when the constructor returns. m_sleeping and
 * m_active keep the last reported state, against which each new one is compared.
 */
#include "LogindWatcher.h"

#include "platform/SystemEvents.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <unistd.h>

namespace horavel {

namespace {

Q_LOGGING_CATEGORY(lcLogind, "horavel.platform.logind")

const QString service = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString userInterface = QStringLiteral("org.freedesktop.login1.User");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// Start-up questions go out asynchronously; this bounds how long an answer may take before we give up on it.
constexpr int callTimeoutMs = 2000;

} // namespace

LogindWatcher::LogindWatcher(QDBusConnection systemBus, QObject* parent) : QObject(parent), m_bus(std::move(systemBus))
{
    if (!m_bus.isConnected()) {
        reportUnavailable(QStringLiteral("no system bus (%1)").arg(m_bus.lastError().message()));
        return;
    }
    // Subscribed before the inhibitor is requested, so that a sleep beginning while that request
    // is under way is noticed and its late answer can be dropped.
    m_bus.connect(service, managerPath, managerInterface, QStringLiteral("PrepareForSleep"), this,
                  SLOT(onPrepareForSleep(bool)));
    takeSleepDelay();
    findSession();
}

// The inhibitor request and the session lookup run side by side and can both fail for the same
// cause; the first to fail is logged and the later ones are swallowed.
void LogindWatcher::reportUnavailable(const QString& what)
{
    if (m_unavailableReported) return;
    m_unavailableReported = true;
    qCInfo(lcLogind).noquote() << "Sleep and session switches will not be noticed:" << what;
}

void LogindWatcher::onPrepareForSleep(bool start)
{
    if (start == m_sleeping) return;
    m_sleeping = start;
    // Must come before the inhibitor is released below. Directly connected slots run to their end
    // inside this emit; a queued one would run only after the machine had been let go.
    emit availabilityChanged(SystemEvents::sleepReason(), !start);
    if (start) {
        // The handlers above have closed the stretch before sleep and waited for it to reach the disk: let the
        // machine go.
        m_inhibitor = QDBusUnixFileDescriptor();
    } else {
        // The descriptor was given up on the way to sleep, so the next sleep needs a new one.
        takeSleepDelay();
    }
}

void LogindWatcher::takeSleepDelay()
{
    // Sees only a descriptor already held, not a request still under way. Should two answers
    // arrive, assigning the second releases the first.
    if (m_inhibitor.isValid()) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, managerPath, managerInterface, QStringLiteral("Inhibit"));
    // The arguments are what, who, why and mode, in that order. "delay" holds sleep back for a
    // limited time, where "block" would prevent it.
    call << QStringLiteral("sleep") << QCoreApplication::applicationName()
         << QStringLiteral("Closing the recorded stretch before sleep") << QStringLiteral("delay");
    // The watcher is a child of this object, so an answer that comes after our destruction finds
    // no lambda to run.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError()) {
            reportUnavailable(QStringLiteral("no logind (%1)").arg(reply.error().message()));
            return;
        }
        // Asleep already (the signal overtook the answer): holding it now would only delay the next sleep.
        if (!m_sleeping) m_inhibitor = reply.value();
    });
}

void LogindWatcher::findSession()
{
    // The session this process was started in, by its id when the session told us; else the one logind places
    // our process in; else the user's graphical session (apps started as their own systemd units have none).
    const QString id = qEnvironmentVariable("XDG_SESSION_ID");
    if (id.isEmpty()) {
        askSessionByPid();
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, managerPath, managerInterface, QStringLiteral("GetSession"));
    call << id;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        // Any error moves on to the next lookup, for instance when the id in the environment names
        // a session that has ended.
        if (reply.isError())
            askSessionByPid();
        else
            followSession(reply.value().path());
    });
}

void LogindWatcher::askSessionByPid()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, managerPath, managerInterface, QStringLiteral("GetSessionByPID"));
    call << quint32(::getpid());
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            // These two errors mean that nobody answers under logind's name, so a further question
            // would fail too. With any other error the search goes on through the user.
            if (reply.error().type() == QDBusError::ServiceUnknown || reply.error().type() == QDBusError::NoReply)
                reportUnavailable(QStringLiteral("no logind (%1)").arg(reply.error().message()));
            else
                askUserDisplaySession();
            return;
        }
        followSession(reply.value().path());
    });
}

// The last resort takes two calls: GetUser gives only the path of the user's object, and its
// Display property must then be read through the Properties interface.
void LogindWatcher::askUserDisplaySession()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, managerPath, managerInterface, QStringLiteral("GetUser"));
    call << quint32(::getuid());
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> user = *w;
        if (user.isError()) {
            reportUnavailable(QStringLiteral("no session of ours (%1)").arg(user.error().message()));
            return;
        }
        QDBusMessage get =
            QDBusMessage::createMethodCall(service, user.value().path(), propertiesInterface, QStringLiteral("Get"));
        get << userInterface << QStringLiteral("Display");
        auto* next = new QDBusPendingCallWatcher(m_bus.asyncCall(get, callTimeoutMs), this);
        connect(next, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w2) {
            w2->deleteLater();
            const QDBusPendingReply<QDBusVariant> display = *w2;
            QString path;
            if (!display.isError()) {
                // Display is a struct (session id, session object path); the path is "/" when there is none.
                const auto arg = display.value().variant().value<QDBusArgument>();
                QString sessionId;
                QDBusObjectPath sessionPath;
                // The fields must be read in the order they are sent, the id first; only the path
                // is used afterwards.
                arg.beginStructure();
                arg >> sessionId >> sessionPath;
                arg.endStructure();
                path = sessionPath.path();
            }
            // The path is still empty here when reading the property failed.
            if (path.isEmpty() || path == u"/")
                reportUnavailable(QStringLiteral("no session of ours"));
            else
                followSession(path);
        });
    });
}

void LogindWatcher::followSession(const QString& path)
{
    // Set before readActive(), which sends its question to this path.
    m_sessionPath = path;
    // Subscribed before the first read, so that no change can fall between the two.
    m_bus.connect(service, path, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                  SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
    readActive(true);
}

void LogindWatcher::readActive(bool first)
{
    QDBusMessage get =
        QDBusMessage::createMethodCall(service, m_sessionPath, propertiesInterface, QStringLiteral("Get"));
    get << sessionInterface << QStringLiteral("Active");
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, first](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        // A failed read leaves m_active as it was, which is true at the start. The state is
        // applied before sessionFound goes out, so a listener to both signals hears of an inactive
        // session first.
        if (!reply.isError()) setActive(reply.value().variant().toBool());
        if (first) emit sessionFound(m_sessionPath);
    });
}

void LogindWatcher::onSessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                               const QStringList& invalidated)
{
    // The object announces changes of its other interfaces through this same signal.
    if (interface != sessionInterface) return;
    // The signal either carries the new value or only names the property as invalidated; in the
    // second case the value has to be fetched.
    if (const auto it = changed.constFind(QStringLiteral("Active")); it != changed.cend())
        setActive(it->toBool());
    else if (invalidated.contains(QStringLiteral("Active")))
        readActive(false);
}

void LogindWatcher::setActive(bool active)
{
    // As m_active starts out true, a session found active at start-up reports nothing, while one
    // found in the background reports false at once.
    if (active == m_active) return;
    m_active = active;
    emit availabilityChanged(SystemEvents::sessionReason(), active);
}

} // namespace horavel
