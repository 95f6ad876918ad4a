// The strip's view: its controls, texts and accessibility for each state of the tracker.
#include "strip/TimerStripView.h"
#include "gui/GuiTest.h"
#include "gui/RoundButton.h"
#include "reports/TimeTexts.h"
#include "strip/TimerStripPanel.h"
#include "tracking/TrackerFixture.h"

using namespace horavel;
using namespace horavel::testing;

namespace {

// Expected fills of the round controls, compared channel by channel with what shownFill() reports.
// The first belongs to the primary control while nothing runs, the second to the same control
// while a session records, and the third to the stop control when it is disabled.
const QColor startFill{35, 203, 127};
const QColor pauseFill{251, 249, 255};
const QColor disabledFill{117, 108, 128};

// Adds the view and a count of workspace openings to the tracker fixture. Members of a derived
// struct are destroyed before its base, so the view goes before the tracker and clock that it was
// given. The callback holds this fixture's address, so the fixture must stay in place while the
// view lives.
struct StripFixture : TrackerFixture {
    int opened = 0;
    std::unique_ptr<TimerStripView> view;

    TimerStripView& make()
    {
        // A test that needs tasks or sessions beforehand calls start() itself, and that tracker is
        // kept. Starting again here would throw its preparation away.
        if (!tracker) start();
        // Fixing the calendar to UTC keeps the bounds of "today" independent of the time zone of
        // the machine that runs the test.
        tracker->setCalendar(Calendar(QTimeZone::utc(), Qt::Monday));
        view = std::make_unique<TimerStripView>(*tracker, clock, [this] { ++opened; });
        return *view;
    }
    // The lookups go by object name, so renaming a widget in the view makes them return null. They
    // also go through the view pointer, so they can't be used once a test has released it.
    RoundButton* primary() const { return view->findChild<RoundButton*>("stripPrimary"); }
    RoundButton* stop() const { return view->findChild<RoundButton*>("stripStop"); }
    QWidget* expand() const { return view->findChild<QWidget*>("stripExpand"); }
    QWidget* today() const { return view->findChild<QWidget*>("stripToday"); }
};

} // namespace

class TimerStripViewTest final : public QObject {
    Q_OBJECT

private slots:
    void notRunning();
    void controlsFollowTheSession();
    void summary_data();
    void summary();
    void startIsGeneralTrackingEvenWithTasks();
    void todayCountsTheWholeDay();
    void clockShrinksToFit_data();
    void clockShrinksToFit();
    void refreshesOncePerTurnOfTheLoop();
    void pressesFollowTheHitTest_data();
    void pressesFollowTheHitTest();
};

// A tracker that was just started has no session: the primary control offers to start, stop is
// disabled, and both times are zero. The expected value of the expand area is built with
// duration(0), so the test doesn't fix the wording of a zero duration.
void TimerStripViewTest::notRunning()
{
    StripFixture f;
    f.make();
    QCOMPARE(f.primary()->glyph(), QStringLiteral("play"));
    QCOMPARE(f.primary()->shownFill(), startFill);
    QCOMPARE(accessibleText(f.primary(), QAccessible::Name), QStringLiteral("Start"));
    QCOMPARE(f.primary()->toolTip(), QStringLiteral("Start"));
    QVERIFY(!f.stop()->isEnabled());
    QCOMPARE(f.stop()->shownFill(), disabledFill);
    QCOMPARE(accessibleText(f.expand(), QAccessible::Name), QStringLiteral("Expand full app"));
    QCOMPARE(accessibleText(f.expand(), QAccessible::Value), QStringLiteral("Ready to track, ") + duration(0));
    QCOMPARE(f.expand()->toolTip(), QStringLiteral("Click to open the full app. Drag to move the strip."));
    QCOMPARE(accessibleText(f.today(), QAccessible::Name), QStringLiteral("Worked today"));
    QCOMPARE(f.view->clockText(), QStringLiteral("00:00:00"));
}

// Takes one session through start, pause and stop by clicking the real controls. The view defers
// its own update to the event loop, so the test calls refresh() after each step to read the new
// state at once.
void TimerStripViewTest::controlsFollowTheSession()
{
    StripFixture f;
    TimerStripView& view = f.make();
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QTest::mouseClick(f.primary(), Qt::LeftButton);
    QVERIFY(f.tracker->running());
    // The clock moves first and tick() then brings the session up to it: 65 seconds read as "1m
    // 5s".
    f.at(65);
    f.tracker->tick();
    view.refresh();
    QCOMPARE(f.primary()->glyph(), QStringLiteral("pause"));
    QCOMPARE(f.primary()->shownFill(), pauseFill);
    QCOMPARE(accessibleText(f.primary(), QAccessible::Name), QStringLiteral("Pause"));
    QVERIFY(f.stop()->isEnabled());
    QCOMPARE(accessibleText(f.expand(), QAccessible::Value), QStringLiteral("General tracking, 1m 5s"));

    QTest::mouseClick(f.primary(), Qt::LeftButton);
    QVERIFY(f.tracker->paused());
    view.refresh();
    QCOMPARE(f.primary()->glyph(), QStringLiteral("play"));
    QCOMPARE(accessibleText(f.primary(), QAccessible::Name), QStringLiteral("Resume"));

    QTest::mouseClick(f.stop(), Qt::LeftButton);
    QVERIFY(!f.tracker->running());
    view.refresh();
    QVERIFY(!f.stop()->isEnabled());
    // None of the clicks on the two controls may also have counted as a click on the expand area.
    QCOMPARE(f.opened, 0);
    // Assistive technology opens the workspace through the expand area.
    QAccessible::queryAccessibleInterface(f.expand())
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(f.opened, 1);
}

// An empty task stands for general tracking, and the state selects the steps that summary()
// performs. Pause and idle put a prefix before the name of the work.
void TimerStripViewTest::summary_data()
{
    QTest::addColumn<QString>("task");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("summary");
    QTest::newRow("stopped") << ""
                             << "stopped"
                             << "Ready to track";
    QTest::newRow("general") << ""
                             << "recording"
                             << "General tracking";
    QTest::newRow("task") << "Write"
                          << "recording"
                          << "Write";
    QTest::newRow("general paused") << ""
                                    << "paused"
                                    << "Paused · General tracking";
    QTest::newRow("task paused") << "Write"
                                 << "paused"
                                 << "Paused · Write";
    QTest::newRow("idle") << ""
                          << "idle"
                          << "Idle · General tracking";
    // A task is set here on purpose: while the computer is unavailable its name is replaced, not
    // prefixed.
    QTest::newRow("asleep") << "Write"
                            << "sleep"
                            << "Computer unavailable";
}

// Brings a tracker into the wanted state and asks the static summary function, so no view is
// built. The state "recording" has no branch of its own, because it is what toggle() leaves
// behind.
void TimerStripViewTest::summary()
{
    QFETCH(QString, task);
    QFETCH(QString, state);
    QFETCH(QString, summary);
    StripFixture f;
    Tracker& tracker = f.start();
    if (state != "stopped") {
        if (task.isEmpty())
            tracker.toggle(std::nullopt);
        else
            tracker.toggle(tracker.addTask(task, RepeatCadence::daily, QString()));
    }
    if (state == "paused") tracker.pauseOrResume();
    // The clock and the machine's idle time both stand at 400, so there was no input since the
    // session began. The tracker notices this at the tick, which must therefore come last.
    if (state == "idle") {
        f.machine.idle = 400; // past the default threshold of 300 s
        f.at(400);
        tracker.tick();
    }
    if (state == "sleep") tracker.availability(QStringLiteral("sleep"), false);
    QCOMPARE(TimerStripView::summary(tracker), summary);
}

// Having a task in the list must not make the start button choose it. The task is added before
// make(), which keeps the existing tracker, and afterwards both the task's name and its identifier
// must be absent from the ledger.
void TimerStripViewTest::startIsGeneralTrackingEvenWithTasks()
{
    StripFixture f;
    f.start().addTask(QStringLiteral("Standup"), RepeatCadence::daily, QString());
    TimerStripView& view = f.make();
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTest::mouseClick(f.primary(), Qt::LeftButton);
    QVERIFY(f.tracker->running());
    QVERIFY(!f.tracker->ledger().task.has_value());
    QVERIFY(!f.tracker->ledger().recurringTaskID.has_value());
}

// The clock text adds up the day's sessions, not just the running one, and leaves out the day
// before. The view is made last, so it has to take the totals from the tracker when it is
// constructed.
void TimerStripViewTest::todayCountsTheWholeDay()
{
    StripFixture f;
    Tracker& tracker = f.start();
    // Yesterday late, then a first session this morning of 10 minutes and a second one now.
    f.clock.set(TrackerFixture::t0 - 11 * 3600);
    tracker.toggle(std::nullopt);
    f.clock.advance(600);
    tracker.stop();
    f.at(0);
    tracker.toggle(std::nullopt);
    f.at(600);
    tracker.stop();
    f.at(3600);
    tracker.toggle(std::nullopt);
    f.at(3600 + 90);
    tracker.tick();
    TimerStripView& view = f.make();
    // The morning's 600 seconds and the running 90 make 690, which is 11 minutes and 30 seconds.
    // Counting yesterday's 600 as well would give 1290.
    QCOMPARE(view.today(), 690.0);
    QCOMPARE(view.clockText(), QStringLiteral("00:11:30"));
    QCOMPARE(accessibleText(f.today(), QAccessible::Value), duration(690));
    // The session's own time is only in the expand area's value.
    QCOMPARE(accessibleText(f.expand(), QAccessible::Value), QStringLiteral("General tracking, ") + duration(90));
}

void TimerStripViewTest::clockShrinksToFit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shrinks");
    QTest::newRow("eight characters") << "12:34:56" << false;
    QTest::newRow("three-digit hours") << "123:45:06" << true;
    QTest::newRow("very long") << "12345678:00:00" << true;
}

// Texts of ordinary length keep the full 9 pixels. Longer ones get less, but not below three
// quarters, which is 6.75 pixels, and even the fourteen characters of the longest row must stay
// above that floor.
void TimerStripViewTest::clockShrinksToFit()
{
    QFETCH(QString, text);
    QFETCH(bool, shrinks);
    const qreal pixels = TimerStripView::clockPixels(text);
    if (shrinks) {
        QVERIFY(pixels < 9);
        QVERIFY(pixels >= 9 * 0.75);
    } else {
        QCOMPARE(pixels, 9.0);
    }
}

// There is deliberately no call to refresh() here. The first comparison shows that the changes
// didn't update the view directly, and QTRY_COMPARE then runs the event loop, which lets the
// deferred update happen.
void TimerStripViewTest::refreshesOncePerTurnOfTheLoop()
{
    StripFixture f;
    Tracker& tracker = f.start();
    TimerStripView& view = f.make();
    tracker.toggle(std::nullopt);
    f.at(30);
    tracker.tick();
    // Several changes, one refresh, after the current event is done.
    QCOMPARE(view.clockText(), QStringLiteral("00:00:00"));
    QTRY_COMPARE(view.clockText(), QStringLiteral("00:00:30"));
}

void TimerStripViewTest::pressesFollowTheHitTest_data()
{
    // Points on the tile, and what a click there does while a session records: the upper control pauses, the
    // lower one stops, the background opens the workspace. The controls' widgets are 28-pixel squares; the rule is
    // the circle of radius 14, whose left, right and bottom edges lie outside those squares.
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("upper centre") << QPoint(25, 35) << "paused";
    QTest::newRow("14 right of the upper") << QPoint(39, 35) << "paused";
    QTest::newRow("14 left of the upper") << QPoint(11, 35) << "paused";
    QTest::newRow("14 above the upper") << QPoint(25, 21) << "paused";
    QTest::newRow("14 below the upper") << QPoint(25, 49) << "paused";
    QTest::newRow("15 right of the upper") << QPoint(40, 35) << "opened";
    QTest::newRow("15 above the upper") << QPoint(25, 20) << "opened";
    // This point is 11 pixels off the centre in both directions, about 15.6 away in a straight
    // line. That is inside the square of the widget but outside the circle of radius 14.
    QTest::newRow("corner of the upper's square") << QPoint(36, 46) << "opened";
    // The lower control is centred on (25, 68), so its circle reaches from 54 to 82 vertically.
    QTest::newRow("14 above the lower") << QPoint(25, 54) << "stopped";
    QTest::newRow("14 right of the lower") << QPoint(39, 68) << "stopped";
    QTest::newRow("14 below the lower") << QPoint(25, 82) << "stopped";
    QTest::newRow("15 below the lower") << QPoint(25, 83) << "opened";
    // 16 pixels below the upper centre and 17 above the lower one, so neither circle contains it.
    QTest::newRow("between the controls") << QPoint(25, 51) << "opened";
}

// Puts the view into its panel and sends a press and a release at one point, then works out from
// the tracker and the counter what the click did.
void TimerStripViewTest::pressesFollowTheHitTest()
{
    QFETCH(QPoint, point);
    QFETCH(QString, outcome);
    StripFixture f;
    f.start();
    f.tracker->toggle(std::nullopt);
    // Declared after the fixture, so it is destroyed first and takes the view with it while the
    // tracker still exists.
    TimerStripPanel panel;
    f.make();
    // Without the release both the fixture's pointer and the panel would delete the view.
    TimerStripView* view = f.view.release(); // the panel owns it now
    panel.setContent(view);
    panel.setControls(view->primaryControl(), view->stopControl());
    // This callback and the one given to the view raise the same counter, so a click that reached
    // both would count two and fail the last comparison.
    panel.setExpand([&f] { ++f.opened; });
    panel.move(200, 200);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    // As the window system would: the press goes to the widget under the pointer, the release to the same one.
    QWidget* under = panel.childAt(point);
    QVERIFY(under);
    const QPoint local = under->mapFrom(&panel, point);
    QTest::mousePress(under, Qt::LeftButton, {}, local);
    QTest::mouseRelease(under, Qt::LeftButton, {}, local);

    // Stopped is tested first because a session that has ended can't be told apart by its pause
    // state. A control's action also hides an opening in this text, which is why the counter is
    // compared separately.
    const QString happened = !f.tracker->running() ? "stopped"
                             : f.tracker->paused() ? "paused"
                             : f.opened > 0        ? "opened"
                                                   : "nothing";
    QCOMPARE(happened, outcome);
    QCOMPARE(f.opened, outcome == "opened" ? 1 : 0);
}

HORAVEL_GUI_TEST_MAIN(TimerStripViewTest)
#include "TimerStripViewTest.moc"
