// The workspace frame: sidebar, tabs, panes and the message line.
#include "workspace/WorkspaceView.h"
#include "gui/GuiTest.h"
#include "promo/PalixMarketingLink.h"
#include "promo/PalixPromoAppearance.h"
#include "reports/TimeTexts.h"
#include "tracking/DurableFile.h"
#include "tracking/TrackerFixture.h"
#include "workspace/HoursChart.h"
#include "workspace/HoursView.h"
#include "workspace/MetricTile.h"
#include "workspace/Palette.h"
#include "workspace/PaneKit.h"
#include "workspace/ReportList.h"
#include "workspace/ReportRowDelegate.h"
#include "workspace/ReportsPane.h"
#include "workspace/TimerHeader.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPaintEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QStackedWidget>
#include <future>

using namespace horavel;
using namespace horavel::testing;

namespace {

struct ViewFixture : TrackerFixture {
    PalixPromoAppearance promo;
    std::unique_ptr<WorkspaceView> view;

    WorkspaceView& make()
    {
        if (!tracker) start();
        view = std::make_unique<WorkspaceView>(*tracker, clock, promo, [] {});
        view->resize(860, 600);
        view->show();
        return *view;
    }
    QAbstractButton* tabButton(const char* name) const
    {
        return view->findChild<QAbstractButton*>(QStringLiteral("tab-") + name);
    }
    QWidget* shownPane() const { return view->findChild<QStackedWidget*>("panes")->currentWidget(); }
    QLabel* message() const { return view->findChild<QLabel*>("messageLine"); }
    QString shownMessage() const { return message()->isVisible() ? message()->text() : QString(); }

    // A ledger with a task and half an hour worked today, held back while it is read until the promise is kept.
    void readHeldBack(std::promise<std::unique_ptr<Tracker::Loaded>>& reading)
    {
        Ledger ledger;
        ledger.recurringTasks = std::vector{RecurringTask::make("Write", RepeatCadence::daily, std::nullopt)};
        Activity earlier;
        earlier.id = QUuid::createUuid();
        earlier.start = TrackerFixture::t0 - 3600;
        earlier.end = TrackerFixture::t0 - 1800;
        earlier.kind = Kind::app;
        earlier.name = "Editor";
        earlier.appID = "editor";
        ledger.history = {earlier};
        writeLedgerFile(ledger);
        at(0);
        tracker = std::make_unique<Tracker>(false, Tracker::Machine{clock, machine, machine, files},
                                            Tracker::Preload(reading.get_future()));
        tracker->setCalendar(Calendar(QTimeZone::utc(), Qt::Monday, QLocale::c()));
    }
};

// What the widgets of a window paint and lay out while it watches: the painted areas in the window's coordinates,
// and the widgets whose layout is asked to run again.
class RepaintWatch final : public QObject {
public:
    explicit RepaintWatch(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
    ~RepaintWatch() override { qApp->removeEventFilter(this); }

    QRegion painted;
    QStringList laidOut;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(object);
        if (!widget || widget->window() != m_window) return false;
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region().translated(widget->mapTo(m_window, QPoint()));
        else if (event->type() == QEvent::LayoutRequest)
            laidOut << widget->objectName() + QStringLiteral(" (") + widget->metaObject()->className() + u')';
        return false;
    }

private:
    QWidget* m_window;
};

} // namespace

class WorkspaceViewTest final : public QObject {
    Q_OBJECT

private slots:
    void opensOnTasks();
    void noEmptyStateWhileTheHistoryIsRead();
    void reportTabsShowNoEmptyStateWhileTheHistoryIsRead_data();
    void reportTabsShowNoEmptyStateWhileTheHistoryIsRead();
    void tabsSwitchPanes_data();
    void tabsSwitchPanes();
    void anApplicationOpensTheActivityTab();
    void sidebar();
    void withoutLogoTabsMoveUp();
    void storageErrorComesFirst();
    void aMessageNamingAFileOffersToShowIt();
    void promoFollowsShade();
    void aSecondRepaintsOnlyTheClocks_data();
    void aSecondRepaintsOnlyTheClocks();
    void tabsByKeyboard();
    void focusRingOnlyFromTheKeyboard_data();
    void focusRingOnlyFromTheKeyboard();
    void recordingSecondsAnnounceNoNames();
    void changingFiguresKeepTheirWidth();
};

namespace {

// Presses Tab in the window until the widget has the focus; false after a whole round without it.
bool tabTo(QWidget* window, QWidget* widget)
{
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
        if (widget->hasFocus()) return true;
    }
    return false;
}

std::vector<QAccessible::Event> announced;
std::vector<QObject*> announcedBy;

void record(QAccessibleEvent* event)
{
    announced.push_back(event->type());
    announcedBy.push_back(event->object());
}

} // namespace

void WorkspaceViewTest::opensOnTasks()
{
    ViewFixture f;
    WorkspaceView& view = f.make();
    QCOMPARE(view.tab(), WorkspaceTab::tasks);
    QVERIFY(f.tabButton("tasks")->isChecked());
    QCOMPARE(f.shownPane(), view.pane(WorkspaceTab::tasks));
    QVERIFY(view.minimumSize().width() >= 710 && view.minimumSize().height() >= 490);
}

// A ledger with a task and a session today, held back while it is read: nothing may claim that there are no tasks
// or that nothing was worked today until it is in.
void WorkspaceViewTest::noEmptyStateWhileTheHistoryIsRead()
{
    ViewFixture f;
    std::promise<std::unique_ptr<Tracker::Loaded>> reading;
    f.readHeldBack(reading);
    QVERIFY(f.tracker->loading());
    WorkspaceView& view = f.make();
    QCoreApplication::processEvents();

    auto* empty = view.findChild<QWidget*>("tasksEmpty");
    auto* loading = view.findChild<QWidget*>("tasksLoading");
    auto* worked = view.findChild<QLabel*>("workedToday");
    auto* session = view.findChild<QLabel*>("sessionClock");
    QVERIFY(!empty->isVisibleTo(&view));
    QVERIFY(loading->isVisibleTo(&view));
    QVERIFY2(worked->text().endsWith("--:--:--"), qPrintable(worked->text()));
    QCOMPARE(session->text(), QString("--:--:--"));

    reading.set_value(Tracker::Loaded::read(f.ledgerPath()));
    QTRY_VERIFY_WITH_TIMEOUT(!f.tracker->loading(), 10000);
    QTRY_VERIFY(!loading->isVisibleTo(&view));
    QVERIFY(!empty->isVisibleTo(&view));
    QTRY_VERIFY2(worked->text().endsWith("00:30:00"), qPrintable(worked->text()));
    QCOMPARE(session->text(), QString("00:00:00"));
}

// The same for the report tabs: while the history is read, none says that the period holds nothing; the task
// board's text says what is going on, and the half hour shows once the history is in.
void WorkspaceViewTest::reportTabsShowNoEmptyStateWhileTheHistoryIsRead_data()
{
    QTest::addColumn<WorkspaceTab>("tab");
    QTest::newRow("Hours") << WorkspaceTab::hours;
    QTest::newRow("App usage") << WorkspaceTab::apps;
    QTest::newRow("Activity") << WorkspaceTab::activity;
}

void WorkspaceViewTest::reportTabsShowNoEmptyStateWhileTheHistoryIsRead()
{
    QFETCH(WorkspaceTab, tab);
    ViewFixture f;
    std::promise<std::unique_ptr<Tracker::Loaded>> reading;
    f.readHeldBack(reading);
    // A failure before the history is let in still lets it in: the tracker waits for it as it goes.
    bool letIn = false;
    const auto letInAtLast = qScopeGuard([&] {
        if (!letIn) reading.set_value(Tracker::Loaded::read(f.ledgerPath()));
    });
    WorkspaceView& view = f.make();
    view.setTab(tab);
    QCoreApplication::processEvents();

    auto* hours = view.findChild<HoursView*>("hoursView");
    auto* apps = view.findChild<ReportList*>("appsList");
    auto* activity = view.findChild<ReportList*>("activityList");
    // Whether the tab's content claims that the period holds nothing.
    const auto claimsEmpty = [&] {
        if (tab == WorkspaceTab::hours) return hours->isVisibleTo(&view) && hours->showsEmptyState();
        return (tab == WorkspaceTab::apps ? apps : activity)->isVisibleTo(&view) &&
               (tab == WorkspaceTab::apps ? apps : activity)->showsEmptyState();
    };
    QVERIFY(!claimsEmpty());
    auto* loading = view.findChild<pane::EmptyState*>("reportsLoading");
    QVERIFY(loading->isVisibleTo(&view));
    QCOMPARE(loading->title(), view.findChild<pane::EmptyState*>("tasksLoading")->title());
    QVERIFY(!view.findChild<QPushButton*>("exportButton")->isEnabled());

    reading.set_value(Tracker::Loaded::read(f.ledgerPath()));
    letIn = true;
    QTRY_VERIFY_WITH_TIMEOUT(!f.tracker->loading(), 10000);
    QTRY_VERIFY(!loading->isVisibleTo(&view));
    QVERIFY(!claimsEmpty());
    QCOMPARE(view.findChild<MetricTile*>("activeMetric")->value(), duration(1800));
    QVERIFY(view.findChild<QPushButton*>("exportButton")->isEnabled());
}

void WorkspaceViewTest::tabsSwitchPanes_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<WorkspaceTab>("tab");
    QTest::newRow("Hours") << "hours" << WorkspaceTab::hours;
    QTest::newRow("App usage") << "apps" << WorkspaceTab::apps;
    QTest::newRow("Activity") << "activity" << WorkspaceTab::activity;
    QTest::newRow("back to Tasks") << "tasks" << WorkspaceTab::tasks;
}

void WorkspaceViewTest::tabsSwitchPanes()
{
    QFETCH(QString, button);
    QFETCH(WorkspaceTab, tab);
    ViewFixture f;
    WorkspaceView& view = f.make();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    if (tab == WorkspaceTab::tasks) view.setTab(WorkspaceTab::hours);
    QWidget* header = view.header();
    QAbstractButton* tabButton = f.tabButton(button.toLatin1().constData());
    QTest::mouseClick(tabButton, Qt::LeftButton);
    QCOMPARE(view.tab(), tab);
    QCOMPARE(f.shownPane(), view.pane(tab));
    if (isReportTab(tab)) QCOMPARE(static_cast<ReportsPane*>(view.pane(tab))->tab(), tab);
    QVERIFY(tabButton->isChecked());
    // The header stays where it was; only the selected tab is marked for assistive technology.
    QCOMPARE(view.header(), header);
    QVERIFY(header->isVisible());
    for (WorkspaceTab other : allWorkspaceTabs) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view.findChild<QAbstractButton*>(
            QStringLiteral("tab-") + QStringList{"tasks", "hours", "apps", "activity"}[int(other)]));
        QCOMPARE(iface->state().selected, other == tab);
    }
}

void WorkspaceViewTest::anApplicationOpensTheActivityTab()
{
    ViewFixture f;
    Ledger l;
    Activity mail;
    mail.id = QUuid::createUuid();
    mail.start = TrackerFixture::t0 - 3600;
    mail.end = TrackerFixture::t0 - 1800;
    mail.kind = Kind::app;
    mail.name = "Mail";
    mail.appID = "mail";
    l.history.push_back(mail);
    f.writeLedgerFile(l);
    f.start();
    WorkspaceView& view = f.make();
    view.setTab(WorkspaceTab::apps);
    auto* apps = view.findChild<QWidget*>("appsList")->findChild<QListView*>("reportListView");
    const QModelIndex row = apps->model()->index(0, 0);
    QCOMPARE(row.data().toString(), QString("Mail"));
    QTest::mouseClick(apps->viewport(), Qt::LeftButton, {}, apps->visualRect(row).center());
    // The window follows the pane: its Activity tab is the one selected.
    QCOMPARE(view.tab(), WorkspaceTab::activity);
    QVERIFY(f.tabButton("activity")->isChecked());
    QCOMPARE(f.shownPane(), view.pane(WorkspaceTab::activity));
    QCOMPARE(view.findChild<QLineEdit*>("activitySearch")->text(), QString("Mail"));
}

void WorkspaceViewTest::sidebar()
{
    ViewFixture f;
    WorkspaceView& view = f.make();
    QVERIFY(view.hasLogo());
    QVERIFY(view.findChild<QLabel*>("logo"));
    QCOMPARE(view.findChild<QWidget*>("sidebar")->width(), WorkspaceView::sidebarWidth);
    const QStringList titles{"Tasks", "Hours", "App usage", "Activity"};
    const QStringList names{"tasks", "hours", "apps", "activity"};
    for (int i = 0; i < 4; ++i) {
        QAbstractButton* button = f.tabButton(names[i].toLatin1().constData());
        QCOMPARE(button->text(), titles[i]);
        QCOMPARE(button->toolTip(), titles[i]);
        QVERIFY(button->height() >= 48);
    }
    QVERIFY(view.promoLink());
}

void WorkspaceViewTest::withoutLogoTabsMoveUp()
{
    ViewFixture f;
    // The compiled-in resources, logo included, are taken away for this one view.
    Q_CLEANUP_RESOURCE(horavel_resources);
    WorkspaceView& view = f.make();
    Q_INIT_RESOURCE(horavel_resources);
    QVERIFY(!view.hasLogo());
    QVERIFY(!view.findChild<QLabel*>("logo"));
    QWidget* sidebar = view.findChild<QWidget*>("sidebar");
    QCOMPARE(f.tabButton("tasks")->mapTo(sidebar, QPoint()).y(), sidebar->layout()->contentsMargins().top());
}

// An unreadable ledger: the message names it, in full in its tooltip, and the file can be shown in the file manager.
void WorkspaceViewTest::aMessageNamingAFileOffersToShowIt()
{
    ViewFixture f;
    f.writeLedgerFile(QByteArray("{\"history\": ["));
    Tracker& tracker = f.start();
    QVERIFY(tracker.blocked());
    WorkspaceView& view = f.make();
    auto* show = view.findChild<QPushButton*>("showFile");
    QVERIFY(show->isVisibleTo(&view));
    QCOMPARE(show->text(), QString("Show in Files"));
    QCOMPARE(f.message()->toolTip(), tracker.storageError());
    QVERIFY(tracker.storageError().contains(f.ledgerPath()));
    QVERIFY2(f.message()->text().contains("/ledger.json"), qPrintable(f.message()->text()));

    // Another command's word names no file.
    QVERIFY(QFile::remove(f.ledgerPath()));
    QVERIFY(tracker.useFileOnDisk());
    tracker.ensureLoaded();
    view.refresh();
    QVERIFY(!show->isVisibleTo(&view));
}

void WorkspaceViewTest::storageErrorComesFirst()
{
    ViewFixture f;
    Tracker& tracker = f.start();
    WorkspaceView& view = f.make();
    QCOMPARE(f.shownMessage(), QString());
    // A desktop that hides the application in front: said until a command's outcome takes the line.
    const QString hidden = "Horavel cannot see which application is in front.";
    view.setLimitation(hidden);
    QCOMPARE(f.shownMessage(), hidden);

    tracker.toggle(std::nullopt);
    f.at(10);
    tracker.stop();
    tracker.waitForWrites();
    view.refresh();
    const QString stopped = tracker.message();
    QVERIFY(!stopped.isEmpty());
    QCOMPARE(f.shownMessage(), stopped);
    QVERIFY(f.message()->textInteractionFlags() & Qt::TextSelectableByMouse);

    // The disk fails every write: the failure shows instead of the message.
    DurableFile::observe(
        [](DurableFile::Step step, const QString&, const QString&) { return step != DurableFile::Step::synced; });
    tracker.toggle(std::nullopt);
    tracker.waitForWrites();
    view.refresh();
    QVERIFY(!tracker.storageError().isEmpty());
    QCOMPARE(f.shownMessage(), tracker.storageError());
    QCOMPARE(f.message()->palette().color(QPalette::WindowText), QColor(255, 69, 58));

    // Once a write succeeds again, the message is back.
    DurableFile::observe({});
    f.at(20);
    tracker.tick();
    tracker.waitForWrites();
    view.refresh();
    QCOMPARE(tracker.storageError(), QString());
    QCOMPARE(f.shownMessage(), tracker.message().isEmpty() ? hidden : tracker.message());
    QVERIFY(f.message()->palette().color(QPalette::WindowText) != QColor(255, 69, 58));
}

void WorkspaceViewTest::promoFollowsShade()
{
    ViewFixture f;
    WorkspaceView& view = f.make();
    view.setReduceMotion(true);
    QCOMPARE(view.promoLink()->shade(), f.promo.shade());
    f.promo.advance();
    QCOMPARE(view.promoLink()->shade(), f.promo.shade());
    QCOMPARE(view.promoLink()->shownYellowStop(), yellowStop(f.promo.shade()));
}

void WorkspaceViewTest::aSecondRepaintsOnlyTheClocks_data()
{
    QTest::addColumn<WorkspaceTab>("tab");
    QTest::addColumn<bool>("task");
    QTest::newRow("Tasks, general tracking") << WorkspaceTab::tasks << false;
    QTest::newRow("Tasks, a task") << WorkspaceTab::tasks << true;
    QTest::newRow("Hours, a task") << WorkspaceTab::hours << true;
}

// While a session records, a second changes the session's clock, today's time and what the running session adds
// to: the running task's time, the period's active time, its bar and its task's row. A heartbeat that repaints or lays
// out anything else costs its CPU every second the workspace is open.
void WorkspaceViewTest::aSecondRepaintsOnlyTheClocks()
{
    QFETCH(WorkspaceTab, tab);
    QFETCH(bool, task);
    ViewFixture f;
    Tracker& tracker = f.start();
    const std::optional<RecurringTask> writing = tracker.addTask("Write report", RepeatCadence::daily, "Client");
    QVERIFY(tracker.addTask("Read", RepeatCadence::weekly, QString()));
    QVERIFY(writing);
    // Some earlier time in another application, so that the lists and the chart have more than the running row.
    tracker.toggle(std::nullopt);
    f.at(300);
    f.machine.bringToFront("Y");
    tracker.tick();
    f.at(600);
    tracker.stop();
    WorkspaceView& view = f.make();
    view.setTab(tab);
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    f.machine.bringToFront("X");
    tracker.toggle(task ? writing : std::nullopt);
    // Past the first minute, so that every clock shown has its widest form of the hour.
    for (int second = 601; second <= 670; ++second) {
        f.at(second);
        tracker.tick();
    }
    view.scheduleRefresh();
    QTest::qWait(50);

    auto* chart = view.findChild<HoursChart*>("hoursChart");
    for (int second = 671; second <= 673; ++second) {
        QRegion allowed;
        const auto allow = [&](const QWidget* widget, QRect area) {
            allowed += area.translated(widget->mapTo(&view, QPoint()));
        };
        const auto allowWhole = [&](const QWidget* widget) { allow(widget, widget->rect()); };
        allowWhole(view.findChild<QWidget*>("sessionClock"));
        allowWhole(view.findChild<QWidget*>("workedToday"));
        if (tab == WorkspaceTab::tasks && task) {
            for (QWidget* row : view.findChildren<QWidget*>("taskRow"))
                if (row->findChild<QWidget*>("taskName")->property("text").toString() == "Write report")
                    allowWhole(row->findChild<QWidget*>("taskTracked"));
        }
        if (tab != WorkspaceTab::tasks) allowWhole(view.findChild<QWidget*>("activeMetric"));
        if (tab == WorkspaceTab::hours) {
            // The running day's column of the chart, and the running task's row under it.
            for (std::size_t bin = 0; bin < chart->bins().size(); ++bin) {
                const QRectF bar = chart->barRect(bin, false);
                if (bar.height() > 0)
                    allow(chart, QRect(int(bar.left() - bar.width()), 0, int(3 * bar.width()), chart->height()));
            }
            for (ReportRow* row : view.findChildren<ReportRow*>("taskTimeRow"))
                if (row->text().title == "Write report") allowWhole(row);
        }

        const QString before = view.findChild<QLabel*>("sessionClock")->text();
        RepaintWatch watch(&view);
        f.at(second);
        tracker.tick();
        view.scheduleRefresh();
        QTest::qWait(50);
        QVERIFY(view.findChild<QLabel*>("sessionClock")->text() != before);
        QVERIFY2(!watch.painted.isEmpty(), "the clock is painted");
        QVERIFY2(watch.laidOut.isEmpty(), qPrintable("laid out again: " + watch.laidOut.join(", ")));
        const QRegion outside = watch.painted - allowed;
        QVERIFY2(outside.isEmpty(), qPrintable(QStringLiteral("painted beyond what changed: %1,%2 %3x%4")
                                                   .arg(outside.boundingRect().x())
                                                   .arg(outside.boundingRect().y())
                                                   .arg(outside.boundingRect().width())
                                                   .arg(outside.boundingRect().height())));
    }
}

void WorkspaceViewTest::tabsByKeyboard()
{
    ViewFixture f;
    WorkspaceView& view = f.make();
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    view.findChild<QAbstractButton*>("collapseButton")->setFocus(Qt::MouseFocusReason);
    view.setTab(WorkspaceTab::hours);

    // A whole round of Tab meets one tab only: the selected one, whichever tab had the focus before.
    QSet<QObject*> tabsReached;
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget()->objectName().startsWith("tab-")) tabsReached << QApplication::focusWidget();
    }
    QCOMPARE(tabsReached, (QSet<QObject*>{f.tabButton("hours")}));

    // The arrows, Home and End select a tab and take the focus along; they stop at either end.
    QVERIFY(tabTo(&view, f.tabButton("hours")));
    const struct {
        Qt::Key key;
        const char* tab;
    } steps[] = {{Qt::Key_Down, "apps"},  {Qt::Key_Right, "activity"}, {Qt::Key_Down, "activity"},
                 {Qt::Key_Home, "tasks"}, {Qt::Key_Up, "tasks"},       {Qt::Key_End, "activity"},
                 {Qt::Key_Left, "apps"}};
    for (const auto& step : steps) {
        QTest::keyClick(QApplication::focusWidget(), step.key);
        QVERIFY2(f.tabButton(step.tab)->isChecked(), step.tab);
        QVERIFY2(f.tabButton(step.tab)->hasFocus(), step.tab);
        QCOMPARE(f.shownPane(), view.pane(view.tab()));
    }
    QCOMPARE(view.tab(), WorkspaceTab::apps);

    // A tab pressed but not chosen (released elsewhere) takes the focus, not the Tab stop.
    QTest::mousePress(f.tabButton("tasks"), Qt::LeftButton);
    QTest::mouseRelease(f.tabButton("tasks"), Qt::LeftButton, {}, QPoint(-6, -6));
    QVERIFY(f.tabButton("tasks")->hasFocus());
    QVERIFY(!(f.tabButton("tasks")->focusPolicy() & Qt::TabFocus));
    QVERIFY(f.tabButton("apps")->focusPolicy() & Qt::TabFocus);

    // A tab chosen by assistive technology's press is the one in the Tab chain too.
    QAccessible::queryAccessibleInterface(f.tabButton("hours"))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(view.tab(), WorkspaceTab::hours);
    QVERIFY(f.tabButton("hours")->focusPolicy() & Qt::TabFocus);
    QVERIFY(!(f.tabButton("apps")->focusPolicy() & Qt::TabFocus));
}

void WorkspaceViewTest::focusRingOnlyFromTheKeyboard_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("byArrow"); // reached from the selected tab with Down, as tabs other than it are
    QTest::newRow("the selected tab") << "tab-tasks" << false;
    QTest::newRow("another tab") << "tab-hours" << true;
    QTest::newRow("Collapse to strip") << "collapseButton" << false;
    QTest::newRow("Start (a round button)") << "startButton" << false;
    QTest::newRow("a project") << "allProjectsButton" << false;
    QTest::newRow("Add task") << "addTaskButton" << false;
    QTest::newRow("the homepage card") << "promoLink" << false;
}

void WorkspaceViewTest::focusRingOnlyFromTheKeyboard()
{
    QFETCH(QString, control);
    QFETCH(bool, byArrow);
    ViewFixture f;
    WorkspaceView& view = f.make();
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    auto* widget = view.findChild<QWidget*>(control);
    QVERIFY(widget);

    // Reached by the keyboard: a ring shows.
    if (byArrow) {
        QVERIFY(tabTo(&view, f.tabButton("tasks")));
        QTest::keyClick(f.tabButton("tasks"), Qt::Key_Down);
    } else {
        QVERIFY(tabTo(&view, widget));
    }
    QVERIFY(widget->hasFocus());
    const QImage keyed = widget->grab().toImage();
    widget->clearFocus();
    QVERIFY2(keyed != widget->grab().toImage(), "no focus ring after the keyboard moved the focus");

    // Focused by a press of the pointer (released off the control, so that nothing is clicked): no ring.
    QTest::mousePress(widget, Qt::LeftButton, {}, widget->rect().center());
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(-6, -6));
    QVERIFY(widget->hasFocus());
    const QImage pressed = widget->grab().toImage();
    widget->clearFocus();
    QVERIFY2(pressed == widget->grab().toImage(), "a focus ring after a click");
}

void WorkspaceViewTest::recordingSecondsAnnounceNoNames()
{
    ViewFixture f;
    Tracker& tracker = f.start();
    tracker.toggle(tracker.addTask(QStringLiteral("Report"), RepeatCadence::daily, QStringLiteral("Client")));
    WorkspaceView& view = f.make();
    f.at(5);
    tracker.tick();
    view.refresh();
    QCoreApplication::processEvents();

    QAccessible::setActive(true);
    announced.clear();
    announcedBy.clear();
    QAccessible::installUpdateHandler(record);
    auto* clock = view.findChild<QWidget*>("sessionClock");
    for (int second = 6; second <= 15; ++second) {
        f.at(second);
        tracker.tick();
        view.refresh();
        QCoreApplication::processEvents();
        // The clock reads as text at any moment.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(clock);
        QVERIFY(iface->textInterface());
        QCOMPARE(iface->textInterface()->text(0, -1), duration(second));
    }
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::setActive(false);

    // Ten seconds of recording rename nothing (the task row's buttons keep their names), and the clock announces
    // its new time once, not every second.
    for (std::size_t i = 0; i < announced.size(); ++i)
        QVERIFY2(announced[i] != QAccessible::NameChanged,
                 qPrintable(announcedBy[i] ? announcedBy[i]->objectName() : QStringLiteral("?")));
    const auto fromClock =
        std::count_if(announcedBy.begin(), announcedBy.end(), [&](QObject* o) { return o == clock; });
    QVERIFY2(fromClock <= 2, qPrintable(QString::number(fromClock))); // the text and the value of one change
}

void WorkspaceViewTest::changingFiguresKeepTheirWidth()
{
    ViewFixture f;
    Tracker& tracker = f.start();
    tracker.addTask(QStringLiteral("Report"), RepeatCadence::daily, QString());
    WorkspaceView& view = f.make();
    // The texts that change in place every second: their digits share one width, so they do not jitter.
    for (const char* name : {"sessionClock", "workedToday", "taskTracked"}) {
        auto* widget = view.findChild<QWidget*>(name);
        QVERIFY2(widget, name);
        const QFontMetricsF metrics(widget->font());
        for (QChar digit : QStringLiteral("123456789"))
            QVERIFY2(qFuzzyCompare(metrics.horizontalAdvance(digit), metrics.horizontalAdvance(u'0')), name);
    }
}

HORAVEL_GUI_TEST_MAIN(WorkspaceViewTest)
#include "WorkspaceViewTest.moc"
