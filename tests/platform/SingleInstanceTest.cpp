#include "platform/SingleInstance.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cstring>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace horavel;

namespace {

mode_t modeOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode;
}

sockaddr_un addressOf(const QString& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), std::min(sizeof address.sun_path - 1, size_t(name.size())));
    return address;
}

// What a copy that crashed leaves behind: a socket file nobody listens on.
void leaveDeadSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    const sockaddr_un address = addressOf(path);
    QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(path));
}

// A later copy, claiming from its own thread while this one's event loop serves it.
SingleInstance::Role claimFromAnotherThread(const QString& path)
{
    std::atomic<bool> done = false;
    SingleInstance::Role role = SingleInstance::Role::unguarded;
    std::thread other([&] {
        role = SingleInstance(path).claim();
        done = true;
    });
    (void)QTest::qWaitFor([&] { return done.load(); }, 10000);
    other.join();
    return role;
}

// Sends one request as any program could and returns all that came back before the copy closed the connection.
QByteArray exchange(const QString& path, const QByteArray& request)
{
    QLocalSocket client;
    QByteArray answer;
    QObject::connect(&client, &QLocalSocket::readyRead, [&] { answer += client.readAll(); });
    client.connectToServer(path);
    if (!client.waitForConnected(1000)) return "(not connected)";
    client.write(request);
    if (!QTest::qWaitFor([&] { return client.state() == QLocalSocket::UnconnectedState; }, 5000))
        return "(still connected)";
    return answer + client.readAll();
}

constexpr uid_t nobody = 65534;

// Starts work() in a child process that becomes the unprivileged user nobody first. Only system calls may be made
// in the child.
pid_t startAsNobody(const std::function<int()>& work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0 || ::getuid() != nobody)
            ::_exit(255);
        ::_exit(work());
    }
    return child;
}

// The child's exit code, or -1 when it could not become nobody or did not end in time. This process's event loop
// runs meanwhile, so that a copy listening here answers the child.
int exitCodeOf(pid_t child)
{
    if (child < 0) return -1;
    int status = 0;
    if (!QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10000)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -1;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
}

// Reads from fd until the other end closes it (or for at most timeoutMs); how many bytes came, or -1 on a timeout.
int readUntilClosed(int fd, int timeoutMs)
{
    int total = 0;
    char buffer[256];
    pollfd wait{fd, POLLIN, 0};
    while (::poll(&wait, 1, timeoutMs) == 1) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) return total;
        total += int(got);
    }
    return -1;
}

} // namespace

class SingleInstanceTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void socketInPrivateRuntimeFolder();
    void fallsBackToPerUserFolder();
    void refusesUnsafeFallback();
    void secondCopyAsksTheFirstToShow();
    void takesOverADeadCopysSocket();
    void dropsAndLogsAnythingElse_data();
    void dropsAndLogsAnythingElse();
    void takesABackupAsItArrives_data();
    void takesABackupAsItArrives();
    void waitsForALiveLockOwner();
    void takesTheLockOfAnOwnerThatIsGone_data();
    void takesTheLockOfAnOwnerThatIsGone();
    void tellsTheUserAtTheOtherEnd();
    void dropsAnotherUsersClient();
    void tellsNothingToAnotherUsersServer();

private:
    QString m_systemTemp;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void SingleInstanceTest::initTestCase()
{
    m_systemTemp = QDir::tempPath();
}

void SingleInstanceTest::init()
{
    // Each case gets fresh folders; TMPDIR is pointed into them, so the next one is made from the original.
    m_dir.reset();
    m_dir = std::make_unique<QTemporaryDir>(m_systemTemp + "/SingleInstanceTest-XXXXXX");
    QVERIFY(m_dir->isValid());
    QDir(m_dir->path()).mkdir("runtime");
    QDir(m_dir->path()).mkdir("tmp");
    ::chmod(QFile::encodeName(m_dir->filePath("runtime")).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir->filePath("runtime")));
    qputenv("TMPDIR", QFile::encodeName(m_dir->filePath("tmp")));
}

void SingleInstanceTest::socketInPrivateRuntimeFolder()
{
    QCOMPARE(SingleInstance::socketPath(false), m_dir->filePath("runtime/horavel.socket"));
    QCOMPARE(SingleInstance::socketPath(true), m_dir->filePath("runtime/horavel-qa.socket"));
}

void SingleInstanceTest::fallsBackToPerUserFolder()
{
    const QString expected = m_dir->filePath(QStringLiteral("tmp/horavel-%1/horavel.socket").arg(::getuid()));
    for (const QByteArray& runtime : {QByteArray(), QByteArray("relative/path"), QByteArray("/nonexistent/run")}) {
        qputenv("XDG_RUNTIME_DIR", runtime);
        QCOMPARE(SingleInstance::socketPath(false), expected);
    }
    // A runtime folder others can enter is not used either.
    ::chmod(QFile::encodeName(m_dir->filePath("runtime")).constData(), 0755);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir->filePath("runtime")));
    QCOMPARE(SingleInstance::socketPath(false), expected);
    QCOMPARE(modeOf(QFileInfo(expected).path()) & 0777, mode_t(0700));
}

void SingleInstanceTest::refusesUnsafeFallback()
{
    qunsetenv("XDG_RUNTIME_DIR");
    const QString folder = m_dir->filePath(QStringLiteral("tmp/horavel-%1").arg(::getuid()));

    // Someone else put a link where our folder goes.
    QVERIFY(QFile::link(m_dir->filePath("runtime"), folder));
    QString error;
    QVERIFY(SingleInstance::socketPath(false, &error).isEmpty());
    QVERIFY2(error.contains("not a folder"), qPrintable(error));
    QFile::remove(folder);

    // Our own folder, opened up to others.
    QVERIFY(QDir().mkdir(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0777);
    QVERIFY(SingleInstance::socketPath(false, &error).isEmpty());
    QVERIFY2(error.contains("open to other users"), qPrintable(error));

    SingleInstance instance(QString{});
    QCOMPARE(instance.claim(), SingleInstance::Role::unguarded);
}

void SingleInstanceTest::secondCopyAsksTheFirstToShow()
{
    const QString path = SingleInstance::socketPath(false);
    SingleInstance first(path);
    QCOMPARE(first.claim(), SingleInstance::Role::primary);
    QCOMPARE(modeOf(path) & 077, mode_t(0)); // only this user may connect
    QSignalSpy shows(&first, &SingleInstance::showRequested);

    QCOMPARE(claimFromAnotherThread(path), SingleInstance::Role::secondary);
    QTRY_COMPARE(shows.count(), 1);
    QCOMPARE(claimFromAnotherThread(path), SingleInstance::Role::secondary);
    QTRY_COMPARE(shows.count(), 2);

    // The QA copy is a different program as far as this is concerned.
    SingleInstance qa(SingleInstance::socketPath(true));
    QCOMPARE(qa.claim(), SingleInstance::Role::primary);
}

void SingleInstanceTest::takesOverADeadCopysSocket()
{
    const QString path = SingleInstance::socketPath(false);
    leaveDeadSocket(path);
    SingleInstance survivor(path);
    QCOMPARE(survivor.claim(), SingleInstance::Role::primary);
    QSignalSpy shows(&survivor, &SingleInstance::showRequested);
    QCOMPARE(claimFromAnotherThread(path), SingleInstance::Role::secondary);
    QTRY_COMPARE(shows.count(), 1);
}

void SingleInstanceTest::dropsAndLogsAnythingElse_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("warning"); // the one line logged for it

    const QString unknown = QStringLiteral("dropped a request it does not know ");
    const QString tooLong = QStringLiteral("dropped a request longer than ");
    const QString silent = QStringLiteral("dropped a client that sent nothing for 2000 ms$");
    QTest::newRow("another word") << QByteArray("quit\n") << unknown + R"(\(5 bytes: "quit\\x0a"\)$)";
    QTest::newRow("show with more") << QByteArray("show /etc/passwd\n")
                                    << unknown + R"(\(17 bytes: "show /etc/passwd..."\)$)";
    QTest::newRow("no line end, too long") << QByteArray(64, 'x') << tooLong + "32 bytes$";
    QTest::newRow("show without line end, then silence") << QByteArray("show") << silent;
    // Bytes that are no text come out escaped, never raw into the log.
    QTest::newRow("garbage with NUL") << QByteArray("\0sh\xffow\x1b[2J\n", 11)
                                      << unknown + R"(\(11 bytes: "\\x00sh\\xffow\\x1b\[2J\\x0a"\)$)";
    QTest::newRow("half the import word") << QByteArray("impo\n") << unknown + R"(\(5 bytes: "impo\\x0a"\)$)";
    // The request of older copies, which opened the client's path themselves.
    QTest::newRow("import of a path") << QByteArray("import /dev/zero\n")
                                      << unknown + R"(\(17 bytes: "import /dev/zero..."\)$)";
    QTest::newRow("import of a megabyte's path, no line end")
        << QByteArray("import /" + QByteArray(1 << 20, 'a')) << tooLong + "32 bytes$";
    // The size is plain decimal digits, at most nine of them.
    QTest::newRow("negative size") << QByteArray("import-bytes -5\n") << unknown + R"(\(16 bytes: .*\)$)";
    QTest::newRow("size with a letter") << QByteArray("import-bytes 12x\n") << unknown + R"(\(17 bytes: .*\)$)";
    QTest::newRow("no size") << QByteArray("import-bytes \n") << unknown + R"(\(14 bytes: .*\)$)";
    QTest::newRow("ten digits") << QByteArray("import-bytes 1234567890\n") << unknown + R"(\(24 bytes: .*\)$)";
    // Fewer bytes than announced, then nothing: dropped once it stays silent, unimported.
    QTest::newRow("a backup cut short") << QByteArray("import-bytes 100\n{\"sessions\":[]}") << silent;
}

void SingleInstanceTest::dropsAndLogsAnythingElse()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, warning);
    SingleInstance first(SingleInstance::socketPath(false));
    QCOMPARE(first.claim(), SingleInstance::Role::primary);
    QSignalSpy shows(&first, &SingleInstance::showRequested);
    bool imported = false;
    first.setImportHandler(
        [&](const QByteArray&) {
            imported = true;
            return SingleInstance::ImportAnswer{true, "Imported."};
        },
        1 << 20);

    // The copy closes the connection (at once, or after the silent client's grace time), answers nothing and says
    // why in one line.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Single-instance socket .*horavel.socket: " + warning));
    QCOMPARE(exchange(first.path(), request), QByteArray());
    QCOMPARE(shows.count(), 0);
    QVERIFY(!imported);

    // It still serves a real request afterwards.
    QCOMPARE(claimFromAnotherThread(first.path()), SingleInstance::Role::secondary);
    QTRY_COMPARE(shows.count(), 1);
}

void SingleInstanceTest::takesABackupAsItArrives_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("handled"); // whether a handler is set
    QTest::addColumn<QByteArray>("answer");

    constexpr qint64 limit = (3 << 20) + 5; // more than the copy takes in at once
    const QByteArray imported = "ok Imported 1 web session.\n";
    QTest::newRow("empty") << qint64(0) << true << imported;
    QTest::newRow("a few bytes") << qint64(100) << true << imported;
    QTest::newRow("at the limit, in several reads") << limit << true << imported;
    QTest::newRow("a byte past the limit")
        << limit + 1 << true << QByteArray("failed The backup is larger than 3 MB, which no Strevo web backup is.\n");
    QTest::newRow("a copy that takes no imports")
        << qint64(100) << false
        << QByteArray("failed This Horavel does not take imports from the command line. Use Import in its task "
                      "board.\n");
}

void SingleInstanceTest::takesABackupAsItArrives()
{
    QFETCH(qint64, size);
    QFETCH(bool, handled);
    QFETCH(QByteArray, answer);
    constexpr qint64 limit = (3 << 20) + 5;

    SingleInstance first(SingleInstance::socketPath(false));
    QCOMPARE(first.claim(), SingleInstance::Role::primary);
    QList<QByteArray> taken;
    if (handled) {
        first.setImportHandler(
            [&](const QByteArray& backup) {
                taken << backup;
                return SingleInstance::ImportAnswer{true, "Imported 1 web session."};
            },
            limit);
    }
    QByteArray backup(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        backup[i] = char('a' + i % 26);
    if (size > limit) QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused a backup of 3145734 bytes$"));

    // The client on a thread of its own, as horavel-cli runs beside the copy; this thread's event loop serves it.
    std::atomic<bool> done = false;
    SingleInstance::Delivery delivery = SingleInstance::Delivery::failed;
    SingleInstance::ImportAnswer reply;
    QString error;
    std::thread client([&] {
        delivery = SingleInstance::askToImport(first.path(), backup, &reply, &error);
        done = true;
    });
    QVERIFY(QTest::qWaitFor([&] { return done.load(); }, 20000));
    client.join();
    QCOMPARE(delivery, SingleInstance::Delivery::answered);
    QCOMPARE((reply.ok ? "ok " : "failed ") + reply.message.toUtf8() + '\n', answer);
    // Taken whole, byte for byte, or not at all.
    QCOMPARE(taken, answer.startsWith("ok") ? QList<QByteArray>{backup} : QList<QByteArray>{});
}

void SingleInstanceTest::waitsForALiveLockOwner()
{
    // horavel-cli writing an import holds the start-up lock (here this process does); an hour-old lock of a
    // process that is alive is still its lock.
    const QString path = SingleInstance::socketPath(false);
    QLockFile importing(SingleInstance::startupLockPath(path));
    QVERIFY(importing.lock());
    const QDateTime hourAgo = QDateTime::currentDateTime().addSecs(-3600);
    QFile lockFile(importing.fileName());
    QVERIFY(lockFile.open(QIODevice::ReadWrite));
    QVERIFY(lockFile.setFileTime(hourAgo, QFileDevice::FileModificationTime));
    lockFile.close();

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral(R"(^Horavel waits to start: \S+ \(pid %1\) holds the )"
                                                           "start-up lock .*horavel.socket.lock ")
                                                .arg(::getpid())));
    // A thread Qt knows, since the copy listens once it has the lock.
    std::atomic<bool> done = false;
    SingleInstance::Role role = SingleInstance::Role::unguarded;
    std::unique_ptr<QThread> starting(QThread::create([&] {
        role = SingleInstance(path).claim();
        done = true;
    }));
    starting->start();
    // Longer than a starting copy ever waited before it went on unguarded (five seconds).
    QTest::qWait(6500);
    const bool waited = !done;
    importing.unlock();
    QVERIFY(QTest::qWaitFor([&] { return done.load(); }, 10000));
    starting->wait();
    QVERIFY(waited);
    QCOMPARE(role, SingleInstance::Role::primary);
}

void SingleInstanceTest::takesTheLockOfAnOwnerThatIsGone_data()
{
    QTest::addColumn<bool>("ownerWritten");
    // As a copy or horavel-cli leaves it when it is killed: written by a process that has ended since.
    QTest::newRow("a process that ended") << true;
    // As a crash between making the file and writing into it leaves it, an hour ago.
    QTest::newRow("no owner written") << false;
}

void SingleInstanceTest::takesTheLockOfAnOwnerThatIsGone()
{
    QFETCH(bool, ownerWritten);
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    QVERIFY(gone > 0);
    QCOMPARE(::waitpid(gone, nullptr, 0), gone);
    QByteArray contents;
    if (ownerWritten) {
        QLockFile sample(m_dir->filePath("sample.lock"));
        QVERIFY(sample.lock());
        QFile written(m_dir->filePath("sample.lock"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        contents = written.readAll();
        contents = QByteArray::number(gone) + contents.mid(contents.indexOf('\n'));
    }
    const QString path = SingleInstance::socketPath(false);
    QFile left(SingleInstance::startupLockPath(path));
    QVERIFY(left.open(QIODevice::WriteOnly));
    QCOMPARE(left.write(contents), contents.size());
    QVERIFY(left.flush());
    QVERIFY(left.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    left.close();

    // Taken at once, without a word about waiting.
    QTest::failOnWarning(QRegularExpression("waits to start"));
    QElapsedTimer clock;
    clock.start();
    SingleInstance starting(path);
    QCOMPARE(starting.claim(), SingleInstance::Role::primary);
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
}

void SingleInstanceTest::tellsTheUserAtTheOtherEnd()
{
    int pair[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    QString peer;
    QVERIFY(SingleInstance::peerIsSameUser(pair[0], &peer));
    QCOMPARE(peer, QStringLiteral("uid %1, pid %2").arg(::getuid()).arg(::getpid()));
    ::close(pair[0]);
    ::close(pair[1]);

    // Nobody at the other end, or no socket at all: nothing is trusted.
    const int unconnected = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(!SingleInstance::peerIsSameUser(unconnected, &peer));
    ::close(unconnected);
    int pipeEnds[2];
    QCOMPARE(::pipe(pipeEnds), 0);
    QVERIFY(!SingleInstance::peerIsSameUser(pipeEnds[0], &peer));
    QVERIFY2(peer.startsWith("user unknown: "), qPrintable(peer));
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

void SingleInstanceTest::dropsAnotherUsersClient()
{
    if (::getuid() != 0) QSKIP("Only root can run a client as another user");
    // A copy whose socket another user can reach (a folder and a socket opened up to others): only the check of
    // who connects keeps that user out.
    const QString folder = m_dir->filePath("open");
    QVERIFY(QDir().mkdir(folder));
    for (const QString& open : {m_dir->path(), folder})
        QCOMPARE(::chmod(QFile::encodeName(open).constData(), 0711), 0);
    SingleInstance first(folder + "/horavel.socket");
    QCOMPARE(first.claim(), SingleInstance::Role::primary);
    QCOMPARE(::chmod(QFile::encodeName(first.path()).constData(), 0666), 0);
    QSignalSpy shows(&first, &SingleInstance::showRequested);

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(R"(: dropped a connection from another user \(uid 65534, pid \d+\)$)"));
    const sockaddr_un address = addressOf(first.path());
    const int received = exitCodeOf(startAsNobody([&address] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 200;
        if (::write(fd, "show\n", 5) != 5) return 201;
        return readUntilClosed(fd, 5000); // closed at once, unanswered
    }));
    QCOMPARE(received, 0);
    QCOMPARE(shows.count(), 0);

    QCOMPARE(claimFromAnotherThread(first.path()), SingleInstance::Role::secondary);
    QTRY_COMPARE(shows.count(), 1);
}

void SingleInstanceTest::tellsNothingToAnotherUsersServer()
{
    if (::getuid() != 0) QSKIP("Only root can listen as another user");
    // Another user's program listens where this user's copy would: neither a second copy nor horavel-cli tells it
    // anything, or takes its place.
    const QString folder = m_dir->filePath("open");
    QVERIFY(QDir().mkdir(folder));
    QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0711), 0);
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    const QString path = folder + "/horavel.socket";
    const sockaddr_un address = addressOf(path);
    int listening[2], finish[2];
    QCOMPARE(::pipe(listening), 0);
    QCOMPARE(::pipe(finish), 0);

    const pid_t nobodysServer = startAsNobody([&] {
        ::close(listening[0]);
        ::close(finish[1]);
        const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(server, 4) != 0)
            return 200;
        (void)!::write(listening[1], "", 1);
        // Counts what its clients send, until told to finish (the other end of the pipe closes).
        int total = 0;
        pollfd waits[2] = {{server, POLLIN, 0}, {finish[0], POLLIN, 0}};
        while (::poll(waits, 2, 10000) > 0 && !(waits[1].revents & (POLLIN | POLLHUP))) {
            const int client = ::accept(server, nullptr, nullptr);
            total += std::max(0, readUntilClosed(client, 2000));
            ::close(client);
        }
        return std::min(total, 254);
    });
    ::close(listening[1]);
    ::close(finish[0]);
    char ready;
    pollfd waitReady{listening[0], POLLIN, 0};
    QVERIFY(::poll(&waitReady, 1, 5000) == 1 && ::read(listening[0], &ready, 1) == 1);

    SingleInstance::ImportAnswer answer;
    QString error;
    QCOMPARE(SingleInstance::askToImport(path, R"({"sessions":[]})", &answer, &error),
             SingleInstance::Delivery::failed);
    QVERIFY2(error.contains(
                 QStringLiteral("The program listening on %1 belongs to another user (uid 65534, pid ").arg(path)),
             qPrintable(error));

    SingleInstance second(path);
    QCOMPARE(second.claim(), SingleInstance::Role::unguarded);
    QVERIFY2(second.errorString().contains("belongs to another user"), qPrintable(second.errorString()));
    QVERIFY(QFileInfo::exists(path));

    ::close(finish[1]);
    ::close(listening[0]);
    QCOMPARE(exitCodeOf(nobodysServer), 0);
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
