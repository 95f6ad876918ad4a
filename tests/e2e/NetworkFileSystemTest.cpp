// The ledger on a network file system that keeps no change time of its own: a real sshfs mount over loopback, served
// by an sshd of the test's own (its own host key, authorized key and free port). Another program edits the ledger in
// place, keeps its size and puts its modification time back (as `touch -r` does): on such a mount the file's
// identity is then exactly as before. The real program must still notice before it writes the file whole, keep the
// other file and its own history beside it; the real horavel-cli must not answer from its map of the old bytes.
#include "QaApp.h"
#include "ledger/LedgerEncoder.h"
#include "ledger/LedgerReader.h"
#include "support/LedgerGenerator.h"
#include "tracking/FileIdentity.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

using namespace horavel;
using namespace horavel::e2e;

namespace {

// A port that nothing listens on at the moment: the kernel's choice for a socket bound to port 0.
quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}

bool run(const QString& program, const QStringList& arguments, QString* output = nullptr, int timeout = 30000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool done = process.waitForFinished(timeout);
    if (output) *output = QString::fromLocal8Bit(process.readAll());
    if (!done) {
        process.kill();
        process.waitForFinished();
    }
    return done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

Ledger closedLedger(std::size_t stretches, std::uint64_t seed)
{
    Ledger ledger = testing::generateLedger(stretches, seed);
    ledger.current.reset();
    ledger.startedAt.reset();
    return ledger;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Another program's edit: the same number of bytes written over the file in place, and its times put back as they
// were. On this mount its identity is then the one it had.
void editInPlace(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    QVERIFY(::stat(name.constData(), &before) == 0);
    QCOMPARE(qint64(bytes.size()), qint64(before.st_size));
    QVERIFY(fileBytes(path) != bytes);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite)); // no truncation: in place
        QCOMPARE(file.write(bytes), bytes.size());
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    QVERIFY(::utimensat(AT_FDCWD, name.constData(), times, 0) == 0);
    struct stat after {};
    QVERIFY(::stat(name.constData(), &after) == 0);
    QVERIFY2(FileIdentity::of(after) == FileIdentity::of(before), "the mount shows the edit in the file's identity");
}

} // namespace

class NetworkFileSystemTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void editWithTimesRestoredIsKept_data();
    void editWithTimesRestoredIsKept();
    void mapIsNotTrustedWithoutTheChecksum();

private:
    QString m_mount;  // the sshfs mount
    QString m_data;   // XDG_DATA_HOME on the mount
    QString m_ledger; // the QA ledger there
    QString m_remote; // the folder the mount shows, as the server has it
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_sshd;
    bool m_mounted = false;
};

void NetworkFileSystemTest::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/with-desktop");
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QDir dir(m_dir->path());
    m_remote = dir.filePath("remote");
    m_mount = dir.filePath("mount");
    QVERIFY(dir.mkpath("remote") && dir.mkpath("mount"));

    // The server: keys of its own, reachable only from this machine, only with the test's key.
    for (const QString key : {"host_key", "user_key"}) {
        QString output;
        QVERIFY2(run("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", dir.filePath(key)}, &output),
                 qPrintable(output));
    }
    QVERIFY(QFile::copy(dir.filePath("user_key.pub"), dir.filePath("authorized_keys")));
    QVERIFY(QDir().mkpath("/run/sshd") || ::geteuid() != 0); // sshd's privilege separation insists on it as root
    const struct passwd* user = ::getpwuid(::geteuid());
    QVERIFY(user);

    // A free port may be taken before sshd binds it: a few tries.
    for (int attempt = 0; attempt < 5 && !m_mounted; ++attempt) {
        const quint16 port = freePort();
        QVERIFY(port != 0);
        QFile config(dir.filePath("sshd_config"));
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nAuthorizedKeysFile %3\n"
                                    "PidFile %4\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                                    "UsePAM no\nPermitRootLogin prohibit-password\nStrictModes no\nLogLevel ERROR\n"
                                    "Subsystem sftp internal-sftp\n")
                         .arg(port)
                         .arg(dir.filePath("host_key"), dir.filePath("authorized_keys"), dir.filePath("sshd.pid"))
                         .toUtf8());
        config.close();
        m_sshd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sshd.start("/usr/sbin/sshd", {"-D", "-e", "-f", config.fileName()});
        QVERIFY(m_sshd.waitForStarted());
        const QStringList options{
            "-p", QString::number(port), "-o",
            QStringLiteral("IdentityFile=%1,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes")
                .arg(dir.filePath("user_key"))};
        // sshd listens a moment after it starts.
        for (int wait = 0; wait < 40 && !m_mounted && m_sshd.state() == QProcess::Running; ++wait) {
            QString output;
            m_mounted = run(
                "sshfs",
                options +
                    QStringList{QStringLiteral("%1@127.0.0.1:%2").arg(QString::fromLocal8Bit(user->pw_name), m_remote),
                                m_mount},
                &output);
            if (!m_mounted) QTest::qWait(250);
        }
        if (!m_mounted) {
            m_sshd.kill();
            m_sshd.waitForFinished();
        }
    }
    QVERIFY2(m_mounted, "sshfs could not mount the test's own sshd");
    struct statfs system {};
    QVERIFY(::statfs(QFile::encodeName(m_mount).constData(), &system) == 0);
    QCOMPARE(quint32(system.f_type), quint32(FUSE_SUPER_MAGIC));
    m_data = m_mount + "/data";
    m_ledger = m_data + "/Horavel QA/ledger.json";
}

void NetworkFileSystemTest::cleanupTestCase()
{
    // Lazily: a program a failed test left behind may still hold a file open there.
    if (m_mounted) QVERIFY(run("fusermount", {"-u", "-z", m_mount}));
    if (m_sshd.state() != QProcess::NotRunning) {
        m_sshd.terminate();
        if (!m_sshd.waitForFinished(5000)) {
            m_sshd.kill();
            m_sshd.waitForFinished();
        }
    }
}

void NetworkFileSystemTest::editWithTimesRestoredIsKept_data()
{
    QTest::addColumn<QString>("moment");
    QTest::newRow("at Stop") << "stop";
    QTest::newRow("at Quit") << "quit";
}

void NetworkFileSystemTest::editWithTimesRestoredIsKept()
{
    QFETCH(QString, moment);
    const QString folder = QFileInfo(m_ledger).absolutePath();
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    const Ledger stored = closedLedger(500, 3);
    const QByteArray original = LedgerEncoder::encodeWhole(stored);
    {
        QFile file(m_ledger);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(original), original.size());
    }

    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", m_data);
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::SeparateChannels);
    app.start(HORAVEL_APP, {"--qa"});
    QVERIFY(app.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(qaAppOnBus(), 15000);
    const QDBusMessage started = callApp("Start");
    QVERIFY2(started.type() == QDBusMessage::ReplyMessage, qPrintable(started.errorMessage()));
    QTest::qWait(6500); // a checkpoint or more: the session is in the journal, the file as it was read

    // Their edit: one letter of a stretch's name, as an editor saves it.
    Ledger theirLedger = stored;
    const auto renamed = std::find_if(theirLedger.history.begin(), theirLedger.history.end(),
                                      [](const Activity& a) { return !a.name.isEmpty() && a.name[0] < u'Z'; });
    QVERIFY(renamed != theirLedger.history.end());
    renamed->name[0] = u'Z';
    const QByteArray theirs = LedgerEncoder::encodeWhole(theirLedger);
    editInPlace(m_ledger, theirs);
    if (QTest::currentTestFailed()) {
        app.kill();
        app.waitForFinished();
        return;
    }

    if (moment == "stop") {
        const QDBusMessage stopped = callApp("Stop");
        QVERIFY2(stopped.type() == QDBusMessage::ReplyMessage, qPrintable(stopped.errorMessage()));
    } else {
        app.terminate();
        QVERIFY(app.waitForFinished(20000));
        QCOMPARE(app.exitCode(), 0);
    }

    const auto asideFile = [&] {
        const QStringList kept = QDir(folder).entryList({"ledger (this computer, *).json"}, QDir::Files);
        return kept.size() == 1 ? QDir(folder).filePath(kept.first()) : QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!asideFile().isEmpty(), 15000);
    if (app.state() != QProcess::NotRunning) {
        app.terminate();
        QVERIFY(app.waitForFinished(20000));
    }
    const QString log = QString::fromLocal8Bit(app.readAllStandardError());
    // Their file exactly as they left it, ours whole beside it, and the log says so.
    QVERIFY2(fileBytes(m_ledger) == theirs, qPrintable(log));
    const std::optional<Ledger> kept = readLedgerFile(asideFile());
    QVERIFY(kept);
    QVERIFY(!kept->current);
    QVERIFY(kept->history.size() > stored.history.size());
    const auto edited = std::size_t(renamed - theirLedger.history.begin());
    QCOMPARE(kept->history[edited].name, stored.history[edited].name);
    QVERIFY2(log.contains("history is kept in " + asideFile()), qPrintable(log));
}

// horavel-cli's windowed read trusts its map of the file while the identity holds. Here the identity holds over an
// edit that moves the end of the first stretch into the last day: the map would skip the run that holds it.
void NetworkFileSystemTest::mapIsNotTrustedWithoutTheChecksum()
{
    const QString folder = QFileInfo(m_ledger).absolutePath();
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    // Several runs of the history (about a megabyte each), so that the first lies far from the last day.
    const Ledger stored = closedLedger(30000, 11);
    const QByteArray original = LedgerEncoder::encodeWhole(stored);
    {
        QFile file(m_ledger);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(original), original.size());
    }
    // Settled long ago, as a map asks.
    const QByteArray name = QFile::encodeName(m_ledger);
    struct timespec past[2] = {};
    past[0].tv_sec = past[1].tv_sec = ::time(nullptr) - 3600;
    QVERIFY(::utimensat(AT_FDCWD, name.constData(), past, 0) == 0);

    const Activity& last = stored.history.back();
    const QDate day =
        QDateTime::fromMSecsSinceEpoch(qint64((last.start + unixEpochToReference) * 1000), QTimeZone::utc()).date();
    const QTemporaryDir local;
    QVERIFY(QDir(local.path()).mkpath("runtime") && QDir(local.path()).mkpath("cache"));
    ::chmod(QFile::encodeName(local.filePath("runtime")).constData(), 0700);
    const auto report = [&] {
        QProcess cli;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", m_data);
        environment.insert("XDG_CACHE_HOME", local.filePath("cache"));
        environment.insert("XDG_RUNTIME_DIR", local.filePath("runtime"));
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + local.filePath("no-bus"));
        environment.insert("TZ", "UTC");
        environment.insert("LC_ALL", "C.UTF-8");
        cli.setProcessEnvironment(environment);
        cli.start(HORAVEL_CLI,
                  {"report", "--period", "day", "--date", day.toString(Qt::ISODate), "--format", "json", "--qa"});
        if (!cli.waitForFinished(60000)) {
            cli.kill();
            cli.waitForFinished();
        }
        const QByteArray out = cli.readAllStandardOutput();
        return cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0
                   ? out
                   : QByteArray("failed: ") + cli.readAllStandardError();
    };
    const QByteArray before = report();
    QVERIFY2(before.startsWith('{'), before.constData());
    const QString map = local.filePath("cache/Horavel QA/ledger.json.map");
    QVERIFY(QFile::exists(map));

    // Their edit: the first stretch now ends where a stretch of the last day ends, written as many bytes.
    QByteArray theirs;
    for (auto k = stored.history.size(); k-- > 0 && stored.history[k].start >= last.start - 3600;) {
        Ledger edited = stored;
        edited.history.front().end = stored.history[k].end;
        theirs = LedgerEncoder::encodeWhole(edited);
        if (theirs.size() == original.size()) break;
        theirs.clear();
    }
    QVERIFY2(!theirs.isEmpty(), "no end of the last day is written with as many bytes");
    editInPlace(m_ledger, theirs);
    if (QTest::currentTestFailed()) return;

    const QByteArray throughMap = report();
    QVERIFY(QFile::remove(map));
    const QByteArray fresh = report();
    QVERIFY2(fresh.startsWith('{'), fresh.constData());
    QVERIFY(fresh != before); // the edit reaches into the day
    QCOMPARE(throughMap, fresh);
}

QTEST_GUILESS_MAIN(NetworkFileSystemTest)
#include "NetworkFileSystemTest.moc"
