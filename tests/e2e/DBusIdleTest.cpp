// Idle time from the desktops' D-Bus services (played by services/idle-standin.py on the private session bus),
// and the X11 probe handing over to them when X cannot answer.
#include "platform/dbus/DBusIdleProbe.h"
#include "platform/x11/X11IdleProbe.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace horavel;

namespace {

// The stand-in services, running for as long as the object lives.
class IdleServices final {
public:
    explicit IdleServices(const QStringList& arguments)
    {
        if (arguments.isEmpty()) return;
        const QString ready = m_dir.filePath("ready");
        m_process.start("/usr/bin/python3",
                        QStringList{HORAVEL_SOURCE_DIR "/tests/e2e/services/idle-standin.py", "--ready-file", ready} +
                            arguments);
        m_started = QTest::qWaitFor([&] { return QFile::exists(ready); }, 10000);
    }
    ~IdleServices()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) m_process.kill();
        m_process.waitForFinished();
    }
    bool started() const { return m_started || m_process.state() == QProcess::NotRunning; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    bool m_started = false;
};

} // namespace

class DBusIdleTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void firstServiceThatAnswers_data();
    void firstServiceThatAnswers();
    void x11HandsOverWhenItCannotAnswer();
};

void DBusIdleTest::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under scripts/with-desktop");
}

void DBusIdleTest::firstServiceThatAnswers_data()
{
    QTest::addColumn<QStringList>("services");
    QTest::addColumn<double>("expected"); // -1: no answer

    QTest::newRow("no service") << QStringList{} << -1.0;
    QTest::newRow("ScreenSaver only") << QStringList{"--screensaver", "4200"} << 4.2;
    QTest::newRow("Mutter only") << QStringList{"--mutter", "61250"} << 61.25;
    QTest::newRow("Mutter before ScreenSaver") << QStringList{"--mutter", "1500", "--screensaver", "9000"} << 1.5;
    QTest::newRow("Mutter hung: ScreenSaver after the timeout")
        << QStringList{"--mutter-silent", "--screensaver", "7000"} << 7.0;
}

void DBusIdleTest::firstServiceThatAnswers()
{
    QFETCH(QStringList, services);
    QFETCH(double, expected);
    IdleServices running(services);
    QVERIFY(running.started());

    DBusIdleProbe probe(QDBusConnection::sessionBus(), 250);
    QElapsedTimer timer;
    timer.start();
    const std::optional<Duration> idle = probe.idleSeconds();
    // A hung service costs the heartbeat its short timeout, not D-Bus's default of 25 s (the bound leaves room for a
    // slow sanitizer run on a busy machine).
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    if (expected < 0) {
        QVERIFY(!idle);
    } else {
        QVERIFY(idle);
        QCOMPARE(*idle, expected);
    }
}

void DBusIdleTest::x11HandsOverWhenItCannotAnswer()
{
    IdleServices running({"--screensaver", "3000"});
    QVERIFY(running.started());
    auto noServer = std::make_shared<XcbConnection>(":4242"); // nobody serves this display
    QVERIFY(!noServer->isOpen());
    X11IdleProbe probe(noServer, std::make_unique<DBusIdleProbe>(QDBusConnection::sessionBus()));
    QCOMPARE(probe.idleSeconds().value_or(-1), 3.0);

    // With a working X server, X answers (the user just started this desktop: not 3 s idle), not the bus.
    X11IdleProbe x11(std::make_shared<XcbConnection>(), std::make_unique<DBusIdleProbe>(QDBusConnection::sessionBus()));
    QVERIFY(x11.idleSeconds());
    QVERIFY(*x11.idleSeconds() != 3.0);
}

QTEST_GUILESS_MAIN(DBusIdleTest)
#include "DBusIdleTest.moc"
