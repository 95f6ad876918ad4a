// The whole program on a real desktop (run under scripts/with-desktop): Xvfb, openbox, a tray host and real X
// clients. It starts, stands its strip in the top-right corner, records the applications the user switches between
// after a click on the strip's play control, moves the strip where a drag takes it, ends cleanly on SIGTERM, and a
// second launch brings the running copy's workspace forward. On a StatusNotifier tray its item carries the program's
// title; without any tray the strip's menu quits it. With HORAVEL_SCREENSHOT_DIR set, it leaves screenshots there.
#include "ledger/LedgerReader.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <algorithm>
#include <memory>

using namespace horavel;

namespace {

QString run(const QStringList& command, int timeoutMs = 10000)
{
    QProcess p;
    p.start(command.first(), command.mid(1));
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// The visible windows whose title is exactly this.
QStringList windowsTitled(const QString& title)
{
    const QString out = run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    return out.isEmpty() ? QStringList() : out.split('\n');
}

QRect geometry(const QString& window)
{
    QRect r;
    for (const QString& line : run({"xdotool", "getwindowgeometry", "--shell", window}).split('\n')) {
        const QString value = line.section('=', 1);
        if (line.startsWith("X=")) r.moveLeft(value.toInt());
        if (line.startsWith("Y=")) r.moveTop(value.toInt());
        if (line.startsWith("WIDTH=")) r.setWidth(value.toInt());
        if (line.startsWith("HEIGHT=")) r.setHeight(value.toInt());
    }
    return r;
}

QString activeWindow()
{
    return run({"xdotool", "getactivewindow"});
}

void screenshot(const QString& name)
{
    const QString dir = qEnvironmentVariable("HORAVEL_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    run({"import", "-window", "root", QDir(dir).filePath(name + ".png")});
}

// One X client to switch to, found by its WM_CLASS.
struct Client {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QString window;

    bool start(const QString& program, const QString& windowClass)
    {
        process->start(program, {});
        return QTest::qWaitFor(
            [&] {
                window = run({"xdotool", "search", "--onlyvisible", "--classname", windowClass}).section('\n', 0, 0);
                return !window.isEmpty();
            },
            10000);
    }
    bool activate() const { return QProcess::execute("xdotool", {"windowactivate", "--sync", window}) == 0; }
    ~Client()
    {
        process->terminate();
        if (!process->waitForFinished(3000)) process->kill();
        process->waitForFinished();
    }
};

} // namespace

class AppTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void recordsASession();
    void secondLaunchShowsTheWorkspace();
    void trayItemTitleOnStatusNotifier();
    void quitsFromTheStripMenuWithoutATray();

private:
    std::unique_ptr<QProcess> launch(const QStringList& arguments = {"--qa"});
    bool stop(QProcess& app);
    QString ledgerPath() const;
    std::optional<Ledger> ledgerOnDisk() const;
    // The QA copy's interface settings, which it keeps apart from a normal copy's.
    static std::unique_ptr<QSettings> qaSettings()
    {
        return std::make_unique<QSettings>(QStringLiteral("Palix"), QStringLiteral("Horavel QA"));
    }

    QProcess m_tray;
};

void AppTest::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/with-desktop");
    QCoreApplication::setOrganizationName("Palix");
    QCoreApplication::setApplicationName("Horavel");
    // The tray host first: Qt looks for one once, when the program starts.
    m_tray.start("trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "24",
                            "--SetDockType", "true", "--SetPartialStrut", "true"});
    QVERIFY(m_tray.waitForStarted());
    QVERIFY(QTest::qWaitFor([] { return !run({"xdotool", "search", "--classname", "trayer"}).isEmpty(); }, 5000));
}

void AppTest::cleanupTestCase()
{
    m_tray.terminate();
    m_tray.waitForFinished();
}

std::unique_ptr<QProcess> AppTest::launch(const QStringList& arguments)
{
    auto app = std::make_unique<QProcess>();
    app->setProcessChannelMode(QProcess::ForwardedChannels);
    app->start(HORAVEL_APP, arguments);
    return app;
}

bool AppTest::stop(QProcess& app)
{
    app.terminate(); // SIGTERM
    return app.waitForFinished(10000) && app.exitStatus() == QProcess::NormalExit && app.exitCode() == 0;
}

QString AppTest::ledgerPath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Horavel QA/ledger.json";
}

std::optional<Ledger> AppTest::ledgerOnDisk() const
{
    QFile file(ledgerPath());
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.readAll();
    bytes.reserve(bytes.size() + ledgerReadPadding);
    return readLedger(bytes);
}

void AppTest::recordsASession()
{
    Client xterm;
    QVERIFY(xterm.start("xterm", "xterm"));
    Client xcalc;
    QVERIFY(xcalc.start("xcalc", "xcalc"));

    auto app = launch();
    QVERIFY(QTest::qWaitFor([] { return windowsTitled("Palix Timer Strip").size() == 1; }, 15000));
    QVERIFY(QTest::qWaitFor([] { return windowsTitled("Horavel by Palix").size() == 1; }, 5000));
    const QString strip = windowsTitled("Palix Timer Strip").first();
    // The top-right corner of the 1280 × 800 screen, 20 pixels in.
    QCOMPARE(geometry(strip), QRect(1280 - 50 - 20, 20, 50, 116));
    QTest::qWait(500);
    screenshot("first-launch");

    // The play control, without the strip taking the focus from the application in front.
    QVERIFY(xterm.activate());
    QCOMPARE(QProcess::execute("xdotool", {"mousemove", "1235", "55", "click", "1"}), 0);
    QTest::qWait(300);
    QCOMPARE(activeWindow(), xterm.window);
    QTest::qWait(2000);
    QVERIFY(xcalc.activate());
    QTest::qWait(2500);
    QVERIFY(xterm.activate());
    QTest::qWait(1500);
    screenshot("recording");

    // A drag on the strip's face, below its controls, takes it where the hand goes; the window in front stays so.
    QCOMPARE(QProcess::execute("xdotool", {"mousemove", "1235", "120", "mousedown", "1"}), 0);
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(QProcess::execute("xdotool", {"mousemove_relative", "--", "-20", "10"}), 0);
        QTest::qWait(50);
    }
    QCOMPARE(QProcess::execute("xdotool", {"mouseup", "1"}), 0);
    QTRY_COMPARE(geometry(strip), QRect(1010, 120, 50, 116));
    QCOMPARE(activeWindow(), xterm.window);

    QVERIFY(stop(*app));

    // The session is closed and written, both applications are in it, and the strip's place is kept.
    QFile file(ledgerPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    bytes.reserve(bytes.size() + ledgerReadPadding);
    QString error;
    const auto ledger = readLedger(bytes, &error);
    QVERIFY2(ledger, qPrintable(error));
    QVERIFY(!ledger->current);
    QStringList apps;
    for (const Activity& a : ledger->history)
        if (a.kind == Kind::app) apps << (a.name + "|" + a.appID.value_or(QString())).toLower();
    const auto recorded = [&](const QString& what) {
        return std::any_of(apps.begin(), apps.end(), [&](const QString& a) { return a.contains(what); });
    };
    QVERIFY2(recorded("xterm"), qPrintable(apps.join(", ")));
    QVERIFY2(recorded("xcalc"), qPrintable(apps.join(", ")));
    QCOMPARE(qaSettings()->value("TimerStripPosition").toList(), (QVariantList{"1010", "120"}));
    // A normal copy's settings are its own: the QA copy's strip does not move it.
    QVERIFY(!QSettings().contains("TimerStripPosition"));
}

void AppTest::secondLaunchShowsTheWorkspace()
{
    // Collapsed when it last ran: only the strip comes up.
    qaSettings()->setValue("MiniTimerVisible", true);
    auto app = launch();
    QVERIFY(QTest::qWaitFor([] { return windowsTitled("Palix Timer Strip").size() == 1; }, 15000));
    QTest::qWait(500);
    QVERIFY(windowsTitled("Horavel by Palix").isEmpty());
    screenshot("collapsed");

    auto second = launch();
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitCode(), 0);
    QVERIFY(QTest::qWaitFor([] { return windowsTitled("Horavel by Palix").size() == 1; }, 5000));
    QCOMPARE(app->state(), QProcess::Running);
    screenshot("second-launch");
    QVERIFY(stop(*app));
}

void AppTest::trayItemTitleOnStatusNotifier()
{
    // A tray host speaking StatusNotifier (KDE, the AppIndicator extension): Qt publishes the icon over D-Bus.
    QProcess watcher;
    watcher.start("/usr/bin/python3", {HORAVEL_SOURCE_DIR "/tests/e2e/services/sni-watcher.py"});
    QVERIFY(watcher.waitForStarted());
    QVERIFY(QTest::qWaitFor(
        [] { return QDBusConnection::sessionBus().interface()->isServiceRegistered("org.kde.StatusNotifierWatcher"); },
        10000));
    auto app = launch();
    QString output;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     output += QString::fromUtf8(watcher.readAllStandardOutput());
                     return output.contains("registered ");
                 },
                 15000),
             qPrintable(output + watcher.readAllStandardError()));
    const QString service = output.section("registered ", 1).section('\n', 0, 0).trimmed();

    // What the tray host shows as the item's name and assistive technology reads.
    QDBusMessage get =
        QDBusMessage::createMethodCall(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get");
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Title");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
    QCOMPARE(reply.arguments().value(0).value<QDBusVariant>().variant().toString(), QStringLiteral("Horavel by Palix"));

    QVERIFY(stop(*app));
    watcher.terminate();
    QVERIFY(watcher.waitForFinished(5000));
}

void AppTest::quitsFromTheStripMenuWithoutATray()
{
    // No tray host at all (stock GNOME, many window managers): the strip's menu is the way to quit.
    m_tray.terminate();
    QVERIFY(m_tray.waitForFinished(5000));
    qaSettings()->setValue("MiniTimerVisible", false);
    auto app = launch();
    QVERIFY(QTest::qWaitFor([] { return windowsTitled("Palix Timer Strip").size() == 1; }, 15000));
    QVERIFY(QTest::qWaitFor([] { return windowsTitled("Horavel by Palix").size() == 1; }, 5000));
    const QRect strip = geometry(windowsTitled("Palix Timer Strip").first());
    // Start a session on the play control, then open the menu on the strip's background, below the controls.
    const QPoint play = strip.topLeft() + QPoint(25, 35);
    QCOMPARE(
        QProcess::execute("xdotool", {"mousemove", QString::number(play.x()), QString::number(play.y()), "click", "1"}),
        0);
    QTest::qWait(1500);
    const QPoint background = strip.topLeft() + QPoint(25, 100);
    QCOMPARE(QProcess::execute("xdotool", {"mousemove", QString::number(background.x()),
                                           QString::number(background.y()), "click", "3"}),
             0);
    QTest::qWait(500);
    screenshot("strip-menu");
    // The last item is "Quit Horavel".
    QCOMPARE(QProcess::execute("xdotool", {"key", "Up", "Return"}), 0);
    QVERIFY(app->waitForFinished(10000));
    QCOMPARE(app->exitStatus(), QProcess::NormalExit);
    QCOMPARE(app->exitCode(), 0);

    // The quit path ran: the session closed and written, the workspace remembered as open.
    const auto ledger = ledgerOnDisk();
    QVERIFY(ledger);
    QVERIFY(!ledger->current);
    QCOMPARE(qaSettings()->value("MiniTimerVisible").toBool(), false);
}

QTEST_GUILESS_MAIN(AppTest)
#include "AppTest.moc"
