// The program on sway (headless, run by scripts/with-wayland): the applications focused in turn, native Wayland
// and XWayland, are recorded by name with their switches, a stretch without input becomes idle from the moment
// the threshold was passed, and the strip sits floating in the output's top-right corner without taking the focus,
// moves where a drag takes it, and a click on it leaves the user on the workspace they are on.
#include "WaylandApp.h"
#include "tracking/LedgerJournal.h"
#include "tracking/Tracker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSettings>
#include <functional>
#include <memory>

using namespace horavel;
using namespace horavel::testing;

namespace {

QByteArray swaymsg(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral("swaymsg"), arguments);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return p.readAllStandardOutput();
}

// The first window of sway's tree (tiled or floating) that matches.
QJsonObject findWindow(const QJsonObject& node, const std::function<bool(const QJsonObject&)>& matches)
{
    if (node.contains(QStringLiteral("pid")) && matches(node)) return node;
    for (const QString& children : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")})
        for (const QJsonValue& child : node.value(children).toArray())
            if (QJsonObject found = findWindow(child.toObject(), matches); !found.isEmpty()) return found;
    return {};
}

QJsonObject window(const std::function<bool(const QJsonObject&)>& matches)
{
    return findWindow(QJsonDocument::fromJson(swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")})).object(),
                      matches);
}

// A window's app id, or its class for an X11 window.
QString appIDOf(const QJsonObject& w)
{
    const QString appID = w.value(QStringLiteral("app_id")).toString();
    return !appID.isEmpty()
               ? appID
               : w.value(QStringLiteral("window_properties")).toObject().value(QStringLiteral("class")).toString();
}

QJsonObject windowByAppID(const QString& appID)
{
    return window([&](const QJsonObject& w) { return appIDOf(w) == appID; });
}

QJsonObject focusedWindow()
{
    return window([](const QJsonObject& w) { return w.value(QStringLiteral("focused")).toBool(); });
}

QString focusedWorkspace()
{
    for (const QJsonValue& w :
         QJsonDocument::fromJson(swaymsg({QStringLiteral("-t"), QStringLiteral("get_workspaces")})).array())
        if (w.toObject().value(QStringLiteral("focused")).toBool())
            return w.toObject().value(QStringLiteral("name")).toString();
    return {};
}

QRect rectOf(const QJsonObject& w)
{
    const QJsonObject r = w.value(QStringLiteral("rect")).toObject();
    return QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                 r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt());
}

struct Client {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    ~Client()
    {
        process->terminate();
        if (!process->waitForFinished(3000)) process->kill();
        process->waitForFinished();
    }
};

// What the user does: moves the pointer (which sway counts as input).
void touchInput()
{
    swaymsg({QStringLiteral("seat"), QStringLiteral("-"), QStringLiteral("cursor"), QStringLiteral("move"),
             QStringLiteral("5"), QStringLiteral("5")});
}

} // namespace

class SwayTest final : public QObject {
    Q_OBJECT

private slots:
    void recordsApplicationsIdleAndPlacesTheStrip();
};

void SwayTest::recordsApplicationsIdleAndPlacesTheStrip()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("SWAYSOCK"), "run under scripts/with-wayland sway");
    const QString stripTitle = QStringLiteral("Palix Timer Strip");
    const QString ownAppID = QStringLiteral("org.palix.Horavel");

    // Two native Wayland clients and one X11 client through XWayland, as their own app ids / class name them.
    const QList<std::pair<QString, QStringList>> programs = {
        {QStringLiteral("foot"), {QStringLiteral("foot")}},
        {QStringLiteral("org.freedesktop.weston.wayland-terminal"), {QStringLiteral("weston-terminal")}},
        // XWayland admits only the session's own user, as the desktop would.
        {QStringLiteral("XTerm"),
         {QStringLiteral(HORAVEL_SOURCE_DIR "/scripts/wayland/as-user"), QStringLiteral("xterm")}},
    };
    std::vector<Client> clients(programs.size());
    for (qsizetype i = 0; i < programs.size(); ++i) {
        clients[i].process->start(programs[i].second.first(), programs[i].second.mid(1));
        QVERIFY2(QTest::qWaitFor([&] { return !windowByAppID(programs[i].first).isEmpty(); }, 15000),
                 qPrintable(programs[i].first));
    }

    // Collapsed when it last ran: only the strip comes up, over the application the user is in.
    QSettings(QStringLiteral("Palix"), QStringLiteral("Horavel QA")).setValue(QStringLiteral("MiniTimerVisible"), true);
    WaylandApp app;
    QVERIFY(app.process.waitForStarted(10000));
    const CliFixture& cli = app.cli;

    // The strip: floating, sticky, borderless, its tile 20 pixels in from the top-right corner of the 1280 × 800
    // output (the window may be larger by an even shadow margin), and not the focused window.
    const auto strip = [&] {
        return window([&](const QJsonObject& w) {
            return w.value(QStringLiteral("app_id")).toString() == ownAppID &&
                   w.value(QStringLiteral("name")).toString() == stripTitle;
        });
    };
    const auto tileAt = [](const QRect& r) {
        return QPoint(r.x() + (r.width() - 50) / 2, r.y() + (r.height() - 116) / 2);
    };
    QVERIFY(QTest::qWaitFor([&] { return tileAt(rectOf(strip())) == QPoint(1210, 20); }, 20000));
    const QJsonObject placed = strip();
    QCOMPARE(placed.value(QStringLiteral("type")).toString(), QStringLiteral("floating_con"));
    QCOMPARE(placed.value(QStringLiteral("sticky")).toBool(), true);
    // "csd" when Qt's decoration request reached sway after the placement: sway draws no border either way.
    const QString border = placed.value(QStringLiteral("border")).toString();
    QVERIFY2(border == QLatin1String("none") || border == QLatin1String("csd"), qPrintable(border));
    QTRY_COMPARE(appIDOf(focusedWindow()), QStringLiteral("XTerm"));
    if (const QString dir = qEnvironmentVariable("HORAVEL_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QDir().mkpath(dir);
        QTest::qWait(1500); // the strip's first frames
        QCOMPARE(QProcess::execute(QStringLiteral("grim"), {QDir(dir).filePath(QStringLiteral("strip-wlroots.png"))}),
                 0);
    }

    // A drag on the strip's face, below its controls, takes it where the hand goes: sway is told, and the window
    // in front keeps the focus.
    const QPoint grab = tileAt(rectOf(strip())) + QPoint(25, 100);
    QCOMPARE(QProcess::execute(QStringLiteral(HORAVEL_WLR_DRAG),
                               {QStringLiteral("1280"), QStringLiteral("800"), QString::number(grab.x()),
                                QString::number(grab.y()), QStringLiteral("-200"), QStringLiteral("100")}),
             0);
    QTRY_COMPARE_WITH_TIMEOUT(tileAt(rectOf(strip())), QPoint(1010, 120), 5000);
    QTRY_COMPARE(appIDOf(focusedWindow()), QStringLiteral("XTerm"));

    // The strip is on every workspace, xterm on the first. On an empty second workspace a click on the strip's start
    // control starts the session, and the user stays where they are.
    QCOMPARE(focusedWorkspace(), QStringLiteral("1"));
    swaymsg({QStringLiteral("workspace"), QStringLiteral("2")});
    QTRY_COMPARE(focusedWorkspace(), QStringLiteral("2"));
    const QPoint start = tileAt(rectOf(strip())) + QPoint(25, 35);
    QCOMPARE(QProcess::execute(QStringLiteral(HORAVEL_WLR_DRAG),
                               {QStringLiteral("1280"), QStringLiteral("800"), QString::number(start.x()),
                                QString::number(start.y()), QStringLiteral("0"), QStringLiteral("0")}),
             0);
    QVERIFY(QTest::qWaitFor(
        [&] {
            const CliRun run = cli.run(
                {QStringLiteral("--qa"), QStringLiteral("status"), QStringLiteral("--format"), QStringLiteral("json")});
            return QJsonDocument::fromJson(run.outBytes).object().value(QStringLiteral("state")) != "stopped";
        },
        10000));
    QTest::qWait(500); // a focus given back follows the click by one round trip to sway
    QCOMPARE(focusedWorkspace(), QStringLiteral("2"));
    swaymsg({QStringLiteral("workspace"), QStringLiteral("1")});
    QTRY_COMPARE(focusedWorkspace(), QStringLiteral("1"));

    for (const auto& [appID, command] : programs) {
        touchInput();
        const QString criteria = appID == QLatin1String("XTerm") ? QStringLiteral("[class=XTerm] focus")
                                                                 : QStringLiteral("[app_id=%1] focus").arg(appID);
        swaymsg({criteria});
        QTRY_COMPARE_WITH_TIMEOUT(appIDOf(focusedWindow()), appID, 5000);
        QTest::qWait(2000);
    }
    // No input past the QA idle threshold (15 s), then the user comes back.
    touchInput();
    const Instant lastInput = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - unixEpochToReference;
    QTest::qWait(18500);
    touchInput();
    QTest::qWait(2000);
    const std::optional<Ledger> ledger = app.stopAndRead();
    QVERIFY(ledger);
    // The dragged place is where the strip comes back at the next start.
    const QVariantList stored = QSettings(QStringLiteral("Palix"), QStringLiteral("Horavel QA"))
                                    .value(QStringLiteral("TimerStripPosition"))
                                    .toList();
    QCOMPARE(QPoint(stored.value(0).toInt(), stored.value(1).toInt()), QPoint(1010, 120));
    QStringList seen;
    for (const Activity& a : ledger->history)
        seen << QStringLiteral("%1:%2%3 %4-%5")
                    .arg(QString::fromUtf8(kindText(a.kind)), a.name,
                         a.switched ? QStringLiteral(" (switch)") : QString())
                    .arg(a.start - lastInput, 0, 'f', 1)
                    .arg(a.end - lastInput, 0, 'f', 1);
    const QString story = seen.join(QStringLiteral("; "));

    // Stretch after stretch, no gap; the program's own windows never among them.
    for (std::size_t i = 1; i < ledger->history.size(); ++i)
        QVERIFY2(qAbs(ledger->history[i].start - ledger->history[i - 1].end) < 0.001, qPrintable(story));
    for (const Activity& a : ledger->history)
        QVERIFY2(!a.name.contains(QStringLiteral("Horavel")) &&
                     a.appID.value_or(QString()).compare(ownAppID, Qt::CaseInsensitive) != 0,
                 qPrintable(story));

    // The three applications in the order they were focused, each begun by a switch, then idle.
    const QStringList expected = {QStringLiteral("Foot"), QStringLiteral("org.freedesktop.weston.wayland-terminal"),
                                  QStringLiteral("XTerm")};
    qsizetype next = 0;
    std::optional<Activity> idle;
    for (const Activity& a : ledger->history) {
        if (a.kind == Kind::idle && next == expected.size()) idle = a;
        if (a.kind != Kind::app || next == expected.size() || a.name != expected[next]) continue;
        QVERIFY2(a.switched || next == 0, qPrintable(story));
        ++next;
    }
    QVERIFY2(next == expected.size(), qPrintable(story));
    QVERIFY2(idle, qPrintable(story));
    // Idle from the moment the threshold was passed, to the second (one heartbeat), until the input 18.5 s later.
    QVERIFY2(qAbs(idle->start - (lastInput + Tracker::qaIdleThreshold)) < 1.1, qPrintable(story));
    QVERIFY2(idle->end > lastInput + 18.4 && idle->end < lastInput + 20.5, qPrintable(story));
}

QTEST_GUILESS_MAIN(SwayTest)
#include "SwayTest.moc"
