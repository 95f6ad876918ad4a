/*
 * Asks the running app over the D-Bus session bus and turns each reply into an Answer, whose
 * outcome tells the caller whether to go on, print an error or read the ledger file instead. The
 * reading methods send messages that do not start the app, while call lets the bus start it. A
 * reply is sorted by answerOf first; the methods that expect figures or lists then check its D-Bus
 * signature and that parallel arrays are equally long before they index them. exportCsv works
 * differently: it hands the app one end of a socket and reads the CSV from the other in pieces
 * with a length in front.
 */
#include "AppBus.h"

#include "platform/dbus/ControlBus.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace horavel {

namespace {

// A status is one round trip to an app that answers within milliseconds; a command may wait for the bus to start
// the app and for it to read a large ledger.
constexpr int statusTimeoutMs = 5000;
constexpr int commandTimeoutMs = 30000;
// The reading commands wait for a large ledger to be read at most as long as a command; an export that stalls
// longer than that between two pieces is given up.
constexpr int readingTimeoutMs = commandTimeoutMs;

} // namespace

namespace {
// Qt keeps bus connections by name for the whole process, so the destructor has to use the same
// name as the constructor. A second AppBus made while one is alive would get the same connection,
// not one of its own.
const QString connectionName = QStringLiteral("horavel-cli");
}

// A connection of our own rather than Qt's default one, so that it is closed as soon as the answer is in.
AppBus::AppBus(bool qa)
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)),
      m_service(ControlBus::serviceName(qa))
{
}

AppBus::~AppBus()
{
    // disconnectFromBus only takes the name away; the connection closes when the last
    // QDBusConnection that refers to it is gone. Replacing the member first drops the reference
    // held here.
    m_bus = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(connectionName);
}

// Sorts a reply by its type and, for an error, by the error's name. An error that matches none of
// the lists, a timeout for example, ends as failed: the app may be there, but it cannot be relied
// on for this answer.
AppBus::Answer AppBus::answerOf(const QDBusMessage& reply) const
{
    if (reply.type() == QDBusMessage::ReplyMessage) {
        // A reply without values is still done, with an empty text. The methods with several
        // values read them from the reply itself, so for those this text means nothing.
        const QList<QVariant> values = reply.arguments();
        return {Outcome::done, values.isEmpty() ? QString() : values.first().toString()};
    }
    const QString name = reply.errorName();
    // An app of an earlier version that lacks the method reads as not there: the file answers instead.
    if (name == u"org.freedesktop.DBus.Error.ServiceUnknown" || name == u"org.freedesktop.DBus.Error.NameHasNoOwner" ||
        name == u"org.freedesktop.DBus.Error.UnknownMethod")
        return {Outcome::notRunning, reply.errorMessage()};
    // The app's own errors are known by their prefix. AccessDenied and InvalidArgs count as
    // refusals too, so their message is passed on as it came, without the "gave no answer"
    // wording.
    if (name.startsWith(ControlBus::errorPrefix()) || name == u"org.freedesktop.DBus.Error.AccessDenied" ||
        name == u"org.freedesktop.DBus.Error.InvalidArgs")
        return {Outcome::refused, reply.errorMessage()};
    return {Outcome::failed, tr("Horavel gave no answer: %1").arg(reply.errorMessage())};
}

// GetAll of the standard Properties interface brings every property of the control interface in
// one reply, so a status costs one round trip. Shared by status and askStatus, which differ only
// in how they wait.
QDBusMessage AppBus::statusRequest() const
{
    QDBusMessage ask =
        QDBusMessage::createMethodCall(m_service, ControlBus::objectPath(),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    ask << ControlBus::interfaceName();
    ask.setAutoStartService(false);
    return ask;
}

AppBus::Answer AppBus::status(SessionStatus* status) const
{
    if (!m_bus.isConnected()) return {Outcome::notRunning, m_bus.lastError().message()};
    return statusOf(m_bus.call(statusRequest(), QDBus::Block, statusTimeoutMs), status);
}

QDBusPendingCall AppBus::askStatus() const
{
    return m_bus.asyncCall(statusRequest(), statusTimeoutMs);
}

// Takes the reply apart for both the blocking and the asynchronous path. *status is written only
// when the outcome is done; otherwise it keeps what the caller had in it.
AppBus::Answer AppBus::statusOf(const QDBusMessage& reply, SessionStatus* status) const
{
    Answer answer = answerOf(reply);
    if (answer.outcome != Outcome::done) return answer;
    // a{sv} arrives as a QDBusArgument still to be taken apart.
    const QVariant values = reply.arguments().value(0);
    // A reply without arguments gives an invalid QVariant, which fails the type test as well. The
    // signature has to be compared because qdbus_cast would not report a map of another shape as
    // an error.
    if (values.userType() != qMetaTypeId<QDBusArgument>() ||
        values.value<QDBusArgument>().currentSignature() != u"a{sv}")
        return {Outcome::failed, tr("Horavel gave no status.")};
    *status = SessionStatus::fromProperties(qdbus_cast<QVariantMap>(values));
    return answer;
}

AppBus::Answer AppBus::call(const QString& method, const QVariantList& arguments) const
{
    if (!m_bus.isConnected()) return {Outcome::notRunning, m_bus.lastError().message()};
    // Auto-start stays at Qt's default here, which is on. That is the difference from ask, whose
    // messages are otherwise built the same way.
    QDBusMessage ask =
        QDBusMessage::createMethodCall(m_service, ControlBus::objectPath(), ControlBus::interfaceName(), method);
    ask.setArguments(arguments);
    return answerOf(m_bus.call(ask, QDBus::Block, commandTimeoutMs));
}

// Only builds the message. The reading methods send it themselves because they need the whole
// reply, while call keeps no more than the first value as text.
QDBusMessage AppBus::ask(const QString& method, const QVariantList& arguments) const
{
    QDBusMessage ask =
        QDBusMessage::createMethodCall(m_service, ControlBus::objectPath(), ControlBus::interfaceName(), method);
    ask.setArguments(arguments);
    ask.setAutoStartService(false); // a reading command never starts the app: the file answers then
    return ask;
}

namespace {

// An index past the end or a value of another type quietly becomes a default T, such as 0 or an
// empty list. Callers therefore compare the reply's signature before they use this.
template<typename T> T argument(const QDBusMessage& reply, int i)
{
    return qdbus_cast<T>(reply.arguments().value(i));
}

} // namespace

AppBus::Answer AppBus::report(DateInterval range, ReportFigures* figures, bool all) const
{
    if (!m_bus.isConnected()) return {Outcome::notRunning, m_bus.lastError().message()};
    const QDBusMessage reply =
        m_bus.call(ask(all ? QStringLiteral("ReportOfComputers") : QStringLiteral("Report"), {range.start, range.end}),
                   QDBus::Block, readingTimeoutMs);
    Answer answer = answerOf(reply);
    if (answer.outcome != Outcome::done) return answer;
    // The signature fixes the argument numbers used below: d, d, x, x are 0 to 3, then as, ad, as,
    // as, ad are 4 to 8. The form for all computers adds as, as, ad as 9 to 11.
    if (reply.signature() != (all ? u"ddxxasadasasadasasad" : u"ddxxasadasasad"))
        return {Outcome::failed, tr("Horavel gave no report.")};
    const QStringList appNames = argument<QStringList>(reply, 4), projects = argument<QStringList>(reply, 6),
                      tasks = argument<QStringList>(reply, 7);
    const QList<double> appSeconds = argument<QList<double>>(reply, 5), taskSeconds = argument<QList<double>>(reply, 8);
    // Apps and tasks arrive as parallel arrays, so unequal lengths must be turned away before the
    // loops index one array by another's position.
    if (appNames.size() != appSeconds.size() || projects.size() != tasks.size() || tasks.size() != taskSeconds.size())
        return {Outcome::failed, tr("Horavel gave no report.")};
    *figures = {range,
                argument<double>(reply, 0),
                argument<double>(reply, 1),
                argument<qlonglong>(reply, 2),
                argument<qlonglong>(reply, 3),
                {},
                {},
                std::nullopt};
    for (qsizetype i = 0; i < appNames.size(); ++i)
        figures->apps.push_back({appNames[i], appSeconds[i], QString()});
    for (qsizetype i = 0; i < tasks.size(); ++i)
        figures->tasks.push_back({{projects[i], tasks[i]}, taskSeconds[i]});
    if (all) {
        // These arrays are checked after the other figures are already filled in, so a caller may
        // use *figures only when the outcome is done.
        const QStringList names = argument<QStringList>(reply, 9), ids = argument<QStringList>(reply, 10);
        const QList<double> active = argument<QList<double>>(reply, 11);
        if (names.size() != ids.size() || ids.size() != active.size())
            return {Outcome::failed, tr("Horavel gave no report.")};
        // The optional is set even if no computer follows, which marks the figures as a report of
        // computers.
        figures->computers.emplace();
        // The reply has no flag for this computer; being first in the arrays is what makes an
        // entry self.
        for (qsizetype i = 0; i < names.size(); ++i)
            figures->computers->push_back({{ids[i], names[i], i == 0}, active[i]});
    }
    return answer;
}

AppBus::Answer AppBus::computers(std::vector<ComputerLine>* lines) const
{
    if (!m_bus.isConnected()) return {Outcome::notRunning, m_bus.lastError().message()};
    const QDBusMessage reply = m_bus.call(ask(QStringLiteral("ComputerList"), {}), QDBus::Block, readingTimeoutMs);
    Answer answer = answerOf(reply);
    if (answer.outcome != Outcome::done) return answer;
    if (reply.signature() != u"asasabadas") return {Outcome::failed, tr("Horavel gave no list of computers.")};
    const QStringList names = argument<QStringList>(reply, 0), ids = argument<QStringList>(reply, 1),
                      problems = argument<QStringList>(reply, 4);
    const QList<bool> self = argument<QList<bool>>(reply, 2);
    const QList<double> last = argument<QList<double>>(reply, 3);
    if (ids.size() != names.size() || self.size() != names.size() || last.size() != names.size() ||
        problems.size() != names.size())
        return {Outcome::failed, tr("Horavel gave no list of computers.")};
    // Cleared only after all checks, so a failed answer leaves the caller's list as it was.
    lines->clear();
    for (qsizetype i = 0; i < names.size(); ++i)
        lines->push_back({names[i], ids[i], self[i], last[i], problems[i]});
    return answer;
}

AppBus::Answer AppBus::tasks(DateInterval day, DateInterval week, std::vector<TaskHours>* tasks) const
{
    if (!m_bus.isConnected()) return {Outcome::notRunning, m_bus.lastError().message()};
    const QDBusMessage reply = m_bus.call(ask(QStringLiteral("Tasks"), {day.start, day.end, week.start, week.end}),
                                          QDBus::Block, readingTimeoutMs);
    Answer answer = answerOf(reply);
    if (answer.outcome != Outcome::done) return answer;
    if (reply.signature() != u"asasabasad") return {Outcome::failed, tr("Horavel gave no tasks.")};
    const QStringList names = argument<QStringList>(reply, 0), cadences = argument<QStringList>(reply, 1),
                      projects = argument<QStringList>(reply, 3);
    // A D-Bus string cannot be null, so this flag says whether projects[i] counts: false gives no
    // project, true with an empty string gives a project with an empty name.
    const QList<bool> hasProject = argument<QList<bool>>(reply, 2);
    const QList<double> seconds = argument<QList<double>>(reply, 4);
    const qsizetype n = names.size();
    if (cadences.size() != n || hasProject.size() != n || projects.size() != n || seconds.size() != n)
        return {Outcome::failed, tr("Horavel gave no tasks.")};
    tasks->clear();
    for (qsizetype i = 0; i < n; ++i) {
        // One unknown cadence fails the whole answer. The rows before it are then already in
        // tasks, so a caller that falls back must clear the list first.
        const auto cadence = repeatCadenceFromText(cadences[i].toStdString());
        if (!cadence) return {Outcome::failed, tr("Horavel gave no tasks.")};
        tasks->push_back({names[i], *cadence, hasProject[i] ? std::optional(projects[i]) : std::nullopt, seconds[i]});
    }
    return answer;
}

namespace {

// Reads exactly size bytes, waiting at most readingTimeoutMs for each piece; false at the end, on an error or a
// stall.
bool readFully(int fd, char* into, std::size_t size)
{
    // A stream socket may deliver less than asked: with 10 bytes wanted and 4 read, into moves on
    // by 4 and 6 remain. The wait starts afresh at each round, so a long export may take longer
    // than the timeout in all.
    while (size > 0) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, readingTimeoutMs);
        if (polled < 0 && errno == EINTR) continue;
        // 0 means that the time ran out, a negative value an error other than an interrupting
        // signal.
        if (polled <= 0) return false;
        const ssize_t n = ::read(fd, into, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into += n;
        size -= std::size_t(n);
    }
    return true;
}

} // namespace

AppBus::Answer AppBus::exportCsv(DateInterval range, const std::function<bool(QByteArrayView)>& write) const
{
    if (!m_bus.isConnected()) return {Outcome::notRunning, m_bus.lastError().message()};
    // Without descriptor passing the app cannot be given the socket. notRunning sends the caller
    // to the file, as if nobody had answered.
    if (!(m_bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
        return {Outcome::notRunning, tr("This session bus passes no file descriptors.")};
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return {Outcome::failed, QString::fromLocal8Bit(std::strerror(errno))};
    const int ours = ends[0];
    Answer answer;
    {
        // Every copy of the app's end is gone by the end of this block, so that an app that ends mid-way is seen
        // as the end of the socket.
        QDBusUnixFileDescriptor theirs(ends[1]);
        ::close(ends[1]);
        // QDBusUnixFileDescriptor holds a duplicate of its own, so theirs is still open for this
        // call although ends[1] was closed just before.
        answer =
            answerOf(m_bus.call(ask(QStringLiteral("Export"), {range.start, range.end, QVariant::fromValue(theirs)}),
                                QDBus::Block, readingTimeoutMs));
    }
    if (answer.outcome != Outcome::done) {
        ::close(ours);
        return answer;
    }
    const Answer cut{Outcome::failed, tr("Horavel stopped sending the CSV before its end.")};
    QByteArray piece;
    // first is true until one whole piece has been written. If the app closes the socket before
    // that without sending a length, the caller may still begin the CSV from the file.
    for (bool first = true;; first = false) {
        char head[4];
        if (!readFully(ours, head, sizeof head)) {
            ::close(ours);
            // Nothing arrived at all: the file can still answer.
            return first ? Answer{Outcome::notRunning, cut.text} : cut;
        }
        // The length is little-endian whatever the machine: the bytes 05 01 00 00 give 261. A
        // length of 0 is the end mark, which tells a complete CSV from a socket that was closed
        // half-way.
        const quint32 length = qFromLittleEndian<quint32>(head);
        if (length == 0) break;
        piece.resize(length);
        // A first piece that breaks off inside its bytes gives failed although write was never
        // called. Callers that want to know whether output has begun must note it in write, as
        // exportRows does.
        if (!readFully(ours, piece.data(), length) || !write(piece)) {
            ::close(ours);
            return cut;
        }
    }
    ::close(ours);
    return answer;
}

} // namespace horavel
