// The KWin backend's bus side against a stand-in KWin on a private dbus-daemon: the script is loaded, started and
// unloaded over org.kde.kwin.Scripting, callbacks are accepted from KWin's connection only, and a KWin that appears
// again on the bus (a restart) gets the script again.
#include "platform/kwin/KWinFocusScript.h"
#include "platform/wayland/WaylandFocus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace horavel;

namespace {

// What KWin's scripting interface does with scripts, recorded.
class ScriptingStandIn final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Scripting")

public:
    int refuseWith = 0; // a negative id refuses the script
    int hangMs = 0;     // how long every call takes to answer
    QStringList calls;  // "loadScript <plugin>", "start", "unloadScript <plugin>"
    QString loadedSource;

public slots:
    // Q_SCRIPTABLE is needed because the object is registered with ExportScriptableSlots, which
    // leaves other slots off the bus. The source is copied during the call, so a test can inspect
    // what was loaded without reading the file itself.
    Q_SCRIPTABLE int loadScript(const QString& path, const QString& plugin)
    {
        QThread::msleep(hangMs);
        calls << "loadScript " + plugin;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) loadedSource = QString::fromUtf8(file.readAll());
        // Any refuseWith that is not negative, the default 0 included, accepts the script and
        // answers with the id 1.
        return refuseWith < 0 ? refuseWith : 1;
    }
    Q_SCRIPTABLE void start() { calls << "start"; }
    Q_SCRIPTABLE bool unloadScript(const QString& plugin)
    {
        QThread::msleep(hangMs);
        calls << "unloadScript " + plugin;
        return true;
    }
};

// A KWin on the bus: its own connection, owning org.kde.KWin, answering on /Scripting from a thread of its own (the
// program waits for KWin's answers on the main thread).
struct KWinStandIn {
    QString name;
    QDBusConnection bus;
    ScriptingStandIn scripting;
    QThread thread;

    KWinStandIn(const QString& address, const QString& connectionName)
        : name(connectionName), bus(QDBusConnection::connectToBus(address, connectionName))
    {
        thread.start();
        // Calls from the bus run in the thread the object belongs to, so a sleeping slot holds up
        // this thread and not the test. The move comes before registration, so no call can arrive
        // while the object still belongs to the main thread.
        scripting.moveToThread(&thread);
        bus.registerObject("/Scripting", &scripting, QDBusConnection::ExportScriptableSlots);
    }
    ~KWinStandIn()
    {
        // The name is given up explicitly because disconnectFromBus does not close a connection
        // while a QDBusConnection still refers to it, and the member bus does so until the
        // destructor is done.
        bus.unregisterService(KWinFocusScript::kwinService());
        QDBusConnection::disconnectFromBus(name);
        // A QThread must not be destroyed while it runs. Once wait returns, no slot of scripting
        // can be running either, so the members can be destroyed.
        thread.quit();
        thread.wait();
    }
    bool own() { return bus.registerService(KWinFocusScript::kwinService()); }

    // What the script's callDBus does: a call to the program's connection.
    QDBusMessage call(const QString& target, const QString& method, const QVariantList& arguments) const
    {
        return callFrom(bus, target, method, arguments);
    }
    // Takes the connection as an argument, so a test can make the same call as KWin or as some
    // other program on the bus.
    static QDBusMessage callFrom(QDBusConnection connection, const QString& target, const QString& method,
                                 const QVariantList& arguments)
    {
        QDBusMessage message =
            QDBusMessage::createMethodCall(target, KWinFocusScript::objectPath(), "org.palix.Horavel.KWin", method);
        message.setArguments(arguments);
        // BlockWithGui keeps the event loop running during the wait. The receiving object lives in
        // this same thread, so with a plain block it could not answer and the call would end at
        // the 2000 ms limit.
        return connection.call(message, QDBus::BlockWithGui, 2000);
    }
};

} // namespace

class KWinFocusScriptTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void loadsReportsAndUnloads();
    void refusesOtherCallers();
    void reloadsWhenKWinComesBack();
    void failsWithoutKWin_data();
    void failsWithoutKWin();

private:
    // connectToBus returns the existing connection if the name is already in use, so each test
    // picks a name of its own and disconnects it at the end.
    QDBusConnection programBus(const QString& name) { return QDBusConnection::connectToBus(m_address, name); }

    QProcess m_daemon;
    QString m_address;
    QTemporaryDir m_folder;
};

void KWinFocusScriptTest::initTestCase()
{
    // The daemon prints its address on standard output, where initTestCase reads it. With --nofork
    // it stays the process that QProcess started, so terminate in cleanupTestCase reaches it.
    m_daemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address"});
    QVERIFY(m_daemon.waitForStarted());
    // Waits for a whole line, since reading earlier could return only part of the address.
    QVERIFY(QTest::qWaitFor([&] { return m_daemon.canReadLine(); }, 5000));
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    QVERIFY(!m_address.isEmpty());
}

void KWinFocusScriptTest::cleanupTestCase()
{
    m_daemon.terminate();
    m_daemon.waitForFinished();
}

void KWinFocusScriptTest::loadsReportsAndUnloads()
{
    KWinStandIn kwin(m_address, "kwin-a");
    QVERIFY(kwin.own());
    // The index has no folders, so no desktop entry on the machine can change the identifiers
    // checked below.
    WaylandFocus focus(DesktopEntryIndex({}, {}), 999999, "org.palix.Horavel", 0);
    QSignalSpy activated(&focus, &WaylandFocus::activated);
    const QDBusConnection bus = programBus("program-a");
    QString path;
    {
        KWinFocusScript script(bus, focus, m_folder.path());
        QVERIFY(script.start(1000));
        path = m_folder.filePath(script.pluginName() + ".js");
        QVERIFY(QFile::exists(path));
        // The whole list is compared, so the order counts: an unload under the same name goes
        // before the load, even on the first start.
        QCOMPARE(kwin.scripting.calls,
                 QStringList({"unloadScript " + script.pluginName(), "loadScript " + script.pluginName(), "start"}));
        // The script calls back to this connection, whatever well-known names it holds.
        QVERIFY(kwin.scripting.loadedSource.contains('"' + bus.baseService() + '"'));
        // KWin's scripting has used both names for this signal, the newer windowActivated and the
        // older clientActivated, so the source has to contain both.
        QVERIFY(kwin.scripting.loadedSource.contains("windowActivated"));
        QVERIFY(kwin.scripting.loadedSource.contains("clientActivated"));

        // The desktop file name when the window has one, else its class (X11 clients).
        QCOMPARE(kwin.call(bus.baseService(), "Activated", {"org.kde.dolphin", "dolphin", "4242"}).type(),
                 QDBusMessage::ReplyMessage);
        QCOMPARE(kwin.call(bus.baseService(), "Activated", {"", "xterm", "77"}).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(activated.size(), 2);
        // The process id travels as the text "4242" and has to come out as a number.
        QCOMPARE(activated.at(0).at(0).value<std::optional<RunningApp>>()->processID, 4242);
        QCOMPARE(activated.at(0).at(0).value<std::optional<RunningApp>>()->identifier, "org.kde.dolphin");
        QCOMPARE(activated.at(1).at(0).value<std::optional<RunningApp>>()->identifier, "xterm");
        QCOMPARE(kwin.call(bus.baseService(), "Cleared", {}).type(), QDBusMessage::ReplyMessage);
        // The signal for Cleared may come after the reply to the call, so it is waited for, while
        // the two for Activated are expected at once.
        QVERIFY(QTest::qWaitFor([&] { return activated.size() == 3; }, 1000));
        QVERIFY(!activated.at(2).at(0).value<std::optional<RunningApp>>());
        // Emptied here so that the list checked after the scope holds only what the script's
        // destruction sends.
        kwin.scripting.calls.clear();
    }
    // The script no longer exists and cannot be asked for its plugin name, so the name is put
    // together again from the prefix and the process id.
    QCOMPARE(kwin.scripting.calls,
             QStringList({"unloadScript horavel-focus-" + QString::number(QCoreApplication::applicationPid())}));
    QVERIFY(!QFile::exists(path));
    QDBusConnection::disconnectFromBus("program-a");
}

void KWinFocusScriptTest::refusesOtherCallers()
{
    KWinStandIn kwin(m_address, "kwin-b");
    QVERIFY(kwin.own());
    WaylandFocus focus(DesktopEntryIndex({}, {}), 999999, "org.palix.Horavel", 0);
    QSignalSpy activated(&focus, &WaylandFocus::activated);
    const QDBusConnection bus = programBus("program-b");
    KWinFocusScript script(bus, focus, m_folder.path());
    QVERIFY(script.start(1000));

    // Any other program on the bus, the program itself included, is refused.
    for (const QString& name : {QString("other-b"), QString("program-b")}) {
        // "program-b" is the connection that the script itself uses, so this pass covers a call
        // the program makes to itself; "other-b" is a separate client on the bus.
        const QDBusConnection other = name == "program-b" ? bus : programBus(name);
        const QDBusMessage reply =
            KWinStandIn::callFrom(other, bus.baseService(), "Activated", {"org.example.Spy", "spy", "1"});
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), "org.freedesktop.DBus.Error.AccessDenied");
        QCOMPARE(KWinStandIn::callFrom(other, bus.baseService(), "Cleared", {}).errorName(),
                 "org.freedesktop.DBus.Error.AccessDenied");
    }
    QDBusConnection::disconnectFromBus("other-b");
    // A signal may follow its reply with a delay, as with Cleared in the test above. Counting at
    // once could miss one that a refused call had still set off.
    QTest::qWait(200);
    QCOMPARE(activated.size(), 0);
    QDBusConnection::disconnectFromBus("program-b");
}

void KWinFocusScriptTest::reloadsWhenKWinComesBack()
{
    WaylandFocus focus(DesktopEntryIndex({}, {}), 999999, "org.palix.Horavel", 0);
    QSignalSpy activated(&focus, &WaylandFocus::activated);
    const QDBusConnection bus = programBus("program-c");
    auto first = std::make_unique<KWinStandIn>(m_address, "kwin-c1");
    QVERIFY(first->own());
    KWinFocusScript script(bus, focus, m_folder.path());
    QSignalSpy reloaded(&script, &KWinFocusScript::reloaded);
    QVERIFY(script.start(1000));
    first.reset(); // KWin quits or crashes

    KWinStandIn second(m_address, "kwin-c2");
    QVERIFY(second.own());
    // The news that the name has a new owner arrives through the event loop, which wait keeps
    // running for up to 3000 ms.
    QVERIFY(reloaded.wait(3000));
    // Unlike the first start, a reload sends no unloadScript: the list has only the load and the
    // start.
    QCOMPARE(second.scripting.calls, QStringList({"loadScript " + script.pluginName(), "start"}));
    QCOMPARE(second.call(bus.baseService(), "Activated", {"org.kde.konsole", "konsole", "5"}).type(),
             QDBusMessage::ReplyMessage);
    QCOMPARE(activated.size(), 1);
    QDBusConnection::disconnectFromBus("program-c");
}

void KWinFocusScriptTest::failsWithoutKWin_data()
{
    QTest::addColumn<bool>("kwinRuns");
    QTest::addColumn<int>("loadAnswer");
    QTest::addColumn<int>("hangMs");
    QTest::newRow("no KWin on the bus") << false << 0 << 0;
    QTest::newRow("KWin refuses the script") << true << -1 << 0;
    // An answer of 0 would accept the script, so only the delay can make this row fail: each load
    // or unload sleeps for 1500 ms, and start is given 300.
    QTest::newRow("KWin does not answer") << true << 0 << 1500;
}

void KWinFocusScriptTest::failsWithoutKWin()
{
    QFETCH(bool, kwinRuns);
    QFETCH(int, loadAnswer);
    QFETCH(int, hangMs);
    KWinStandIn kwin(m_address, "kwin-d");
    kwin.scripting.refuseWith = loadAnswer;
    kwin.scripting.hangMs = hangMs;
    if (kwinRuns) QVERIFY(kwin.own());
    WaylandFocus focus(DesktopEntryIndex({}, {}), 999999, "org.palix.Horavel", 0);
    const QDBusConnection bus = programBus("program-d");
    {
        KWinFocusScript script(bus, focus, m_folder.path());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!script.start(300));
        // The bound lies between the 300 ms allowed and the 1500 ms of a single slow call, so a
        // start that waited for the answer would not pass.
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed()))); // start-up is not held up
    }
    // The folder is shared by all tests in this class, so this holds only if the scripts of the
    // earlier tests removed their files too.
    QCOMPARE(QDir(m_folder.path()).entryList(QDir::Files), QStringList()); // nothing left behind
    QDBusConnection::disconnectFromBus("program-d");
}

QTEST_GUILESS_MAIN(KWinFocusScriptTest)
#include "KWinFocusScriptTest.moc"
