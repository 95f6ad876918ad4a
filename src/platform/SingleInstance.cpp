#include "SingleInstance.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace horavel {

namespace {

const QByteArray showRequest = QByteArrayLiteral("show\n");
const QByteArray acknowledgement = QByteArrayLiteral("ok\n");
const QByteArray importPrefix = QByteArrayLiteral("import-bytes ");
// The longest request line there is: the import's, with a size of up to nine digits. A line longer than this is
// not ours; nothing more is read from such a client.
constexpr qint64 maxRequestBytes = 32;
// What is taken in from a client at a time while its backup arrives.
constexpr qint64 readStepBytes = qint64(1) << 20;
const QByteArray importDone = QByteArrayLiteral("ok ");
const QByteArray importRefused = QByteArrayLiteral("failed ");
// The longest answer taken from the running copy: one line of outcome text.
constexpr qint64 maxAnswerBytes = 4096;
// The running copy imports on its main thread, between heartbeats; a large backup still takes well under this.
constexpr int importAnswerTimeoutMs = 30000;
constexpr int connectTimeoutMs = 1000;
constexpr int answerTimeoutMs = 2000;
// A client that sends nothing for this long is dropped, so that it cannot hold a connection open.
constexpr int silentClientMs = 2000;
// A copy starting while the start-up lock is held waits for it, looking again this often; after lockNoticeMs it says
// in the log what it waits for.
constexpr int lockPollMs = 500;
constexpr int lockNoticeMs = 3000;
// A lock file that has had no owner written into it for this long never will.
constexpr qint64 ownerlessLockMs = 10000;
// Set on a connection once its request is read: it is answered or dropped, and nothing more is read from it.
constexpr char requestTaken[] = "horavelRequestTaken";

// A folder we may put the socket in: a real folder (not a link), ours, and closed to group and others.
bool isPrivateFolder(const QString& path, QString* why)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        *why = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *why = QStringLiteral("%1 is not a folder").arg(path);
        return false;
    }
    if (info.st_uid != ::getuid()) {
        *why = QStringLiteral("%1 belongs to another user").arg(path);
        return false;
    }
    if ((info.st_mode & 077) != 0) {
        *why = QStringLiteral("%1 is open to other users (mode %2)").arg(path).arg(info.st_mode & 0777, 3, 8);
        return false;
    }
    return true;
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent) : QObject(parent), m_path(std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath(bool qa, QString* error)
{
    const QString name = qa ? QStringLiteral("horavel-qa.socket") : QStringLiteral("horavel.socket");
    QString why;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime, &why))
        return QDir(runtime).filePath(name);

    // No usable runtime folder (unset on some systems): a folder of our own under the temporary folder.
    const QString folder = QDir(QDir::tempPath()).filePath(QStringLiteral("horavel-%1").arg(::getuid()));
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
        why = QStringLiteral("%1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    } else if (isPrivateFolder(folder, &why)) {
        return QDir(folder).filePath(name);
    }
    if (error) *error = QStringLiteral("No private folder for the single-instance socket: %1").arg(why);
    return {};
}

SingleInstance::Role SingleInstance::claim()
{
    if (m_path.isEmpty()) {
        m_error = QStringLiteral("No socket path for the single-instance check");
        return Role::unguarded;
    }
    // Two copies started at the same moment must not both find the socket missing and both listen (the second
    // would delete the first one's socket): the look and the listen happen under one lock. horavel-cli holds it while
    // it writes an import into the ledger; going on without it would read the ledger the import is replacing.
    QLockFile lock(startupLockPath(m_path));
    // Never taken from an owner that is alive, however old the lock is; one whose process is gone is still stale.
    lock.setStaleLockTime(0);
    QDeadlineTimer notice(lockNoticeMs);
    bool told = false;
    bool locked = false;
    while (!(locked = lock.tryLock(lockPollMs)) && lock.error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host;
        QString program;
        if (!lock.getLockInfo(&pid, &host, &program)) {
            // A lock file is given its owner the moment it is made: one still without an owner was left by a crash
            // in between (or made by hand). Removed only while no process holds it locked.
            const QDateTime made = QFileInfo(lock.fileName()).lastModified();
            if (made.isValid() && made.msecsTo(QDateTime::currentDateTime()) > ownerlessLockMs &&
                lock.removeStaleLockFile())
                continue;
            program = QStringLiteral("a program that has not written its name");
        }
        if (!told && notice.hasExpired()) {
            told = true;
            qWarning("Horavel waits to start: %s (pid %lld) holds the start-up lock %s (another copy starting, or "
                     "an import from the command line writing the ledger)",
                     qPrintable(program), pid, qPrintable(lock.fileName()));
        }
    }

    switch (tellRunningCopy()) {
    case Told::shown:
    case Told::running: // it is there but did not answer in time: still, two copies must not share the ledger
        return Role::secondary;
    case Told::anotherUsers: // neither told anything nor replaced: its socket is not ours to remove
        return Role::unguarded;
    case Told::notRunning:
        break;
    }
    if (!locked) {
        m_error = QStringLiteral("Cannot take the start-up lock %1").arg(lock.fileName());
        return Role::unguarded;
    }
    return listen() ? Role::primary : Role::unguarded;
}

SingleInstance::Told SingleInstance::tellRunningCopy()
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(connectTimeoutMs)) {
        // Not there, or a socket file left by a crashed copy (connection refused): nobody runs.
        if (socket.error() != QLocalSocket::SocketTimeoutError) return Told::notRunning;
        m_error = QStringLiteral("The running copy does not accept connections");
        return Told::running;
    }
    QString peer;
    if (!peerIsSameUser(socket.socketDescriptor(), &peer)) {
        m_error = QStringLiteral("The program listening on %1 belongs to another user (%2).").arg(m_path, peer);
        return Told::anotherUsers;
    }
    socket.write(showRequest);
    if (!socket.waitForBytesWritten(answerTimeoutMs)) {
        m_error = QStringLiteral("The running copy did not take the request: %1").arg(socket.errorString());
        return Told::running;
    }
    QByteArray answer;
    while (answer.size() < acknowledgement.size() && socket.waitForReadyRead(answerTimeoutMs))
        answer += socket.readAll();
    if (answer != acknowledgement) {
        m_error = QStringLiteral("The running copy did not answer the request");
        return Told::running;
    }
    return Told::shown;
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Only reached when connecting failed, so a file there now is a dead copy's socket.
    QLocalServer::removeServer(m_path);
    if (!m_server->listen(m_path)) {
        m_error = QStringLiteral("Cannot listen on %1: %2").arg(m_path, m_server->errorString());
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

bool SingleInstance::peerIsSameUser(qintptr socketDescriptor, QString* peer)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        if (peer) *peer = QStringLiteral("user unknown: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (size != sizeof credentials) {
        if (peer) *peer = QStringLiteral("user unknown");
        return false;
    }
    if (peer) *peer = QStringLiteral("uid %1, pid %2").arg(credentials.uid).arg(credentials.pid);
    return credentials.uid == ::getuid();
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // The socket file is closed to others, but whoever reaches it all the same (root, another user let into
        // the folder) is not this user and is told nothing.
        QString peer;
        if (!peerIsSameUser(socket->socketDescriptor(), &peer)) {
            qWarning("Single-instance socket %s: dropped a connection from another user (%s)", qPrintable(m_path),
                     qPrintable(peer));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Qt takes no more from the client than this ahead of what the request reads.
        socket->setReadBufferSize(readStepBytes);
        m_incoming.insert(socket, {});
        connect(socket, &QObject::destroyed, this, [this, socket] { m_incoming.remove(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Restarted at each read: only a client that stops sending is dropped, not one with a large backup.
        auto* silence = new QTimer(socket);
        silence->setObjectName(QStringLiteral("silence"));
        silence->setSingleShot(true);
        connect(silence, &QTimer::timeout, socket, [this, socket] {
            // One answered is closing already (or still being answered, should the import take this long).
            if (socket->state() != QLocalSocket::ConnectedState || socket->property(requestTaken).toBool()) return;
            qWarning("Single-instance socket %s: dropped a client that sent nothing for %d ms", qPrintable(m_path),
                     silentClientMs);
            socket->abort();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        silence->start(silentClientMs);
        readRequest(socket);
    }
}

namespace {

// The backup's size of an import request line, or -1 when the line is no import request.
qint64 importSize(const QByteArray& request)
{
    if (!request.startsWith(importPrefix) || !request.endsWith('\n')) return -1;
    const QByteArray digits = request.mid(importPrefix.size(), request.size() - importPrefix.size() - 1);
    if (digits.isEmpty() || digits.size() > 9) return -1;
    for (const char c : digits)
        if (c < '0' || c > '9') return -1;
    return digits.toLongLong();
}

// A few bytes of what a client sent, printable, so that the log tells a stray program's request from a garbled one
// of ours without taking in whatever a client chooses to send.
QByteArray excerpt(const QByteArray& bytes)
{
    constexpr qsizetype shown = 16;
    QByteArray text;
    for (const char c : bytes.left(shown)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '\\' && c != '"')
            text += c;
        else
            text += "\\x" + QByteArray::number(byte, 16).rightJustified(2, '0');
    }
    if (bytes.size() > shown) text += "...";
    return text;
}

QByteArray oneLine(const QString& text)
{
    QString line = text;
    line.replace(u'\n', u' ').replace(u'\r', u' ');
    return line.toUtf8();
}

} // namespace

void SingleInstance::readRequest(QLocalSocket* socket)
{
    const auto incoming = m_incoming.find(socket);
    if (socket->state() != QLocalSocket::ConnectedState || socket->property(requestTaken).toBool() ||
        incoming == m_incoming.end())
        return;
    if (auto* silence = socket->findChild<QTimer*>(QStringLiteral("silence"))) silence->start(silentClientMs);
    if (incoming->size >= 0) {
        readBackup(socket);
        return;
    }
    if (!socket->canReadLine() && socket->bytesAvailable() <= maxRequestBytes) return; // wait for the rest
    const QByteArray request = socket->readLine(maxRequestBytes + 1);
    // Anything but one of the fixed requests is not ours to answer (and the log says why); one request per
    // connection either way.
    if (!request.endsWith('\n')) {
        socket->setProperty(requestTaken, true);
        qWarning("Single-instance socket %s: dropped a request longer than %lld bytes", qPrintable(m_path),
                 maxRequestBytes);
        socket->abort();
        return;
    }
    if (request == showRequest) {
        socket->setProperty(requestTaken, true);
        socket->write(acknowledgement);
        socket->flush();
        emit showRequested();
        socket->disconnectFromServer();
        return;
    }
    const qint64 size = importSize(request);
    if (size < 0) {
        socket->setProperty(requestTaken, true);
        qWarning("Single-instance socket %s: dropped a request it does not know (%lld bytes: \"%s\")",
                 qPrintable(m_path), qint64(request.size()), excerpt(request).constData());
        socket->abort();
        return;
    }
    incoming->size = size;
    // Refused without keeping a byte of it; the answer still comes once the client has sent what it announced, so
    // that it reads the answer rather than a closed connection.
    if (!m_importHandler) {
        incoming->refusal = tr("This Horavel does not take imports from the command line. Use Import in its task "
                               "board.");
    } else if (size > m_maxImportBytes) {
        qWarning("Single-instance socket %s: refused a backup of %lld bytes", qPrintable(m_path), size);
        incoming->refusal =
            tr("The backup is larger than %1 MB, which no Strevo web backup is.").arg(m_maxImportBytes >> 20);
    }
    readBackup(socket);
}

void SingleInstance::readBackup(QLocalSocket* socket)
{
    Incoming& incoming = m_incoming[socket];
    if (incoming.refusal) {
        incoming.received += std::max<qint64>(0, socket->skip(incoming.size - incoming.received));
        if (incoming.received == incoming.size) reply(socket, {false, *incoming.refusal});
        return;
    }
    incoming.bytes += socket->read(incoming.size - incoming.bytes.size());
    incoming.received = incoming.bytes.size();
    if (incoming.received < incoming.size) return;
    const QByteArray backup = std::exchange(incoming.bytes, {});
    // Nothing more is read from this client, even should the handler turn the event loop.
    socket->setProperty(requestTaken, true);
    const QPointer<QLocalSocket> client(socket);
    const ImportAnswer answer = m_importHandler(backup);
    if (client) reply(socket, answer);
}

void SingleInstance::reply(QLocalSocket* socket, const ImportAnswer& answer)
{
    socket->setProperty(requestTaken, true);
    socket->write((answer.ok ? importDone : importRefused) + oneLine(answer.message) + '\n');
    socket->flush();
    socket->disconnectFromServer();
}

// ---- Import from the command line ----------------------------------------------------------------------------

SingleInstance::Delivery SingleInstance::askToImport(const QString& socketPath, const QByteArray& backup,
                                                     ImportAnswer* answer, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return Delivery::failed;
    };
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(connectTimeoutMs)) {
        if (socket.error() != QLocalSocket::SocketTimeoutError) return Delivery::notRunning;
        return fail(tr("The running Horavel does not accept connections."));
    }
    QString peer;
    if (!peerIsSameUser(socket.socketDescriptor(), &peer))
        return fail(tr("The program listening on %1 belongs to another user (%2), so the backup was not sent to it.")
                        .arg(socketPath, peer));
    socket.write(importPrefix + QByteArray::number(backup.size()) + '\n');
    socket.write(backup);
    // A copy that refuses the backup early answers and closes while it is still being sent: its answer is read
    // all the same.
    QString notTaken;
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(answerTimeoutMs)) {
            notTaken = tr("The running Horavel did not take the backup: %1").arg(socket.errorString());
            break;
        }
    }

    QByteArray line = socket.readAll();
    while (!line.endsWith('\n') && line.size() <= maxAnswerBytes && socket.waitForReadyRead(importAnswerTimeoutMs))
        line += socket.readAll();
    if (!line.endsWith('\n') || line.count('\n') != 1)
        return fail(notTaken.isEmpty() ? tr("The running Horavel gave no answer to the import.") : notTaken);
    line.chop(1);
    const bool ok = line.startsWith(importDone);
    if (!ok && !line.startsWith(importRefused))
        return fail(tr("The running Horavel gave an answer this program does not know."));
    answer->ok = ok;
    answer->message = QString::fromUtf8(line.mid((ok ? importDone : importRefused).size()));
    return Delivery::answered;
}

bool SingleInstance::isRunning(const QString& socketPath)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (socket.waitForConnected(connectTimeoutMs)) {
        socket.abort(); // asked nothing: the copy drops the connection without acting on it
        return true;
    }
    return socket.error() == QLocalSocket::SocketTimeoutError;
}

} // namespace horavel
