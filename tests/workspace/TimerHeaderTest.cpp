// The workspace's timer header: its texts, clocks and controls for each state of the tracker.
#include "workspace/TimerHeader.h"
#include "gui/ElidedLabel.h"
#include "gui/GuiTest.h"
#include "gui/RoundButton.h"
#include "reports/TimeTexts.h"
#include "tracking/TrackerFixture.h"
#include "workspace/Palette.h"
#include "workspace/WorkspaceView.h"

#include <QLabel>
#include <QMenu>

using namespace horavel;
using namespace horavel::testing;

namespace {

// Drives a TimerHeader from a tracker whose time the tests set, and compares what the header shows
// and what its buttons do. Each test builds its own HeaderFixture, brings the tracker to some
// state and calls make(), which creates and shows the header; the accessors then look up its
// widgets by object name. A test moves time with at() and lets the tracker take it in with tick();
// once the header exists, refresh() follows before its texts are read. The accessors need make()
// first, because header is null until then.
struct HeaderFixture : TrackerFixture {
    int collapsed = 0;
    std::unique_ptr<TimerHeader> header;

    TimerHeader& make()
    {
        // A test that needs the tracker in some state first has called start() itself; that
        // tracker is kept.
        if (!tracker) start();
        // Fixed to UTC, so that midnight, and with it today's total, does not depend on the time
        // zone of the machine running the tests.
        tracker->setCalendar(Calendar(QTimeZone::utc(), Qt::Monday));
        header = std::make_unique<TimerHeader>(*tracker, clock, [this] { ++collapsed; });
        header->resize(700, header->sizeHint().height());
        header->show();
        return *header;
    }
    // The name must belong to a child of type T, as the callers use the result without a null
    // check.
    template<typename T = QWidget> T* find(const char* name) const { return header->findChild<T*>(name); }
    QString title() const { return find<ElidedLabel>("headerTitle")->text(); }
    QString subtitle() const
    {
        auto* label = find<ElidedLabel>("headerSubtitle");
        // A hidden label may still hold text; it counts as no subtitle.
        return label->isVisible() ? label->text() : QString();
    }
    QString session() const { return find<QLabel>("sessionClock")->text(); }
    QString worked() const { return find<QLabel>("workedToday")->text(); }
    // The controls shown, left to right, by object name.
    QStringList controls() const
    {
        QStringList shown;
        // isVisible() is true only once the header itself is shown, which make() sees to. The
        // names come out in this fixed order, so expected lists must keep it too.
        for (const char* name : {"startButton", "pauseButton", "stopButton"})
            if (find(name)->isVisible()) shown << QString::fromLatin1(name);
        return shown;
    }
};

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for its namesake, which then runs once per row.
class TimerHeaderTest final : public QObject {
    Q_OBJECT

private slots:
    void notRunning();
    void states_data();
    void states();
    void controlsCommandTheTracker();
    void workedTodayRestartsAtMidnight();
    void collapse();
    void fitsAtTheWindowsMinimum_data();
    void fitsAtTheWindowsMinimum();
};

void TimerHeaderTest::notRunning()
{
    HeaderFixture f;
    f.make();
    QCOMPARE(f.title(), QStringLiteral("Ready to track"));
    QCOMPARE(f.subtitle(), QString());
    QCOMPARE(f.session(), QStringLiteral("00:00:00"));
    QCOMPARE(f.controls(), QStringList{"startButton"});
    auto* start = f.find<RoundButton>("startButton");
    QCOMPARE(accessibleText(start, QAccessible::Name), QStringLiteral("Start general tracking"));
    QCOMPARE(start->toolTip(), QStringLiteral("Start general tracking"));
    QCOMPARE(start->shownFill(), Palette::playGreen);
    QCOMPARE(f.find<QLabel>("headerBrand")->text(), QStringLiteral("Horavel by Palix"));
    QCOMPARE(QAccessible::queryAccessibleInterface(f.find("headerBrand"))->role(), QAccessible::Heading);
    QCOMPARE(f.worked(), QStringLiteral("Worked today  00:00:00"));
}

void TimerHeaderTest::states_data()
{
    QTest::addColumn<QString>("task");
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<QStringList>("controls");
    // Idle and asleep change only the subtitle and keep these controls; only a pause swaps Pause
    // for Start.
    const QStringList recording{"pauseButton", "stopButton"};
    const QStringList resting{"startButton", "stopButton"};
    QTest::newRow("general") << ""
                             << ""
                             << "recording"
                             << "General tracking"
                             << "General  /  Recording" << recording;
    QTest::newRow("task with project") << "Report"
                                       << "Client"
                                       << "recording"
                                       << "Report"
                                       << "Client  /  Recording" << recording;
    QTest::newRow("task without project") << "Report"
                                          << ""
                                          << "recording"
                                          << "Report"
                                          << "General  /  Recording" << recording;
    QTest::newRow("idle") << ""
                          << ""
                          << "idle"
                          << "General tracking"
                          << "General  /  Idle" << recording;
    QTest::newRow("asleep") << ""
                            << ""
                            << "sleep"
                            << "General tracking"
                            << "General  /  Computer unavailable" << recording;
    QTest::newRow("paused") << "Report"
                            << "Client"
                            << "paused"
                            << "Report"
                            << "Client  /  Paused" << resting;
}

void TimerHeaderTest::states()
{
    QFETCH(QString, task);
    QFETCH(QString, project);
    QFETCH(QString, state);
    QFETCH(QString, title);
    QFETCH(QString, subtitle);
    QFETCH(QStringList, controls);
    HeaderFixture f;
    Tracker& tracker = f.start();
    // An empty task stands for general tracking, which toggle() takes as nullopt.
    if (task.isEmpty())
        tracker.toggle(std::nullopt);
    else
        tracker.toggle(tracker.addTask(task, RepeatCadence::daily, project));
    if (state == "paused") tracker.pauseOrResume();
    if (state == "idle") {
        // Set before the tick, which is when the tracker finds out that the user has been away.
        f.machine.idle = 400;
        f.at(400);
        tracker.tick();
    }
    if (state == "sleep") tracker.availability(QStringLiteral("sleep"), false);
    // Made only after the state is reached and never refreshed here, so the texts must be right
    // from the header's own start.
    f.make();
    QCOMPARE(f.title(), title);
    QCOMPARE(f.subtitle(), subtitle);
    QCOMPARE(f.controls(), controls);
    // The start button serves for resuming too, so its name and tooltip must change with the
    // state.
    if (state == "paused") {
        QCOMPARE(accessibleText(f.find("startButton"), QAccessible::Name), QStringLiteral("Resume"));
        QCOMPARE(f.find("startButton")->toolTip(), QStringLiteral("Resume"));
    }
    QCOMPARE(accessibleText(f.find("stopButton"), QAccessible::Name), QStringLiteral("Stop"));
    QCOMPARE(f.find<RoundButton>("stopButton")->shownFill(), Palette::stopRed);
}

void TimerHeaderTest::controlsCommandTheTracker()
{
    HeaderFixture f;
    f.start().addTask(QStringLiteral("Standup"), RepeatCadence::daily, QString());
    TimerHeader& header = f.make();
    QVERIFY(QTest::qWaitForWindowExposed(&header));
    QTest::mouseClick(f.find("startButton"), Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(f.tracker->running());
    // A task exists, yet the button starts general tracking rather than that task.
    QVERIFY(!f.tracker->ledger().task.has_value());
    // 125 seconds are 2 minutes and 5 seconds, hence 00:02:05 below.
    f.at(125);
    f.tracker->tick();
    header.refresh();
    QCOMPARE(f.session(), QStringLiteral("00:02:05"));
    QCOMPARE(accessibleText(f.find("sessionClock"), QAccessible::Name), QStringLiteral("Session active time"));
    QCOMPARE(accessibleText(f.find("sessionClock"), QAccessible::Value), duration(125));

    QTest::mouseClick(f.find("pauseButton"), Qt::LeftButton);
    QVERIFY(f.tracker->paused());
    // Brings the start button back in place of the pause button before it is clicked.
    header.refresh();
    QTest::mouseClick(f.find("startButton"), Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(f.tracker->running() && !f.tracker->paused());
    header.refresh();
    QTest::mouseClick(f.find("stopButton"), Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(!f.tracker->running());
}

void TimerHeaderTest::workedTodayRestartsAtMidnight()
{
    HeaderFixture f;
    Tracker& tracker = f.start();
    // An earlier session today, then one that runs across midnight.
    f.at(0);
    // The fixture's zero is 10:00, as 13 hours later is 23:00. This first session lasts 1800
    // seconds, half an hour.
    tracker.toggle(std::nullopt);
    f.at(1800);
    tracker.stop();
    f.at(13 * 3600); // 23:00
    tracker.toggle(std::nullopt);
    f.at(13 * 3600 + 1200);
    tracker.tick();
    // Today's total is 30 minutes from the first session plus 20 from the running one; the session
    // clock shows the 20 alone.
    TimerHeader& header = f.make();
    QCOMPARE(f.worked(), QStringLiteral("Worked today  00:50:00"));
    QCOMPARE(f.session(), QStringLiteral("00:20:00"));
    // Steps of a minute, each with a tick, so that the tracker never sees a single gap of 70
    // minutes. Midnight falls at minute 40, which leaves 30 minutes for the new day, while the
    // session reaches 20 + 70 = 90.
    for (int minute = 1; minute <= 70; ++minute) {
        f.at(13 * 3600 + 1200 + minute * 60);
        tracker.tick();
    }
    header.refresh();
    // 00:30 the next day: the day's count began at midnight, the session's did not.
    QCOMPARE(f.worked(), QStringLiteral("Worked today  00:30:00"));
    QCOMPARE(f.session(), QStringLiteral("01:30:00"));
}

void TimerHeaderTest::collapse()
{
    HeaderFixture f;
    TimerHeader& header = f.make();
    QVERIFY(QTest::qWaitForWindowExposed(&header));
    auto* button = f.find<QAbstractButton>("collapseButton");
    QCOMPARE(button->text(), QStringLiteral("Collapse to strip"));
    QCOMPARE(button->toolTip(), QStringLiteral("Collapse to the floating timer strip"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(f.collapsed, 1);
}

void TimerHeaderTest::fitsAtTheWindowsMinimum_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("stopped") << "stopped";
    QTest::newRow("recording a long task") << "recording";
    QTest::newRow("paused a long task") << "paused";
}

void TimerHeaderTest::fitsAtTheWindowsMinimum()
{
    // The narrowest the header gets: the window's minimum less the sidebar. Every control and text stays whole
    // inside the band and clear of the others; only the title and subtitle may elide.
    QFETCH(QString, state);
    HeaderFixture f;
    f.start();
    if (state != "stopped") {
        const QString name = QString("Quarterly report for the regional board, second draft ").repeated(2);
        f.tracker->toggle(*f.tracker->addTask(name, RepeatCadence::daily, QString("Client ").repeated(8)));
        // 35999 seconds read as 09:59:59.
        f.at(36000 - 1); // ten hours: the widest session clock of a day
        f.tracker->tick();
        if (state == "paused") f.tracker->pauseOrResume();
    }
    TimerHeader& header = f.make();
    QMenu menu;
    // Set before the width is measured, so that whatever the menu adds to the header counts.
    header.setAppMenu(&menu);
    const int narrowest = WorkspaceView::minimumContentSize.width() - 79;
    header.refresh();
    // It can be that narrow (a layout wider than that would hold the whole window wider than its minimum).
    QVERIFY2(header.minimumSizeHint().width() <= narrowest,
             qPrintable(QString::number(header.minimumSizeHint().width())));
    // heightForWidth() is negative when the layout's height does not depend on its width; the size
    // hint serves then.
    header.resize(narrowest,
                  header.heightForWidth(narrowest) > 0 ? header.heightForWidth(narrowest) : header.sizeHint().height());
    QVERIFY(QTest::qWaitForWindowExposed(&header));
    // The geometry read below is valid only once the pending layout has run.
    QCoreApplication::processEvents();

    QList<QWidget*> shown;
    // Direct children only: their geometry is in the header's coordinates, so it can be compared
    // with the header's rectangle and with each other. Hidden ones take no space in the layout and
    // are left out.
    for (QWidget* child : header.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible()) shown << child;
    // Without a lower bound, the loop below would pass on an empty list.
    QVERIFY(shown.size() >= 6);
    for (QWidget* child : shown) {
        QVERIFY2(header.rect().contains(child->geometry()), qPrintable(child->objectName()));
        // Elided labels are excused from the width check alone; they must still lie inside the
        // header and overlap nothing.
        if (!qobject_cast<ElidedLabel*>(child))
            QVERIFY2(child->width() >= child->minimumSizeHint().width() && child->width() >= child->sizeHint().width(),
                     qPrintable(child->objectName()));
        // Touching is allowed: a widget covering x 0 to 9 does not intersect one that begins at
        // 10.
        for (QWidget* other : shown)
            if (other != child)
                QVERIFY2(!child->geometry().intersects(other->geometry()),
                         qPrintable(child->objectName() + " over " + other->objectName()));
    }
}

// The test class is declared in a .cpp file, so the moc output has to be included after it for its
// slots to be known.
HORAVEL_GUI_TEST_MAIN(TimerHeaderTest)
#include "TimerHeaderTest.moc"
