/*
 * Checks the hours chart inside a whole reports pane: how recorded stretches become bins and bars,
 * what assistive technology reads from them, and what a click or a key on a bar opens. A test
 * fills a Ledger with stretches, PaneFixture writes it to a file and starts a tracker on it, and
 * Shown puts a pane over that tracker with the fake clock and a period. The clock stands at Monday
 * 2024-01-01, 10:00 UTC, and the expected dates and bin numbers follow from that. The tests share
 * no state, as each builds its own fixture and pane.
 */
#include "workspace/HoursChart.h"
#include "PaneFixture.h"
#include "workspace/HoursView.h"
#include "workspace/PaneKit.h"
#include "workspace/ReportRowDelegate.h"
#include "workspace/ReportsPane.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace horavel;
using namespace horavel::testing;

namespace {

// A pane on screen with its hours view and chart at hand. Both pointers lead into the pane's own
// widget tree, so they hold only as long as this struct lives. The tests declare it after the
// fixture, so the pane is destroyed first.
struct Shown {
    ReportsPane pane;
    HoursView* view;
    HoursChart* chart;

    Shown(Tracker& tracker, const Clock& clock, Period period) : pane(tracker)
    {
        // The clock goes in before the period, because the dates shown are reckoned from the fake
        // now and not from the real day.
        pane.setClock(clock);
        pane.setPeriod(period);
        // Bar heights and click positions are measured on the laid-out widget, so the pane needs a
        // fixed size and has to be shown before a test asks for them.
        pane.resize(800, 600);
        pane.show();
        // Found by object name, so these strings have to match the names the widgets carry.
        view = pane.findChild<HoursView*>("hoursView");
        chart = pane.findChild<HoursChart*>("hoursChart");
    }
};

// Works on its own copy of the activity and returns it, so it can wrap a stretch() call, which
// leaves project and task unset.
Activity booked(Activity a, const QString& project, const QString& task)
{
    a.project = project;
    a.task = task;
    return a;
}

} // namespace

class HoursChartTest final : public QObject {
    Q_OBJECT

private slots:
    // A day's bins start at midnight, so a bin's index is its hour. The stretch from 9:30 to 11:00
    // is cut at 10:00 into 1800 s for bin 9 and 3600 s for bin 10, and the 12 idle minutes give
    // bin 11 its 720 s.
    void aDayHasHourlyBinsSplitByOverlap()
    {
        PaneFixture f;
        Ledger l;
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(9, 30), PaneFixture::on(11)));
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(11), PaneFixture::on(11, 12), Kind::idle, "Idle"));
        Tracker& tracker = f.startWith(l);
        Shown shown(tracker, f.clock, Period::day);

        QVERIFY(!shown.view->showsEmptyState());
        const auto& bins = shown.chart->bins();
        QCOMPARE(bins.size(), std::size_t(24));
        QCOMPARE(bins.front().start, PaneFixture::day0);
        QCOMPARE(bins[9].active, 1800.0);
        QCOMPARE(bins[10].active, 3600.0);
        QCOMPARE(bins[11].idle, 720.0);
        // One sum covers three values: nothing may spill into the hours next to the recorded ones.
        QCOMPARE(bins[8].active + bins[8].idle + bins[12].active, 0.0);

        // The 10:00 bar is twice as tall as the 09:00 one, and the idle part sits on top of the active one.
        QCOMPARE(shown.chart->barRect(10, false).height(), 2 * shown.chart->barRect(9, false).height());
        // Here y grows downwards, so the bottom of the idle part meets the top of the active part.
        // Hour 11 has no active time: its active rectangle has no height, and the idle part stands
        // directly on the base line.
        QCOMPARE(shown.chart->barRect(11, true).bottom(), shown.chart->barRect(11, false).top());
    }

    // The active stretch from 9:00 to 10:05 fills hour 9 and leaves 5 minutes for hour 10, which
    // also gets the 12 idle minutes. Both parts are spoken even when one is zero, as in "0s idle".
    void everyBarSpeaksItsLabelAndValue()
    {
        PaneFixture f;
        Ledger l;
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(9), PaneFixture::on(10, 5)));
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(10, 5), PaneFixture::on(10, 17), Kind::idle, "Idle"));
        Tracker& tracker = f.startWith(l);
        Shown shown(tracker, f.clock, Period::day);

        // Qt keeps and owns the accessible interfaces, so the test must not delete them.
        QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(shown.chart);
        QVERIFY(chart);
        QCOMPARE(chart->role(), QAccessible::Chart);
        QCOMPARE(chart->childCount(), 24);
        QAccessibleInterface* bar9 = chart->child(9);
        QAccessibleInterface* bar10 = chart->child(10);
        // Each bar reads whole, and no two bars share a name.
        QCOMPARE(bar9->text(QAccessible::Name), QString("Jan 1, 2024, 9:00 AM: 1h 0m active, 0s idle"));
        QCOMPARE(bar10->text(QAccessible::Name), QString("Jan 1, 2024, 10:00 AM: 5m 0s active, 12m 0s idle"));
        QCOMPARE(bar10->text(QAccessible::Value), QString("5m 0s active, 12m 0s idle"));
        // The way back has to agree with the way in: child(10) answers to index 10, names the
        // chart as its parent, and is what a point in its middle finds.
        QCOMPARE(chart->indexOfChild(bar10), 10);
        QCOMPARE(bar9->parent(), chart);
        QCOMPARE(chart->childAt(bar10->rect().center().x(), bar10->rect().center().y()), bar10);

        QCOMPARE(shown.chart->toolTipFor(10), QString("Jan 1, 2024, 10:00 AM\n5m 0s active\n12m 0s idle"));
        // barRect and binAt are inverses here: the middle of the active rectangle of bin 10 leads
        // back to bin 10.
        const QPointF middleOf10 = shown.chart->barRect(10, false).center();
        QCOMPARE(shown.chart->binAt(middleOf10), std::optional<std::size_t>(10));
    }

    // Weeks begin on Monday and the clock stands on one, so bin 0 is today and bins 1 to 6 are
    // still to come. They keep their place in the chart with bars of no height.
    void weekHasSevenDaysTheFutureOnesEmpty()
    {
        PaneFixture f;
        Ledger l;
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(9), PaneFixture::on(10)));
        Tracker& tracker = f.startWith(l);
        Shown shown(tracker, f.clock, Period::week);

        QCOMPARE(shown.chart->bins().size(), std::size_t(7));
        QCOMPARE(shown.chart->bins()[0].active, 3600.0);
        for (std::size_t i = 1; i < 7; ++i)
            QCOMPARE(shown.chart->barRect(i, false).height(), 0.0);
    }

    // Sleep and pause are neither active nor idle time. The ledger holds an hour and a half of
    // them, yet the week counts as empty and the chart gives way to the message.
    void onlySleepAndPauseShowTheEmptyState()
    {
        PaneFixture f;
        Ledger l;
        l.history.push_back(
            PaneFixture::stretch(PaneFixture::on(8), PaneFixture::on(9), Kind::sleep, "Computer unavailable"));
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(9), PaneFixture::on(9, 30), Kind::pause, "Paused"));
        Tracker& tracker = f.startWith(l);
        Shown shown(tracker, f.clock, Period::week);

        QVERIFY(shown.view->showsEmptyState());
        auto* empty = shown.view->findChild<pane::EmptyState*>("hoursEmpty");
        QCOMPARE(empty->title(), QString("No hours in this period"));
        QCOMPARE(empty->detail(), QString("Tracked sessions will appear here."));
        QVERIFY(!shown.chart->isVisibleTo(&shown.pane));
    }

    // Idle time is enough to keep the chart, but it belongs to no task: the heading stays and the
    // list under it has no rows.
    void idleAloneShowsBarsAndNoTaskRows()
    {
        PaneFixture f;
        Ledger l;
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(9), PaneFixture::on(9, 30), Kind::idle, "Idle"));
        Tracker& tracker = f.startWith(l);
        Shown shown(tracker, f.clock, Period::week);

        QVERIFY(!shown.view->showsEmptyState());
        QVERIFY(shown.chart->isVisibleTo(&shown.pane));
        QVERIFY(shown.view->findChild<QLabel*>("timeByTaskHeading")->isVisibleTo(&shown.pane));
        QVERIFY(shown.view->taskRows().empty());
        QCOMPARE(shown.chart->bins()[0].idle, 1800.0);
    }

    // Bins count from zero, so bin 2 of the week from January 1 is January 3, and bin 3 of the
    // year is April. The last column is the text the range label must show once the bar has been
    // opened.
    void aBarOpensItsDayOrMonth_data()
    {
        QTest::addColumn<Period>("period");
        QTest::addColumn<int>("bin");
        QTest::addColumn<QString>("how");
        QTest::addColumn<Period>("opened");
        QTest::addColumn<QString>("range");
        QTest::newRow("week, click") << Period::week << 2 << "click" << Period::day << "Jan 3, 2024";
        QTest::newRow("week, Enter") << Period::week << 2 << "Enter" << Period::day << "Jan 3, 2024";
        QTest::newRow("month, last day") << Period::month << 30 << "Enter" << Period::day << "Jan 31, 2024";
        // There is nothing finer than a day to open, so the bar of an hour leaves the pane on the
        // same day.
        QTest::newRow("day, an hour") << Period::day << 9 << "click" << Period::day << "Jan 1, 2024";
        QTest::newRow("year, click") << Period::year << 3 << "click" << Period::month
                                     << "Apr 1, 2024 \u2013 Apr 30, 2024";
        QTest::newRow("year, Enter") << Period::year << 11 << "Enter" << Period::month
                                     << "Dec 1, 2024 \u2013 Dec 31, 2024";
        // Sunday lies after the clock's now and has no time recorded, but its bar opens like the
        // others.
        QTest::newRow("week, screen reader") << Period::week << 6 << "press action" << Period::day << "Jan 7, 2024";
        // All time starts at the first recorded month, December 2023, which makes January 2024 bin
        // 1.
        QTest::newRow("all time") << Period::all << 1 << "click" << Period::month << "Jan 1, 2024 \u2013 Jan 31, 2024";
    }

    // Chooses a period, activates one bar by mouse, key or accessible action, and checks that the
    // signal, the pane, the range label and the picker agree. It then chooses the former period
    // again, to show that the picker was left in a usable state.
    void aBarOpensItsDayOrMonth()
    {
        QFETCH(Period, period);
        QFETCH(int, bin);
        QFETCH(QString, how);
        QFETCH(Period, opened);
        QFETCH(QString, range);
        PaneFixture f;
        Ledger l;
        // December 2023 and January 2024: two months for all time.
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(8, 0, -3), PaneFixture::on(9, 0, -3)));
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(8), PaneFixture::on(9)));
        Tracker& tracker = f.startWith(l);
        Shown shown(tracker, f.clock, period);
        QVERIFY(std::size_t(bin) < shown.chart->bins().size());
        // Keyboard focus needs an active window, and the checks on focus further down rest on it
        // too.
        shown.pane.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&shown.pane));
        // The period chosen as a screen reader chooses: by the toggle of its item in the closed list.
        auto* picker = shown.pane.findChild<QComboBox*>("periodPicker");
        // Finds the item by its text, with the Period's number as the index into the picker, so
        // the enum and the items must keep the same order. QFAIL leaves only this lambda; the test
        // itself goes on after it.
        const auto choose = [picker](Period p) {
            QAccessibleInterface* items = QAccessible::queryAccessibleInterface(picker)->child(0);
            for (int i = 0; i < items->childCount(); ++i)
                if (items->child(i)->text(QAccessible::Name) == picker->itemText(int(p)))
                    return items->child(i)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
            QFAIL("no such item");
        };
        choose(period);
        QCOMPARE(shown.pane.period(), period);
        // Created after the period was chosen, so it counts only what the bar sends.
        QSignalSpy activated(shown.chart, &HoursChart::barActivated);

        if (how == "Enter") {
            // From the first bar, as far right as the bar.
            shown.chart->setFocus();
            // Home makes the first bar current, so the index reached is the number of steps to the
            // right: bin 11 of the year takes eleven.
            QTest::keyClick(shown.chart, Qt::Key_Home);
            for (int i = 0; i < bin; ++i)
                QTest::keyClick(shown.chart, Qt::Key_Right);
            QCOMPARE(shown.chart->currentBar(), std::optional<std::size_t>(bin));
            QTest::keyClick(shown.chart, Qt::Key_Return);
        } else if (how == "press action") {
            // The chart's accessible children are its bars in order, so the bin number picks the
            // child.
            QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(shown.chart)->child(bin);
            QVERIFY(bar && bar->actionInterface());
            QCOMPARE(bar->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
            bar->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        } else {
            // The bar may have no height: its column is what takes the click.
            const QRectF bar = shown.chart->barRect(std::size_t(bin), false);
            QTest::mouseClick(shown.chart, Qt::LeftButton, {},
                              QPoint(int(bar.center().x()), HoursChart::chartHeight / 2));
        }

        // Exactly one signal for each way of activating, so a bar does not open twice.
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.first().at(0).toInt(), bin);
        // A click leaves no focus (and no focus ring) behind.
        if (how == "click") QVERIFY(!shown.chart->hasFocus());
        QCOMPARE(shown.pane.period(), opened);
        QCOMPARE(shown.pane.findChild<QLabel*>("rangeLabel")->text(), range);
        QCOMPARE(picker->currentIndex(), int(opened));

        // Back through the former period's item: it chooses it again (the list's selection followed the bar's
        // choice; left behind, the toggle would only deselect the item).
        if (period == opened) return;
        // The toggle works on the list's own selection, so this passes only if that selection
        // moved along with the picker's index.
        choose(period);
        QCOMPARE(shown.pane.period(), period);
    }

    // The first click misses the bars sideways and the second one below them, so a hit has to
    // depend on both x and y.
    void aClickBesideTheBarsOpensNothing()
    {
        PaneFixture f;
        Ledger l;
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(8), PaneFixture::on(9)));
        Tracker& tracker = f.startWith(l);
        Shown shown(tracker, f.clock, Period::week);
        QSignalSpy activated(shown.chart, &HoursChart::barActivated);
        // The y axis's labels, and the legend under the bars.
        QTest::mouseClick(shown.chart, Qt::LeftButton, {}, QPoint(shown.chart->width() - 3, 40));
        QTest::mouseClick(shown.chart, Qt::LeftButton, {}, QPoint(20, HoursChart::chartHeight - 4));
        QCOMPARE(activated.count(), 0);
        QCOMPARE(shown.pane.period(), Period::week);
    }

    // Within Client the times are 30, 20 and 10 minutes for Zulu, Mid and Alpha, an order that
    // neither the alphabet nor the recording gives. Admin comes first with only 5 minutes, so time
    // does not order the projects.
    void tasksOfAProjectLongestFirst()
    {
        PaneFixture f;
        Ledger l;
        l.history.push_back(
            booked(PaneFixture::stretch(PaneFixture::on(7), PaneFixture::on(7, 10)), "Client", "Alpha"));
        l.history.push_back(
            booked(PaneFixture::stretch(PaneFixture::on(7, 10), PaneFixture::on(7, 40)), "Client", "Zulu"));
        l.history.push_back(
            booked(PaneFixture::stretch(PaneFixture::on(7, 40), PaneFixture::on(7, 45)), "Admin", "Mail"));
        l.history.push_back(
            booked(PaneFixture::stretch(PaneFixture::on(7, 45), PaneFixture::on(8, 5)), "Client", "Mid"));
        Tracker& tracker = f.startWith(l);
        Shown shown(tracker, f.clock, Period::week);
        QStringList order;
        for (const ReportRow* row : shown.view->taskRows())
            order << row->text().detail + "/" + row->text().title;
        // Projects in their order; inside one, the longest first, whatever the names.
        QCOMPARE(order, (QStringList{"Admin/Mail", "Client/Zulu", "Client/Mid", "Client/Alpha"}));
    }

    // Imported time counts like tracked time: 3600 s of it and 1800 s in the editor make the 5400
    // s of the single month. The stretch with neither project nor task is listed as "General
    // tracking" in both places.
    void timeByTaskFollowsTheChart()
    {
        PaneFixture f;
        Ledger l;
        Activity imported = PaneFixture::stretch(PaneFixture::on(7), PaneFixture::on(8), Kind::imported, "Design");
        l.history.push_back(booked(imported, "Client", "Design"));
        l.history.push_back(PaneFixture::stretch(PaneFixture::on(8), PaneFixture::on(8, 30)));
        Tracker& tracker = f.startWith(l);
        Shown shown(tracker, f.clock, Period::week);

        const auto& rows = shown.view->taskRows();
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(rows[0]->text().title, QString("Design"));
        QCOMPARE(rows[0]->text().detail, QString("Client"));
        QCOMPARE(rows[0]->text().value, QString("1h 0m"));
        QCOMPARE(rows[1]->text().title, QString("General tracking"));
        QCOMPARE(rows[1]->text().detail, QString("General tracking"));
        QCOMPARE(rows[0]->accessibleName(), QString("Design, Client, 1h 0m"));

        // All time: months from the first recorded one.
        shown.pane.setPeriod(Period::all);
        QCOMPARE(shown.chart->bins().size(), std::size_t(1));
        QCOMPARE(shown.chart->bins()[0].active, 5400.0);
    }
};

// The test class is defined in this source file, so its moc output has to be included here as
// well.
QTEST_MAIN(HoursChartTest)
#include "HoursChartTest.moc"
