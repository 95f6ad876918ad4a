/*
 * Drives the real app over a session bus and checks what its control interface and horavel-cli
 * answer. Before each test, init makes a new fixture; a test writes its ledger into it first and
 * calls startApp after that, so that the app reads it. From there, call and property talk to the
 * app directly, while the fixture's run goes through horavel-cli on the same bus. Signals are
 * gathered in m_changes with their time of arrival. As the tests share one bus and one service
 * name, cleanup waits until the name is free.
 */
#include "CliFixture.h"
#include "ledger/Ledger.h"
#include "ledger/LedgerReader.h"
#include "platform/dbus/ControlBus.h"
#include "support/LedgerGenerator.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <csignal>

using namespace horavel;
using namespace horavel::testing;

namespace {

// Fixed, so that a test can start the task by its id as well as by its name.
const QUuid standupId = QUuid::fromString(QStringLiteral("{6f1c0e2a-3b4d-4c5e-8f90-a1b2c3d4e5f6}"));

// One daily task, with no history and no running session, so the app comes up stopped and any
// session seen later is the test's doing.
Ledger ledgerWithATask()
{
    Ledger ledger;
    RecurringTask task;
    task.id = standupId;
    task.name = QStringLiteral("Standup");
    task.cadence = RepeatCadence::daily;
    task.project = QStringLiteral("Team");
    ledger.recurringTasks = std::vector<RecurringTask>{task};
    return ledger;
}

// A dbus-daemon of the test's own: with services, the folder the build writes the app's service file to.
struct PrivateBus {
    QProcess daemon;
    // Empty until start has read it from the daemon's output, since the daemon picks the socket's
    // name itself.
    QString address;

    // Returns false as soon as one step fails. The folder must exist already, because the
    // configuration and the socket are both placed in it.
    bool start(const QString& folder, const QProcessEnvironment& environment, const QString& services = QString())
    {
        QFile config(folder + QStringLiteral("/bus.conf"));
        if (!config.open(QIODevice::WriteOnly)) return false;
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>\n"
                     "<type>session</type><listen>unix:tmpdir=" +
                     QFile::encodeName(folder) + "</listen><auth>EXTERNAL</auth>\n");
        // Without a service folder the bus knows no program to start, so a call to a name nobody
        // owns fails there.
        if (!services.isEmpty()) config.write("<servicedir>" + QFile::encodeName(services) + "</servicedir>\n");
        // Lets each client own any name and send to any other, which the app needs to offer its
        // service and horavel-cli to reach it.
        config.write("<policy context=\"default\"><allow send_destination=\"*\"/><allow own=\"*\"/>"
                     "<allow receive_sender=\"*\"/></policy></busconfig>\n");
        // Closing writes out what is still buffered, before the daemon reads the file.
        config.close();
        QProcessEnvironment env = environment;
        // Programs the daemon starts inherit its environment, so the outer bus's address is
        // dropped and only the rest of the given environment is passed on.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        daemon.setProcessEnvironment(env);
        // Without forking, the daemon stays this QProcess's child, so terminate reaches it. The
        // address is printed to standard output, where start reads it.
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                      QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
        if (!daemon.waitForStarted(5000)) return false;
        // Waits for a complete line, so the address is not read in half.
        if (!QTest::qWaitFor([&] { return daemon.canReadLine(); }, 5000)) return false;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        return !address.isEmpty();
    }
    // Also runs when start failed or was never called; terminating a process that is not running
    // does nothing.
    ~PrivateBus()
    {
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
};

} // namespace

// The running app's interface on a real session bus, as shortcuts, status bars and horavel-cli use it.
class CliControlTest final : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init before and cleanup after each test function, and for a function with data,
    // around each of its rows.
    void init();
    void cleanup();
    void methodsAnswerOrRefuse();
    void aBlockedLedgerRefusesEveryCommand();
    void propertiesSignalTheirChangesAtMostOnceASecond();
    void statusFollowsTheAppUntilItQuits();
    void statusFollowsAnAppSlowToAnswer_data();
    void statusFollowsAnAppSlowToAnswer();
    void aCallStartsTheAppThroughTheBus();
    void readingCommandsAnswerAsTheFileDoes();

public slots:
    // Public because Qt Test takes the private slots as tests. The signature must match the SLOT
    // strings in the connect and disconnect calls, which are resolved by name at run time.
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void startApp();
    QDBusMessage call(const QString& method, const QVariantList& arguments = {});
    QVariant property(const QString& name);

    std::unique_ptr<CliFixture> m_cli;
    std::unique_ptr<QProcess> m_app;
    // Each received change with its arrival in milliseconds on m_clock, which init starts anew.
    QList<std::pair<qint64, QVariantMap>> m_changes;
    QElapsedTimer m_clock;
};

void CliControlTest::init()
{
    m_cli = std::make_unique<CliFixture>();
    QVERIFY(m_cli->home.isValid());
    // The app and horavel-cli get the bus this test process is connected to, so its own calls
    // reach the same app.
    m_cli->sessionBus = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    m_changes.clear();
    m_clock.start();
}

// The app ends before the fixture is dropped, because it may still write its ledger while
// quitting. m_app is null when a test started no app or has already ended it.
void CliControlTest::cleanup()
{
    if (m_app) {
        m_app->terminate();
        m_app->waitForFinished(15000);
        m_app.reset();
    }
    // Done after each test, though only one of them connects; where there is no connection, this
    // just returns false.
    QDBusConnection::sessionBus().disconnect(
        ControlBus::serviceName(false), ControlBus::objectPath(), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"), this, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    // The name is free again before the next test starts a copy.
    QTRY_VERIFY_WITH_TIMEOUT(
        !QDBusConnection::sessionBus().interface()->isServiceRegistered(ControlBus::serviceName(false)), 10000);
    m_cli.reset();
}

void CliControlTest::startApp()
{
    m_app = std::make_unique<QProcess>();
    m_app->setProcessEnvironment(m_cli->environment());
    m_app->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_app->start(QStringLiteral(HORAVEL_APP), {});
    QVERIFY(m_app->waitForStarted(10000));
    // A started process is not enough: calls can reach the app only once it has taken its name on
    // the bus.
    QTRY_VERIFY_WITH_TIMEOUT(
        QDBusConnection::sessionBus().interface()->isServiceRegistered(ControlBus::serviceName(false)), 30000);
}

// Sends the arguments with the types they have, so wrong ones reach the app as they are: 42 goes
// out as an integer, not as text. Blocks for up to 10 seconds; a refusal or a timeout comes back
// as an error message, not as an exception.
QDBusMessage CliControlTest::call(const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(ControlBus::serviceName(false), ControlBus::objectPath(),
                                                          ControlBus::interfaceName(), method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
}

// Asks the app each time, with no cache between, so the value is the current one. An error reply
// yields an invalid variant, which reads as an empty string or 0.
QVariant CliControlTest::property(const QString& name)
{
    QDBusMessage get =
        QDBusMessage::createMethodCall(ControlBus::serviceName(false), ControlBus::objectPath(),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << ControlBus::interfaceName() << name;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 10000);
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

void CliControlTest::propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
{
    // The Properties interface reports for whichever interface changed, so others on the same
    // object are left out.
    if (interface == ControlBus::interfaceName()) m_changes.append({m_clock.elapsed(), changed});
}

// One app is led through a chain of states, each step relying on the one before: refusals while
// stopped, a task started by name, pause and resume, stop, the task by id, general tracking, then
// the same through horavel-cli. A step put in between must leave the state the next one expects.
void CliControlTest::methodsAnswerOrRefuse()
{
    m_cli->writeLedger(ledgerWithATask());
    startApp();
    const QByteArray before = m_cli->fileBytes(m_cli->ledgerPath());

    // A null text means that only the error's name is compared, for errors whose wording this test
    // does not fix.
    struct Refusal {
        const char* method;
        QVariantList arguments;
        const char* error;
        const char* text;
    };
    // Refused while stopped: each changes nothing.
    const Refusal refusals[] = {
        {"Stop", {}, "org.palix.Horavel.Error.NotRunning", "No session is running."},
        {"PauseOrResume", {}, "org.palix.Horavel.Error.NotRunning", "No session is running."},
        {"StartTask",
         {QStringLiteral("Retro")},
         "org.palix.Horavel.Error.UnknownTask",
         "No recurring task is named “Retro”."},
        {"StartTask", {QStringLiteral("  ")}, "org.freedesktop.DBus.Error.InvalidArgs", nullptr},
        {"StartTask", {42}, "org.freedesktop.DBus.Error.UnknownMethod", nullptr},
        {"Start",
         {QStringLiteral("extra")},
         "org.freedesktop.DBus.Error.InvalidArgs",
         "Start takes the arguments “”, not “s”."},
        {"StartTask", {QStringLiteral("Standup"), 1}, "org.freedesktop.DBus.Error.UnknownMethod", nullptr},
        {"Frobnicate", {}, "org.freedesktop.DBus.Error.UnknownMethod", nullptr},
    };
    for (const Refusal& r : refusals) {
        const QDBusMessage reply = call(QString::fromLatin1(r.method), r.arguments);
        QVERIFY2(reply.type() == QDBusMessage::ErrorMessage, r.method);
        QCOMPARE(reply.errorName(), QString::fromLatin1(r.error));
        if (r.text) QCOMPARE(reply.errorMessage(), QString::fromUtf8(r.text));
        // Checked after each refusal, so a call that started a session by mistake is found at that
        // call and not some steps later.
        QCOMPARE(property("State").toString(), QString("stopped"));
    }
    // Compared byte for byte, so even a rewrite that changed only the layout would be noticed.
    QCOMPARE(m_cli->fileBytes(m_cli->ledgerPath()), before);

    // A task by its name in another letter case: the tracker's outcome text, here none.
    QDBusMessage reply = call("StartTask", {QStringLiteral("sTANDUP")});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(reply.arguments().value(0).toString(), QString());
    QCOMPARE(property("State").toString(), QString("recording"));
    QCOMPARE(property("Title").toString(), QString("Standup"));
    QCOMPARE(property("Task").toString(), QString("Standup"));
    QCOMPARE(property("Project").toString(), QString("Team"));

    reply = call("Start");
    QCOMPARE(reply.errorName(), QString("org.palix.Horavel.Error.AlreadyRunning"));
    // The refused Start has not replaced the running task by general tracking.
    QCOMPARE(property("Task").toString(), QString("Standup"));

    QCOMPARE(call("PauseOrResume").type(), QDBusMessage::ReplyMessage);
    QCOMPARE(property("State").toString(), QString("paused"));
    // Empty while paused, although the session goes on.
    QCOMPARE(property("CurrentApplication").toString(), QString());
    QCOMPARE(call("PauseOrResume").type(), QDBusMessage::ReplyMessage);
    QCOMPARE(property("State").toString(), QString("recording"));

    reply = call("Stop");
    QCOMPARE(reply.arguments().value(0).toString(), QString("Session stopped."));
    QCOMPARE(property("State").toString(), QString("stopped"));
    QCOMPARE(property("Title").toString(), QString("Ready to track"));

    // By id, in lower case; then Toggle stops it and starts general tracking.
    QCOMPARE(call("StartTask", {standupId.toString(QUuid::WithoutBraces).toLower()}).type(),
             QDBusMessage::ReplyMessage);
    QCOMPARE(property("Task").toString(), QString("Standup"));
    QCOMPARE(call("Toggle").arguments().value(0).toString(), QString("Session stopped."));
    QCOMPARE(call("Toggle").type(), QDBusMessage::ReplyMessage);
    QCOMPARE(property("Title").toString(), QString("General tracking"));
    QCOMPARE(property("Task").toString(), QString());

    // The same through horavel-cli.
    CliRun run = m_cli->run({"start"});
    // Refused because the last Toggle above left general tracking running.
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, QString("A session is running already. Stop it first.\n"));
    run = m_cli->run({"pause"});
    QCOMPARE(run.exitCode, 0);
    // A successful pause prints nothing, neither to standard output nor to standard error.
    QCOMPARE(run.out + run.err, QString());
    run = m_cli->run({"status", "--format", "json"});
    QCOMPARE(run.exitCode, 0);
    const QJsonObject status = QJsonDocument::fromJson(run.outBytes).object();
    QCOMPARE(status.value("class").toString(), QString("paused"));
    QVERIFY(status.value("text").toString().startsWith(QString("General tracking · Paused · ")));
    run = m_cli->run({"stop"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QString("Session stopped.\n"));
    run = m_cli->run({"stop"});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, QString("No session is running.\n"));
    run = m_cli->run({"start", "retro"});
    QCOMPARE(run.exitCode, 1);
    // The name is given back as typed, in lower case here.
    QCOMPARE(run.err, QString("No recurring task is named “retro”.\n"));
    run = m_cli->run({"toggle"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(property("State").toString(), QString("recording"));

    // Show and collapse: the workspace window comes and goes.
    auto workspaceShown = [] {
        // Asks the window system itself. At least one visible window with exactly this title gives
        // output; an xdotool that cannot run gives none and so counts as hidden, which the final
        // check for a shown window would reveal.
        QProcess xdotool;
        xdotool.start("xdotool", {"search", "--onlyvisible", "--name", "^Horavel by Palix$"});
        xdotool.waitForFinished(5000);
        return !xdotool.readAllStandardOutput().trimmed().isEmpty();
    };
    QCOMPARE(call("Collapse").type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY_WITH_TIMEOUT(!workspaceShown(), 5000);
    QCOMPARE(m_cli->run({"show"}).exitCode, 0);
    QTRY_VERIFY_WITH_TIMEOUT(workspaceShown(), 5000);
}

// The block is tested before anything else about a command: Stop would otherwise say that no
// session is running, and StartTask that the task is unknown, as this ledger holds none.
void CliControlTest::aBlockedLedgerRefusesEveryCommand()
{
    // Cut off in the middle of an array, so it cannot be parsed. It has to be there before the app
    // starts and reads it.
    m_cli->writeFile(m_cli->ledgerPath(), "{\"history\": [ not json");
    const QByteArray before = m_cli->fileBytes(m_cli->ledgerPath());
    startApp();
    const QString reason = "Cannot open the ledger. Your original file is preserved at " + m_cli->ledgerPath() + ".";
    for (const char* method : {"Start", "Stop", "PauseOrResume", "Toggle"}) {
        const QDBusMessage reply = call(QString::fromLatin1(method));
        QCOMPARE(reply.errorName(), QString("org.palix.Horavel.Error.Blocked"));
        QCOMPARE(reply.errorMessage(), reason);
    }
    QCOMPARE(call("StartTask", {QStringLiteral("Standup")}).errorName(), QString("org.palix.Horavel.Error.Blocked"));
    const CliRun run = m_cli->run({"start"});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, reason + '\n');
    QCOMPARE(property("State").toString(), QString("stopped"));
    // The message promises that the original is preserved; the bytes show that neither the start
    // nor the refused commands wrote over it.
    QCOMPARE(m_cli->fileBytes(m_cli->ledgerPath()), before);
}

void CliControlTest::propertiesSignalTheirChangesAtMostOnceASecond()
{
    startApp();
    // Connected before Start, so that the first change, from stopped to recording, is not missed.
    QVERIFY(QDBusConnection::sessionBus().connect(
        ControlBus::serviceName(false), ControlBus::objectPath(), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"), this, SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
    QCOMPARE(call("Start").type(), QDBusMessage::ReplyMessage);
    QTest::qWait(4500);
    QCOMPARE(call("Stop").type(), QDBusMessage::ReplyMessage);
    // The signal may arrive after Stop has returned, so the test waits for it before it counts.
    QTRY_VERIFY_WITH_TIMEOUT(!m_changes.isEmpty() && m_changes.last().second.value("State") == "stopped", 5000);
    const qsizetype stoppedAt = m_changes.size();

    QVERIFY(!m_changes.isEmpty());
    QCOMPARE(m_changes.first().second.value("State").toString(), QString("recording"));
    QCOMPARE(m_changes.first().second.value("Title").toString(), QString("General tracking"));
    // The seconds went out a few times while recording, never twice within a second, and counted up.
    qint64 lastAt = -1;
    // Below zero, so that a first value of 0 already counts as a rise.
    qint64 lastSeconds = -1;
    int secondsSignals = 0;
    for (const auto& [at, changed] : m_changes) {
        // Leaves out changes without seconds and the one that reports the stop, where the seconds
        // fall back to 0 and would break the rising order.
        if (!changed.contains("ActiveSeconds") || changed.value("State") == "stopped") continue;
        ++secondsSignals;
        // 900 and not 1000 ms, because the times are taken on arrival: a signal delivered late
        // followed by a punctual one comes a little closer together.
        if (lastAt >= 0) QVERIFY2(at - lastAt >= 900, qPrintable(QString::number(at - lastAt)));
        QVERIFY(changed.value("ActiveSeconds").toLongLong() > lastSeconds);
        lastAt = at;
        lastSeconds = changed.value("ActiveSeconds").toLongLong();
    }
    // About 4.5 seconds of recording at one signal a second give four or five; the range allows
    // one fewer or one more.
    QVERIFY2(secondsSignals >= 3 && secondsSignals <= 6, qPrintable(QString::number(secondsSignals)));
    QCOMPARE(m_changes.last().second.value("ActiveSeconds").toLongLong(), 0);

    // Nothing at all while stopped.
    QTest::qWait(2500);
    // The count was taken at the stop signal, so any later signal, even one with unchanged values,
    // would show here.
    QCOMPARE(m_changes.size(), stoppedAt);
}

// Two followers watch one app: one with --wait, started before the app and outliving it, and one
// without, which ends with it.
void CliControlTest::statusFollowsTheAppUntilItQuits()
{
    // Waiting for the app: a not-running line first.
    QProcess follow;
    follow.setProcessEnvironment(m_cli->environment());
    follow.start(QStringLiteral(HORAVEL_CLI), {"status", "--follow", "--wait", "--format", "json"});
    QVERIFY(follow.waitForStarted(10000));
    // The list lives in the lambda and grows with each call, so a call returns the classes of all
    // lines so far. That suits the QTRY macros, which evaluate it again and again. Only complete
    // lines are read, so no JSON object is parsed in half.
    auto classes = [&follow, seen = QStringList()]() mutable {
        while (follow.canReadLine())
            seen << QJsonDocument::fromJson(follow.readLine()).object().value("class").toString();
        return seen;
    };
    QTRY_COMPARE_WITH_TIMEOUT(classes(), QStringList{"not-running"}, 10000);

    startApp();
    QTRY_COMPARE_WITH_TIMEOUT(classes(), (QStringList{"not-running", "stopped"}), 10000);
    QCOMPARE(m_cli->run({"start"}).exitCode, 0);
    // Looks at the last class only, because recording may print several lines as its time goes on.
    QTRY_VERIFY_WITH_TIMEOUT(classes().endsWith("recording"), 10000);
    QCOMPARE(m_cli->run({"pause"}).exitCode, 0);
    QTRY_VERIFY_WITH_TIMEOUT(classes().endsWith("paused"), 10000);
    QCOMPARE(m_cli->run({"stop"}).exitCode, 0);
    QTRY_VERIFY_WITH_TIMEOUT(classes().endsWith("stopped"), 10000);
    QStringList seen = classes();
    // Keeps the first of each class: not-running, stopped, recording, recording, paused, stopped
    // becomes the four below, in the order they first appeared.
    seen.removeDuplicates();
    QCOMPARE(seen, (QStringList{"not-running", "stopped", "recording", "paused"}));

    // Without --wait, a plain text follower ends when the app quits.
    QProcess text;
    text.setProcessEnvironment(m_cli->environment());
    text.start(QStringLiteral(HORAVEL_CLI), {"status", "--follow"});
    QVERIFY(text.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(text.canReadLine(), 10000);
    QCOMPARE(text.readLine(), QByteArray("Ready to track\n"));

    // Both followers are running at this point, so one quit shows both endings.
    m_app->terminate();
    QVERIFY(m_app->waitForFinished(15000));
    QTRY_VERIFY_WITH_TIMEOUT(text.state() == QProcess::NotRunning, 10000);
    QCOMPARE(text.exitCode(), 0);
    QCOMPARE(text.readAllStandardError(), QByteArray());
    // The waiting one says the app is gone, and goes on waiting.
    QTRY_VERIFY_WITH_TIMEOUT(classes().endsWith("not-running"), 10000);
    QCOMPARE(follow.state(), QProcess::Running);
    // It would wait for the next app without end, so the test stops it.
    follow.terminate();
    follow.waitForFinished(5000);
    m_app.reset();

    // With no app and no --wait there is nothing to follow, and the command fails instead of
    // waiting.
    const CliRun none = m_cli->run({"status", "--follow"});
    QCOMPARE(none.exitCode, 1);
    QCOMPARE(none.err, QString("Horavel is not running.\n"));
}

// With --wait the follower says at once that nothing answers; without it, it stays silent until
// the app does.
void CliControlTest::statusFollowsAnAppSlowToAnswer_data()
{
    QTest::addColumn<bool>("wait");
    QTest::addColumn<QStringList>("firstLines"); // before the app answers

    QTest::newRow("--wait") << true << QStringList{"not-running"};
    QTest::newRow("without --wait") << false << QStringList{};
}

void CliControlTest::statusFollowsAnAppSlowToAnswer()
{
    QFETCH(bool, wait);
    QFETCH(QStringList, firstLines);
    // The app holds its name but answers nothing for longer than a status question waits (5 s), as while it reads
    // years of history: here it is stopped outright.
    startApp();
    // A stopped process keeps its bus connection and therefore its name, but handles no message.
    QCOMPARE(::kill(pid_t(m_app->processId()), SIGSTOP), 0);
    // If a check fails before the app is resumed, this wakes it; a stopped process would not act
    // on the terminate in cleanup.
    auto resume = qScopeGuard([&] { ::kill(pid_t(m_app->processId()), SIGCONT); });

    QProcess follow;
    follow.setProcessEnvironment(m_cli->environment());
    QStringList arguments{"status", "--follow", "--format", "json"};
    if (wait) arguments << "--wait";
    follow.start(QStringLiteral(HORAVEL_CLI), arguments);
    QVERIFY(follow.waitForStarted(10000));
    // Ends the follower however the test is left, as it would otherwise go on following.
    const auto end = qScopeGuard([&] {
        follow.terminate();
        follow.waitForFinished(5000);
    });
    auto classes = [&follow, seen = QStringList()]() mutable {
        while (follow.canReadLine())
            seen << QJsonDocument::fromJson(follow.readLine()).object().value("class").toString();
        return seen;
    };
    // Past the first question's time: the follower neither gave up nor printed anything but what it knows.
    QTest::qWait(8000);
    QTRY_COMPARE_WITH_TIMEOUT(classes(), firstLines, 10000);
    // Still running after 8 seconds, also without --wait: a name that is held counts as an app
    // that is there, even if it does not answer.
    QCOMPARE(follow.state(), QProcess::Running);

    // Once it answers, it is followed as ever.
    resume.dismiss();
    QCOMPARE(::kill(pid_t(m_app->processId()), SIGCONT), 0);
    // The whole list is compared, not just its end, so a second not-running line after the wait
    // would fail the test.
    QTRY_COMPARE_WITH_TIMEOUT(classes(), firstLines + QStringList("stopped"), 15000);
    QCOMPARE(m_cli->run({"start"}).exitCode, 0);
    QTRY_COMPARE_WITH_TIMEOUT(classes(), (firstLines + QStringList{"stopped", "recording"}), 10000);
    QCOMPARE(follow.readAllStandardError(), QByteArray());
}

void CliControlTest::aCallStartsTheAppThroughTheBus()
{
    // A bus with the app's service file, one without, and the environment the activated app will have.
    const QString busFolder = m_cli->home.filePath("bus");
    const QString bareFolder = m_cli->home.filePath("bare");
    QVERIFY(QDir().mkpath(busFolder) && QDir().mkpath(bareFolder));
    // Local to the test, so both daemons end when it returns, before cleanup removes the folders
    // they use.
    PrivateBus activating;
    // The bus starts the app in the daemon's environment, so the fixture's environment is given
    // here to make the app use the fixture's ledger.
    QVERIFY(activating.start(busFolder, m_cli->environment(), QStringLiteral(HORAVEL_DBUS_SERVICES)));
    PrivateBus bare;
    QVERIFY(bare.start(bareFolder, m_cli->environment()));

    // On a bus that cannot start it, nothing happens.
    m_cli->sessionBus = bare.address;
    CliRun run = m_cli->run({"start"});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.startsWith("Horavel is not running, and the session bus could not start it"), qPrintable(run.err));
    // The failed start did not fall back to recording into a ledger by itself.
    QVERIFY(!QFile::exists(m_cli->ledgerPath()));

    m_cli->sessionBus = activating.address;
    // The same command as before, now on the bus with the service file: the app is started and the
    // command is carried out, with no startApp in between.
    run = m_cli->run({"start"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    run = m_cli->run({"status"});
    QVERIFY2(run.out.startsWith("General tracking\nGeneral  /  Recording\n"), qPrintable(run.out));

    // Its process, found through the bus, is ended the way a desktop session ends it.
    QDBusConnection bus = QDBusConnection::connectToBus(activating.address, "activating");
    const auto closeBus = qScopeGuard([] { QDBusConnection::disconnectFromBus("activating"); });
    // The app is the daemon's child, not this test's, so there is no QProcess to ask; the bus
    // knows the process id of a name's owner.
    const QDBusReply<uint> pid = bus.interface()->servicePid(ControlBus::serviceName(false));
    QVERIFY(pid.isValid());
    QCOMPARE(::kill(pid_t(pid.value()), SIGTERM), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!bus.interface()->isServiceRegistered(ControlBus::serviceName(false)), 15000);
    // It stopped and wrote its session on the way out.
    run = m_cli->run({"status"});
    QVERIFY2(run.out.startsWith("Ready to track\n"), qPrintable(run.out));
    QByteArray bytes = m_cli->fileBytes(m_cli->ledgerPath());
    // Makes the spare room that readLedger is to have behind the text, before it gets the bytes.
    bytes.reserve(bytes.size() + ledgerReadPadding);
    const std::optional<Ledger> ledger = readLedger(bytes);
    QVERIFY(ledger);
    // No current session and one entry in the history: the session that was running at the signal
    // was closed and kept.
    QVERIFY(!ledger->current);
    QCOMPARE(ledger->history.size(), std::size_t(1));
}

// Takes each command's output first from the file, with no app, and then from the app, with the
// file moved away, and demands the same bytes from both.
void CliControlTest::readingCommandsAnswerAsTheFileDoes()
{
    // Some weeks of history from 2024-01-01 (texts with escapes and letters beyond ASCII), closed, and the ledger's
    // tasks tracked today as well.
    Ledger ledger = generateLedger(4000, 3);
    // A session still open would grow between the two passes and make their outputs differ.
    ledger.current.reset();
    ledger.startedAt.reset();
    ledger.project.reset();
    ledger.task.reset();
    ledger.recurringTaskID.reset();
    // An Instant counts seconds from another epoch: 1704067200000 ms become 1704067200 s, from
    // which the distance between the two epochs is taken.
    const Instant now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - unixEpochToReference;
    // Without any task the loop below would add nothing, and no task would have time today.
    QVERIFY(ledger.recurringTasks && !ledger.recurringTasks->empty());
    int i = 0;
    for (const RecurringTask& task : *ledger.recurringTasks) {
        // Placed 300 seconds apart: the first task an hour ago, the second 55 minutes ago. Up to
        // twelve tasks begin before now.
        Activity a = activity(
            {now - 3600 + 300 * i++, 200, Kind::app, QStringLiteral("Terminal"), task.project, task.name, task.id});
        ledger.history.push_back(a);
    }
    m_cli->writeLedger(ledger);

    // The order counts: the export of the whole history is at index 7, which is used twice below.
    // The date in 2023 lies before the history begins, so its report and export cover an empty
    // period.
    const QList<QStringList> commands = {
        {"report", "--period", "day", "--date", "2024-01-09"},
        {"report", "--period", "week", "--date", "2024-01-09", "--format", "json"},
        {"report", "--period", "month", "--date", "2024-01-20"},
        {"report", "--period", "year", "--date", "2024-01-20", "--format", "json"},
        {"report", "--period", "all"},
        {"report", "--period", "day", "--date", "2023-06-01", "--format", "json"},
        {"export", "--period", "week", "--date", "2024-01-09"},
        {"export", "--period", "all"},
        {"export", "--period", "day", "--date", "2023-06-01"},
        {"tasks"},
    };
    // Without a bus the file answers.
    const QString bus = m_cli->sessionBus;
    m_cli->sessionBus.clear();
    // Runs parallel to commands, the output of command c being at index c.
    QList<QByteArray> fromFile;
    for (const QStringList& command : commands) {
        const CliRun run = m_cli->run(command);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QString());
        fromFile << run.outBytes;
    }
    // Each row ends in CRLF, so more than 4000 of them show that the export is long and not cut
    // short.
    QVERIFY(fromFile[7].count("\r\n") > 4000);

    m_cli->sessionBus = bus;
    // Started only now, after the first pass, and on the bus that horavel-cli is pointed at again.
    startApp();
    QVERIFY(m_cli->run({"status"}).out.startsWith("Ready to track\n")); // the app has its ledger
    // From here the file says nothing: only the app can give the answers.
    QVERIFY(QFile::rename(m_cli->ledgerPath(), m_cli->ledgerPath() + ".away"));
    for (qsizetype c = 0; c < commands.size(); ++c) {
        const CliRun run = m_cli->run(commands[c]);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QString());
        // Raw bytes, so escapes, line ends and letters beyond ASCII must agree too. The command is
        // printed on failure, as the outputs can be very long.
        QVERIFY2(run.outBytes == fromFile[c], qPrintable(commands[c].join(u' ')));
    }
    // Into a file, whole.
    const QString csv = m_cli->home.filePath("all.csv");
    // The file is still away, so this export too comes from the app and must match what the ledger
    // file gave.
    const CliRun run = m_cli->run({"export", "--period", "all", "--output", csv});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(m_cli->fileBytes(csv), fromFile[7]);
}

// Runs with a plain core application: the test needs an event loop for the bus and its processes,
// but has no window of its own.
QTEST_GUILESS_MAIN(CliControlTest)
#include "CliControlTest.moc"
