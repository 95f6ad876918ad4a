// Tracker benchmarks on generated ledgers of a month (20k stretches), a year (250k) and five years (1.25M): the
// heartbeat, the main thread's share of a checkpoint, the durable write itself, the bytes an hour of recording
// writes, and the time queries the views read every second.
#include "fakes/FakeClock.h"
#include "fakes/FakeFilePicker.h"
#include "fakes/FakeMachine.h"
#include "ledger/LedgerEncoder.h"
#include "support/LedgerGenerator.h"
#include "tracking/DurableFile.h"
#include "tracking/LedgerJournal.h"
#include "tracking/Tracker.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>

using namespace horavel;
using namespace horavel::testing;

namespace {

constexpr std::size_t month = 20'000, year = 250'000, fiveYears = 1'250'000;

QTemporaryDir& dataHome()
{
    static QTemporaryDir dir;
    return dir;
}

// A fresh data folder holding the generated ledger's file, so that no run sees what an earlier one recorded.
QString freshLedgerFolder(std::size_t activities)
{
    static std::map<std::size_t, QString> pristine;
    static int folders = 0;
    auto found = pristine.find(activities);
    if (found == pristine.end()) {
        const QString path = dataHome().filePath(QStringLiteral("pristine-%1.json").arg(activities));
        DurableFile::write(path, {LedgerEncoder::encodeWhole(generateLedger(activities))});
        found = pristine.emplace(activities, path).first;
    }
    const QString home = dataHome().filePath(QStringLiteral("home-%1").arg(++folders));
    const QString path = home + "/Strevo/ledger.json";
    DurableFile::createFolderFor(path);
    QFile::copy(found->second, path);
    return home;
}

// A tracker that loaded the generated ledger (closing its open stretch) and runs a session of its first task.
struct Running {
    FakeClock clock;
    FakeMachine machine;
    FakeFilePicker files;
    std::unique_ptr<Tracker> tracker;
    RecurringTask task;

    explicit Running(std::size_t activities)
    {
        qputenv("XDG_DATA_HOME", freshLedgerFolder(activities).toUtf8());
        machine.bringToFront("Editor");
        tracker = std::make_unique<Tracker>(false, Tracker::Machine{clock, machine, machine, files});
        const Ledger& l = tracker->ledger();
        clock.set(l.history.back().end + 3600);
        task = tracker->tasks().front();
        tracker->toggle(task);
        // A morning's work in the session, so the queries have rows to count.
        for (int i = 0; i < 600; ++i) {
            clock.advance(30);
            machine.bringToFront(i % 3 ? "Editor" : "Browser");
            tracker->tick();
        }
        tracker->waitForWrites();
    }
    ~Running()
    {
        tracker->waitForWrites();
        QCoreApplication::processEvents();
    }
};

// Steady recording, same application: sampling only (the clock moves in milliseconds, so no checkpoint is due).
void BM_TickSteady(benchmark::State& state)
{
    Running r(std::size_t(state.range(0)));
    r.tracker->tick();
    for (auto _ : state) {
        r.clock.advance(0.0001);
        r.tracker->tick();
    }
}

// Steady recording with the checkpoint rule, a second per heartbeat: every fifth tick asks for a write.
void BM_TickWithCheckpoints(benchmark::State& state)
{
    Running r(std::size_t(state.range(0)));
    for (auto _ : state) {
        r.clock.advance(1);
        r.tracker->tick();
    }
}

// What a checkpoint costs the main thread: the sample, the encoding over the cached history and the hand-over to the
// writer thread, which meanwhile replaces files on disk.
void BM_CheckpointMainThread(benchmark::State& state)
{
    Running r(std::size_t(state.range(0)));
    for (auto _ : state) {
        r.clock.advance(1);
        r.tracker->tick(std::nullopt, true);
    }
}

// The durable replacement that runs off the main thread: temporary file, fsync, rename, folder fsync.
void BM_DurableWrite(benchmark::State& state)
{
    const std::size_t activities = std::size_t(state.range(0));
    const QByteArray bytes = LedgerEncoder::encodeWhole(generateLedger(activities));
    const QString path = dataHome().filePath("durable/ledger.json");
    DurableFile::createFolderFor(path);
    for (auto _ : state)
        benchmark::DoNotOptimize(DurableFile::write(path, {bytes}));
    state.counters["MB"] = double(bytes.size()) / 1e6;
}

// A checkpoint of steady recording from the heartbeat to the file on disk, both threads counted: the unchanged
// start of the history is copied from the file written before (by the kernel, or shared on file systems that
// share blocks), the rest is written. Point TMPDIR at the file system to measure.
void BM_CheckpointToDisk(benchmark::State& state)
{
    Running r(std::size_t(state.range(0)));
    r.clock.advance(5);
    r.tracker->tick(std::nullopt, true);
    r.tracker->waitForWrites(); // the first write after start-up holds everything
    for (auto _ : state) {
        r.clock.advance(5);
        r.tracker->tick(std::nullopt, true);
        r.tracker->waitForWrites();
    }
}

// Bytes this process has had written to storage so far (after flushing its file system's dirty pages), as the
// kernel counts them in /proc/self/io; 0 on file systems without a device (tmpfs).
double storageBytes(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) return 0;
    for (QByteArray line = io.readLine(); !line.isEmpty(); line = io.readLine())
        if (line.startsWith("write_bytes:")) return line.mid(12).trimmed().toDouble();
    return 0;
}

// An hour of recording, one heartbeat a second: the same application all along (range(1) 0), or another one in
// front every 5 seconds (1). Counts the bytes the ledger's writes put into files (the whole file when it is
// written whole, the record when a checkpoint appends) and what the kernel wrote to the device for them. Point
// TMPDIR at the file system to measure.
void BM_RecordingHourBytes(benchmark::State& state)
{
    Running r(std::size_t(state.range(0)));
    const bool switching = state.range(1) != 0;
    const QString folder = QFileInfo(r.tracker->file()).absolutePath();
    std::mutex mutex;
    double written = 0;
    int writes = 0;
    qint64 journal = QFileInfo(LedgerJournal::pathFor(r.tracker->file())).size();
    DurableFile::observe([&](DurableFile::Step step, const QString& path, const QString&) {
        if (step != DurableFile::Step::wrote) return true;
        std::lock_guard lock(mutex);
        const qint64 size = QFileInfo(path).size();
        const bool appended = path == LedgerJournal::pathFor(r.tracker->file());
        written += double(appended ? size - journal : size);
        if (appended) journal = size;
        ++writes;
        return true;
    });
    double device = 0;
    for (auto _ : state) {
        const double before = storageBytes(folder);
        written = 0;
        writes = 0;
        for (int second = 1; second <= 3600; ++second) {
            r.clock.advance(1);
            if (switching && second % 5 == 0) r.machine.bringToFront(second % 10 ? "Browser" : "Editor");
            r.tracker->tick();
            r.tracker->waitForWrites(); // as on a disk that keeps up: every asked write is made
        }
        device = storageBytes(folder) - before;
    }
    DurableFile::observe({});
    state.counters["writes"] = writes;
    state.counters["bytes/write"] = writes ? written / writes : 0;
    state.counters["MB/min"] = written / 60 / 1e6;
    state.counters["device MB/min"] = device / 60 / 1e6;
}

// The first command after start-up: its checkpoint must not encode the whole history on the main thread.
void BM_FirstStartAfterLaunch(benchmark::State& state)
{
    const std::size_t activities = std::size_t(state.range(0));
    FakeClock clock;
    FakeMachine machine;
    FakeFilePicker files;
    for (auto _ : state) {
        state.PauseTiming();
        qputenv("XDG_DATA_HOME", freshLedgerFolder(activities).toUtf8());
        auto tracker = std::make_unique<Tracker>(false, Tracker::Machine{clock, machine, machine, files});
        tracker->waitForWrites();
        clock.set(tracker->ledger().history.back().end + 60);
        state.ResumeTiming();
        tracker->toggle();
        state.PauseTiming();
        tracker.reset();
        state.ResumeTiming();
    }
}

void BM_SessionActive(benchmark::State& state)
{
    Running r(std::size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(r.tracker->sessionActive());
}

void BM_CurrentHours(benchmark::State& state)
{
    Running r(std::size_t(state.range(0)));
    RecurringTask task = r.task;
    task.cadence = state.range(1) ? RepeatCadence::weekly : RepeatCadence::daily;
    for (auto _ : state)
        benchmark::DoNotOptimize(r.tracker->currentHours(task));
}

} // namespace

BENCHMARK(BM_TickSteady)->Arg(month)->Arg(year)->Arg(fiveYears);
BENCHMARK(BM_TickWithCheckpoints)->Arg(month)->Arg(year)->Arg(fiveYears)->Iterations(5000);
BENCHMARK(BM_CheckpointMainThread)
    ->Arg(month)
    ->Arg(year)
    ->Arg(fiveYears)
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DurableWrite)->Arg(year)->Arg(fiveYears)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckpointToDisk)
    ->Arg(year)
    ->Arg(fiveYears)
    ->Iterations(20)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordingHourBytes)
    ->Args({month, 0})
    ->Args({year, 0})
    ->Args({fiveYears, 0})
    ->Args({month, 1})
    ->Args({year, 1})
    ->Args({fiveYears, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstStartAfterLaunch)->Arg(year)->Iterations(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SessionActive)->Arg(year)->Arg(fiveYears)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CurrentHours)->Args({year, 0})->Args({year, 1})->Args({fiveYears, 1})->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
