#include "platform/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

// What a copy that crashed leaves behind: a socket file nobody listens on.
void leaveDeadSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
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
    void ignoresAnythingButShow_data();
    void ignoresAnythingButShow();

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

void SingleInstanceTest::ignoresAnythingButShow_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("another word") << QByteArray("quit\n");
    QTest::newRow("show with more") << QByteArray("show /etc/passwd\n");
    QTest::newRow("no line end, too long") << QByteArray(64, 'x');
    QTest::newRow("show without line end, then silence") << QByteArray("show");
}

void SingleInstanceTest::ignoresAnythingButShow()
{
    QFETCH(QByteArray, request);
    SingleInstance first(SingleInstance::socketPath(false));
    QCOMPARE(first.claim(), SingleInstance::Role::primary);
    QSignalSpy shows(&first, &SingleInstance::showRequested);

    QLocalSocket client;
    client.connectToServer(first.path());
    QVERIFY(client.waitForConnected(1000));
    client.write(request);
    client.flush();
    // The copy closes the connection (at once, or after the silent client's grace time) and answers nothing.
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QLocalSocket::UnconnectedState, 5000);
    QVERIFY(client.readAll().isEmpty());
    QCOMPARE(shows.count(), 0);

    // It still serves a real request afterwards.
    QCOMPARE(claimFromAnotherThread(first.path()), SingleInstance::Role::secondary);
    QTRY_COMPARE(shows.count(), 1);
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
