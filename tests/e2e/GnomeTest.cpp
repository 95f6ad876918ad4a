// The program on GNOME Shell (headless, run by scripts/with-wayland gnome): started as a session starts it, it learns
// from its shell extension which application is in front while the user moves between two native Wayland clients
// and an X11 client, records an idle stretch when input stops and the return when it comes back, keeps its strip in
// the top-right corner below the top bar without taking the focus, moves it where a drag takes it, and trusts only
// the extension's own signals. Another program on the bus learns nothing of what is in front: the extension's signal
// is not delivered to it and GetFocus refuses it.
// Beside a shell whose extension is installed but off (--no-focus-source) it records "Unknown app", says why, and
// turning the extension on through the program makes focus flow; a program that took the extension's name meanwhile
// is not believed.
//
// The test's aid extension (tests/e2e/gnome) focuses windows: GNOME gives new Wayland windows no focus by themselves.
// Input goes through mutter's RemoteDesktop interface, the only input mutter's idle monitor counts here.
#include "WaylandApp.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/SystemEvents.h"
#include "platform/gnome/GnomeBackend.h"
#include "platform/wayland/WaylandFocus.h"
#include "tracking/LedgerJournal.h"
#include "tracking/Tracker.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

using namespace horavel;
using namespace horavel::testing;

namespace {

const QString stripTitle = QStringLiteral("Palix Timer Strip");
const int screenWidth = 1280; // the session's virtual monitor

QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                  const QVariantList& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
}

QDBusMessage testAid(const QString& method, const QVariantList& arguments = {})
{
    return call(QStringLiteral("org.palix.HoravelTest"), QStringLiteral("/org/palix/HoravelTest"),
                QStringLiteral("org.palix.HoravelTest"), method, arguments);
}

QString focusedTitle()
{
    return testAid(QStringLiteral("Focused")).arguments().value(0).toString();
}

// A window's frame as mutter places it; empty when there is no such window.
QRect frame(const QString& title)
{
    const QVariantList r = testAid(QStringLiteral("Frame"), {title}).arguments();
    if (r.size() != 5 || !r[0].toBool()) return {};
    return QRect(r[1].toInt(), r[2].toInt(), r[3].toInt(), r[4].toInt());
}

// A program of the session listening for the extension's signal from any sender, on a connection of its own.
class Listener final : public QObject {
    Q_OBJECT

public:
    explicit Listener(const QString& name) : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name))
    {
        bus.connect(QString(), QStringLiteral("/org/palix/Horavel/Shell"), QStringLiteral("org.palix.Horavel.Shell"),
                    QStringLiteral("FocusChanged"), this, SLOT(hear(QDBusMessage)));
    }
    ~Listener() override { QDBusConnection::disconnectFromBus(bus.name()); }

    QDBusConnection bus;
    QList<QVariantList> heard;

public slots:
    void hear(const QDBusMessage& message) { heard << message.arguments(); }
};

// A program posing as the extension: it takes the extension's name and answers GetFocus as the extension would.
class Impostor final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.palix.Horavel.Shell")

public:
    Impostor() : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("impostor")))
    {
        bus.registerObject(QStringLiteral("/org/palix/Horavel/Shell"), this, QDBusConnection::ExportScriptableSlots);
    }
    ~Impostor() override { QDBusConnection::disconnectFromBus(bus.name()); }

    QDBusConnection bus;

public slots:
    Q_SCRIPTABLE QString GetFocus(QString& wmClass, uint& pid)
    {
        wmClass = QStringLiteral("Spoofed");
        pid = 1;
        return QStringLiteral("spoofed.desktop");
    }
};

bool extensionRunning()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.palix.Horavel.Shell"));
}

// User input as mutter counts it: a remote-desktop session's pointer motion.
class Input {
public:
    Input()
    {
        const QDBusMessage created =
            call(QStringLiteral("org.gnome.Mutter.RemoteDesktop"), QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                 QStringLiteral("org.gnome.Mutter.RemoteDesktop"), QStringLiteral("CreateSession"));
        m_session = created.arguments().value(0).value<QDBusObjectPath>().path();
        if (!m_session.isEmpty()) sessionCall(QStringLiteral("Start"));
    }
    ~Input()
    {
        if (!m_session.isEmpty()) sessionCall(QStringLiteral("Stop"));
    }
    bool ready() const { return !m_session.isEmpty(); }

    // Presses the left button at a point of the screen, moves by an offset in steps as a hand would, and lets go.
    void drag(QPoint from, QPoint by)
    {
        const QString motion = QStringLiteral("NotifyPointerMotionRelative");
        const QString button = QStringLiteral("NotifyPointerButton");
        const int left = 0x110; // BTN_LEFT
        // Mutter keeps the pointer on the screen: far up and right is the top-right corner.
        sessionCall(motion, {5000.0, -5000.0});
        sessionCall(motion, {double(from.x() - (screenWidth - 1)), double(from.y())});
        QTest::qWait(300);
        sessionCall(button, {left, true});
        QTest::qWait(200);
        for (int i = 0; i < 10; ++i) {
            sessionCall(motion, {by.x() / 10.0, by.y() / 10.0});
            QTest::qWait(50);
        }
        QTest::qWait(200);
        sessionCall(button, {left, false});
    }

    // Moves the pointer a little, back and forth; returns when mutter has it.
    Instant poke()
    {
        m_sign = -m_sign;
        sessionCall(QStringLiteral("NotifyPointerMotionRelative"), {3.0 * m_sign, 3.0 * m_sign});
        return SystemClock().now();
    }

private:
    QDBusMessage sessionCall(const QString& method, const QVariantList& arguments = {})
    {
        return call(QStringLiteral("org.gnome.Mutter.RemoteDesktop"), m_session,
                    QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"), method, arguments);
    }

    QString m_session;
    int m_sign = 1;
};

// A client of the private session, run as its user.
struct Client {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QString windowClass;
    QString title;

    Client(QString windowClass_, QString title_, const QStringList& command)
        : windowClass(std::move(windowClass_)), title(std::move(title_))
    {
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(qEnvironmentVariable("HORAVEL_AS_USER"), command);
    }
    // Its window is on the screen (a window that maps later may take the focus); false at once when the client
    // ended without one (a terminal whose shell would not run).
    bool shown() const
    {
        return QTest::qWaitFor([&] { return frame(title).isValid() || process->state() == QProcess::NotRunning; },
                               15000) &&
               frame(title).isValid();
    }
    // Focuses it until it keeps the focus: a terminal may still take it for itself a moment after it shows.
    bool keepsFocus() const
    {
        return QTest::qWaitFor(
            [&] {
                if (!focus()) return false;
                QTest::qWait(1000);
                return focusedTitle() == title;
            },
            15000);
    }
    // Focuses it through the test aid (retried: the window may not be mapped yet) until the shell has it in front.
    bool focus() const
    {
        return QTest::qWaitFor(
            [&] {
                testAid(QStringLiteral("Activate"), {windowClass});
                return QTest::qWaitFor([&] { return focusedTitle() == title; }, 500);
            },
            15000);
    }
    ~Client()
    {
        process->terminate();
        if (!process->waitForFinished(3000)) process->kill();
        process->waitForFinished();
    }
};

// The app as the session starts it at login: collapsed to the strip. Ended when the test ends.
struct AppUnderTest : WaylandApp {
    AppUnderTest() : WaylandApp({QStringLiteral("--qa"), QStringLiteral("--autostart")}) {}
};

Client xtermClient()
{
    return Client(QStringLiteral("XTerm"), QStringLiteral("X11 window"),
                  {QStringLiteral("xterm"), QStringLiteral("-T"), QStringLiteral("X11 window")});
}

QJsonObject status(const CliFixture& cli)
{
    const CliRun run =
        cli.run({QStringLiteral("--qa"), QStringLiteral("status"), QStringLiteral("--format"), QStringLiteral("json")});
    return QJsonDocument::fromJson(run.outBytes).object();
}

QString describe(const Ledger& ledger)
{
    QString text;
    for (const Activity& a : ledger.history)
        text += QStringLiteral("%1 %2 %3..%4 switched=%5\n")
                    .arg(QString::fromLatin1(kindText(a.kind)), a.name, QString::number(a.start, 'f', 2),
                         QString::number(a.end, 'f', 2), QString::number(a.switched));
    return text;
}

} // namespace

class GnomeTest final : public QObject {
    Q_OBJECT

private slots:
    void recordsApplicationsIdleAndTheStrip();
    void extensionOffSaysWhyUntilTurnedOn();
};

void GnomeTest::recordsApplicationsIdleAndTheStrip()
{
    if (!extensionRunning()) QSKIP("needs the shell with Horavel's extension on (scripts/with-wayland gnome)");
    Input input;
    QVERIFY(input.ready());

    Client foot(QStringLiteral("foot"), QStringLiteral("Foot window"),
                {QStringLiteral("foot"), QStringLiteral("--title"), QStringLiteral("Foot window")});
    Client weston(QStringLiteral("org.freedesktop.weston.wayland-terminal"), QStringLiteral("Wayland Terminal"),
                  {QStringLiteral("weston-terminal")});
    Client xterm = xtermClient();
    for (const Client* client : {&foot, &weston, &xterm})
        QVERIFY2(client->shown(), qPrintable(client->title + (client->process->state() == QProcess::NotRunning
                                                                  ? QStringLiteral(": ended early")
                                                                  : QString())));
    QVERIFY(foot.keepsFocus());

    // Another program of the session, listening from before the app starts until the end of its moves.
    Listener listener(QStringLiteral("listener"));

    // The app starts while foot is in front: the window in front, sampled until the strip has stood for a moment,
    // never becomes the strip.
    AppUnderTest app;
    QVERIFY(app.process.waitForStarted(10000));
    const CliFixture& cli = app.cli;
    QStringList inFront;
    const auto sampleFocus = [&] {
        if (const QString title = focusedTitle(); inFront.isEmpty() || inFront.last() != title) inFront << title;
    };
    QVERIFY(QTest::qWaitFor(
        [&] {
            sampleFocus();
            return frame(stripTitle).isValid();
        },
        20000));
    QVERIFY(QTest::qWaitFor(
        [&] {
            sampleFocus();
            return status(cli).value(QStringLiteral("state")).toString() == "stopped";
        },
        20000));
    QCOMPARE(status(cli).value(QStringLiteral("limitation")).toString(), QString());
    for (int i = 0; i < 10; ++i) {
        sampleFocus();
        QTest::qWait(50);
    }
    qInfo() << "in front while the app started:" << inFront;
    QVERIFY2(!inFront.contains(stripTitle), qPrintable(inFront.join(u',')));

    // The strip stands in the top-right corner of the work area, below GNOME's top bar.
    const QRect strip = frame(stripTitle);
    qInfo() << "strip as mutter places it:" << strip;
    // The frame carries the strip's shadow around it on a compositing desktop.
    const int shadow = (strip.width() - 50) / 2;
    QCOMPARE(strip.adjusted(shadow, shadow, -shadow, -shadow), QRect(screenWidth - 50 - 20, 32 + 20, 50, 116));

    QVERIFY(foot.keepsFocus());
    input.poke();
    QCOMPARE(cli.run({QStringLiteral("--qa"), QStringLiteral("start")}).exitCode, 0);
    QTest::qWait(1500);
    for (const Client* client : {&weston, &xterm}) {
        input.poke();
        QVERIFY2(client->focus(), qPrintable(client->title));
        QTest::qWait(1500);
    }
    // The program's own workspace in front: its time stays with the application before it.
    QCOMPARE(cli.run({QStringLiteral("--qa"), QStringLiteral("show")}).exitCode, 0);
    QVERIFY(QTest::qWaitFor([] { return focusedTitle() == QStringLiteral("Horavel by Palix"); }, 10000));
    QTest::qWait(1500);
    QVERIFY(xterm.focus());
    QTest::qWait(1000);

    // Another program on the bus posing as the extension, its signal sent to the app's own connection, is not
    // believed.
    const QString appConnection =
        QDBusConnection::sessionBus().interface()->serviceOwner(QStringLiteral("org.palix.Horavel.QA"));
    QVERIFY(!appConnection.isEmpty());
    QDBusMessage spoof =
        QDBusMessage::createTargetedSignal(appConnection, QStringLiteral("/org/palix/Horavel/Shell"),
                                           QStringLiteral("org.palix.Horavel.Shell"), QStringLiteral("FocusChanged"));
    spoof << QStringLiteral("spoofed.desktop") << QStringLiteral("Spoofed") << 1u;
    QVERIFY(QDBusConnection::sessionBus().send(spoof));

    // Every other program of the session heard nothing of the windows in front, and asking gets it no answer.
    QVERIFY2(listener.heard.isEmpty(), qPrintable(QDebug::toString(listener.heard)));
    const QDBusMessage asked =
        listener.bus.call(QDBusMessage::createMethodCall(
                              QStringLiteral("org.palix.Horavel.Shell"), QStringLiteral("/org/palix/Horavel/Shell"),
                              QStringLiteral("org.palix.Horavel.Shell"), QStringLiteral("GetFocus")),
                          QDBus::Block, 10000);
    QCOMPARE(asked.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(asked.errorName(), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));

    if (const QString dir = qEnvironmentVariable("HORAVEL_SCREENSHOT_DIR"); !dir.isEmpty()) {
        // The shell serves screenshots to the screenshot tool's name only; it writes as the session's user.
        QVERIFY(QDBusConnection::sessionBus().registerService(QStringLiteral("org.gnome.Screenshot")));
        const QString shot = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/strip.png");
        const QDBusMessage taken =
            call(QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("/org/gnome/Shell/Screenshot"),
                 QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("Screenshot"), {false, false, shot});
        QVERIFY2(taken.arguments().value(0).toBool(), qPrintable(taken.errorMessage()));
        QDir().mkpath(dir);
        QFile::remove(dir + QStringLiteral("/strip-gnome.png"));
        QVERIFY(QFile::copy(shot, dir + QStringLiteral("/strip-gnome.png")));
    }

    // A drag on the strip's face, below its controls, takes it where the hand goes; the window in front stays so.
    input.drag(strip.topLeft() + QPoint(shadow + 25, shadow + 100), QPoint(-200, 100));
    QTRY_COMPARE(frame(stripTitle).topLeft(), strip.topLeft() + QPoint(-200, 100));
    QCOMPARE(focusedTitle(), xterm.title);

    // No input past the idle threshold, then the user is back.
    const Instant lastInput = input.poke();
    QTest::qWait(1000 * int(Tracker::qaIdleThreshold) + 2500);
    const Instant back = input.poke();
    QTest::qWait(2000);

    const std::optional<Ledger> ledger = app.stopAndRead();
    QVERIFY(ledger);
    const QString recorded = describe(*ledger);
    qInfo().noquote() << recorded;
    const std::vector<Activity>& h = ledger->history;
    QCOMPARE(h.size(), std::size_t(5));
    const QStringList names = {QStringLiteral("Foot"), QStringLiteral("org.freedesktop.weston.wayland-terminal"),
                               QStringLiteral("XTerm"), QStringLiteral("Idle"), QStringLiteral("XTerm")};
    const QList<Kind> kinds = {Kind::app, Kind::app, Kind::app, Kind::idle, Kind::app};
    const QList<bool> switched = {false, true, true, false, false};
    for (std::size_t i = 0; i < h.size(); ++i) {
        QVERIFY2(h[i].name == names[int(i)] && h[i].kind == kinds[int(i)] && h[i].switched == switched[int(i)],
                 qPrintable(recorded));
        if (i > 0) QVERIFY2(h[i].start == h[i - 1].end, qPrintable(recorded)); // no gap
    }
    // The idle stretch begins when the threshold was passed, and ends at the input that ended it.
    QVERIFY2(std::abs(h[3].start - (lastInput + Duration(Tracker::qaIdleThreshold))) < 1.5, qPrintable(recorded));
    QVERIFY2(std::abs(h[3].end - back) < 1.5, qPrintable(recorded));
}

void GnomeTest::extensionOffSaysWhyUntilTurnedOn()
{
    if (extensionRunning())
        QSKIP("needs the shell with Horavel's extension off (with-wayland gnome --no-focus-source)");
    Input input;
    QVERIFY(input.ready());
    Client xterm = xtermClient();
    QVERIFY(xterm.shown());
    QVERIFY(xterm.focus());

    AppUnderTest app;
    QVERIFY(app.process.waitForStarted(10000));
    const CliFixture& cli = app.cli;
    QString limitation;
    QVERIFY(QTest::qWaitFor(
        [&] {
            limitation = status(cli).value(QStringLiteral("limitation")).toString();
            return !limitation.isEmpty();
        },
        30000));
    QVERIFY2(limitation.contains(QStringLiteral("cannot see which application is in front")), qPrintable(limitation));
    QVERIFY2(limitation.contains(QStringLiteral("extension is turned off")), qPrintable(limitation));

    input.poke();
    QCOMPARE(cli.run({QStringLiteral("--qa"), QStringLiteral("start")}).exitCode, 0);
    QTest::qWait(2000);

    // The backend in this process offers to turn the extension on, as the workspace shows it; taking the offer
    // clears the reason here and in the running app, and focus flows to both. This process stands for the normal
    // copy of the program beside the QA one: the extension tells only the owners of the program's names.
    QVERIFY(QDBusConnection::sessionBus().registerService(QStringLiteral("org.palix.Horavel")));
    Platform platform;
    platform.events = std::make_unique<SystemEvents>();
    SystemEvents& events = *platform.events;
    WaylandFocus focus(DesktopEntryIndex(DesktopEntryIndex::applicationFoldersFromEnvironment(), QStringLiteral("C")),
                       0, QStringLiteral("org.palix.Horavel"));
    QVERIFY(installGnomeBackend(platform, focus));
    GnomeShellFocus& shell = *events.findChild<GnomeShellFocus*>();
    QTRY_VERIFY_WITH_TIMEOUT(shell.canEnableExtension(), 10000);
    QCOMPARE(events.limitation(), limitation);
    QCOMPARE(events.remedy(), QStringLiteral("Turn On Horavel’s GNOME Shell Extension"));
    const auto front = [&] { return focus.frontmost() ? focus.frontmost()->name : QString(); };
    QCOMPARE(front(), QStringLiteral("Unknown app"));

    // Meanwhile another program takes the extension's name, answers GetFocus and sends its signal to this
    // process: it is not GNOME Shell, so neither is believed.
    {
        Impostor impostor;
        QVERIFY(impostor.bus.registerService(QStringLiteral("org.palix.Horavel.Shell")));
        QDBusMessage spoof = QDBusMessage::createTargetedSignal(
            QDBusConnection::sessionBus().baseService(), QStringLiteral("/org/palix/Horavel/Shell"),
            QStringLiteral("org.palix.Horavel.Shell"), QStringLiteral("FocusChanged"));
        spoof << QStringLiteral("spoofed.desktop") << QStringLiteral("Spoofed") << 1u;
        QVERIFY(impostor.bus.send(spoof));
        QTest::qWait(2000); // time for the backend to see the name's new owner, ask it and hear it
        QVERIFY(!shell.extensionRunning());
        QCOMPARE(front(), QStringLiteral("Unknown app"));
        QCOMPARE(events.limitation(), limitation);
        QVERIFY(impostor.bus.unregisterService(QStringLiteral("org.palix.Horavel.Shell")));
    }

    events.applyRemedy(); // what the menu's item does
    QTRY_VERIFY_WITH_TIMEOUT(shell.extensionRunning(), 20000);
    QCOMPARE(events.limitation(), QString());
    QVERIFY(!shell.canEnableExtension());
    QCOMPARE(events.remedy(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(front(), QStringLiteral("XTerm"), 5000);
    QVERIFY(
        QTest::qWaitFor([&] { return status(cli).value(QStringLiteral("limitation")).toString().isEmpty(); }, 20000));
    input.poke();
    QTest::qWait(2000);

    const std::optional<Ledger> ledger = app.stopAndRead();
    QVERIFY(ledger);
    const QString recorded = describe(*ledger);
    qInfo().noquote() << recorded;
    QVERIFY2(ledger->history.size() >= 2, qPrintable(recorded));
    QCOMPARE(ledger->history.front().name, QStringLiteral("Unknown app"));
    QCOMPARE(ledger->history.back().name, QStringLiteral("XTerm"));

    // Turned off again, the extension leaves the bus cleanly: the application is unknown again, not the last one.
    const QDBusMessage disabled = call(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                       QStringLiteral("org.gnome.Shell.Extensions"), QStringLiteral("DisableExtension"),
                                       {GnomeShellFocus::extensionUuid()});
    QVERIFY2(disabled.arguments().value(0).toBool(), qPrintable(disabled.errorMessage()));
    QTRY_VERIFY_WITH_TIMEOUT(!shell.extensionRunning(), 10000);
    QCOMPARE(front(), QStringLiteral("Unknown app"));
    QTRY_VERIFY_WITH_TIMEOUT(shell.canEnableExtension(), 10000);
    QCOMPARE(events.limitation(), limitation);
}

QTEST_GUILESS_MAIN(GnomeTest)
#include "GnomeTest.moc"
