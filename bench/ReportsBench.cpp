// Reports on a generated year (250,000 activities), each fast path beside the plain definition in the same run:
// filter every activity with copies, a stable sort, one report per chart bin.
#include "reports/ActivityIndex.h"
#include "reports/BrowserImport.h"
#include "reports/ChartBins.h"
#include "reports/PlainReport.h"
#include "reports/Report.h"
#include "support/LedgerGenerator.h"

#include <QByteArray>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <random>

using namespace horavel;
using namespace horavel::testing;

namespace {

// One data set feeds both sides of each comparison. The index covers only the finished history, so
// the open stretch travels separately, while entries holds both in one list for the reports that
// scan. Members initialise in declaration order, so ledger must stay above now, which reads it.
struct Year {
    Ledger ledger = generateLedger(250000);
    std::vector<Activity> entries; // history followed by the open stretch, for the plain definition
    ActivityIndex index;
    Calendar calendar{QTimeZone("Europe/Berlin"), Qt::Monday, QLocale::c()};
    Instant now = ledger.current->end;

    Year()
    {
        entries = ledger.history;
        entries.push_back(*ledger.current);
        index.update(ledger.history);
    }

    Report report(DateInterval range) const { return Report(index, ledger.history, &*ledger.current, range); }
};

// Built on the first call and then shared by every benchmark, so generation and indexing are paid
// once. It is const: a benchmark that changes the ledger works on its own copy.
const Year& year()
{
    static const Year y;
    return y;
}

// The last whole day and week of the year, and all time.
DateInterval rangeOf(Period period)
{
    // Instants count seconds, so 86400.0 is one day back and 7 * 86400.0 one week back, which
    // moves the anchor out of the period still in progress. Period::all takes the one-day branch
    // too.
    const Instant anchor = period == Period::week ? year().now - 7 * 86400.0 : year().now - 86400.0;
    return range(period, anchor, year().calendar);
}

// What a view reads of a report on every redraw.
template<typename R> void readAll(const R& report)
{
    // DoNotOptimize keeps the compiler from discarding results that nobody uses.
    benchmark::DoNotOptimize(report.active());
    benchmark::DoNotOptimize(report.idle());
    benchmark::DoNotOptimize(report.switches());
    benchmark::DoNotOptimize(report.apps());
    benchmark::DoNotOptimize(report.tasks());
}

void indexed(benchmark::State& state, Period period)
{
    // Working out the range before the loop also builds the shared year, so neither is timed.
    const DateInterval range = rangeOf(period);
    // The report is constructed inside the loop, so each iteration pays for building it as well as
    // for reading it.
    for (auto _ : state)
        readAll(year().report(range));
    state.counters["rows"] = double(year().report(range).rows().size());
}

void scanned(benchmark::State& state, Period period)
{
    const DateInterval range = rangeOf(period);
    // The same Report type without an index: it gets the full list, open stretch included.
    for (auto _ : state)
        readAll(Report(year().entries, range));
}

void plain(benchmark::State& state, Period period)
{
    const DateInterval range = rangeOf(period);
    for (auto _ : state)
        readAll(PlainReport(year().entries, range));
}

// Registered as indexed/day; the three variants of a period share a unit so their times compare
// directly.
BENCHMARK_CAPTURE(indexed, day, Period::day)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(scanned, day, Period::day)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(plain, day, Period::day)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(indexed, week, Period::week)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(scanned, week, Period::week)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(plain, week, Period::week)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(indexed, all, Period::all)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scanned, all, Period::all)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(plain, all, Period::all)->Unit(benchmark::kMillisecond);

// The running session's total, read every second: the last hour.
void sessionTotalIndexed(benchmark::State& state)
{
    // The hour ends at the end of the open stretch, so that stretch counts towards the total.
    const DateInterval range{year().now - 3600, year().now};
    for (auto _ : state)
        benchmark::DoNotOptimize(year().report(range).active());
}
void sessionTotalPlain(benchmark::State& state)
{
    const DateInterval range{year().now - 3600, year().now};
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainReport(year().entries, range).active());
}
BENCHMARK(sessionTotalIndexed)->Unit(benchmark::kMicrosecond);
BENCHMARK(sessionTotalPlain)->Unit(benchmark::kMicrosecond);

// The range the period's own calendar gives, as a view asks for it every second.
void dayRange(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(range(Period::day, year().now, year().calendar));
}
BENCHMARK(dayRange)->Unit(benchmark::kMicrosecond);

void binsSweep(benchmark::State& state, Period period)
{
    // Built once outside the loop, so only the binning is timed.
    const Report report = year().report(rangeOf(period));
    for (auto _ : state)
        benchmark::DoNotOptimize(chartBins(report, period, year().calendar));
}
void binsPerBinReports(benchmark::State& state, Period period)
{
    const PlainReport report(year().entries, rangeOf(period));
    for (auto _ : state)
        benchmark::DoNotOptimize(plainChartBins(report, period, year().calendar));
}
BENCHMARK_CAPTURE(binsSweep, week, Period::week)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(binsPerBinReports, week, Period::week)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(binsSweep, all, Period::all)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(binsPerBinReports, all, Period::all)->Unit(benchmark::kMillisecond);

// Keeping the index current: one recorded stretch appended, as every new stretch does.
void indexAppendOne(benchmark::State& state)
{
    Ledger ledger = year().ledger;
    ActivityIndex index;
    // The first update takes in the whole history untimed; each later one finds a single new
    // entry.
    index.update(ledger.history);
    Activity next = *ledger.current;
    for (auto _ : state) {
        next.id = QUuid::createUuid();
        // Each stretch begins where the last one ended and lasts ten seconds: after one ending at
        // T come T to T+10, then T+10 to T+20. The history therefore grows with the iterations.
        next.start = next.end;
        next.end += 10;
        ledger.history.push_back(next);
        index.update(ledger.history);
    }
}
void indexRebuild(benchmark::State& state)
{
    for (auto _ : state) {
        // A new index each time, so update cannot build on earlier work.
        ActivityIndex index;
        index.update(year().ledger.history);
        benchmark::DoNotOptimize(index.size());
    }
}
BENCHMARK(indexAppendOne)->Unit(benchmark::kMicrosecond);
BENCHMARK(indexRebuild)->Unit(benchmark::kMillisecond);

// 100,000 ten-minute web sessions after the recorded year, listed in shuffled order.
QByteArray webBackup(Instant after, int count)
{
    std::vector<int> order(std::size_t(count), 0);
    for (int i = 0; i < count; ++i)
        order[std::size_t(i)] = i;
    // The fixed seed gives the same order on every run of a build.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    QByteArray bytes = R"({"projects":[{"id":"p1","name":"Client"},{"id":"p2","name":"Internal"}],"sessions":[)";
    for (int i : order) {
        // Seconds become Unix milliseconds. Starts lie 900 seconds apart and sessions last 600, so
        // five minutes stay free between neighbours: session 2 starts 1800 seconds after the
        // first.
        const double startMs = (after + unixEpochToReference + i * 900.0) * 1000;
        bytes += QStringLiteral(
                     R"({"id":"bench-%1","task":"Design review","start":%2,"duration":600000,"projectId":"p%3"},)")
                     .arg(i)
                     .arg(startMs, 0, 'f', 0)
                     .arg(i % 2 + 1)
                     .toUtf8();
    }
    // Drops the comma after the last session, so count must be at least 1.
    bytes.chop(1);
    return bytes + "]}";
}

void importIntoYear(benchmark::State& state)
{
    const Instant after = year().now + 3600;
    const QByteArray bytes = webBackup(after, int(state.range(0)));
    // With 100,000 sessions this is 90,000,000 seconds after the first start; the last session
    // ends 300 seconds earlier, so none lies in the future.
    const Instant now = after + 900.0 * double(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh copy, made off the clock, lets every iteration add all the sessions again
        // instead of meeting those already imported.
        Ledger ledger = year().ledger;
        state.ResumeTiming();
        const ImportResult result = importBrowser(ledger, bytes, now);
        state.PauseTiming();
        // A run that adds fewer sessions would report a misleading time, so it ends as an error.
        if (result.added != state.range(0)) {
            state.SkipWithError(qPrintable(result.error));
            break;
        }
        // Frees the large ledger while the clock is stopped; otherwise its destruction at the end
        // of the iteration would be timed.
        ledger = Ledger();
        state.ResumeTiming();
    }
    state.counters["MB"] = double(bytes.size()) / 1e6;
}
BENCHMARK(importIntoYear)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
