// The workspace frame: sidebar, tabs, panes and the message line.
#include "workspace/WorkspaceView.h"
#include "gui/GuiTest.h"
#include "promo/PalixMarketingLink.h"
#include "promo/PalixPromoAppearance.h"
#include "tracking/DurableFile.h"
#include "tracking/TrackerFixture.h"
#include "workspace/HoursChart.h"
#include "workspace/Palette.h"
#include "workspace/ReportRowDelegate.h"
#include "workspace/ReportsPane.h"
#include "workspace/TimerHeader.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPaintEvent>
#include <QStackedWidget>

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
    void tabsSwitchPanes_data();
    void tabsSwitchPanes();
    void sidebar();
    void withoutLogoTabsMoveUp();
    void storageErrorComesFirst();
    void promoFollowsShade();
    void aSecondRepaintsOnlyTheClocks_data();
    void aSecondRepaintsOnlyTheClocks();
};

void WorkspaceViewTest::opensOnTasks()
{
    ViewFixture f;
    WorkspaceView& view = f.make();
    QCOMPARE(view.tab(), WorkspaceTab::tasks);
    QVERIFY(f.tabButton("tasks")->isChecked());
    QCOMPARE(f.shownPane(), view.pane(WorkspaceTab::tasks));
    QVERIFY(view.minimumSize().width() >= 710 && view.minimumSize().height() >= 490);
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
    QCOMPARE(f.tabButton("tasks")->y(), sidebar->layout()->contentsMargins().top());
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

HORAVEL_GUI_TEST_MAIN(WorkspaceViewTest)
#include "WorkspaceViewTest.moc"
