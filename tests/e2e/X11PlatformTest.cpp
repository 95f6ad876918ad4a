// The X11 backend against a real X server, window manager and X clients (run under scripts/with-desktop).
#include "platform/PlatformFactory.h"
#include "platform/x11/X11ActivationWatcher.h"
#include "platform/x11/X11FrontmostAppProbe.h"
#include "platform/x11/X11IdleProbe.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QRasterWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace horavel;

namespace {

// One X client the tests switch to, and what the desktop should make of it.
struct Client {
    // Row name and key in one: namesEachClient_data lists it and client() returns the first match,
    // so each tag must be unique.
    QString tag;
    QStringList command;
    QString searchClass; // its WM_CLASS instance, to find its window with xdotool
    // Expected under the German locale that makeProbe fixes, so an entry's Name[de] wins over its
    // Name: "Konsole" for the entry whose plain name is "Terminal".
    QString name;
    QString identifier;
    // Null until initTestCase starts the client; cleanupTestCase relies on that to skip one never
    // started.
    std::unique_ptr<QProcess> process;
    // The X window id as the decimal text xdotool prints, handed back to it unchanged by
    // activate().
    QString window;
};

// The command's output, none when it failed.
std::optional<QString> run(const QStringList& command, int timeoutMs = 10000)
{
    QProcess p;
    p.start(command.first(), command.mid(1));
    // False also when the program could not be started, so a missing tool ends here like a timeout
    // or a non-zero exit.
    if (!p.waitForFinished(timeoutMs) || p.exitCode() != 0) {
        qWarning() << command << "failed:" << p.readAllStandardError();
        // After a timeout the command is still running; it is ended and reaped before its QProcess
        // goes out of scope.
        p.kill();
        p.waitForFinished();
        return std::nullopt;
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// Brings a window to the front through the window manager. With --sync xdotool returns only once
// the window is active, so a caller may question the probe straight away.
bool activate(const QString& window)
{
    QProcess p;
    p.start("xdotool", {"windowactivate", "--sync", window});
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

} // namespace

// The clients, connection and probe are set up once in initTestCase and shared by the tests. Which
// window is in front carries over from one test to the next, so each test that depends on it
// activates what it needs first.
class X11PlatformTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void namesEachClient_data();
    void namesEachClient();
    void knowsItsOwnWindow();
    void reportsEachSwitch();
    void windowThatIsGoneHasNoApplication();
    void idleGrowsAndResetsOnInput();
    void factoryChoosesX11();

private:
    Client& client(const QString& tag);
    std::unique_ptr<X11FrontmostAppProbe> makeProbe();

    // Holds the desktop entries that XDG_DATA_HOME points to; the folder is deleted with the test
    // object.
    QTemporaryDir m_data;
    // Filled only in initTestCase: client() hands out references into it, which a later push_back
    // could leave dangling.
    std::vector<Client> m_clients;
    std::shared_ptr<XcbConnection> m_connection;
    std::unique_ptr<X11FrontmostAppProbe> m_probe;
};

void X11PlatformTest::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/with-desktop");
    QCOMPARE(QGuiApplication::platformName(), "xcb");

    // Desktop entries of our own, and no system ones, so that names do not depend on what is installed.
    const auto entry = [&](const QString& file, const QByteArray& body) {
        QDir().mkpath(m_data.filePath("user/applications"));
        QFile f(m_data.filePath("user/applications/" + file));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Desktop Entry]\nType=Application\n" + body);
    };
    // Each entry can be found by one route only: this one by StartupWMClass, since its file name
    // says nothing of xterm; the next by its file name; the third by its Exec, once the folder and
    // the %f are set aside. The expected identifier is the file name without ".desktop".
    entry("my-terminal.desktop", "Name=Terminal\nName[de]=Konsole\nExec=xterm\nStartupWMClass=XTerm\n");
    entry("xcalc.desktop", "Name=Calculator\nName[de]=Rechner\nExec=xcalc\n");
    entry("org.example.Notice.desktop", "Name=Notice\nExec=/usr/bin/xmessage %f\n");
    // Must come before makeProbe(), which takes the application folders from the environment.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.filePath("user")));
    // This folder is never created, so the search finds no entries there.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(m_data.filePath("none")));

    m_clients.push_back(
        {"xterm (its StartupWMClass)", {"xterm", "-e", "cat"}, "xterm", "Konsole", "my-terminal", {}, {}});
    m_clients.push_back({"xcalc (its file name; no _NET_WM_PID)", {"xcalc"}, "xcalc", "Rechner", "xcalc", {}, {}});
    m_clients.push_back(
        {"xmessage (its Exec)", {"xmessage", "hello"}, "xmessage", "Notice", "org.example.Notice", {}, {}});
    // Runs the same program as the first client, yet must not be called "Konsole": with its own
    // class and no entry for it, the class "Lonely" serves as both name and identifier, not the
    // instance "lonely".
    m_clients.push_back({"xterm of another class (no entry)",
                         {"xterm", "-name", "lonely", "-class", "Lonely", "-e", "cat"},
                         "lonely",
                         "Lonely",
                         "Lonely",
                         {},
                         {}});
    for (Client& c : m_clients) {
        c.process = std::make_unique<QProcess>();
        c.process->start(c.command.first(), c.command.mid(1));
        QVERIFY2(c.process->waitForStarted(), qPrintable(c.command.first()));
        // Waits until a visible window matches. The anchors demand the whole instance name, and
        // the first id is taken when several lines come back. A failed search becomes an empty
        // string, which still splits into one empty item, so constFirst() is valid and the check
        // below reports it.
        c.window = run({"xdotool", "search", "--sync", "--onlyvisible", "--classname", "^" + c.searchClass + "$"})
                       .value_or(QString())
                       .split('\n')
                       .constFirst();
        QVERIFY2(!c.window.isEmpty(), qPrintable("no window for " + c.tag));
    }

    m_connection = std::make_shared<XcbConnection>();
    QVERIFY(m_connection->isOpen());
    QVERIFY(m_connection->hasScreenSaver());
    QVERIFY(m_connection->hasResource());
    m_probe = makeProbe();
}

void X11PlatformTest::cleanupTestCase()
{
    for (Client& c : m_clients) {
        if (!c.process) continue;
        c.process->kill();
        c.process->waitForFinished();
    }
}

std::unique_ptr<X11FrontmostAppProbe> X11PlatformTest::makeProbe()
{
    // The locale is given rather than taken from the session, so the expected names hold on any
    // machine. The process id is this test's own, which knowsItsOwnWindow expects to be recognised
    // as self.
    return std::make_unique<X11FrontmostAppProbe>(
        m_connection, DesktopEntryIndex(DesktopEntryIndex::applicationFoldersFromEnvironment(), "de_DE.UTF-8"),
        QCoreApplication::applicationPid());
}

Client& X11PlatformTest::client(const QString& tag)
{
    for (Client& c : m_clients)
        if (c.tag == tag) return c;
    // Ends the program, so no reference to a missing client is ever returned.
    qFatal("no client %s", qPrintable(tag));
}

void X11PlatformTest::namesEachClient_data()
{
    QTest::addColumn<QString>("tag");
    // Runs after initTestCase, so the clients are already there to make rows from.
    for (const Client& c : m_clients)
        QTest::newRow(qPrintable(c.tag)) << c.tag;
}

void X11PlatformTest::namesEachClient()
{
    QFETCH(QString, tag);
    const Client& c = client(tag);
    QVERIFY(activate(c.window));
    const std::optional<RunningApp> app = m_probe->frontmost();
    QVERIFY(app);
    // The "-" stands in for a missing value, so an absent name fails the comparison with a
    // readable message.
    QCOMPARE(app->name.value_or("-"), c.name);
    QCOMPARE(app->identifier.value_or("-"), c.identifier);
    // For xcalc, which sets no _NET_WM_PID, the process id has to come from elsewhere, which is
    // why initTestCase insists on the X-Resource extension.
    QCOMPARE(app->processID, c.process->processId());
    QVERIFY(!app->self);
}

void X11PlatformTest::knowsItsOwnWindow()
{
    QRasterWindow window;
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(activate(QString::number(window.winId())));
    const std::optional<RunningApp> app = m_probe->frontmost();
    QVERIFY(app);
    QVERIFY(app->self);
    QCOMPARE(app->processID, QCoreApplication::applicationPid());
}

void X11PlatformTest::reportsEachSwitch()
{
    X11ActivationWatcher watcher({}, *m_probe);
    QVERIFY(watcher.isWatching());
    QSignalSpy activations(&watcher, &X11ActivationWatcher::activated);
    // Around the ring and back to the first: each switch is reported with the application now in front.
    for (int i = 0; i <= int(m_clients.size()); ++i) {
        const Client& c = m_clients[size_t(i) % m_clients.size()];
        // Counted before the switch, since one activation may give more than one signal; only
        // growth is required, and the last signal is the one compared.
        const qsizetype before = activations.count();
        QVERIFY(activate(c.window));
        QTRY_VERIFY2(activations.count() > before, qPrintable("no event for " + c.tag));
        const auto app = activations.last().at(0).value<std::optional<RunningApp>>();
        QVERIFY(app);
        QCOMPARE(app->processID, c.process->processId());
        QCOMPARE(app->identifier.value_or("-"), c.identifier);
    }
    // Activating the window already in front changes nothing and reports nothing.
    const qsizetype count = activations.count();
    QVERIFY(activate(m_clients.front().window));
    // Runs the event loop for a moment, so that a wrongly sent report would arrive before the
    // count is compared.
    QTest::qWait(200);
    QCOMPARE(activations.count(), count);
}

void X11PlatformTest::windowThatIsGoneHasNoApplication()
{
    xcb_connection_t* c = m_connection->get();
    const xcb_window_t window = xcb_generate_id(c);
    // Created on the probe's own connection, whose requests the server handles in order: the
    // window exists when the probe asks about it, and is gone when asked after the destroy below.
    // It is never mapped.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, m_connection->root(), 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    // A window with no WM_CLASS and no _NET_WM_PID: nothing names it, but X-Resource still knows its process.
    const std::optional<RunningApp> bare = m_probe->applicationOf(window);
    QVERIFY(bare);
    QVERIFY(!bare->name);
    QVERIFY(!bare->identifier);
    QCOMPARE(bare->processID, QCoreApplication::applicationPid());

    xcb_destroy_window(c, window);
    QVERIFY(!m_probe->applicationOf(window));
}

void X11PlatformTest::idleGrowsAndResetsOnInput()
{
    X11IdleProbe idle(m_connection, nullptr);
    // A synthetic key press counts as input and sets the server's idle time back to zero.
    QVERIFY(run({"xdotool", "key", "shift"}));
    const std::optional<Duration> start = idle.idleSeconds();
    QVERIFY(start);
    QVERIFY2(*start < 0.5, qPrintable(QString::number(*start)));

    // The frontmost question also asks for the idle time ahead; an answer that old is not used.
    QVERIFY(m_probe->frontmost());
    QTest::qWait(1200);
    const std::optional<Duration> later = idle.idleSeconds();
    QVERIFY(later);
    // With a start of 0.1, the 1.2 second wait should give about 1.3, above the 1.1 required; the
    // answer fetched ahead before the wait would still be near 0.1 and fail.
    QVERIFY2(*later >= *start + 1.0, qPrintable(QStringLiteral("%1 then %2").arg(*start).arg(*later)));

    // As the heartbeat asks, frontmost then idle at once: input just before counts.
    QVERIFY(run({"xdotool", "key", "shift"}));
    QVERIFY(m_probe->frontmost());
    const std::optional<Duration> reset = idle.idleSeconds();
    QVERIFY(reset);
    // A reading kept from before the key press would be over a second and fail here.
    QVERIFY2(*reset < 0.5, qPrintable(QString::number(*reset)));
}

void X11PlatformTest::factoryChoosesX11()
{
    Platform platform = PlatformFactory::create();
    QCOMPARE(platform.backend, "x11");
    QSignalSpy activations(platform.events.get(), &SystemEvents::applicationActivated);
    const Client& c = m_clients[1];
    // Another client goes in front first, so that activating xcalc is a real switch even if it was
    // in front already.
    QVERIFY(activate(m_clients[0].window));
    QVERIFY(activate(c.window));
    // The signal arrives through the event loop, hence the retry; an activation without an
    // application falls back to an empty RunningApp, and the wait goes on.
    QTRY_VERIFY(!activations.isEmpty() &&
                activations.last().at(0).value<std::optional<RunningApp>>().value_or(RunningApp{}).processID ==
                    c.process->processId());
    const std::optional<RunningApp> app = platform.frontmost->frontmost();
    QVERIFY(app);
    QCOMPARE(app->processID, c.process->processId());
    QVERIFY(platform.idle->idleSeconds());
}

QTEST_MAIN(X11PlatformTest)
#include "X11PlatformTest.moc"
