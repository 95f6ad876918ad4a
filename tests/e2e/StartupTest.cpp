// Start-up between processes: one copy at a time, and starting on desktops that lack parts (scripts/with-desktop).
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <algorithm>

namespace {

// A probe process (PlatformProbe.cpp) and the lines it printed.
class Probe final {
public:
    // Starts the process at once without waiting for it, so a failed start shows up only when a
    // later wait fails. The default environment is read at each construction, so variables set in
    // initTestCase reach the probe.
    explicit Probe(const QStringList& arguments,
                   const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(env);
        m_process.start(PLATFORM_PROBE, arguments);
    }
    // A primary runs until it is killed, and a failed QVERIFY returns early from the test, so the
    // cleanup sits here. Waiting after the kill means the process is gone before the next probe
    // makes its claim.
    ~Probe()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // Whether the line was printed (now or within the time).
    bool waitForLine(const QString& line, int timeoutMs = 30000)
    {
        // qWaitFor keeps the event loop running between tries. The output is added to m_output and
        // never dropped, so a line printed before this call is found too.
        return QTest::qWaitFor(
            [&] {
                m_output += QString::fromLocal8Bit(m_process.readAllStandardOutput());
                return m_output.split('\n').contains(line);
            },
            timeoutMs);
    }
    // For lines whose end depends on the desktop, such as the number after "idle=".
    bool waitForLineStartingWith(const QString& start, int timeoutMs = 30000)
    {
        return QTest::qWaitFor(
            [&] {
                m_output += QString::fromLocal8Bit(m_process.readAllStandardOutput());
                const QStringList lines = m_output.split('\n');
                return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(start); });
            },
            timeoutMs);
    }
    bool finished(int timeoutMs = 30000) { return m_process.waitForFinished(timeoutMs); }
    // Everything printed since the start, including what earlier waits have already read.
    QString output()
    {
        m_output += QString::fromLocal8Bit(m_process.readAllStandardOutput());
        return m_output;
    }
    // Unlike output(), this keeps nothing: a second call returns only what has arrived since the
    // first.
    QString errors() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QString m_output;
};

void controlLogind(const QString& method, bool value)
{
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                       "org.horavel.test.LogindControl", method);
    call << value;
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 5000);
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
}

} // namespace

class StartupTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void secondCopyExitsAndTheFirstShows();
    void deadCopysSocketIsTakenOver();
    void systemEventsReachTheProgram();
    void startsWithoutSystemBus();
    void startsWithoutDisplay();
};

void StartupTest::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/with-desktop");
    // No installed desktop entries: the X clients below are named by their WM_CLASS wherever this runs.
    qputenv("XDG_DATA_DIRS", qgetenv("HORAVEL_DESKTOP_DIR") + "/no-data");
}

void StartupTest::secondCopyExitsAndTheFirstShows()
{
    Probe first({"instance"});
    QVERIFY2(first.waitForLine("primary"), qPrintable(first.output() + first.errors()));

    Probe second({"instance"});
    QVERIFY(second.finished());
    QCOMPARE(second.process().exitCode(), 0);
    QCOMPARE(second.output(), "secondary\n");
    // The request comes from the second copy's claim, and the first prints it from its event loop,
    // possibly after the second has exited.
    QVERIFY(first.waitForLine("show"));

    // The QA copy keeps its own ledger, so it may run beside the normal one.
    Probe qa({"instance", "--qa"});
    QVERIFY2(qa.waitForLine("primary"), qPrintable(qa.output()));
}

void StartupTest::deadCopysSocketIsTakenOver()
{
    auto crashed = std::make_unique<Probe>(QStringList{"instance"});
    QVERIFY(crashed->waitForLine("primary"));
    crashed->process().kill(); // no chance to remove its socket
    QVERIFY(crashed->finished());
    crashed.reset();
    // Shows that the kill really left the socket file behind; without it the next claim would meet
    // no leftover to take over.
    QVERIFY(QFile::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/horavel.socket"));

    Probe next({"instance"});
    QVERIFY2(next.waitForLine("primary"), qPrintable(next.output()));
    // A third copy proves that the new primary can be reached, beyond having printed its role.
    Probe later({"instance"});
    QVERIFY(later.finished());
    QCOMPARE(later.output(), "secondary\n");
    QVERIFY(next.waitForLine("show"));
}

void StartupTest::systemEventsReachTheProgram()
{
    // The probe quits by itself after 20 seconds, so every step below has to finish within that
    // time.
    Probe probe({"platform", "20000"});
    QVERIFY2(probe.waitForLineStartingWith("idle="), qPrintable(probe.output() + probe.errors()));
    // Its subscription to logind travels asynchronously; a repeated announcement is harmless (reported once), so
    // each change is announced until the program has seen it.
    const auto until = [&](const QString& method, bool value, const QString& line) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            controlLogind(method, value);
            if (probe.waitForLine(line, 1000)) return true;
        }
        return false;
    };
    // The two methods run opposite ways: Sleep true makes the program unavailable, while SetActive
    // true makes it available.
    QVERIFY2(until("Sleep", true, "availability=sleep false"), qPrintable(probe.output()));
    QVERIFY(until("Sleep", false, "availability=sleep true"));
    QVERIFY(until("SetActive", false, "availability=session false"));
    QVERIFY(until("SetActive", true, "availability=session true"));
    // Four changes give four lines, however many times each was announced.
    QCOMPARE(probe.output().count("availability="), 4);

    QProcess xcalc;
    xcalc.start("xcalc", {});
    QVERIFY(xcalc.waitForStarted());
    QProcess activate;
    // The first --sync waits for xcalc's window to appear, the second until it is active.
    activate.start("xdotool",
                   {"search", "--sync", "--onlyvisible", "--classname", "^xcalc$", "windowactivate", "--sync"});
    QVERIFY(activate.waitForFinished(10000));
    // The fields are name, identifier, process ID and self or other: for process 4242,
    // "activated=XCalc|XCalc|4242|other".
    QVERIFY2(probe.waitForLine(QStringLiteral("activated=XCalc|XCalc|%1|other").arg(xcalc.processId())),
             qPrintable(probe.output()));
    xcalc.kill();
    xcalc.waitForFinished();
}

void StartupTest::startsWithoutSystemBus()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An address that cannot be reached, since with the variable merely removed the D-Bus library
    // would fall back to its default system bus.
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
    Probe probe({"platform", "300"}, env);
    QVERIFY(probe.finished());
    QCOMPARE(probe.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.process().exitCode(), 0);
    QVERIFY(probe.output().startsWith("backend=x11\n"));
    QCOMPARE(probe.errors().count("Sleep and session switches will not be noticed"), 1);
}

void StartupTest::startsWithoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    Probe probe({"platform", "300"}, env);
    QVERIFY(probe.finished());
    QCOMPARE(probe.process().exitCode(), 0);
    // No X: nothing in front as far as we can tell, and no idle service on this bus either.
    QCOMPARE(probe.output(), "backend=null\nfrontmost=none\nidle=none\n");
}

QTEST_GUILESS_MAIN(StartupTest)
#include "StartupTest.moc"
