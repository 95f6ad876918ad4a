// What the workspace panes cost on a generated year (250,000 activities): the refresh that runs every second while
// a pane is visible and the tracker records, switching tabs and periods, and painting the all-time activity list
// while it scrolls; the same refresh for every computer, with another computer's year read from a shared folder.
// Runs on the offscreen platform.
#include "computers/Computers.h"
#include "computers/Publisher.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeFilePicker.h"
#include "fakes/FakeMachine.h"
#include "ledger/LedgerEncoder.h"
#include "support/LedgerGenerator.h"
#include "tracking/Tracker.h"
#include "workspace/HoursChart.h"
#include "workspace/ReportList.h"
#include "workspace/ReportsPane.h"
#include "workspace/TaskBoardPane.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace horavel;
using namespace horavel::testing;

namespace {

// A tracker loaded from a year of data, its clock just after the last recorded instant.
struct Year {
    QTemporaryDir home;
    FakeClock clock;
    FakeMachine machine;
    FakeFilePicker files;
    std::unique_ptr<Tracker> tracker;

    Year()
    {
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8()); // the computers' settings
        Ledger ledger = generateLedger(250000);
        clock.set(ledger.current->end + 60);
        const QString path = Tracker::ledgerPath(false);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(LedgerEncoder::encodeWhole(ledger));
        file.close();
        machine.bringToFront("X");
        tracker = std::make_unique<Tracker>(false, Tracker::Machine{clock, machine, machine, files});
        tracker->setCalendar(Calendar(QTimeZone("Europe/Berlin"), Qt::Monday, QLocale(QLocale::English)));
    }
};

Year& year()
{
    static Year y;
    return y;
}

struct Shown {
    ReportsPane pane{*year().tracker};
    Shown(WorkspaceTab tab, Period period)
    {
        pane.setClock(year().clock);
        pane.setTab(tab);
        pane.setPeriod(period);
        pane.resize(820, 540);
        pane.show();
        QCoreApplication::processEvents();
    }
};

// The refresh after a change of the tracker, as every heartbeat of a recording session causes: the report, the
// tiles and the tab's content, without painting.
void refreshAfterChange(benchmark::State& state, WorkspaceTab tab, Period period)
{
    Shown shown(tab, period);
    for (auto _ : state)
        emit year().tracker->changed();
}
BENCHMARK_CAPTURE(refreshAfterChange, hoursWeek, WorkspaceTab::hours, Period::week)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refreshAfterChange, appsWeek, WorkspaceTab::apps, Period::week)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refreshAfterChange, activityWeek, WorkspaceTab::activity, Period::week)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refreshAfterChange, hoursAll, WorkspaceTab::hours, Period::all)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refreshAfterChange, appsAll, WorkspaceTab::apps, Period::all)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refreshAfterChange, activityAll, WorkspaceTab::activity, Period::all)->Unit(benchmark::kMillisecond);

// A heartbeat that begins a new stretch while the all-time activity list is shown: the tracker's own work, the
// new row at the top of a quarter of a million and the repaint. (The tracker also writes the ledger then, on its
// writer thread.)
void newStretch(benchmark::State& state, WorkspaceTab tab, Period period)
{
    Shown shown(tab, period);
    Year& y = year();
    y.tracker->toggle();
    int i = 0;
    for (auto _ : state) {
        y.machine.bringToFront(++i % 2 ? "Y" : "X");
        y.clock.advance(1);
        y.tracker->tick();
        shown.pane.repaint();
    }
    y.tracker->stop();
    y.tracker->waitForWrites();
}
BENCHMARK_CAPTURE(newStretch, activityAll, WorkspaceTab::activity, Period::all)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK_CAPTURE(newStretch, hoursAll, WorkspaceTab::hours, Period::all)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK_CAPTURE(newStretch, activityWeek, WorkspaceTab::activity, Period::week)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

// The year's tracker sharing a folder with another computer that recorded a year of its own (the same generated
// year, so that both computers' rows overlap throughout), as published by its program and read by this one's.
struct TwoComputers {
    QTemporaryDir shared;
    std::unique_ptr<Computers> computers;

    TwoComputers()
    {
        const Ledger other = generateLedger(250000);
        Publisher publisher(shared.path(), QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("Laptop"),
                            QStringLiteral("laptop-copy"), {});
        if (auto publication = publisher.prepare(other, year().clock.now())) publication->carryOut();
        computers = std::make_unique<Computers>(false, *year().tracker);
        computers->setFolder(shared.path());
        while (computers->list().size() < 2)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        computers->waitForPublish(std::chrono::minutes(1));
    }
};

TwoComputers& twoComputers()
{
    static TwoComputers t;
    return t;
}

// The refresh after a change of the tracker with every computer's time shown: the merged report of both years,
// the tiles and the tab's content.
void refreshAllComputers(benchmark::State& state, WorkspaceTab tab, Period period)
{
    Computers& computers = *twoComputers().computers;
    Shown shown(tab, period);
    shown.pane.setComputers(&computers);
    shown.pane.setComputer(ReportsPane::allComputersKey);
    for (auto _ : state)
        emit year().tracker->changed();
}
BENCHMARK_CAPTURE(refreshAllComputers, hoursWeek, WorkspaceTab::hours, Period::week)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refreshAllComputers, activityWeek, WorkspaceTab::activity, Period::week)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refreshAllComputers, hoursAll, WorkspaceTab::hours, Period::all)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refreshAllComputers, appsAll, WorkspaceTab::apps, Period::all)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refreshAllComputers, activityAll, WorkspaceTab::activity, Period::all)->Unit(benchmark::kMillisecond);

// The year's tracker sharing a folder with two other computers that recorded a year each (the same generated year
// moved by a few hours, so that every computer's rows overlap the others' throughout).
struct ThreeComputers {
    QTemporaryDir shared;
    std::unique_ptr<Computers> computers;

    ThreeComputers()
    {
        const char* const ids[] = {"00112233445566778899aabbccddeeff", "ffeeddccbbaa99887766554433221100"};
        for (int peer = 0; peer < 2; ++peer) {
            Ledger other = generateLedger(250000, 20261215 + std::uint64_t(peer) + 1);
            const Duration shift = other.current->end - year().clock.now() + 3600 * (peer + 1);
            for (Activity& a : other.history) {
                a.start -= shift;
                a.end -= shift;
            }
            other.current.reset();
            Publisher publisher(shared.path(), QString::fromLatin1(ids[peer]),
                                peer ? QStringLiteral("Tower") : QStringLiteral("Laptop"),
                                QStringLiteral("peer-%1").arg(peer), {});
            if (auto publication = publisher.prepare(other, year().clock.now())) publication->carryOut();
        }
        computers = std::make_unique<Computers>(false, *year().tracker);
        computers->setFolder(shared.path());
        while (computers->list().size() < 3)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        computers->waitForPublish(std::chrono::minutes(1));
    }
};

ThreeComputers& threeComputers()
{
    static ThreeComputers t;
    return t;
}

// A second of recording with every computer's time shown, as the running app spends it: the heartbeat moves the open
// stretch's end, the pane shows it and paints. Its CPU time is the share of a core the pane costs while recording.
// rebuilt: the report is also built anew each second (a change of the computers forces it), as it was before the
// report followed its open stretch: the ratio of the two is the saving.
void recordingSecondAllComputers(benchmark::State& state, WorkspaceTab tab, Period period, bool rebuilt)
{
    Computers& computers = *threeComputers().computers;
    Year& y = year();
    Shown shown(tab, period);
    shown.pane.setComputers(&computers);
    shown.pane.setComputer(ReportsPane::allComputersKey);
    y.tracker->toggle();
    for (auto _ : state) {
        y.clock.advance(1);
        y.tracker->tick();
        if (rebuilt) emit computers.changed();
        shown.pane.repaint();
    }
    y.tracker->stop();
    y.tracker->waitForWrites();
    // Recording published this computer's record: done before the computers go away.
    computers.waitForPublish(std::chrono::minutes(1));
}
BENCHMARK_CAPTURE(recordingSecondAllComputers, hoursAll, WorkspaceTab::hours, Period::all, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(recordingSecondAllComputers, hoursAllRebuilt, WorkspaceTab::hours, Period::all, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(recordingSecondAllComputers, appsAll, WorkspaceTab::apps, Period::all, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(recordingSecondAllComputers, hoursWeek, WorkspaceTab::hours, Period::week, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(recordingSecondAllComputers, hoursWeekRebuilt, WorkspaceTab::hours, Period::week, true)
    ->Unit(benchmark::kMillisecond);

// The same second with this computer's time alone shown (no computers shared), as the app spends it.
void recordingSecondThisComputer(benchmark::State& state, WorkspaceTab tab, Period period)
{
    Year& y = year();
    Shown shown(tab, period);
    y.tracker->toggle();
    for (auto _ : state) {
        y.clock.advance(1);
        y.tracker->tick();
        shown.pane.repaint();
    }
    y.tracker->stop();
    y.tracker->waitForWrites();
}
BENCHMARK_CAPTURE(recordingSecondThisComputer, hoursAll, WorkspaceTab::hours, Period::all)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(recordingSecondThisComputer, appsAll, WorkspaceTab::apps, Period::all)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(recordingSecondThisComputer, hoursWeek, WorkspaceTab::hours, Period::week)
    ->Unit(benchmark::kMillisecond);

// The same refresh followed by painting the whole pane, as the screen sees it.
void refreshAndPaint(benchmark::State& state, WorkspaceTab tab, Period period)
{
    Shown shown(tab, period);
    for (auto _ : state) {
        emit year().tracker->changed();
        shown.pane.repaint();
    }
}
BENCHMARK_CAPTURE(refreshAndPaint, hoursWeek, WorkspaceTab::hours, Period::week)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refreshAndPaint, activityAll, WorkspaceTab::activity, Period::all)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refreshAndPaint, hoursAll, WorkspaceTab::hours, Period::all)->Unit(benchmark::kMillisecond);
// App usage paints each application's icon and share bar.
BENCHMARK_CAPTURE(refreshAndPaint, appsWeek, WorkspaceTab::apps, Period::week)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refreshAndPaint, appsAll, WorkspaceTab::apps, Period::all)->Unit(benchmark::kMillisecond);

// The same refresh of the Activity tab while its search keeps a part of the rows: every row of the period is
// matched against the text again, since the running stretch and new rows may change what it keeps.
void refreshSearching(benchmark::State& state, Period period, const char* search)
{
    Shown shown(WorkspaceTab::activity, period);
    shown.pane.setActivityFilter(QString::fromUtf8(search));
    for (auto _ : state)
        emit year().tracker->changed();
    state.counters["rows"] = double(shown.pane.findChild<ReportList*>("activityList")->model().rowCount());
    shown.pane.setActivityFilter(QString());
}
BENCHMARK_CAPTURE(refreshSearching, week, Period::week, "e")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refreshSearching, allOneApp, Period::all, "Kate")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refreshSearching, allMost, Period::all, "e")->Unit(benchmark::kMillisecond);

// Painting the hours chart alone, as every refresh that changes its bins asks: bars, grid, axis and date labels.
void paintHoursChart(benchmark::State& state, Period period)
{
    Shown shown(WorkspaceTab::hours, period);
    auto* chart = shown.pane.findChild<HoursChart*>();
    for (auto _ : state)
        chart->repaint();
    state.counters["bars"] = double(chart->bins().size());
}
BENCHMARK_CAPTURE(paintHoursChart, day, Period::day)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(paintHoursChart, month, Period::month)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(paintHoursChart, all, Period::all)->Unit(benchmark::kMicrosecond);

// The once-a-second refresh of a visible pane while nothing was recorded: only the clock-bound parts.
void idleSecond(benchmark::State& state)
{
    Shown shown(WorkspaceTab::activity, Period::all);
    for (auto _ : state)
        shown.pane.refresh();
}
BENCHMARK(idleSecond)->Unit(benchmark::kMicrosecond);

// A click on another tab or period until the pane is painted again.
void switchTabs(benchmark::State& state, Period period)
{
    Shown shown(WorkspaceTab::hours, period);
    const WorkspaceTab tabs[] = {WorkspaceTab::apps, WorkspaceTab::activity, WorkspaceTab::hours};
    std::size_t i = 0;
    for (auto _ : state) {
        shown.pane.setTab(tabs[i++ % 3]);
        shown.pane.repaint();
    }
}
BENCHMARK_CAPTURE(switchTabs, week, Period::week)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(switchTabs, all, Period::all)->Unit(benchmark::kMillisecond);

void switchPeriods(benchmark::State& state, WorkspaceTab tab)
{
    Shown shown(tab, Period::week);
    std::size_t i = 0;
    for (auto _ : state) {
        shown.pane.setPeriod(allPeriods[i++ % allPeriods.size()]);
        shown.pane.repaint();
    }
}
BENCHMARK_CAPTURE(switchPeriods, hours, WorkspaceTab::hours)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(switchPeriods, activity, WorkspaceTab::activity)->Unit(benchmark::kMillisecond);

// One frame of scrolling the all-time activity list: move by a few rows and paint the rows now on screen.
void scrollAllTimeActivity(benchmark::State& state)
{
    Shown shown(WorkspaceTab::activity, Period::all);
    QListView* view = shown.pane.findChild<ReportList*>("activityList")->view();
    QScrollBar* bar = view->verticalScrollBar();
    int value = 0;
    for (auto _ : state) {
        value = (value + 97) % std::max(1, bar->maximum());
        bar->setValue(value);
        view->viewport()->repaint();
    }
    state.counters["rows"] = double(view->model()->rowCount());
}
BENCHMARK(scrollAllTimeActivity)->Unit(benchmark::kMicrosecond);

// The task board's refresh while a task records.
void taskBoardSecond(benchmark::State& state)
{
    Tracker& tracker = *year().tracker;
    tracker.toggle(tracker.tasks().front());
    TaskBoardPane board(tracker);
    board.resize(820, 540);
    board.show();
    for (auto _ : state)
        emit tracker.changed();
    tracker.stop();
    tracker.waitForWrites();
}
BENCHMARK(taskBoardSecond)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    year();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
