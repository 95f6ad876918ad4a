// The whole program on KDE Plasma (run beside a headless KWin by scripts/with-wayland kwin). The program runs through
// XWayland like on a user's Plasma desktop, learns the active window from the script it loads into KWin and idle time
// from the compositor. Native Wayland windows and an X11 window are brought to the front in turn (by a KWin script,
// as a click would), the user drags the strip, then leaves the machine alone past the idle threshold and comes back
// (pointer input through KWin's fake-input interface). The ledger holds the three applications by name with their
// switches, the idle stretch from the moment the threshold was passed, and no gap. Clients and the program run as the
// session's user. With HORAVEL_SCREENSHOT_DIR set, it leaves a screenshot of the strip there (strip-kde.png).
#include "ledger/LedgerReader.h"
#include "strip/TimerStripPanel.h"
#include "tracking/Tracker.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <memory>
#include <thread>

#include <unistd.h>

using namespace horavel;

namespace {

QStringList asUser(const QStringList& command)
{
    return QStringList{qEnvironmentVariable("HORAVEL_AS_USER")} + command;
}

// The program and the test's clients see the session as a user's programs would: no platform forced on Qt.
QProcessEnvironment userEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    return environment;
}

int runAsUser(const QStringList& command)
{
    QProcess p;
    p.setProcessEnvironment(userEnvironment());
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    const QStringList full = asUser(command);
    p.start(full.first(), full.mid(1));
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A program of the session's user, stopped when the test is done with it.
struct UserProgram {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();

    void start(const QStringList& command)
    {
        process->setProcessEnvironment(userEnvironment());
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        const QStringList full = asUser(command);
        process->start(full.first(), full.mid(1));
    }
    bool stop() const
    {
        process->terminate(); // SIGTERM
        return process->waitForFinished(10000) && process->exitStatus() == QProcess::NormalExit &&
               process->exitCode() == 0;
    }
    ~UserProgram()
    {
        if (process->state() == QProcess::NotRunning) return;
        process->terminate();
        if (!process->waitForFinished(3000)) process->kill();
        process->waitForFinished();
    }
};

// Files the test writes for the program belong to the session's user, like the rest of its folders.
void giveToUser(const QString& path)
{
    const uint uid = qEnvironmentVariableIntValue("HORAVEL_SESSION_UID");
    QVERIFY(::chown(QFile::encodeName(path).constData(), uid, uid) == 0);
}

void writeDesktopEntry(const QString& id, const QString& name)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/applications";
    QDir().mkpath(folder);
    QFile file(folder + "/" + id + ".desktop");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=true\n");
}

// Runs one-shot scripts in KWin, as a desktop's own tools do, and collects what they report(). The script is given
// find(name): the first window whose class, desktop file name or caption is name (any letter case).
class KWinScripts final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.palix.HoravelTest.KWin")

public:
    KWinScripts() { QDBusConnection::sessionBus().registerObject("/KWinTest", this, QDBusConnection::ExportAllSlots); }

    // The text the script reported, empty when it reported nothing within a few seconds.
    QString run(const QString& body)
    {
        static const char* const prelude = R"JS(
function report(text) { callDBus("%1", "/KWinTest", "org.palix.HoravelTest.KWin", "Report", String(text)); }
function windows() { return workspace.windowList ? workspace.windowList() : workspace.clientList(); }
function activeWindow() { return workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient; }
function find(name) {
    var want = name.toLowerCase(), list = windows();
    for (var i = 0; i < list.length; i++) {
        var w = list[i];
        if ([w.resourceClass, w.desktopFileName, w.caption].some(function (n) { return String(n).toLowerCase() === want; }))
            return w;
    }
    return null;
}
)JS";
        const QString plugin = QStringLiteral("horavel-test-%1").arg(++m_count);
        const QString path = qEnvironmentVariable("HORAVEL_DESKTOP_DIR") + "/" + plugin + ".js";
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return {};
        file.write((QString::fromUtf8(prelude).arg(QDBusConnection::sessionBus().baseService()) + body).toUtf8());
        file.close();
        file.setPermissions(file.permissions() | QFile::ReadOther);

        m_reports.clear();
        scripting("loadScript", {path, plugin});
        scripting("start", {});
        const bool reported = QTest::qWaitFor([&] { return !m_reports.isEmpty(); }, 5000);
        scripting("unloadScript", {plugin});
        QFile::remove(path);
        return reported ? m_reports.first() : QString();
    }

    static bool isLoaded(const QString& plugin)
    {
        return scripting("isScriptLoaded", {plugin}).arguments().value(0).toBool();
    }
    static QDBusMessage scripting(const QString& method, const QVariantList& arguments)
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", method);
        call.setArguments(arguments);
        return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    }

    // Brings the window to the front; false when there is no such window.
    bool activate(const QString& name)
    {
        return run("var w = find(" + quoted(name) +
                   "); if (w && workspace.activeWindow !== undefined) workspace.activeWindow = w;"
                   " else if (w) workspace.activeClient = w; report(w ? 'ok' : 'none');") == "ok";
    }
    bool exists(const QString& name) { return run("report(find(" + quoted(name) + ") ? 'yes' : 'no');") == "yes"; }
    QString active() { return run("var w = activeWindow(); report(w ? w.resourceClass : '');"); }
    // The window's frame as KWin places it.
    QRect geometry(const QString& name)
    {
        const QStringList parts =
            run("var w = find(" + quoted(name) +
                "); report(w ? [w.frameGeometry.x, w.frameGeometry.y, w.frameGeometry.width, w.frameGeometry.height]"
                ".join(',') : '');")
                .split(',');
        if (parts.size() != 4) return {};
        return QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
    }

public slots:
    void Report(const QString& text) { m_reports << text; }

private:
    static QString quoted(const QString& text) { return '"' + text + '"'; }

    int m_count = 0;
    QStringList m_reports;
};

// The clock as the ledger counts.
Instant now()
{
    return QDateTime::currentMSecsSinceEpoch() / 1000.0 - unixEpochToReference;
}

// The whole workspace through KWin's ScreenShot2 interface (the test session turns its permission check off).
QImage captureWorkspace()
{
    int fds[2];
    if (::pipe(fds) != 0) return {};
    QByteArray data;
    std::thread reader([&] {
        char buffer[65536];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            data.append(buffer, n);
    });
    QDBusMessage reply;
    {
        QDBusMessage call = QDBusMessage::createMethodCall("org.kde.KWin", "/org/kde/KWin/ScreenShot2",
                                                           "org.kde.KWin.ScreenShot2", "CaptureWorkspace");
        call << QVariantMap{{"include-cursor", false}, {"native-resolution", true}}
             << QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]));
        ::close(fds[1]); // the message holds its own copy; KWin closes its end when the image is written
        reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    }
    reader.join();
    ::close(fds[0]);
    if (reply.type() != QDBusMessage::ReplyMessage) return {};
    const QVariantMap meta = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    const int width = meta.value("width").toInt(), height = meta.value("height").toInt();
    const int stride = meta.value("stride").toInt();
    const auto format = QImage::Format(meta.value("format").toInt());
    if (width <= 0 || height <= 0 || data.size() < qsizetype(stride) * height) return {};
    return QImage(reinterpret_cast<const uchar*>(data.constData()), width, height, stride, format).copy();
}

} // namespace

class KWinTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void recordsApplicationsAndIdle();

private:
    KWinScripts m_kwin;
};

void KWinTest::initTestCase()
{
    QVERIFY2(qEnvironmentVariable("XDG_CURRENT_DESKTOP") == "KDE", "run under scripts/with-wayland kwin");
    QCoreApplication::setOrganizationName("Palix");
    QCoreApplication::setApplicationName("Horavel");
    writeDesktopEntry("org.freedesktop.weston.wayland-terminal", "Weston Terminal");
    writeDesktopEntry("org.palix.TestNotes", "Test Notes");
}

void KWinTest::recordsApplicationsAndIdle()
{
    UserProgram terminal, notes, xterm;
    terminal.start({"weston-terminal"});
    notes.start({HORAVEL_NATIVE_CLIENT, "org.palix.TestNotes", "Notes"});
    xterm.start({"xterm", "-T", "X11 window"});
    for (const QString window : {"org.freedesktop.weston.wayland-terminal", "org.palix.TestNotes", "xterm"})
        QVERIFY2(QTest::qWaitFor([&] { return m_kwin.exists(window); }, 15000), qPrintable(window));
    QVERIFY(m_kwin.activate("org.freedesktop.weston.wayland-terminal"));

    // Collapsed when it last ran: only the strip comes up, and it must not take the front from the terminal.
    {
        QSettings settings("Palix", "Horavel QA");
        settings.setValue("MiniTimerVisible", true);
        settings.sync();
        giveToUser(settings.fileName());
        giveToUser(QFileInfo(settings.fileName()).path());
    }
    UserProgram app;
    app.start({HORAVEL_APP, "--qa"});
    const QString plugin = QStringLiteral("horavel-focus-%1").arg(app.process->processId());
    QVERIFY(QTest::qWaitFor([&] { return KWinScripts::isLoaded(plugin); }, 15000));
    QVERIFY(QTest::qWaitFor([&] { return m_kwin.exists("Palix Timer Strip"); }, 15000));
    QTest::qWait(500);
    QCOMPARE(m_kwin.active(), "org.freedesktop.weston.wayland-terminal");
    // XWayland windows keep the place the program asks for: the tile in the top-right corner, 20 pixels in. KWin
    // composites, so the window carries the tile's shadow around it.
    const QRect strip = m_kwin.geometry("Palix Timer Strip");
    const int shadow = TimerStripPanel::shadowMargin;
    QCOMPARE(strip, QRect(1280 - 50 - 20, 20, 50, 116).adjusted(-shadow, -shadow, shadow, shadow));

    QCOMPARE(runAsUser({HORAVEL_CLI, "--qa", "start"}), 0);
    for (const QString window : {"org.palix.TestNotes", "xterm"}) {
        QTest::qWait(1500);
        QVERIFY(m_kwin.activate(window));
    }
    QTest::qWait(1000);

    const QImage shot = captureWorkspace();
    QCOMPARE(shot.size(), QSize(1280, 800));
    if (const QString folder = qEnvironmentVariable("HORAVEL_SCREENSHOT_DIR"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        QVERIFY(shot.copy(strip.adjusted(-260, -20, 20, 60).intersected(shot.rect()))
                    .save(QDir(folder).filePath("strip-kde.png")));
    }

    // The user's last input, a drag on the strip's face below its controls: the strip goes where the hand goes, and
    // the window in front stays so. From here on nobody touches the machine.
    const QPoint grab = strip.topLeft() + QPoint(shadow + 25, shadow + 100);
    QCOMPARE(
        runAsUser({HORAVEL_FAKE_INPUT, "drag", QString::number(grab.x()), QString::number(grab.y()), "-200", "100"}),
        0);
    const Instant lastInput = now();
    QTRY_COMPARE(m_kwin.geometry("Palix Timer Strip"), strip.translated(-200, 100));
    QCOMPARE(m_kwin.active(), "xterm");

    // Past the QA copy's idle threshold with no input, then the user is back.
    const auto threshold = double(Tracker::qaIdleThreshold);
    QTest::qWait(int((lastInput + threshold + 3 - now()) * 1000));
    QCOMPARE(runAsUser({HORAVEL_FAKE_INPUT}), 0);
    const Instant back = now();
    QTest::qWait(2000);
    QVERIFY(app.stop());
    QVERIFY(!KWinScripts::isLoaded(plugin)); // nothing of the program stays behind in KWin

    QFile file(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Horavel QA/ledger.json");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString error;
    const auto ledger = readLedger(file.readAll(), &error);
    QVERIFY2(ledger, qPrintable(error));
    QStringList recorded;
    for (const Activity& a : ledger->history)
        recorded << QStringLiteral("%1 %2%3").arg(
            QString::fromUtf8(kindText(a.kind).data(), qsizetype(kindText(a.kind).size())), a.name,
            a.switched ? " (switched)" : "");
    const QString all = recorded.join(", ");
    QCOMPARE(all, "app Weston Terminal, app Test Notes (switched), app XTerm (switched), idle Idle, app XTerm");
    for (std::size_t i = 1; i < ledger->history.size(); ++i)
        QCOMPARE(ledger->history[i].start, ledger->history[i - 1].end); // no gap
    const Activity& idle = ledger->history[3];
    QVERIFY2(qAbs(idle.start - (lastInput + threshold)) < 1.5, qPrintable(QString::number(idle.start - lastInput)));
    QVERIFY2(qAbs(idle.end - back) < 1.5, qPrintable(QString::number(idle.end - back)));
}

QTEST_GUILESS_MAIN(KWinTest)
#include "KWinTest.moc"
