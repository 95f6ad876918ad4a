#include "ControlService.h"

#include "Delegate.h"
#include "ledger/TaskName.h"
#include "platform/Clock.h"
#include "platform/dbus/ControlBus.h"
#include "reports/Period.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTimer>
#include <QUuid>
#include <QVariantMap>
#include <cmath>
#include <unistd.h>

namespace horavel {

namespace {

constexpr Duration secondsInterval = 1;

ControlService::Answer refused(const QString& name, const QString& text)
{
    return {text, name.contains(u'.') ? name : ControlBus::errorPrefix() + name};
}

bool onlySeconds(const QVariantMap& changed)
{
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        if (!it.key().endsWith(QLatin1String("Seconds"))) return false;
    return true;
}

} // namespace

// org.palix.Horavel: the session's state and the tray menu's commands.
class ControlAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.palix.Horavel")
    Q_PROPERTY(QString State READ state)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Project READ project)
    Q_PROPERTY(QString Task READ task)
    Q_PROPERTY(qlonglong ActiveSeconds READ activeSeconds)
    Q_PROPERTY(qlonglong WorkedTodaySeconds READ workedTodaySeconds)
    Q_PROPERTY(QString CurrentApplication READ currentApplication)
    Q_PROPERTY(QString Limitation READ limitation)

public:
    explicit ControlAdaptor(ControlService* service) : QDBusAbstractAdaptor(service), m_service(*service) {}

    QString state() const { return SessionStatus::stateName(m_service.status().state); }
    QString title() const { return m_service.status().title; }
    QString project() const { return m_service.status().project; }
    QString task() const { return m_service.status().task; }
    qlonglong activeSeconds() const { return m_service.status().activeSeconds; }
    qlonglong workedTodaySeconds() const { return m_service.status().workedTodaySeconds; }
    QString currentApplication() const { return m_service.status().application; }
    QString limitation() const { return m_service.status().limitation; }

public slots:
    QString Start(const QDBusMessage& call)
    {
        return run(call, [this] { return m_service.start(); });
    }
    QString StartTask(const QString& task, const QDBusMessage& call)
    {
        return run(call, QStringLiteral("s"), [this, &task] {
            if (task.trimmed().isEmpty())
                return refused(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                               ControlService::tr("Name a recurring task, or call Start for general tracking."));
            return m_service.start(task);
        });
    }
    QString Stop(const QDBusMessage& call)
    {
        return run(call, [this] { return m_service.stop(); });
    }
    QString PauseOrResume(const QDBusMessage& call)
    {
        return run(call, [this] { return m_service.pauseOrResume(); });
    }
    QString Toggle(const QDBusMessage& call)
    {
        return run(call, [this] { return m_service.toggle(); });
    }
    QString ShowWorkspace(const QDBusMessage& call)
    {
        return run(call, [this] { return m_service.showWorkspace(); });
    }
    QString Collapse(const QDBusMessage& call)
    {
        return run(call, [this] { return m_service.collapse(); });
    }

private:
    template<typename Command> QString run(const QDBusMessage& call, Command command)
    {
        return run(call, QString(), command);
    }
    // Qt matches a call with more arguments than the method takes, dropping the rest: such a call is refused here,
    // before it changes anything.
    template<typename Command> QString run(const QDBusMessage& call, const QString& signature, Command command)
    {
        if (call.signature() != signature)
            return m_service.reply(call, refused(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                                 ControlService::tr("%1 takes the arguments “%2”, not “%3”.")
                                                     .arg(call.member(), signature, call.signature())));
        if (!m_service.fromThisUser(call))
            return m_service.reply(call, refused(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                                 ControlService::tr("Only the user Horavel runs as may control it.")));
        return m_service.reply(call, command());
    }

    ControlService& m_service;
};

// org.freedesktop.Application: how launchers start and reopen an app whose desktop entry is D-Bus activatable.
class ApplicationAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit ApplicationAdaptor(ControlService* service) : QDBusAbstractAdaptor(service), m_service(*service) {}

public slots:
    void Activate(const QVariantMap&, const QDBusMessage& call) { show(call, QStringLiteral("a{sv}")); }
    // Horavel opens no files; a launcher that passes some still gets the workspace.
    void Open(const QStringList&, const QVariantMap&, const QDBusMessage& call)
    {
        show(call, QStringLiteral("asa{sv}"));
    }
    void ActivateAction(const QString& name, const QVariantList&, const QVariantMap&, const QDBusMessage& call)
    {
        m_service.reply(call, refused(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                      ControlService::tr("Horavel has no action named “%1”.").arg(name)));
    }

private:
    void show(const QDBusMessage& call, const QString& signature)
    {
        if (call.signature() != signature) {
            m_service.reply(call, refused(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                          ControlService::tr("%1 takes the arguments “%2”, not “%3”.")
                                              .arg(call.member(), signature, call.signature())));
            return;
        }
        if (!m_service.fromThisUser(call)) {
            m_service.reply(call, refused(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                          ControlService::tr("Only the user Horavel runs as may control it.")));
            return;
        }
        m_service.showWorkspace();
    }

    ControlService& m_service;
};

ControlService::ControlService(Delegate& delegate, const Clock& clock, QObject* parent)
    : QObject(parent), m_delegate(delegate), m_clock(clock), m_bus(QString()), m_pending(new QTimer(this))
{
    new ControlAdaptor(this);
    new ApplicationAdaptor(this);
    m_pending->setSingleShot(true);
    connect(m_pending, &QTimer::timeout, this, &ControlService::publishChanges);
}

ControlService::~ControlService()
{
    if (m_name.isEmpty()) return;
    m_bus.unregisterService(m_name);
    m_bus.unregisterObject(ControlBus::objectPath());
}

bool ControlService::publish(QDBusConnection bus, bool qa, QString* error)
{
    if (!bus.isConnected()) {
        *error = tr("No session bus: %1").arg(bus.lastError().message());
        return false;
    }
    if (!bus.registerObject(ControlBus::objectPath(), this, QDBusConnection::ExportAdaptors)) {
        *error = tr("Cannot export %1: %2").arg(ControlBus::objectPath(), bus.lastError().message());
        return false;
    }
    if (!bus.registerService(ControlBus::serviceName(qa))) {
        *error = tr("Cannot take the name %1: %2").arg(ControlBus::serviceName(qa), bus.lastError().message());
        bus.unregisterObject(ControlBus::objectPath());
        return false;
    }
    m_bus = bus;
    m_name = ControlBus::serviceName(qa);
    // While the ledger is read, what is shown stays the empty status: its arrival is published as a change.
    if (!m_delegate.tracker().loading()) m_shown = status();
    m_secondsPublishedAt = m_clock.now();
    // A heartbeat changes the ledger several times over; the properties are compared once, after all of them.
    connect(&m_delegate.tracker(), &Tracker::changed, this, &ControlService::scheduleUpdate);
    connect(&m_delegate, &Delegate::limitationChanged, this, &ControlService::scheduleUpdate);
    return true;
}

SessionStatus ControlService::status() const
{
    // Asked over the bus while the ledger is still being read: the answer waits for it rather than say "stopped".
    m_delegate.tracker().ensureLoaded();
    const Tracker& tracker = m_delegate.tracker();
    const Duration today = tracker.report(range(Period::day, m_clock.now(), tracker.calendar())).active();
    SessionStatus status = SessionStatus::of(tracker.ledger(), tracker.running(), tracker.sessionActive(), today);
    status.limitation = m_delegate.limitation();
    return status;
}

void ControlService::scheduleUpdate()
{
    // Also cuts short a wait for the seconds' next turn: whatever else changed goes out now, with them.
    m_pending->start(0);
}

void ControlService::publishChanges()
{
    if (m_delegate.tracker().loading()) return; // its arrival is a change of its own
    const Instant at = m_clock.now();
    const SessionStatus now = status();
    const QVariantMap before = m_shown.properties();
    QVariantMap changed;
    for (const auto& [name, value] : now.properties().asKeyValueRange())
        if (before.value(name) != value) changed.insert(name, value);
    if (changed.isEmpty()) return;
    // A clock set back counts as a second gone by.
    const Duration since = at - m_secondsPublishedAt;
    if (onlySeconds(changed) && since >= 0 && since < secondsInterval) {
        m_pending->start(int(std::ceil((secondsInterval - since) * 1000)));
        return;
    }
    if (changed.contains(QStringLiteral("ActiveSeconds")) || changed.contains(QStringLiteral("WorkedTodaySeconds")))
        m_secondsPublishedAt = at;
    m_shown = now;
    QDBusMessage signal =
        QDBusMessage::createSignal(ControlBus::objectPath(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    signal << ControlBus::interfaceName() << changed << QStringList();
    m_bus.send(signal);
}

// ---- Commands ------------------------------------------------------------------------------------------------

ControlService::Answer ControlService::start(const QString& taskName)
{
    Tracker& tracker = m_delegate.tracker();
    tracker.ensureLoaded();
    if (tracker.blocked()) return refused(QStringLiteral("Blocked"), tracker.storageError());
    std::optional<RecurringTask> task;
    if (!taskName.isEmpty()) {
        const QString name = taskName.trimmed();
        const QUuid id(name);
        for (const RecurringTask& t : tracker.tasks()) {
            if ((!id.isNull() && t.id == id) || sameNameIgnoringCase(t.name, name)) {
                task = t;
                break;
            }
        }
        if (!task) return refused(QStringLiteral("UnknownTask"), tr("No recurring task is named “%1”.").arg(name));
    }
    if (tracker.running())
        return refused(QStringLiteral("AlreadyRunning"), tr("A session is running already. Stop it first."));
    tracker.toggle(task);
    m_delegate.refreshIcon();
    return {tracker.message(), {}};
}

ControlService::Answer ControlService::stop()
{
    Tracker& tracker = m_delegate.tracker();
    tracker.ensureLoaded();
    if (tracker.blocked()) return refused(QStringLiteral("Blocked"), tracker.storageError());
    if (!tracker.running()) return refused(QStringLiteral("NotRunning"), tr("No session is running."));
    tracker.stop();
    m_delegate.refreshIcon();
    return {tracker.message(), {}};
}

ControlService::Answer ControlService::pauseOrResume()
{
    Tracker& tracker = m_delegate.tracker();
    tracker.ensureLoaded();
    if (tracker.blocked()) return refused(QStringLiteral("Blocked"), tracker.storageError());
    if (!tracker.running()) return refused(QStringLiteral("NotRunning"), tr("No session is running."));
    tracker.pauseOrResume();
    m_delegate.refreshIcon();
    // Pausing and resuming set no message: whatever it holds is an earlier command's.
    return {};
}

ControlService::Answer ControlService::toggle()
{
    Tracker& tracker = m_delegate.tracker();
    tracker.ensureLoaded();
    if (tracker.blocked()) return refused(QStringLiteral("Blocked"), tracker.storageError());
    tracker.toggle(std::nullopt);
    m_delegate.refreshIcon();
    return {tracker.message(), {}};
}

ControlService::Answer ControlService::showWorkspace()
{
    m_delegate.showReports();
    return {};
}

ControlService::Answer ControlService::collapse()
{
    m_delegate.collapseWorkspace();
    return {};
}

QString ControlService::reply(const QDBusMessage& call, const Answer& answer) const
{
    if (answer.error.isEmpty()) return answer.text;
    call.setDelayedReply(true);
    m_bus.send(call.createErrorReply(answer.error, answer.text));
    return {};
}

bool ControlService::fromThisUser(const QDBusMessage& call) const
{
    const QDBusReply<uint> uid = m_bus.interface()->serviceUid(call.service());
    return uid.isValid() && uid.value() == ::getuid();
}

} // namespace horavel

#include "ControlService.moc"
