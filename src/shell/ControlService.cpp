/*
 * Puts a running tracker on the D-Bus session bus, so that other programs can command it, read its
 * figures and follow its state. The two adaptors take the calls and pass them to ControlService,
 * which works on the delegate's tracker and computers. A command gives back an Answer whose error
 * name, when not empty, turns the reply into a D-Bus error; the reading calls send their own
 * replies instead. Changes travel the other way: a signal from the tracker or delegate starts one
 * timer, and when it fires the current status is compared with the one last sent and the
 * difference goes out as PropertiesChanged. An export outlives its call as a CsvStream, which
 * writes to the client's socket from the event loop and deletes itself at the end. Nothing is
 * reachable until publish() has succeeded.
 */
#include "ControlService.h"

#include "Delegate.h"
#include "ledger/TaskName.h"
#include "platform/Clock.h"
#include "platform/dbus/ControlBus.h"
#include "reports/Period.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QSocketNotifier>
#include <QTimer>
#include <QUuid>
#include <QVariantMap>
#include <QtEndian>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace horavel {

namespace {

// In seconds: the shortest time between two signals that carry nothing but counted seconds.
// publishChanges() multiplies by 1000 for the timer.
constexpr Duration secondsInterval = 1;

// A name with a dot is taken as a complete D-Bus error name, one without gets the program's
// prefix: "Blocked" becomes errorPrefix() + "Blocked", while
// org.freedesktop.DBus.Error.InvalidArgs stays as it is. The error is what marks the Answer as a
// refusal in reply().
ControlService::Answer refused(const QString& name, const QString& text)
{
    return {text, name.contains(u'.') ? name : ControlBus::errorPrefix() + name};
}

// Goes by the ending of the property names, so a new property whose name ends in Seconds is held
// back in publishChanges() too. An empty map gives true; the caller has returned before that can
// matter.
bool onlySeconds(const QVariantMap& changed)
{
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        if (!it.key().endsWith(QLatin1String("Seconds"))) return false;
    return true;
}

// The bounds come from a bus client as plain doubles, which may be NaN or infinite. An empty
// range, with start equal to end, passes.
bool validRange(DateInterval range)
{
    return std::isfinite(range.start) && std::isfinite(range.end) && range.start <= range.end;
}

const QString invalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

// The CSV of a range, sent to a client's socket a slice at a time. The rows are held as positions in the
// history, which recording only appends to, so that the slices can be made between heartbeats while it records; the
// open stretch is copied as it was when the export began. Sends never block: a full socket waits for the client.
class CsvStream final : public QObject {
public:
    // Takes over the socket: the destructor closes it, so the caller must not. The tracker is kept
    // by reference and read again for each slice, so it has to outlive the stream.
    CsvStream(const Tracker& tracker, DateInterval range, int socket, QObject* parent)
        : QObject(parent), m_tracker(tracker), m_range(range), m_socket(socket),
          m_writable(new QSocketNotifier(socket, QSocketNotifier::Write, this)), m_stall(new QTimer(this))
    {
        // The report lives only until the constructor returns, so its rows are turned into
        // positions here and none of its pointers is kept.
        const Report report = tracker.report(range);
        const std::vector<Activity>& history = tracker.ledger().history;
        // Size and first identifier are what nextSlice() later recognises this history by.
        m_historySize = history.size();
        if (!history.empty()) m_firstID = history.front().id;
        m_positions.reserve(report.rows().size());
        // Oldest first, as Report::csv() writes them.
        for (auto it = report.rows().rbegin(); it != report.rows().rend(); ++it) {
            const Activity* row = *it;
            // A row that points into the history vector is stored as its offset, so the third
            // element gives 2. A pointer would dangle once an append made the vector reallocate. A
            // row from elsewhere is the open stretch.
            if (!history.empty() && row >= history.data() && row < history.data() + history.size()) {
                m_positions.push_back(qint64(row - history.data()));
            } else {
                // Copied because the stretch goes on growing while the export runs; -1 marks its
                // place among the rows.
                m_current = *row;
                m_positions.push_back(-1);
            }
        }
        // A notifier starts out enabled, and a socket with room counts as writable all the time,
        // so it would fire without pause. It is on only while pump() waits for a full socket to
        // drain.
        m_writable->setEnabled(false);
        connect(m_writable, &QSocketNotifier::activated, this, [this] {
            m_writable->setEnabled(false);
            pump();
        });
        // A client that stops reading must not hold the socket for ever.
        m_stall->setSingleShot(true);
        // Limits the time without progress, not the whole export: pump() starts the timer again
        // after each send that moved bytes.
        m_stall->setInterval(stallLimitMs);
        connect(m_stall, &QTimer::timeout, this, [this] { finish(QStringLiteral("the client stopped reading")); });
        m_stall->start();
        QString head = Report::csvHeader();
        head += Report::csvLineEnd;
        m_pending = frame(head.toUtf8());
        // Queued, so that the first send comes after the constructor has returned and
        // replyExport() has handed its reply to the bus.
        QMetaObject::invokeMethod(this, &CsvStream::pump, Qt::QueuedConnection);
    }
    ~CsvStream() override { ::close(m_socket); }

private:
    static constexpr int stallLimitMs = 60000;
    // About a millisecond or two of formatting per turn of the event loop.
    static constexpr std::size_t rowsPerSlice = 1000;

    // Puts the length before the bytes, as four bytes in little-endian order: 300 bytes of text
    // are preceded by 2C 01 00 00. A frame of length zero ends the stream, which lets a reader
    // tell a complete export from one that was cut off.
    static QByteArray frame(const QByteArray& bytes)
    {
        QByteArray out(4, Qt::Uninitialized);
        qToLittleEndian<quint32>(quint32(bytes.size()), out.data());
        return out + bytes;
    }

    // Sends what is left of m_pending, then prepares the next frame and gives the event loop a
    // turn. It is entered again either by a queued call or by the notifier, and only one of the
    // two is armed at a time, so frames cannot interleave.
    void pump()
    {
        // deleteLater() leaves the object alive for a while, and a call queued before the stall
        // timer ended the export can still arrive.
        if (m_done) return;
        while (true) {
            while (m_sent < m_pending.size()) {
                // MSG_NOSIGNAL makes a client that has gone away an EPIPE error instead of a
                // SIGPIPE, which would end the whole program. MSG_DONTWAIT applies to this call
                // alone; setting O_NONBLOCK would also change the client's own copies of the
                // descriptor, since they share one open file description.
                const ssize_t n = ::send(m_socket, m_pending.constData() + m_sent,
                                         std::size_t(m_pending.size() - m_sent), MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0) {
                    m_sent += n;
                    m_stall->start();
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    // m_sent keeps the position, so the frame continues at the byte where the
                    // socket filled up.
                    m_writable->setEnabled(true);
                    return;
                }
                finish(QString::fromLocal8Bit(std::strerror(errno)));
                return;
            }
            // Set together with the zero-length frame, and that frame has been sent in full by the
            // time the loop gets here.
            if (m_ended) {
                finish({});
                return;
            }
            if (!nextSlice()) return;
            // The next slice waits for the app's other events.
            if (m_next < m_positions.size() || !m_ended) {
                // Taken after a slice of rows. After the closing frame both conditions are false,
                // and the loop goes round once more to send its four bytes at once.
                QMetaObject::invokeMethod(this, &CsvStream::pump, Qt::QueuedConnection);
                return;
            }
        }
    }

    // Formats the next rows into m_pending; false (and finished) when the history is no longer the one they were
    // taken from.
    bool nextSlice()
    {
        const std::vector<Activity>& history = m_tracker.ledger().history;
        // Growth is expected: with 5000 entries at the start, 5010 now is fine. Fewer entries, or
        // another first one, mean that the stored positions no longer name the same rows. A
        // history that was empty at the start has no first identifier to compare.
        if (history.size() < m_historySize || (m_historySize > 0 && history.front().id != m_firstID)) {
            finish(QStringLiteral("the history was replaced"));
            return false;
        }
        m_sent = 0;
        // Reached one call after the last rows, or directly after the header when the range holds
        // none.
        if (m_next == m_positions.size()) {
            m_pending = frame({});
            m_ended = true;
            return true;
        }
        QString text;
        // 2500 rows go out as slices of 1000, 1000 and 500, followed by the closing frame.
        const std::size_t end = std::min(m_positions.size(), m_next + rowsPerSlice);
        // Only an estimate of the characters per row, to spare reallocations; longer rows make the
        // string grow as usual.
        text.reserve(qsizetype(end - m_next) * 110);
        for (; m_next < end; ++m_next) {
            const qint64 at = m_positions[m_next];
            Report::appendCsvLine(text, at < 0 ? *m_current : history[std::size_t(at)], m_range);
        }
        m_pending = frame(text.toUtf8());
        return true;
    }

    // The single way out, for success (an empty failure) as well as errors. The first call counts
    // and later ones do nothing, so one export logs at most one warning.
    void finish(const QString& failure)
    {
        if (m_done) return;
        m_done = true;
        if (!failure.isEmpty()) qWarning("An export to horavel-cli ended early: %s", qUtf8Printable(failure));
        // The destructor closes the socket before QObject deletes the notifier, which must no
        // longer be watching the descriptor by then.
        m_writable->setEnabled(false);
        m_stall->stop();
        ::shutdown(m_socket, SHUT_RDWR);
        // Not a plain delete: this can run inside a signal of the timer or the notifier, both
        // children of this object.
        deleteLater();
    }

    const Tracker& m_tracker;
    DateInterval m_range;
    int m_socket;
    QSocketNotifier* m_writable;
    QTimer* m_stall;
    std::vector<qint64> m_positions; // -1: the open stretch
    // Set only when the rows include the open stretch, that is, when m_positions holds a -1.
    std::optional<Activity> m_current;
    std::size_t m_historySize = 0;
    QUuid m_firstID;
    std::size_t m_next = 0;
    QByteArray m_pending;
    qsizetype m_sent = 0;
    bool m_ended = false;
    bool m_done = false;
};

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
    // The service is also the QObject parent. That is how Qt finds the adaptor when publish()
    // exports the object, and it settles who deletes it.
    explicit ControlAdaptor(ControlService* service) : QDBusAbstractAdaptor(service), m_service(*service) {}

    // Like the getters below, works out a whole new status for one field. A read can therefore be
    // ahead of the last PropertiesChanged, which publishChanges() may be holding back.
    QString state() const { return SessionStatus::stateName(m_service.status().state); }
    QString title() const { return m_service.status().title; }
    QString project() const { return m_service.status().project; }
    QString task() const { return m_service.status().task; }
    qlonglong activeSeconds() const { return m_service.status().activeSeconds; }
    qlonglong workedTodaySeconds() const { return m_service.status().workedTodaySeconds; }
    QString currentApplication() const { return m_service.status().application; }
    QString limitation() const { return m_service.status().limitation; }

public slots:
    // Qt fills in the trailing QDBusMessage itself; it is not part of the method's D-Bus
    // signature, which is why run() checks for an empty one here.
    QString Start(const QDBusMessage& call)
    {
        return run(call, [this] { return m_service.start(); });
    }
    QString StartTask(const QString& task, const QDBusMessage& call)
    {
        return run(call, QStringLiteral("s"), [this, &task] {
            // An empty name means general tracking to ControlService::start(), so without this
            // check a client that passes an empty task name would start a session with no task.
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
    QString ReloadComputers(const QDBusMessage& call)
    {
        return run(call, [this] { return m_service.reloadComputers(); });
    }

    // The reading commands: these reply themselves (ControlService::replyReport and the rest).
    void Report(double start, double end, const QDBusMessage& call)
    {
        if (admitted(call, QStringLiteral("dd"))) m_service.replyReport({start, end}, call);
    }
    void ReportOfComputers(double start, double end, const QDBusMessage& call)
    {
        // The last argument asks for the merged report of all computers, whose reply has three
        // more lists than that of Report.
        if (admitted(call, QStringLiteral("dd"))) m_service.replyReport({start, end}, call, true);
    }
    void ComputerList(const QDBusMessage& call)
    {
        if (admitted(call, QString())) m_service.replyComputers(call);
    }
    void Tasks(double dayStart, double dayEnd, double weekStart, double weekEnd, const QDBusMessage& call)
    {
        if (admitted(call, QStringLiteral("dddd")))
            m_service.replyTasks({dayStart, dayEnd}, {weekStart, weekEnd}, call);
    }
    void Export(double start, double end, const QDBusUnixFileDescriptor& socket, const QDBusMessage& call)
    {
        // Checked before the descriptor is copied, so a refused call leaves no copy to close.
        if (!admitted(call, QStringLiteral("ddh"))) return;
        // The descriptor is the message's: the stream keeps a copy of its own.
        const int fd = socket.isValid() ? ::fcntl(socket.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
        // Called even when fd is -1, because replyExport() is what refuses that with an error.
        // From here on the copy belongs to it.
        m_service.replyExport({start, end}, fd, call);
    }

private:
    // The gate for methods that reply by themselves. On false the error has already been sent and
    // the caller just returns; on true the caller must see to it that exactly one reply goes out.
    bool admitted(const QDBusMessage& call, const QString& signature)
    {
        // Without this Qt would answer by itself with an empty reply as soon as the void slot
        // returns, ahead of the real one.
        call.setDelayedReply(true);
        if (call.signature() != signature) {
            m_service.reply(call, refused(invalidArgs, ControlService::tr("%1 takes the arguments “%2”, not “%3”.")
                                                           .arg(call.member(), signature, call.signature())));
            return false;
        }
        if (!m_service.fromThisUser(call)) {
            m_service.reply(call, refused(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                          ControlService::tr("Only the user Horavel runs as may control it.")));
            return false;
        }
        return true;
    }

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
        // The command runs only after both checks. Qt sends the returned text as the method's
        // result; for a refusal reply() has sent the error, and the empty string it returns goes
        // nowhere.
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
    // Refuses whatever the name is, without looking at the caller, since nothing is carried out.
    void ActivateAction(const QString& name, const QVariantList&, const QVariantMap&, const QDBusMessage& call)
    {
        m_service.reply(call, refused(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                      ControlService::tr("Horavel has no action named “%1”.").arg(name)));
    }

private:
    // Unlike admitted(), does not mark the reply as delayed: on success Qt answers the void slot
    // with an empty reply, and on refusal reply() sets the mark before it sends the error.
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

// m_bus starts as a connection with no name, which is not connected, and stands in until publish()
// assigns the real one.
ControlService::ControlService(Delegate& delegate, const Clock& clock, QObject* parent)
    : QObject(parent), m_delegate(delegate), m_clock(clock), m_bus(QString()), m_pending(new QTimer(this))
{
    new ControlAdaptor(this);
    new ApplicationAdaptor(this);
    // One timer for two waits: a delay of zero that gathers the changes of one turn, and a delay
    // of up to a second for the counted seconds.
    m_pending->setSingleShot(true);
    connect(m_pending, &QTimer::timeout, this, &ControlService::publishChanges);
}

ControlService::~ControlService()
{
    // The name is set only at the end of a successful publish(), so an empty one means that there
    // is nothing to take back.
    if (m_name.isEmpty()) return;
    // The name goes before the object, the reverse of publish(), so that it never leads to a
    // missing object.
    m_bus.unregisterService(m_name);
    m_bus.unregisterObject(ControlBus::objectPath());
}

// Exports the object first and takes the name second, because clients may call the moment the name
// appears. On failure returns false with the reason in error, which must not be null.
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
        // Leaves nothing exported after a failure; m_name is still empty, so the destructor will
        // not undo it a second time.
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

// Worked out anew on each call from the ledger, the clock and the delegate. The time worked today
// is not stored anywhere here, but comes from a report over the day that the clock and the
// tracker's calendar give at that moment.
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

// Starting a timer that is already running restarts it, so ten changes in one turn of the event
// loop lead to a single publishChanges().
void ControlService::scheduleUpdate()
{
    // Also cuts short a wait for the seconds' next turn: whatever else changed goes out now, with them.
    m_pending->start(0);
}

// Sends only the properties that differ from m_shown, the status clients were last told. When just
// the seconds differ and the last ones went out under a second ago, it sends nothing and sets the
// timer for the rest of that second.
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
        // Seconds sent at 10.0 and a change at 10.25 give a wait of 750 ms. Rounded up, because a
        // timer that fires a fraction early would find the second not yet over and have to wait
        // again.
        m_pending->start(int(std::ceil((secondsInterval - since) * 1000)));
        return;
    }
    // The second is counted from the last signal that carried seconds, even if they went along
    // with a change of state. A signal with only a new title leaves it alone.
    if (changed.contains(QStringLiteral("ActiveSeconds")) || changed.contains(QStringLiteral("WorkedTodaySeconds")))
        m_secondsPublishedAt = at;
    // Moved forward only when a signal goes out. Had the early return above done it too, the
    // seconds held back would no longer count as a difference.
    m_shown = now;
    QDBusMessage signal =
        QDBusMessage::createSignal(ControlBus::objectPath(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    // The last argument lists properties that clients would have to fetch again; it is empty
    // because the new values are in the signal.
    signal << ControlBus::interfaceName() << changed << QStringList();
    m_bus.send(signal);
}

// ---- Commands ------------------------------------------------------------------------------------------------

ControlService::Answer ControlService::start(const QString& taskName)
{
    Tracker& tracker = m_delegate.tracker();
    // Comes first in the session commands: whether the tracker is blocked or running, and which
    // tasks it has, can only be judged once the ledger has been read.
    tracker.ensureLoaded();
    if (tracker.blocked()) return refused(QStringLiteral("Blocked"), tracker.storageError());
    std::optional<RecurringTask> task;
    if (!taskName.isEmpty()) {
        const QString name = taskName.trimmed();
        // The text may be a task's identifier or its name. Text that is no UUID gives a null
        // QUuid, and the test for that below keeps it from matching a task by identifier. The
        // first match in the list is taken.
        const QUuid id(name);
        for (const RecurringTask& t : tracker.tasks()) {
            if ((!id.isNull() && t.id == id) || sameNameIgnoringCase(t.name, name)) {
                task = t;
                break;
            }
        }
        if (!task) return refused(QStringLiteral("UnknownTask"), tr("No recurring task is named “%1”.").arg(name));
    }
    // toggle() is also what the Toggle command calls while a session runs, so this check is what
    // keeps Start from acting on one. An unknown task is reported ahead of it.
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

// Accepts a running session as well as none, so unlike start() and stop() it refuses only when the
// tracker is blocked.
ControlService::Answer ControlService::toggle()
{
    Tracker& tracker = m_delegate.tracker();
    tracker.ensureLoaded();
    if (tracker.blocked()) return refused(QStringLiteral("Blocked"), tracker.storageError());
    tracker.toggle(std::nullopt);
    m_delegate.refreshIcon();
    return {tracker.message(), {}};
}

// Does not touch the ledger, so it works even when the tracker is blocked. ApplicationAdaptor uses
// it for Activate and Open.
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

ControlService::Answer ControlService::reloadComputers()
{
    m_delegate.computers().reload();
    return {};
}

namespace {

// The two overloads give the generic lambda in replyReport() one way to count the rows of either
// kind of report.
qsizetype rowCount(const Report& report)
{
    return qsizetype(report.rows().size());
}

qsizetype rowCount(const MergedReport& report)
{
    return report.rowCount();
}

} // namespace

// Replies with nine values: active and idle time, switches, rows, then the applications and the
// tasks as parallel lists in which one index means one entry. With all set, three more lists
// follow for the computers. Clients read the values by position, so their order is part of the
// interface.
void ControlService::replyReport(DateInterval range, const QDBusMessage& call, bool all)
{
    Tracker& tracker = m_delegate.tracker();
    tracker.ensureLoaded();
    if (tracker.blocked()) {
        reply(call, refused(QStringLiteral("Blocked"), tracker.storageError()));
        return;
    }
    if (!validRange(range)) {
        reply(call, refused(invalidArgs, tr("The range is not a range of time.")));
        return;
    }
    // Generic because Report and MergedReport are separate types that offer the same accessors;
    // only what is passed in more differs.
    const auto send = [&](const auto& report, QVariantList more) {
        QStringList appNames, projects, tasks;
        QList<double> appSeconds, taskSeconds;
        for (const Report::AppTime& app : report.apps()) {
            appNames << app.name;
            appSeconds << app.seconds;
        }
        for (const Report::TaskTime& task : report.tasks()) {
            projects << task.key.project;
            tasks << task.key.task;
            taskSeconds << task.seconds;
        }
        // The casts to qlonglong fix the D-Bus type as a 64-bit integer, whatever type the counts
        // have in C++. A QList<double> has to be wrapped explicitly, while a QStringList converts
        // to QVariant by itself.
        QVariantList values{report.active(),
                            report.idle(),
                            qlonglong(report.switches()),
                            qlonglong(rowCount(report)),
                            appNames,
                            QVariant::fromValue(appSeconds),
                            projects,
                            tasks,
                            QVariant::fromValue(taskSeconds)};
        m_bus.send(call.createReply(values + more));
    };
    if (!all) {
        send(tracker.report(range), {});
        return;
    }
    const MergedReport report = m_delegate.computers().report(range);
    QStringList names, ids;
    QList<double> active;
    for (const MergedReport::ComputerTime& c : report.computers()) {
        names << c.computer.name;
        ids << c.computer.id;
        active << c.active;
    }
    send(report, {names, ids, QVariant::fromValue(active)});
}

// Sends five parallel lists, with this computer first and marked by self, then the peers. A
// problem travels as text next to its computer and does not make the call fail.
void ControlService::replyComputers(const QDBusMessage& call)
{
    const Computers& computers = m_delegate.computers();
    QStringList names, ids, problems;
    QList<bool> self;
    QList<double> lastEnds;
    names << computers.thisComputer().name;
    ids << computers.thisComputer().id;
    self << true;
    lastEnds << computers.lastPublished();
    problems << computers.ownProblem();
    for (const auto& peer : computers.peers().computers) {
        names << peer->name;
        ids << peer->id;
        self << false;
        lastEnds << peer->lastEnd;
        problems << peer->problem;
    }
    m_bus.send(call.createReply({names, ids, QVariant::fromValue(self), QVariant::fromValue(lastEnds), problems}));
}

// The caller supplies both ranges, and each task's cadence picks one: a task whose period is a day
// is summed over day, any other over week.
void ControlService::replyTasks(DateInterval day, DateInterval week, const QDBusMessage& call)
{
    Tracker& tracker = m_delegate.tracker();
    tracker.ensureLoaded();
    if (tracker.blocked()) {
        reply(call, refused(QStringLiteral("Blocked"), tracker.storageError()));
        return;
    }
    if (!validRange(day) || !validRange(week)) {
        reply(call, refused(invalidArgs, tr("The range is not a range of time.")));
        return;
    }
    QStringList names, cadences, projects;
    QList<bool> hasProject;
    QList<double> seconds;
    for (const RecurringTask& task : tracker.tasks()) {
        names << task.name;
        cadences << QString::fromLatin1(rawValue(task.cadence));
        // A D-Bus string cannot be null, so this flag is what tells a task without a project from
        // one whose project is an empty string.
        hasProject << task.project.has_value();
        projects << task.project.value_or(QString());
        // Matched by identifier only, as the task board counts it.
        seconds << tracker.report(period(task.cadence) == Period::day ? day : week)
                       .filtered([&](const Activity& a) { return a.recurringTaskID == task.id; })
                       .active();
    }
    m_bus.send(
        call.createReply({names, cadences, QVariant::fromValue(hasProject), projects, QVariant::fromValue(seconds)}));
}

// Owns the socket from the first line: each refusal closes it, and otherwise the CsvStream takes
// it over.
void ControlService::replyExport(DateInterval range, int socket, const QDBusMessage& call)
{
    auto refuse = [&](const Answer& answer) {
        if (socket >= 0) ::close(socket);
        reply(call, answer);
    };
    // getsockopt() fails for descriptors that are not sockets, such as files and pipes. Datagram
    // sockets are refused because a frame may go out in several partial sends, which only a byte
    // stream joins together again.
    int type = 0;
    socklen_t length = sizeof type;
    if (socket < 0 || ::getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return refuse(refused(invalidArgs, tr("Export needs a stream socket to write to.")));
    if (!validRange(range)) return refuse(refused(invalidArgs, tr("The range is not a range of time.")));
    Tracker& tracker = m_delegate.tracker();
    tracker.ensureLoaded();
    if (tracker.blocked()) return refuse(refused(QStringLiteral("Blocked"), tracker.storageError()));
    // Needs no pointer to it: it deletes itself in finish(), or goes with this service as its
    // parent.
    new CsvStream(tracker, range, socket, this);
    m_bus.send(call.createReply());
}

// Sends something only for a refusal. A success is just returned for the slot to pass on, so a
// method whose reply is already marked as delayed must not use this for a good answer: its client
// would wait in vain.
QString ControlService::reply(const QDBusMessage& call, const Answer& answer) const
{
    if (answer.error.isEmpty()) return answer.text;
    call.setDelayedReply(true);
    m_bus.send(call.createErrorReply(answer.error, answer.text));
    return {};
}

bool ControlService::fromThisUser(const QDBusMessage& call) const
{
    // Asks the bus daemon, not the message, who owns the sender's connection, and waits for the
    // answer. If the caller has already left the bus the reply is invalid, and the call counts as
    // another user's.
    const QDBusReply<uint> uid = m_bus.interface()->serviceUid(call.service());
    return uid.isValid() && uid.value() == ::getuid();
}

} // namespace horavel

#include "ControlService.moc"
