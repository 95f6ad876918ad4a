#include "SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace horavel {

namespace {

const QByteArray showRequest = QByteArrayLiteral("show\n");
const QByteArray acknowledgement = QByteArrayLiteral("ok\n");
// A request longer than this is not ours; nothing more is read from such a client.
constexpr qint64 maxRequestBytes = 16;
const QByteArray importPrefix = QByteArrayLiteral("import ");
// An import request carries a path: up to PATH_MAX bytes, each percent-encoded at most three times as long.
constexpr qint64 maxImportRequestBytes = 7 + 3 * 4096 + 1;
const QByteArray importDone = QByteArrayLiteral("ok ");
const QByteArray importRefused = QByteArrayLiteral("failed ");
// The running copy imports on its main thread, between heartbeats; a large backup still takes well under this.
constexpr int importAnswerTimeoutMs = 30000;
constexpr int connectTimeoutMs = 1000;
constexpr int answerTimeoutMs = 2000;
// A client that says nothing within this time is dropped, so that it cannot hold a connection open.
constexpr int silentClientMs = 2000;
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
    // would delete the first one's socket): the look and the listen happen under one lock.
    QLockFile lock(startupLockPath(m_path));
    lock.setStaleLockTime(10000);
    const bool locked = lock.tryLock(5000);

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
        m_error = QStringLiteral("Cannot take the start-up lock %1.lock").arg(m_path);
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

namespace {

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

} // namespace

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
        // Nothing more than the longest request (and a byte to tell it is longer) is taken in from a client.
        socket->setReadBufferSize(maxImportRequestBytes + 1);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        QTimer::singleShot(silentClientMs, socket, [this, socket] {
            // One answered is closing already (or still being answered, should the import take this long).
            if (socket->state() != QLocalSocket::ConnectedState || socket->property(requestTaken).toBool()) return;
            qWarning("Single-instance socket %s: dropped a client that sent no whole request within %d ms",
                     qPrintable(m_path), silentClientMs);
            socket->abort();
        });
        readRequest(socket);
    }
}

void SingleInstance::readRequest(QLocalSocket* socket)
{
    if (socket->state() != QLocalSocket::ConnectedState || socket->property(requestTaken).toBool()) return;
    // Only an import request may be longer than a word; which one this is shows in its first bytes.
    const QByteArray start = socket->peek(importPrefix.size());
    const bool import = importPrefix.startsWith(start) && !start.isEmpty();
    const qint64 limit = import ? maxImportRequestBytes : maxRequestBytes;
    if (!socket->canReadLine() && socket->bytesAvailable() < limit) return; // wait for the rest
    socket->setProperty(requestTaken, true);
    const QByteArray request = socket->readLine(limit + 1);
    // Anything but one of the fixed requests is not ours to answer (and the log says why); one request per
    // connection either way.
    if (!request.endsWith('\n') || request.size() > limit) {
        qWarning("Single-instance socket %s: dropped a request longer than %lld bytes", qPrintable(m_path), limit);
        socket->abort();
        return;
    }
    if (request == showRequest) {
        socket->write(acknowledgement);
        socket->flush();
        emit showRequested();
    } else if (request.startsWith(importPrefix)) {
        answerImport(socket, request);
    } else {
        qWarning("Single-instance socket %s: dropped a request it does not know (%lld bytes: \"%s\")",
                 qPrintable(m_path), qint64(request.size()), excerpt(request).constData());
        socket->abort();
        return;
    }
    socket->disconnectFromServer();
}

// ---- Import from the command line ----------------------------------------------------------------------------

namespace {

QByteArray oneLine(const QString& text)
{
    QString line = text;
    line.replace(u'\n', u' ').replace(u'\r', u' ');
    return line.toUtf8();
}

} // namespace

void SingleInstance::answerImport(QLocalSocket* socket, const QByteArray& request)
{
    const QByteArray encoded = request.mid(importPrefix.size(), request.size() - importPrefix.size() - 1);
    const QByteArray name = QByteArray::fromPercentEncoding(encoded);
    const QString file = QFile::decodeName(name);
    ImportAnswer answer;
    // Checked on the bytes: a name with a NUL in it would open the file named by its part before the NUL, and
    // Qt takes ":/…" for one of its own resources.
    if (!name.startsWith('/'))
        answer.message = tr("The backup’s path must be absolute.");
    else if (name.contains('\0'))
        answer.message = tr("The backup’s path holds a NUL byte, which no file name can.");
    else if (!m_importHandler)
        answer.message = tr("This Horavel does not take imports from the command line. Use Import in its task board.");
    else
        answer = m_importHandler(file);
    socket->write((answer.ok ? importDone : importRefused) + oneLine(answer.message) + '\n');
    socket->flush();
}

SingleInstance::Delivery SingleInstance::askToImport(const QString& socketPath, const QString& file,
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
        return fail(tr("The program listening on %1 belongs to another user (%2), so the path was not sent to it.")
                        .arg(socketPath, peer));
    socket.write(importPrefix + QFile::encodeName(file).toPercentEncoding() + '\n');
    if (!socket.waitForBytesWritten(answerTimeoutMs))
        return fail(tr("The running Horavel did not take the request: %1").arg(socket.errorString()));

    QByteArray line;
    while (!line.endsWith('\n') && line.size() <= maxImportRequestBytes) {
        if (!socket.waitForReadyRead(importAnswerTimeoutMs)) break;
        line += socket.readAll();
    }
    if (!line.endsWith('\n') || line.count('\n') != 1)
        return fail(tr("The running Horavel gave no answer to the import."));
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
