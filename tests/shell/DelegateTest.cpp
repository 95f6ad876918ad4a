// The application controller: tray icon and menu per state, the windows and their switching, the state kept
// across runs, the promotion's presentations, and the system events and end of the program.
#include "shell/Delegate.h"
#include "computers/ComputerSettings.h"
#include "computers/Manifest.h"
#include "computers/Publisher.h"
#include "gui/ElidedLabel.h"
#include "gui/GuiTest.h"
#include "gui/RoundButton.h"
#include "platform/SystemEvents.h"
#include "promo/PalixPromoAppearance.h"
#include "shell/AutostartEntry.h"
#include "shell/DelegateFixture.h"
#include "shell/WorkspaceWindow.h"
#include "strip/TimerStripLayout.h"
#include "strip/TimerStripPanel.h"
#include "tracking/DurableFile.h"
#include "workspace/OtherComputersDialog.h"
#include "workspace/Palette.h"
#include "workspace/ReportsPane.h"
#include "workspace/TaskBoardPane.h"
#include "workspace/TaskEditor.h"
#include "workspace/WorkspaceView.h"

#include <QAccessible>
#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QToolButton>

using namespace horavel;
using namespace horavel::testing;

namespace {

// What an openable threshold item looks like at 300 seconds: 300 / 60 gives "5m 0s", and
// DelegateFixture::lines appends "▸" because the item carries a submenu. While a session is open
// the same item reads "[off]" and has no submenu, so the rows for those states spell it out
// themselves.
const QString thresholds300 = QStringLiteral("Idle threshold · 5m 0s ▸");

// Runs the event loop until the program ends it, as main() does; 1 when it has not within five seconds.
int runUntilQuit()
{
    // The watchdog is a local, so its connection ends with this call and cannot end a later event
    // loop. Its exit code 1 differs from the 0 of a regular quit, which is how a caller tells a
    // program that kept running from one that ended.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(5000);
    return QApplication::exec();
}

// What the user reads of a text that Qt shows as rich text when it looks like markup (tooltips, automatic labels).
QString shownText(const QString& text, Qt::TextFormat format = Qt::AutoText)
{
    // Text that Qt would not take for markup is shown as it stands. Otherwise it goes through a
    // document as Qt would render it: "&lt;b&gt;x&lt;/b&gt;" comes back as "<b>x</b>", while an
    // unescaped "<b>x</b>" comes back as "x" and so fails a comparison with the name.
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text))) return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// What assistive technology (and the eye) reads of each item of a menu: "&" marks a shortcut unless doubled.
QStringList shownItems(QMenu* menu)
{
    QStringList out;
    // The accessible name has the mnemonic marks taken out, unlike QAction::text(). An action text
    // "R&D" would therefore read "RD" here, and "R&&D" reads "R&D". Without an interface the list
    // stays empty, and a comparison with expected items fails.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(menu);
    for (int i = 0; iface && i < iface->childCount(); ++i)
        out << iface->child(i)->text(QAccessible::Name);
    return out;
}

} // namespace

// Qt Test calls a slot ending in _data first and then its namesake once per row. Each test builds
// its own DelegateFixture, whose constructor clears QSettings, so values a test needs at launch
// must be written after the fixture exists and before make().
class DelegateTest final : public QObject {
    Q_OBJECT

private slots:
    void menuPerState_data();
    void menuPerState();
    void menuOffersOpenWhenMinimized();
    void menuActions();
    void taskDeletedAfterMenuOpened();
    void shownShortcutsWorkFromTheStart();
    void openMenuKeepsTimeWithTheClock();
    void disabledItemsLookOffAndSayWhy();
    void trayIconPerState_data();
    void trayIconPerState();

    void firstLaunch();
    void launchCollapsed();
    void startedAtLogin_data();
    void startedAtLogin();
    void menuOffersTheDesktopsRemedy();
    void otherComputersDialogSharesAndStops();
    void menuOffersANewIdentityToADuplicate();
    void startAtLoginWritesTheAutostartEntry();
    void closingHidesAndKeepsTheWindow();
    void returningToTheProgramAdvancesPromotion();
    void storedStripPosition_data();
    void storedStripPosition();
    void stripPlacedAtTheOriginComesBack();
    void stripMovesAreStored();
    void menuOnEveryDesktop();
    void quitFromTheStripMenu();
    void quitEventRunsTheQuitPath();
    void dialogsFollowTheWorkspace();
    void namesStayPlain_data();
    void namesStayPlain();

    void heartbeatAndEvents();
    void sleepWaitsUntilTheStretchIsOnDisk();
    void terminateSavesAndStops();
};

void DelegateTest::menuPerState_data()
{
    // "state" is a word that menuPerState turns into tracker calls. "menu" holds the window menu
    // in the notation of DelegateFixture::lines, shortcuts included, with a submenu's items
    // indented by two spaces.
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("menu");
    QTest::newRow("stopped, no tasks") << "stopped"
                                       << QStringList{"Timer stopped [off]",
                                                      "Start general tracking Ctrl+T",
                                                      "Collapse to timer strip Ctrl+M",
                                                      "-",
                                                      thresholds300,
                                                      "  1 minute",
                                                      "  3 minutes",
                                                      "  5 minutes ✓",
                                                      "  10 minutes",
                                                      "Start at login",
                                                      "Other Computers…",
                                                      "-",
                                                      "Quit Horavel Ctrl+Q"};
    // Tasks add a submenu of their own between the start item and the collapse item. The "Review"
    // task also has a project, "Client", which is not part of its line: name and cadence are all
    // that is shown.
    QTest::newRow("stopped, tasks") << "tasks"
                                    << QStringList{"Timer stopped [off]",
                                                   "Start general tracking Ctrl+T",
                                                   "Start recurring task ▸",
                                                   "  Standup · Daily",
                                                   "  Review · Weekly",
                                                   "Collapse to timer strip Ctrl+M",
                                                   "-",
                                                   thresholds300,
                                                   "  1 minute",
                                                   "  3 minutes",
                                                   "  5 minutes ✓",
                                                   "  10 minutes",
                                                   "Start at login",
                                                   "Other Computers…",
                                                   "-",
                                                   "Quit Horavel Ctrl+Q"};
    // The 1m 30s is the fake clock's 90 seconds. With a session open the threshold item is
    // disabled and loses its submenu, hence neither "▸" nor the four choices.
    QTest::newRow("recording") << "recording"
                               << QStringList{"Recording · 1m 30s [off]",
                                              "Stop timer Ctrl+T",
                                              "Pause timer Ctrl+P",
                                              "Collapse to timer strip Ctrl+M",
                                              "-",
                                              "Idle threshold · 5m 0s [off]",
                                              "Start at login",
                                              "Other Computers…",
                                              "-",
                                              "Quit Horavel Ctrl+Q"};
    // The pause comes after the tick at 90 seconds, so the time recorded up to then stays in the
    // header line.
    QTest::newRow("paused") << "paused"
                            << QStringList{"Paused · 1m 30s [off]",
                                           "Stop timer Ctrl+T",
                                           "Resume timer Ctrl+P",
                                           "Collapse to timer strip Ctrl+M",
                                           "-",
                                           "Idle threshold · 5m 0s [off]",
                                           "Start at login",
                                           "Other Computers…",
                                           "-",
                                           "Quit Horavel Ctrl+Q"};
    // The machine reports 400 seconds without input against a threshold of 300, so the header
    // names the idle state in place of a duration.
    QTest::newRow("idle") << "idle"
                          << QStringList{"Recording · Idle [off]",
                                         "Stop timer Ctrl+T",
                                         "Pause timer Ctrl+P",
                                         "Collapse to timer strip Ctrl+M",
                                         "-",
                                         "Idle threshold · 5m 0s [off]",
                                         "Start at login",
                                         "Other Computers…",
                                         "-",
                                         "Quit Horavel Ctrl+Q"};
    // Two tasks exist in this state too, but while one runs the submenu for starting tasks gives
    // way to a single disabled line with the running task's name.
    QTest::newRow("task running") << "task"
                                  << QStringList{"Recording · 1m 30s [off]",
                                                 "Stop timer Ctrl+T",
                                                 "Pause timer Ctrl+P",
                                                 "Standup [off]",
                                                 "Collapse to timer strip Ctrl+M",
                                                 "-",
                                                 "Idle threshold · 5m 0s [off]",
                                                 "Start at login",
                                                 "Other Computers…",
                                                 "-",
                                                 "Quit Horavel Ctrl+Q"};
    // 120 seconds is none of the four choices: the title still gives the real value, 2m 0s, and
    // none of the choices carries a check mark.
    QTest::newRow("threshold outside the four") << "threshold120"
                                                << QStringList{"Timer stopped [off]",
                                                               "Start general tracking Ctrl+T",
                                                               "Collapse to timer strip Ctrl+M",
                                                               "-",
                                                               "Idle threshold · 2m 0s ▸",
                                                               "  1 minute",
                                                               "  3 minutes",
                                                               "  5 minutes",
                                                               "  10 minutes",
                                                               "Start at login",
                                                               "Other Computers…",
                                                               "-",
                                                               "Quit Horavel Ctrl+Q"};
}

void DelegateTest::menuPerState()
{
    QFETCH(QString, state);
    QFETCH(QStringList, menu);
    DelegateFixture f;
    f.make();
    Tracker& tracker = f.tracker();
    if (state == "tasks" || state == "task") {
        // Both "tasks" and "task" create the two tasks; the second also starts Standup. That shows
        // that the running task's name, and not the list of tasks, decides what the menu displays.
        const auto standup = tracker.addTask("Standup", RepeatCadence::daily, QString());
        tracker.addTask("Review", RepeatCadence::weekly, "Client");
        if (state == "task") tracker.toggle(standup);
    }
    // An empty task means general tracking, so no task line appears in these menus.
    if (state == "recording" || state == "paused" || state == "idle") tracker.toggle(std::nullopt);
    if (state == "threshold120") tracker.setThreshold(120);
    f.at(90);
    // For the idle row the reported 400 seconds at clock time 400 reach back to the start of the
    // session, well past the 300-second threshold. In the other rows the machine reports input
    // just now.
    f.machine.idle = state == "idle" ? 400 : 0;
    if (state == "idle") f.at(400);
    tracker.tick();
    if (state == "paused") tracker.pauseOrResume();
    // The window menu has to be compared first: replaceInStrings below changes the expected list
    // in place, and the shortcuts would then be missing from it.
    QCOMPARE(f.open(f.delegate->windowMenu()), menu);
    // The tray's menu opens where none of the shortcuts works: it shows none.
    static const QRegularExpression shortcut(QStringLiteral(" Ctrl\\+.$"));
    // The pattern takes away a key at the end of a line: "Stop timer Ctrl+T" becomes "Stop timer".
    // Lines ending in "[off]", "✓" or "▸" do not match and stay as they are.
    QCOMPARE(f.openMenu(), menu.replaceInStrings(shortcut, QString()));
}

void DelegateTest::menuOffersOpenWhenMinimized()
{
    DelegateFixture f;
    Delegate& delegate = f.make();
    // QStringList::contains compares whole lines. The tray's menu shows no shortcut, so the text
    // matches without "Ctrl+M".
    QVERIFY(f.openMenu().contains("Collapse to timer strip"));
    // Minimizing is a different path from collapsing: the window was not closed, yet the menu has
    // to treat the workspace as away.
    delegate.window()->setWindowState(Qt::WindowMinimized);
    QVERIFY(f.openMenu().contains("Open full app"));
    // Choosing it brings the window back.
    f.item("toggleWorkspace")->trigger();
    QVERIFY(delegate.workspaceShown());
    // The other way to be away, collapsed into the strip, leads to the same item text.
    delegate.collapseWorkspace();
    QVERIFY(f.openMenu().contains("Open full app"));
}

void DelegateTest::menuActions()
{
    DelegateFixture f;
    Delegate& delegate = f.make();
    Tracker& tracker = f.tracker();
    const auto task = tracker.addTask("Standup", RepeatCadence::daily, QString());

    // The menu is rebuilt from the state when it opens, so each step opens it anew before looking
    // up an item. An action kept from an earlier opening may no longer belong to the menu.
    f.openMenu();
    // The object name carries the value in seconds: "threshold180" is the "3 minutes" item, 3 × 60
    // = 180.
    f.item("threshold180")->trigger();
    QCOMPARE(tracker.ledger().idleThreshold, 180);

    f.openMenu();
    // Task items share the object name "task". find() goes into submenus and returns the first
    // match, which is unambiguous here because there is a single task.
    f.item("task")->trigger();
    QVERIFY(tracker.running());
    QCOMPARE(tracker.ledger().recurringTaskID, task->id);
    QCOMPARE(delegate.shownTrayState(), Delegate::TrayState::recording);

    f.openMenu();
    f.item("pause")->trigger();
    QVERIFY(tracker.paused());
    // A paused session has a tray state of its own, apart from both recording and stopped.
    QCOMPARE(delegate.shownTrayState(), Delegate::TrayState::resting);

    f.openMenu();
    // The same item starts and stops. On a paused session it ends the session; it does not resume
    // it.
    f.item("toggle")->trigger();
    QVERIFY(!tracker.running());
    QCOMPARE(delegate.shownTrayState(), Delegate::TrayState::stopped);

    f.openMenu();
    f.item("toggleWorkspace")->trigger();
    QVERIFY(!delegate.workspaceShown());
    // Collapsing the workspace must leave the strip on screen, since it is the way back to the
    // workspace where there is no tray.
    QVERIFY(delegate.strip()->isVisible());
}

void DelegateTest::taskDeletedAfterMenuOpened()
{
    DelegateFixture f;
    f.make();
    Tracker& tracker = f.tracker();
    const auto task = tracker.addTask("Standup", RepeatCadence::daily, QString());
    // The menu is filled while the task still exists and is not opened again, so the item outlives
    // the task it names.
    f.openMenu();
    QAction* start = f.item("task");
    // The action carries the task's id as text, in upper case and without braces, and not the task
    // itself.
    QCOMPARE(start->data().toString(), task->id.toString(QUuid::WithoutBraces).toUpper());
    tracker.deleteTask(*task);
    start->trigger();
    // A task that is gone starts nothing. In particular its item must not fall back to general
    // tracking, which would also leave the tracker running.
    QVERIFY(!tracker.running());
}

void DelegateTest::shownShortcutsWorkFromTheStart()
{
    // Started with Ctrl+T and paused with Ctrl+P, the menu never opened in between.
    DelegateFixture f;
    Delegate& delegate = f.make();
    WorkspaceWindow* window = delegate.window();
    // Shortcuts that belong to a window answer while that window is active, so the keys are sent
    // after the activation has arrived.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    Tracker& tracker = f.tracker();
    QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier);
    QVERIFY(tracker.running());
    QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier);
    QVERIFY(tracker.paused());
    // Once the window menu was built with the same keys, they still reach one action each.
    QVERIFY(f.open(delegate.windowMenu()).contains("Resume timer Ctrl+P"));
    // Were two enabled actions in reach of this window to hold Ctrl+P, Qt would call the key
    // ambiguous and trigger neither, and the session would stay paused.
    QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier);
    QVERIFY(tracker.running() && !tracker.paused());
    QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier);
    QVERIFY(!tracker.running());
    // With nothing running there is nothing to pause or resume, and the key must not start a
    // session.
    QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier);
    QVERIFY(!tracker.running());
    QTest::keyClick(window, Qt::Key_M, Qt::ControlModifier);
    QVERIFY(!delegate.workspaceShown());

    // Opened from the strip, which takes no keys, the menu shows none.
    delegate.popupMenu(QPoint(100, 100));
    QMenu* menu = delegate.windowMenu();
    // Showing a popup takes effect through the event loop, so the test waits, two seconds at most,
    // before it reads the menu.
    QVERIFY(QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000));
    // The same QMenu object showed "Ctrl+P" above. Whether the keys are shown depends on where the
    // menu is opened from, not on the menu.
    QCOMPARE(DelegateFixture::find(menu, "toggle")->shortcut(), QKeySequence());
    menu->hide();
}

void DelegateTest::openMenuKeepsTimeWithTheClock()
{
    DelegateFixture f;
    Delegate& delegate = f.make();
    f.tracker().toggle(std::nullopt);
    f.at(7);
    delegate.heartbeat();
    QMenu* menu = delegate.windowMenu();
    menu->popup(QPoint(100, 100));
    QVERIFY(QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000));
    // Read with lines() and not with open(): open() emits aboutToShow, which rebuilds the menu and
    // would hide a header that does not follow the clock while the menu stays open.
    QCOMPARE(DelegateFixture::lines(menu, QString()).first(), QString("Recording · 7s [off]"));
    f.at(24);
    // The heartbeat is what carries new time into the visible menu; the fake clock moving from 7
    // to 24 seconds does not redraw anything by itself.
    delegate.heartbeat();
    QCOMPARE(DelegateFixture::lines(menu, QString()).first(), QString("Recording · 24s [off]"));
    menu->hide();
}

void DelegateTest::disabledItemsLookOffAndSayWhy()
{
    DelegateFixture f;
    Delegate& delegate = f.make();
    // A running session disables the threshold item and leaves the stop item enabled, which gives
    // one item of each kind in the same picture.
    f.tracker().toggle(std::nullopt);
    QMenu* menu = delegate.windowMenu();
    menu->popup(QPoint(100, 100));
    QVERIFY(QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000));
    QAction* threshold = DelegateFixture::find(menu, "threshold");
    QAction* stop = DelegateFixture::find(menu, "toggle");
    QVERIFY(!threshold->isEnabled() && stop->isEnabled());
    // QMenu does not show its actions' tooltips unless told to. Without this property the reason
    // below would be set on the action and still not appear.
    QVERIFY(menu->toolTipsVisible());
    QCOMPARE(threshold->toolTip(), QString("Stop the session to change the threshold"));

    // Drawn in the palette's disabled colours: its brightest pixel well below that of an enabled item's text.
    const QImage image = menu->grab().toImage();
    // The picture is written just when the variable names a folder; a normal run leaves no file
    // behind.
    if (const QString dir = qEnvironmentVariable("HORAVEL_SCREENSHOT_DIR"); !dir.isEmpty())
        QVERIFY(QDir().mkpath(dir) && image.save(QDir(dir).filePath("menu-recording.png")));
    // Text is light on a dark ground, so an item's brightest pixel belongs to its text.
    // actionGeometry is in logical pixels and the image in device pixels, hence the ratio.
    // QRect::bottom() is the last row itself, so one is added: top 10 and bottom 29 at ratio 2
    // cover the rows 20 to 59.
    const auto brightest = [&](QAction* action) {
        const QRect area = menu->actionGeometry(action);
        const qreal ratio = image.devicePixelRatio();
        int most = 0;
        for (int y = int(area.top() * ratio); y < int((area.bottom() + 1) * ratio); ++y)
            for (int x = int(area.left() * ratio); x < int((area.right() + 1) * ratio); ++x)
                most = std::max(most, qGray(image.pixel(x, y)));
        return most;
    };
    // The multiplication comes first because these are integers, and 6 / 10 alone would be 0. With
    // a brightest pixel of 200 for the enabled item, the disabled one has to stay below 120.
    QVERIFY2(brightest(threshold) < brightest(stop) * 6 / 10,
             qPrintable(QStringLiteral("off %1, on %2").arg(brightest(threshold)).arg(brightest(stop))));
    menu->hide();
}

void DelegateTest::trayIconPerState_data()
{
    // Paused, idle and asleep share the resting icon. The tooltip separates paused from the other
    // two; asleep reads as idle.
    QTest::addColumn<QString>("state");
    QTest::addColumn<Delegate::TrayState>("icon");
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("stopped") << "stopped" << Delegate::TrayState::stopped << "Horavel by Palix · Stopped";
    QTest::newRow("recording") << "recording" << Delegate::TrayState::recording << "Palix · Recording";
    QTest::newRow("paused") << "paused" << Delegate::TrayState::resting << "Palix · Paused";
    QTest::newRow("idle") << "idle" << Delegate::TrayState::resting << "Palix · Idle";
    QTest::newRow("asleep") << "sleep" << Delegate::TrayState::resting << "Palix · Idle";
}

void DelegateTest::trayIconPerState()
{
    QFETCH(QString, state);
    QFETCH(Delegate::TrayState, icon);
    QFETCH(QString, tooltip);
    DelegateFixture f;
    Delegate& delegate = f.make();
    Tracker& tracker = f.tracker();
    // Every state but "stopped" begins with a running session, since pausing, idling and sleeping
    // are shown as states of a session.
    if (state != "stopped") tracker.toggle(std::nullopt);
    if (state == "paused") tracker.pauseOrResume();
    if (state == "idle") {
        f.machine.idle = 400;
        f.at(400);
    }
    // Calling a signal directly is the same as emit. The reason "sleep" with false says that the
    // computer became unavailable.
    if (state == "sleep") f.events.availabilityChanged(QStringLiteral("sleep"), false);
    // The heartbeat brings icon and tooltip up to date, so it has to run after the state is set
    // and before either is read.
    delegate.heartbeat();
    QCOMPARE(delegate.shownTrayState(), icon);
    QCOMPARE(delegate.trayIcon()->toolTip(), tooltip);
    QVERIFY(!delegate.trayIcon()->icon().isNull());
}

void DelegateTest::firstLaunch()
{
    DelegateFixture f;
    Delegate& delegate = f.make();
    QVERIFY(delegate.strip()->isVisible());
    QCOMPARE(delegate.strip()->tilePos(), f.corner());
    // The corner worked out independently of TimerStripLayout. QRect::right() is the last column,
    // so one is added to get the edge: on an available area 800 wide that starts at 0, 799 + 1 -
    // 50 - 20 = 730, and the top is 20.
    QCOMPARE(delegate.strip()->tilePos(), QPoint(f.available().right() + 1 - 50 - 20, f.available().top() + 20));
    // The position is kept as a list of two doubles, x then y, and is stored at launch even though
    // nobody has moved the strip.
    QCOMPARE(f.stored(Delegate::stripPositionKey()).toList(),
             (QVariantList{double(f.corner().x()), double(f.corner().y())}));
    QVERIFY(delegate.workspaceShown());
    WorkspaceWindow* window = delegate.window();
    QCOMPARE(window->windowTitle(), QStringLiteral("Horavel by Palix"));
    // 860 × 600 where that fits; the offscreen screen is 800 wide, so the window takes its width and no more.
    QCOMPARE(window->height(), 600);
    // The width has to land between 781 and 799: narrower than the screen, but not by much.
    QVERIFY(window->width() < 800 && window->width() > 780);
    // Once the platform has framed it, the frame too.
    QTRY_VERIFY(f.available().contains(window->frameGeometry()));
    QCOMPARE(window->minimumSize(), QSize(710, 490));
    // Presenting the workspace stores the key as false, so the next start opens the workspace
    // again.
    QCOMPARE(f.stored(Delegate::collapsedKey()).toBool(), false);
    // The first presentation advanced the promotion and stored it.
    QCOMPARE(delegate.promo().shade(), PalixPromoShade::golden);
    QCOMPARE(f.stored(PalixPromoAppearance::settingsKey()).toInt(), 1);
    // The icon has to be visible where the desktop has a system tray; without one this check asks
    // for nothing.
    QVERIFY(delegate.trayIcon()->isVisible() || !QSystemTrayIcon::isSystemTrayAvailable());
    QCOMPARE(delegate.strip()->windowTitle(), QStringLiteral("Palix Timer Strip"));
    // The strip takes no focus by a click and none when it appears, so it does not pull the
    // keyboard away from the program being worked in.
    QVERIFY(delegate.strip()->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    QVERIFY(delegate.strip()->testAttribute(Qt::WA_ShowWithoutActivating));
}

void DelegateTest::launchCollapsed()
{
    DelegateFixture f;
    // Written before make(), because launch() reads it.
    QSettings().setValue(Delegate::collapsedKey(), true);
    Delegate& delegate = f.make();
    QVERIFY(delegate.strip()->isVisible());
    // The window is not created until it is first needed. After a collapsed start window() is
    // null, and code that uses it has to allow for that.
    QVERIFY(!delegate.window());
    // No presentation took place, so the promotion is still at the shade it has with cleared
    // settings. firstLaunch, which does present it, ends at golden.
    QCOMPARE(delegate.promo().shade(), PalixPromoShade::balanced);
}

void DelegateTest::startedAtLogin_data()
{
    QTest::addColumn<QVariant>("stored"); // MiniTimerVisible as the last run left it; invalid: never stored
    QTest::addColumn<bool>("workspace");
    // Nothing stored and started at login: the strip alone appears. The same empty settings in
    // firstLaunch, started by hand, open the workspace.
    QTest::newRow("first login") << QVariant() << false;
    QTest::newRow("left collapsed") << QVariant(true) << false;
    // The key says whether the program was collapsed, so its value is the opposite of the expected
    // workspace: stored false means the workspace comes back, even at login.
    QTest::newRow("left open") << QVariant(false) << true;
}

void DelegateTest::startedAtLogin()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, workspace);
    DelegateFixture f;
    if (stored.isValid()) QSettings().setValue(Delegate::collapsedKey(), stored);
    // make(false) stops short of launch(), because the login flag has to be set before launch()
    // decides whether to open the workspace.
    Delegate& delegate = f.make(false);
    delegate.setStartedAtLogin(true);
    delegate.launch(&f.events);
    QVERIFY(delegate.strip()->isVisible());
    QCOMPARE(delegate.workspaceShown(), workspace);
}

void DelegateTest::menuOffersTheDesktopsRemedy()
{
    DelegateFixture f;
    Delegate& delegate = f.make();
    QVERIFY(!DelegateFixture::find(delegate.menu(), "remedy"));
    // The text comes from SystemEvents and becomes the item's label as it is; an empty text below
    // means that there is no remedy to offer.
    f.events.setRemedy("Turn On Horavel’s GNOME Shell Extension");
    QVERIFY(f.openMenu().contains("Turn On Horavel’s GNOME Shell Extension"));
    QSignalSpy asked(&f.events, &SystemEvents::remedyRequested);
    // Choosing the item does no more here than raise remedyRequested on the events object, once
    // per choice.
    DelegateFixture::find(delegate.menu(), "remedy")->trigger();
    QCOMPARE(asked.size(), 1);
    f.events.setRemedy({});
    QVERIFY(!f.openMenu().contains("Turn On Horavel’s GNOME Shell Extension"));
}

void DelegateTest::otherComputersDialogSharesAndStops()
{
    DelegateFixture f;
    Delegate& delegate = f.make();
    Computers& computers = delegate.computers();
    QTemporaryDir shared;
    // Offered from the tray's menu and from the one of the strip and the workspace alike.
    for (QMenu* menu : {delegate.menu(), delegate.windowMenu()}) {
        // Opening fills the menu, so the item looked up next is the current one.
        DelegateFixture::open(menu);
        QAction* item = DelegateFixture::find(menu, "otherComputers");
        QVERIFY(item);
        QCOMPARE(item->text(), QString("Other Computers\u2026"));
    }
    DelegateFixture::find(delegate.menu(), "otherComputers")->trigger();
    OtherComputersDialog* dialog = delegate.otherComputersDialog();
    QVERIFY(dialog && dialog->isVisible());
    auto* folder = dialog->findChild<ElidedLabel*>("sharedFolder");
    auto* choose = dialog->findChild<QPushButton*>("chooseFolderButton");
    auto* stop = dialog->findChild<QPushButton*>("stopSharingButton");
    auto* name = dialog->findChild<QLineEdit*>("computerNameField");
    auto* apply = dialog->findChild<QPushButton*>("applyComputersButton");
    auto* cancel = dialog->findChild<QPushButton*>("cancelComputersButton");
    QCOMPARE(choose->text(), QString("Choose Folder\u2026"));
    QCOMPARE(stop->text(), QString("Stop sharing"));
    QCOMPARE(dialog->findChild<QLabel*>("sharingExplanation")->text(),
             QString("Choose a folder that your sync tool keeps in step on every computer. Horavel publishes this "
                     "computer's time there and reads the others'."));
    // Not sharing: no folder, nothing to stop, and the host name until the user names the computer.
    QCOMPARE(folder->text(), QString("None"));
    // With no folder shared the button is disabled, which also takes it out of the Tab order until
    // a folder is set.
    QVERIFY(!stop->isEnabled());
    QCOMPARE(name->text(), ComputerSettings::hostName());

    // Every control is reached by Tab, in order, and named for assistive technology.
    dialog->setFolder(shared.path());
    QCOMPARE(accessibleText(folder, QAccessible::Name), "Shared folder: " + shared.path());
    // The expected Tab order. "Stop sharing" is in it because a folder has just been set: Qt skips
    // disabled widgets when Tab moves the focus. The folder label is read by assistive technology
    // but takes no focus.
    const QList<QWidget*> chain{choose, stop, name, cancel, apply};
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QVERIFY(choose->hasFocus()); // where it opens
    // Each round checks the focus and then presses Tab. The fifth press, on the last button, has
    // to lead back to the first, which the check after the loop confirms.
    for (qsizetype i = 0; i < chain.size(); ++i) {
        QVERIFY2(chain[i]->hasFocus(), qPrintable(chain[i]->objectName()));
        QVERIFY(!accessibleText(chain[i], QAccessible::Name).isEmpty());
        QTest::keyClick(chain[i], Qt::Key_Tab);
    }
    QVERIFY(choose->hasFocus());

    // Applying shares the folder under the name typed.
    name->setText("  Studio ");
    // Setting the folder and typing a name have changed just the dialog so far; Apply hands both
    // to Computers. The spaces around the name are dropped: "  Studio " becomes "Studio".
    apply->click();
    QVERIFY(!dialog->isVisible());
    QVERIFY(computers.sharing());
    // Compared as QDir, so two spellings of the same folder, such as one with a trailing slash,
    // still count as equal.
    QCOMPARE(QDir(computers.folder()), QDir(shared.path()));
    QCOMPARE(computers.thisComputer().name, QString("Studio"));
    const QString manifest = SharedFolder::manifestPath(shared.path(), computers.thisComputer().id);
    // The manifest need not exist when the click returns, so the check is repeated until the file
    // appears or the time runs out.
    QTRY_VERIFY(QFile::exists(manifest));

    // Opened again it shows what is shared. Stop sharing, then cancelling, changes nothing.
    DelegateFixture::find(delegate.menu(), "otherComputers")->trigger();
    // The pointers found earlier are still used: the dialog is the same object shown again, with
    // its fields filled from the current settings.
    QCOMPARE(QDir(folder->text()), QDir(shared.path()));
    QCOMPARE(name->text(), QString("Studio"));
    QVERIFY(stop->isEnabled());
    // "Stop sharing" empties the field of the dialog and no more. Sharing goes on until Apply,
    // which is why Cancel can take it back.
    stop->click();
    QCOMPARE(folder->text(), QString("None"));
    QVERIFY(!stop->isEnabled());
    cancel->click();
    QVERIFY(computers.sharing());

    // Stop sharing, applied, stops it and deletes nothing.
    DelegateFixture::find(delegate.menu(), "otherComputers")->trigger();
    stop->click();
    apply->click();
    QVERIFY(!computers.sharing());
    // The computer keeps its name when it stops sharing, and the manifest it published stays in
    // the folder.
    QCOMPARE(computers.thisComputer().name, QString("Studio"));
    QVERIFY(QFile::exists(manifest));
}

void DelegateTest::menuOffersANewIdentityToADuplicate()
{
    DelegateFixture f;
    Delegate& delegate = f.make();
    Computers& computers = delegate.computers();
    QVERIFY(!DelegateFixture::find(delegate.menu(), "makeNewComputer"));

    // A copy of this computer's settings (a copied home folder) published as this computer first.
    QTemporaryDir shared;
    const QString id = computers.thisComputer().id;
    // A second publisher with the same computer id but a different copy mark, "other-copy", stands
    // for the copied home folder. The shared id under two marks is what makes a duplicate.
    Publisher other(shared.path(), id, QStringLiteral("Copy"), QStringLiteral("other-copy"), {});
    auto publication = other.prepare(Ledger(), f.clock.now());
    QVERIFY(publication);
    // prepare() only works out the publication; carryOut() writes it. It has to be on disk before
    // setFolder() below, so that this computer finds its id already taken.
    QVERIFY(publication->carryOut().ok);
    computers.setFolder(shared.path());
    // The duplicate is noticed some time after the folder is set, so this waits, and the menu is
    // opened afterwards to pick the item up.
    QTRY_VERIFY(computers.duplicate());
    f.openMenu();
    QAction* renew = f.item("makeNewComputer");
    QVERIFY(renew);
    QCOMPARE(renew->text(), QString("Make this a new computer"));

    renew->trigger();
    // The new id alone ends the conflict: the other copy's files still lie in the shared folder,
    // but they no longer carry this computer's id.
    QVERIFY(computers.thisComputer().id != id);
    QVERIFY(!computers.duplicate());
    f.openMenu();
    QVERIFY(!f.item("makeNewComputer"));
}

void DelegateTest::startAtLoginWritesTheAutostartEntry()
{
    DelegateFixture f;
    Delegate& delegate = f.make();
    // The false matches the first argument the fixture gives to Delegate, so both look at the same
    // entry file.
    const QString entry = AutostartEntry(false).path();
    QVERIFY(entry.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/"));
    // The settings are cleared for each fixture, but this file lies outside them. An entry left by
    // an earlier run would make the item start out checked.
    QFile::remove(entry);

    // A whole-line comparison: "Start at login" does not match "Start at login ✓", so this also
    // proves that the item is unchecked.
    QVERIFY(f.openMenu().contains("Start at login"));
    DelegateFixture::find(delegate.menu(), "startAtLogin")->trigger();
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    QVERIFY(text.startsWith("[Desktop Entry]\nType=Application\n"));
    QVERIFY(text.contains("\nExec=" + QCoreApplication::applicationFilePath() + " --autostart\n"));
    QVERIFY(f.openMenu().contains("Start at login ✓"));

    // The menu shows the folder's truth each time it opens: an entry switched off elsewhere reads as off.
    QVERIFY(file.open(QIODevice::Append));
    // Under the desktop entry rules Hidden=true makes the entry count as deleted, although the
    // file is still there. Testing for the file's existence would therefore give the wrong answer.
    file.write("Hidden=true\n");
    file.close();
    QVERIFY(f.openMenu().contains("Start at login"));
    QFile::remove(entry);
    // The entry is written without the menu taking part, and the next opening shows it checked.
    // The item keeps no state of its own between openings.
    QVERIFY(AutostartEntry(false).setEnabled(true));
    QVERIFY(f.openMenu().contains("Start at login ✓"));
    // Choosing the checked item switches it off by removing the file, not by marking it hidden.
    DelegateFixture::find(delegate.menu(), "startAtLogin")->trigger();
    QVERIFY(!QFile::exists(entry));
    QVERIFY(f.openMenu().contains("Start at login"));
}

void DelegateTest::closingHidesAndKeepsTheWindow()
{
    DelegateFixture f;
    Delegate& delegate = f.make();
    WorkspaceWindow* window = delegate.window();
    // The three settings below differ in kind and belong to three widgets. If the window were
    // built again after closing, they would be back at their initial values.
    window->findChild<WorkspaceView*>()->setTab(WorkspaceTab::apps);
    window->findChild<ReportsPane*>()->setPeriod(Period::month);
    window->findChild<TaskBoardPane*>()->setProjectFilter(QStringLiteral("Client"));
    // close() returns false because the window refuses the close event and hides itself. A window
    // that accepted it would return true.
    QVERIFY(!window->close());
    QVERIFY(!window->isVisible());
    QVERIFY(delegate.strip()->isVisible());
    // Closing counts as collapsing and is stored at once, so a later start keeps to the strip.
    QCOMPARE(f.stored(Delegate::collapsedKey()).toBool(), true);

    delegate.showReports();
    // The very same object, not just an equal-looking window: pointers held to it and to its
    // children stay valid across closing and showing.
    QCOMPARE(delegate.window(), window);
    QVERIFY(window->isVisible());
    // The view's own state lives as long as the window: tab, report period, project filter.
    QCOMPARE(window->findChild<WorkspaceView*>()->tab(), WorkspaceTab::apps);
    QCOMPARE(window->findChild<ReportsPane*>()->period(), Period::month);
    QCOMPARE(window->findChild<TaskBoardPane*>()->projectFilter(), std::optional<QString>(QStringLiteral("Client")));
    QCOMPARE(f.stored(Delegate::collapsedKey()).toBool(), false);
    // The launch made the first presentation, golden; coming back from hidden is the second,
    // amber.
    QCOMPARE(delegate.promo().shade(), PalixPromoShade::amber);
    // Already in front: no second advance.
    delegate.showReports();
    QCOMPARE(delegate.promo().shade(), PalixPromoShade::amber);
    // A miniaturized window counts as hidden, and coming back presents it anew.
    window->setWindowState(Qt::WindowMinimized);
    QVERIFY(!delegate.promoIsPresented());
    delegate.toggleWorkspace();
    QVERIFY(delegate.workspaceShown());
    // The third presentation arrives at balanced, the shade the promotion had before its first
    // one.
    QCOMPARE(delegate.promo().shade(), PalixPromoShade::balanced);
}

void DelegateTest::returningToTheProgramAdvancesPromotion()
{
    DelegateFixture f;
    Delegate& delegate = f.make();
    WorkspaceWindow* window = delegate.window();
    // The activation that belongs to the launch has to be over before the test begins, or it could
    // be taken for a return later on.
    QVERIFY(QTest::qWaitForWindowActive(window));
    QCOMPARE(delegate.promo().shade(), PalixPromoShade::golden);
    // Another window in front, as another application would be; the program is left.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    // Both windows belong to this process, so the application as a whole does not become inactive
    // here. The test reports leaving the program by hand.
    delegate.applicationActiveChanged(false);
    // Opening the tray menu makes the program active without the workspace window: not a return to it.
    delegate.applicationActiveChanged(true);
    QCOMPARE(delegate.promo().shade(), PalixPromoShade::golden);
    // The window's own activation is.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QCOMPARE(delegate.promo().shade(), PalixPromoShade::amber);
    // Once per return.
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QCOMPARE(delegate.promo().shade(), PalixPromoShade::amber);
    // With the window collapsed, coming back shows nothing new.
    delegate.collapseWorkspace();
    // A complete leave and return, but with no workspace window in front to present the promotion.
    delegate.applicationActiveChanged(false);
    delegate.applicationActiveChanged(true);
    QCOMPARE(delegate.promo().shade(), PalixPromoShade::amber);
}

void DelegateTest::storedStripPosition_data()
{
    // "stored" is written under the position key, or not at all when invalid. "restored" says
    // whether the strip is expected there or in the top right corner. "placedMark" sets the second
    // key, which tells a real place from a leftover.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("restored");
    QTest::addColumn<bool>("placedMark");
    QTest::newRow("two numbers") << QVariant(QVariantList{100.0, 200.0}) << true << false;
    // An INI settings file gives numbers back as text once it is read again, so texts that convert
    // to numbers have to be accepted like numbers.
    QTest::newRow("two texts of numbers") << QVariant(QStringList{"100", "200"}) << true << false;
    QTest::newRow("one number") << QVariant(QVariantList{100.0}) << false << false;
    QTest::newRow("three numbers") << QVariant(QVariantList{100.0, 200.0, 3.0}) << false << false;
    QTest::newRow("not a number") << QVariant(QVariantList{100.0, QStringLiteral("top")}) << false << false;
    QTest::newRow("a text") << QVariant(QStringLiteral("100,200")) << false << false;
    QTest::newRow("a number") << QVariant(100) << false << false;
    // x = 5000 is far beyond the 800-pixel screen; a strip restored there could not be reached.
    QTest::newRow("off screen") << QVariant(QVariantList{5000.0, 200.0}) << false << false;
    // The tile has to fit on the screen as a whole: ten pixels over the left edge are enough to
    // send it to the corner.
    QTest::newRow("partly off screen") << QVariant(QVariantList{-10.0, 200.0}) << false << false;
    // An older program stored (0, 0) for "never placed"; now the key is absent, and (0, 0) is a place.
    QTest::newRow("older never placed") << QVariant(QVariantList{0.0, 0.0}) << false << false;
    QTest::newRow("never placed") << QVariant() << false << false;
    QTest::newRow("placed at the origin") << QVariant(QVariantList{0.0, 0.0}) << true << true;
    // The mark makes no difference for a place other than the origin: compare the first row, which
    // is restored without it.
    QTest::newRow("placed, with the mark") << QVariant(QVariantList{100.0, 200.0}) << true << true;
}

void DelegateTest::storedStripPosition()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, restored);
    QFETCH(bool, placedMark);
    DelegateFixture f;
    // The settings have to be in place before make(), which launches at once. The collapsed key
    // keeps the workspace out of a test that concerns the strip alone.
    if (stored.isValid()) QSettings().setValue(Delegate::stripPositionKey(), stored);
    if (placedMark) QSettings().setValue(Delegate::stripPlacedKey(), true);
    QSettings().setValue(Delegate::collapsedKey(), true);
    Delegate& delegate = f.make();
    const QList<QVariant> list = stored.toList();
    // The list is indexed for restored rows alone. Other rows may hold one entry or none, and
    // reading them here would go out of bounds.
    const QPoint expected = restored ? QPoint(list[0].toInt(), list[1].toInt()) : f.corner();
    QCOMPARE(delegate.strip()->tilePos(), expected);
    // Whatever was there, the place it took is stored at once.
    QCOMPARE(f.stored(Delegate::stripPositionKey()).toList(),
             (QVariantList{double(expected.x()), double(expected.y())}));
}

void DelegateTest::stripPlacedAtTheOriginComesBack()
{
    DelegateFixture f;
    // Moving the strip also has to leave the mark that it was placed: a bare (0, 0) without the
    // mark is sent to the corner, as the row "older never placed" shows.
    f.make().strip()->moveTile(QPoint(0, 0));
    QCOMPARE(f.stored(Delegate::stripPositionKey()).toList(), (QVariantList{0.0, 0.0}));
    // The first Delegate goes before the second is made. make() assigns to the pointer, which
    // would build the new one while the old one still exists. The settings stay, since they are
    // cleared in the fixture's constructor and not in make().
    f.delegate.reset();
    QCOMPARE(f.make().strip()->tilePos(), QPoint(0, 0));
}

void DelegateTest::stripMovesAreStored()
{
    DelegateFixture f;
    Delegate& delegate = f.make();
    // The new place is in the settings as soon as the strip has moved, with no quit in between.
    delegate.strip()->moveTile(QPoint(300, 310));
    QCOMPARE(f.stored(Delegate::stripPositionKey()).toList(), (QVariantList{300.0, 310.0}));
    // Moves of the workspace window are not stored.
    delegate.window()->move(10, 10);
    QCOMPARE(f.stored(Delegate::stripPositionKey()).toList(), (QVariantList{300.0, 310.0}));
    // A click on the strip's background opens the workspace.
    delegate.collapseWorkspace();
    // With the workspace collapsed just before, workspaceShown() can be true below only if the
    // click opened it.
    const QPoint background(25, 100);
    QTest::mouseClick(delegate.strip(), Qt::LeftButton, {}, background);
    QVERIFY(delegate.workspaceShown());
}

void DelegateTest::heartbeatAndEvents()
{
    DelegateFixture f;
    Delegate& delegate = f.make();
    QTimer* heartbeat = delegate.heartbeatTimer();
    QVERIFY(heartbeat->isActive());
    QCOMPARE(heartbeat->interval(), 1000);
    Tracker& tracker = f.tracker();
    tracker.toggle(std::nullopt);

    // Another application in front is sampled at once.
    f.at(5);
    emit f.events.applicationActivated(FakeMachine::app("Y"));
    // Neither tick() nor heartbeat() was called: the activation signal alone made the tracker
    // sample. The id is the lower-case "y" for the app made as "Y".
    QCOMPARE(tracker.ledger().current->appID, QStringLiteral("y"));
    QCOMPARE(delegate.shownTrayState(), Delegate::TrayState::recording);

    // Sleep and wake reach the tracker as availability for the reason "sleep".
    f.at(10);
    emit f.events.availabilityChanged(QStringLiteral("sleep"), false);
    // The sleep is recorded as a stretch of its own kind in the ledger, and the reason is held in
    // the set of unavailable reasons until the same reason reports true.
    QCOMPARE(tracker.ledger().current->kind, Kind::sleep);
    QVERIFY(tracker.unavailable().count(QStringLiteral("sleep")));
    f.at(20);
    emit f.events.availabilityChanged(QStringLiteral("sleep"), true);
    QVERIFY(tracker.unavailable().empty());

    // The heartbeat itself samples once a second.
    f.machine.bringToFront("Z");
    f.at(21);
    QSignalSpy ticks(heartbeat, &QTimer::timeout);
    // The tracker's clock is fake but this timer runs in real time. Its interval is one second, so
    // two seconds leave room for a tick, and when wait() returns the handlers of that tick have
    // run.
    QVERIFY(ticks.wait(2000));
    QCOMPARE(tracker.ledger().current->appID, QStringLiteral("z"));
}

// The machine sleeps as soon as the handler of "going to sleep" returns (logind's delay is then let go): by then the
// stretch before sleep must be on the disk, not only asked of the writer. A slow disk is made by holding the write.
void DelegateTest::sleepWaitsUntilTheStretchIsOnDisk()
{
    DelegateFixture f;
    f.make();
    Tracker& tracker = f.tracker();
    tracker.toggle(std::nullopt);
    // The write that the start asked for has to be finished first, so that the slowed step below
    // belongs to the write caused by going to sleep.
    tracker.waitForWrites();
    // The observer is shared by the whole process and is called at the steps of a write. Holding
    // one step for 300 ms gives a handler that does not wait plenty of time to return too early.
    DurableFile::observe([](DurableFile::Step step, const QString&, const QString&) {
        if (step == DurableFile::Step::renamed) QThread::msleep(300);
        return true;
    });
    f.at(10);
    emit f.events.availabilityChanged(QStringLiteral("sleep"), false);
    // Taken away right after the signal, so that it slows neither the later writes of this test
    // nor those of the tests that follow.
    DurableFile::observe({});
    const std::optional<Ledger> disk = f.onDisk();
    QVERIFY(disk && disk->current);
    // The file already holds the sleep stretch as the current one. Had the handler returned before
    // the write was through, the state from before the sleep could still be there.
    QCOMPARE(disk->current->kind, Kind::sleep);
}

void DelegateTest::terminateSavesAndStops()
{
    DelegateFixture f;
    Delegate& delegate = f.make();
    delegate.tracker().toggle(std::nullopt);
    f.at(30);
    delegate.strip()->moveTile(QPoint(400, 410));
    // moveTile has already stored the position. Removing the key shows that terminate() writes it
    // too, from where the strip stands.
    QSettings().remove(Delegate::stripPositionKey());
    delegate.terminate();
    QCOMPARE(f.stored(Delegate::stripPositionKey()).toList(), (QVariantList{400.0, 410.0}));
    const auto disk = f.onDisk();
    QVERIFY(disk.has_value());
    // Nothing is left open on disk: the session moved to the history and ends at the moment of
    // quitting, 30 seconds after t0.
    QVERIFY(!disk->current.has_value());
    QCOMPARE(disk->history.back().end, TrackerFixture::t0 + 30);
    QVERIFY(!delegate.heartbeatTimer()->isActive());
    // Only once.
    delegate.terminate();
}

void DelegateTest::menuOnEveryDesktop()
{
    // No tray here (the offscreen platform has none): the strip and the workspace offer the same menu.
    DelegateFixture f;
    Delegate& delegate = f.make();
    f.tracker().addTask("Standup", RepeatCadence::daily, QString());
    const QStringList windowMenu = f.open(delegate.windowMenu());
    QVERIFY(windowMenu.contains("Quit Horavel Ctrl+Q"));
    QVERIFY(windowMenu.contains(thresholds300));

    // A right click anywhere on the strip, even on a control.
    TimerStripPanel* strip = delegate.strip();
    // tilePos() is in screen coordinates and childAt() wants those of the strip, hence the
    // mapping. The offset leads into the tile, onto one of its controls.
    QWidget* control = strip->childAt(strip->mapFromGlobal(strip->tilePos() + QPoint(25, 35)));
    QVERIFY(control);
    // The press alone has to open the menu; no release is sent.
    QTest::mousePress(control, Qt::RightButton, {}, control->rect().center());
    QMenu* menu = delegate.windowMenu();
    QVERIFY(QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000));
    // The same items; the keys, which work in the workspace only, are not shown here.
    QCOMPARE(DelegateFixture::lines(menu, QString()), f.openMenu());
    // In the workspace's dark colours, and found under the application by a screen reader, named as its button.
    QCOMPARE(menu->palette().color(QPalette::Window), Palette::canvas);
    QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
    QAccessibleInterface* menuIface = QAccessible::queryAccessibleInterface(menu);
    // indexOfChild gives -1 for something that is not a child. The line after it goes the other
    // way, from index to child, as the two have to agree for a screen reader to walk the tree.
    QVERIFY(app->indexOfChild(menuIface) >= 0);
    QCOMPARE(app->child(app->indexOfChild(menuIface)), menuIface);
    QCOMPARE(menuIface->text(QAccessible::Name), QStringLiteral("Horavel menu"));
    menu->hide();
    // A hidden menu has to leave the tree again, or a screen reader would still find it under the
    // application.
    QCOMPARE(app->indexOfChild(menuIface), -1);
    // The right press landed on a control, and must not also have worked as a click that starts
    // the timer.
    QVERIFY(!f.tracker().running());

    // The workspace header's menu button opens the same menu.
    auto* button = delegate.window()->findChild<QToolButton*>("appMenuButton");
    QVERIFY(button && button->isVisible());
    // The button holds the same QMenu object that the strip opens, so the two cannot drift apart.
    QCOMPARE(button->menu(), menu);
    QCOMPARE(button->accessibleName(), QStringLiteral("Horavel menu"));
    // Rebuilt from the state each time it opens.
    f.tracker().toggle(std::nullopt);
    QVERIFY(f.open(menu).contains("Stop timer Ctrl+T"));
    // The threshold can be changed only while no session is open. The menu is then opened again,
    // because the items built during the session have no choices to trigger.
    f.tracker().stop();
    f.open(menu);
    DelegateFixture::find(menu, "threshold600")->trigger();
    QCOMPARE(f.tracker().ledger().idleThreshold, 600);
}

void DelegateTest::quitFromTheStripMenu()
{
    DelegateFixture f;
    Delegate& delegate = f.make();
    delegate.tracker().toggle(std::nullopt);
    f.at(20);
    // Delayed until the event loop of runUntilQuit() runs: leaving an event loop before it has
    // started has no effect, and the program would then run into the watchdog.
    QTimer::singleShot(0, &delegate, [&] {
        delegate.popupMenu(QPoint(100, 100));
        DelegateFixture::find(delegate.windowMenu(), "quit")->trigger();
    });
    // 0 means that the menu item ended the loop; 1 would come from the watchdog.
    QCOMPARE(runUntilQuit(), 0);
    const auto disk = f.onDisk();
    QVERIFY(disk && !disk->current);
    QCOMPARE(disk->history.back().end, TrackerFixture::t0 + 20);
}

void DelegateTest::quitEventRunsTheQuitPath()
{
    // What the end of the desktop session delivers (and QCoreApplication::quit): Qt would close every window,
    // which collapses the workspace and keeps the program alive in the strip, unless the quit path runs first.
    DelegateFixture f;
    Delegate& delegate = f.make();
    delegate.tracker().toggle(std::nullopt);
    f.at(40);
    // The strip is moved away from its corner, so the position checked at the end cannot be the
    // one stored at launch.
    delegate.strip()->moveTile(QPoint(300, 310));
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QCOMPARE(runUntilQuit(), 0);
    // As the user left it: the workspace open, the strip where it stood; the session closed and written.
    QCOMPARE(f.stored(Delegate::collapsedKey()).toBool(), false);
    QCOMPARE(f.stored(Delegate::stripPositionKey()).toList(), (QVariantList{300.0, 310.0}));
    const auto disk = f.onDisk();
    QVERIFY(disk && !disk->current);
    QCOMPARE(disk->history.back().end, TrackerFixture::t0 + 40);
}

void DelegateTest::dialogsFollowTheWorkspace()
{
    DelegateFixture f;
    Delegate& delegate = f.make();
    auto* board = delegate.window()->findChild<TaskBoardPane*>();
    const auto task = f.tracker().addTask("Standup", RepeatCadence::daily, QString());

    board->addTask();
    TaskEditor* editor = board->editor();
    // Unsaved input in three fields: it comes back only if the editor is hidden with the workspace
    // and kept, not rejected or built again.
    editor->setTaskName("Half typed");
    editor->setProjectName("Client");
    editor->setCadence(RepeatCadence::weekly);
    QVERIFY(editor->isVisible());
    delegate.collapseWorkspace();
    QVERIFY(!editor->isVisible());
    delegate.showReports();
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->taskName(), QStringLiteral("Half typed"));
    QCOMPARE(editor->projectName(), QStringLiteral("Client"));
    QCOMPARE(editor->cadence(), RepeatCadence::weekly);
    // The editor is dismissed so that the confirmation below is the one dialog to follow the
    // window.
    editor->reject();

    board->confirmDelete(*task);
    // A QPointer turns null when its object is deleted. The check after hiding thus tells a hidden
    // box from a destroyed one, where a plain pointer would dangle.
    QPointer<QMessageBox> confirmation = board->deleteConfirmation();
    QVERIFY(confirmation && confirmation->isVisible());
    delegate.toggleWorkspace();
    QVERIFY(confirmation && !confirmation->isVisible());
    // Hiding the box is not an answer to it: the question stays open for the same task, and the
    // task is still there at the end.
    QVERIFY(board->pendingDelete().has_value());
    delegate.toggleWorkspace();
    QVERIFY(confirmation && confirmation->isVisible());
    QCOMPARE(board->pendingDelete()->id, task->id);
    QCOMPARE(f.tracker().tasks().size(), std::size_t(1));
}

void DelegateTest::namesStayPlain_data()
{
    // Each name is harmful to a different step: "&" marks a shortcut in menus, tags turn a tooltip
    // into rich text, and "%1" or "%2" would be replaced if the name were inserted first and arg()
    // called again on the result.
    QTest::addColumn<QString>("name");
    QTest::newRow("ampersand") << "A & B";
    QTest::newRow("R&D") << "R&D";
    QTest::newRow("markup") << "<b>x</b>";
    QTest::newRow("percent") << "50%";
    QTest::newRow("placeholder") << "%1 & <i>%2</i>";
}

void DelegateTest::namesStayPlain()
{
    QFETCH(QString, name);
    DelegateFixture f;
    Delegate& delegate = f.make();
    Tracker& tracker = f.tracker();
    // The name serves as the project too, so one row covers both places where user text is shown.
    const auto task = tracker.addTask(name, RepeatCadence::daily, name);
    QVERIFY(task);

    // The menu: the tasks to start, and the running task's line.
    f.openMenu();
    // Read through accessibility, where an undoubled "&" would be missing from "A & B".
    QCOMPARE(shownItems(f.item("startTask")->menu()), QStringList{name + " · Daily"});
    tracker.toggle(task);
    f.openMenu();
    QVERIFY2(shownItems(delegate.menu()).contains(name), qPrintable(shownItems(delegate.menu()).join(" | ")));
    tracker.stop();

    // The task board's tooltips: the name, the project, the start button.
    auto* board = delegate.window()->findChild<TaskBoardPane*>();
    // The board is brought up to date before its widgets are looked up, since the task was added
    // and the session stopped just above.
    board->refresh();
    auto* start = board->findChild<RoundButton*>("startTaskButton");
    QCOMPARE(shownText(start->toolTip()), "Start " + name);
    QCOMPARE(shownText(board->findChild<QWidget*>("taskName")->toolTip()), name);
    QCOMPARE(shownText(board->findChild<QWidget*>("taskProject")->toolTip()), name);
    bool projectShown = false;
    // Several buttons may share this object name, one for each filter, so it is enough that one of
    // them shows the project.
    for (auto* button : board->findChildren<QAbstractButton*>("projectButton"))
        projectShown = projectShown || shownText(button->toolTip()) == name;
    QVERIFY(projectShown);

    // The delete confirmation.
    board->confirmDelete(*task);
    QMessageBox* box = board->deleteConfirmation();
    // This is the object name QMessageBox gives to the label with its informative text; the box
    // has no public access to that label.
    auto* message = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    QVERIFY(message);
    // The label's own format is passed on, because a label set to plain text shows tags as they
    // are, while an automatic one may render them. The quotation marks around the name show that
    // nothing was lost at either end.
    QVERIFY2(shownText(message->text(), message->textFormat()).startsWith("Remove \u201C" + name + "\u201D from"),
             qPrintable(message->text()));
    box->reject();
}

HORAVEL_GUI_TEST_MAIN(DelegateTest)
#include "DelegateTest.moc"
