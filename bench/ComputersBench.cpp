// Several computers sharing one record, on generated years (250,000 stretches each):
// - the all-time report of three computers (this one and two others read back from a shared folder by the real
//   reader) beside the same report of this computer alone;
// - a day's, a week's and a month's report as horavel-cli makes it without the app: this computer alone, and with
//   the two others read from the folder for the period (only their files that can touch it) or whole;
// - a manifest naming many files: decoding it (5,000 is the most a manifest may name; 100,000 is refused), and
//   reading a computer whose manifest names that many files, at first and again while nothing changed;
// - publishing while recording: a working day recorded at a year's density (a stretch every two minutes), published
//   every three minutes into a real folder; bytes written per minute, from the publications and from /proc/self/io,
//   and whether a sealed file was ever written again.
//
// - turning sharing on at five years (1,250,000 stretches): what the main thread does to prepare the first
//   publication (copying the stretches it needs), beside the encoding of those files that the publishing thread
//   does (and the main thread did, before it moved there).
//
// Also writes a generated year as another computer's record, for bench/app-footprint.sh:
//   computers_bench --write-peer-year SHARED_FOLDER ID NAME SEED
#include "computers/Computers.h"
#include "computers/PeerReader.h"
#include "computers/Publisher.h"
#include "ledger/LedgerEncoder.h"
#include "reports/ChartBins.h"
#include "reports/Period.h"
#include "support/LedgerGenerator.h"
#include "tracking/FileChecksum.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <map>

using namespace horavel;
using namespace horavel::testing;

namespace {

constexpr std::size_t yearStretches = 250000;

// Publishes a whole ledger once, as on the first use of a folder.
bool publishWhole(const QString& shared, const QString& id, const QString& name, const Ledger& ledger, Instant now)
{
    Publisher publisher(shared, id, name, QStringLiteral("bench"), QString());
    auto publication = publisher.prepare(ledger, now);
    return publication && publication->carryOut().ok;
}

struct Three {
    QTemporaryDir shared;
    Ledger own = generateLedger(yearStretches, 1);
    ActivityIndex index;
    Peers peers;
    Instant now = own.current->end;
    QString ownId = QStringLiteral("00000000000000000000000000000000");

    Three()
    {
        index.update(own.history);
        const char* ids[] = {"11111111111111111111111111111111", "22222222222222222222222222222222"};
        for (int i = 0; i < 2; ++i) {
            const Ledger other = generateLedger(yearStretches, std::uint64_t(i + 2));
            publishWhole(shared.path(), QString::fromLatin1(ids[i]), QStringLiteral("Peer %1").arg(i), other, now);
        }
        peers = PeerReader(shared.path(), QStringLiteral("00000000000000000000000000000000"), 0).read(now);
    }
    Report ownReport(DateInterval range) const { return Report(index, own.history, &*own.current, range); }
};

const Three& three()
{
    static const Three t;
    return t;
}

const DateInterval allTime{-63113904000.0, 63113904000.0};
const Calendar calendar{QTimeZone("Europe/Berlin"), Qt::Monday, QLocale::c()};

// What the reports pane reads of a report when it is built.
void chart(const Report& report)
{
    benchmark::DoNotOptimize(chartBins(report, Period::all, calendar));
}
void chart(const MergedReport& report)
{
    benchmark::DoNotOptimize(report.chart(Period::all, calendar));
}

template<typename R> void readAll(const R& report)
{
    benchmark::DoNotOptimize(report.active());
    benchmark::DoNotOptimize(report.idle());
    benchmark::DoNotOptimize(report.switches());
    benchmark::DoNotOptimize(report.apps());
    benchmark::DoNotOptimize(report.tasks());
    chart(report);
}

void BM_AllTime_ThisComputer(benchmark::State& state)
{
    const Three& t = three();
    for (auto _ : state) {
        const Report report = t.ownReport(allTime);
        readAll(report);
    }
}
BENCHMARK(BM_AllTime_ThisComputer)->Unit(benchmark::kMillisecond);

void BM_AllTime_ThreeComputers(benchmark::State& state)
{
    const Three& t = three();
    for (auto _ : state) {
        const MergedReport report =
            reportOfComputers({QStringLiteral("00000000000000000000000000000000"), QStringLiteral("Here"), true},
                              t.ownReport(allTime), t.peers, allTime, t.now);
        readAll(report);
        benchmark::DoNotOptimize(report.computers());
    }
}
BENCHMARK(BM_AllTime_ThreeComputers)->Unit(benchmark::kMillisecond);

// A period around the day the CLI's figures use, inside the generated history.
enum class Reading { thisComputer, period, whole };
void BM_Period(benchmark::State& state)
{
    const Three& t = three();
    const Period period = std::array{Period::day, Period::week, Period::month}[std::size_t(state.range(0))];
    const auto reading = Reading(state.range(1));
    const DateInterval range = *horavel::range(period, QDate(2024, 6, 12), calendar);
    std::size_t files = 0;
    for (auto _ : state) {
        if (reading == Reading::thisComputer) {
            const Report report = t.ownReport(range);
            readAll(report);
            continue;
        }
        PeerReader reader(t.shared.path(), t.ownId, 0,
                          reading == Reading::period ? std::optional(range) : std::nullopt);
        const Peers peers = reader.read(t.now);
        const MergedReport report =
            reportOfComputers({t.ownId, QStringLiteral("Here"), true}, t.ownReport(range), peers, range, t.now);
        readAll(report);
        files = peers.computers.at(0)->files.size() + peers.computers.at(1)->files.size();
    }
    state.counters["files"] = double(files);
}
BENCHMARK(BM_Period)
    ->ArgNames({"period", "reading"})
    ->ArgsProduct({{0, 1, 2}, {int(Reading::thisComputer), int(Reading::period), int(Reading::whole)}})
    ->Unit(benchmark::kMillisecond);

// A manifest naming count month files, each an empty ledger file (written too when folder is given).
QByteArray manyFiles(int count, const QString& id, const QString& folder = QString())
{
    Manifest m;
    m.computer = id;
    m.name = QStringLiteral("Many");
    m.nonce = QStringLiteral("bench");
    const QByteArray empty = LedgerEncoder::encodeWhole(Ledger{});
    for (int i = 0; i < count; ++i) {
        PublishedFile f;
        // Month files of 7,000 years, then the same names again with a repeat's number.
        const int round = i / 84000, k = i % 84000;
        f.name = SharedFolder::monthName(2001 + k / 12, k % 12 + 1);
        if (round) f.name.replace(QStringLiteral(".json"), QStringLiteral(".%1.json").arg(round));
        f.size = empty.size();
        f.checksum = FileChecksum::of(empty);
        f.sealed = true;
        if (!folder.isEmpty()) {
            QFile out(QDir(folder).filePath(f.name));
            out.open(QIODevice::WriteOnly);
            out.write(empty);
        }
        m.files.push_back(std::move(f));
    }
    return m.encode();
}

void BM_ManifestDecode(benchmark::State& state)
{
    const QByteArray bytes = manyFiles(int(state.range(0)), QStringLiteral("44444444444444444444444444444444"));
    bool decoded = false;
    for (auto _ : state)
        decoded = Manifest::decode(bytes).has_value();
    state.counters["decoded"] = decoded;
    state.counters["MB"] = double(bytes.size()) / 1e6;
}
BENCHMARK(BM_ManifestDecode)->Arg(5000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ReadPeerOfManyFiles(benchmark::State& state)
{
    QTemporaryDir shared;
    const QString id = QStringLiteral("55555555555555555555555555555555");
    const QString folder = SharedFolder::computerFolder(shared.path(), id);
    QDir().mkpath(folder);
    QFile manifest(QDir(folder).filePath(SharedFolder::manifestName));
    manifest.open(QIODevice::WriteOnly);
    manifest.write(manyFiles(int(state.range(0)), id, folder));
    manifest.close();
    const bool again = state.range(1) != 0;
    std::size_t files = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PeerReader reader(shared.path(), QStringLiteral("00000000000000000000000000000000"), 0);
        if (again) reader.read(1);
        state.ResumeTiming();
        files = reader.read(1).computers.at(0)->files.size();
    }
    state.counters["files"] = double(files);
}
BENCHMARK(BM_ReadPeerOfManyFiles)
    ->ArgNames({"files", "unchanged"})
    ->Args({1000, 0})
    ->Args({5000, 0})
    ->Args({5000, 1})
    ->Unit(benchmark::kMillisecond);

qint64 writeBytes()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    qint64 value = 0;
    while (io >> key >> value)
        if (key == "write_bytes:") return value;
    return 0;
}

void BM_PublishWhileRecording(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir shared;
        Ledger ledger = generateLedger(yearStretches, 7);
        ledger.current.reset();
        const QString id = QStringLiteral("33333333333333333333333333333333");
        Publisher publisher(shared.path(), id, QStringLiteral("Desk"), QStringLiteral("bench"), QString());
        // The day after the year: first use publishes the year, then a working day is recorded.
        const Instant dayStart = std::floor(ledger.history.back().end / 86400.0 + 1) * 86400.0 + 8 * 3600.0;
        auto first = publisher.prepare(ledger, dayStart);
        publisher.succeeded(first->carryOut());
        const QDir folder(SharedFolder::computerFolder(shared.path(), id));
        std::map<QString, QDateTime> sealed;
        for (const QFileInfo& f : folder.entryInfoList(QDir::Files))
            if (f.fileName() != SharedFolder::manifestName) sealed[f.fileName()] = f.lastModified();
        ::sync();
        const qint64 ioBefore = writeBytes();
        state.ResumeTiming();

        qint64 bytes = 0;
        int publications = 0;
        constexpr Instant hours = 10 * 3600;
        for (Instant t = 0; t < hours; t += 120) {
            Activity a;
            a.id = QUuid::createUuid();
            a.start = dayStart + t;
            a.end = a.start + 120;
            a.name = QStringLiteral("Editor");
            a.appID = QStringLiteral("org.example.Editor");
            a.project = QStringLiteral("Work");
            ledger.history.push_back(std::move(a));
            if (int(t) % 180 < 120) { // every three minutes
                if (auto p = publisher.prepare(ledger, dayStart + t + 120)) {
                    const auto outcome = p->carryOut();
                    publisher.succeeded(outcome);
                    bytes += outcome.bytes;
                    ++publications;
                }
            }
        }
        state.PauseTiming();
        ::sync();
        const qint64 ioBytes = writeBytes() - ioBefore;
        int rewritten = 0;
        for (const auto& [name, modified] : sealed)
            if (QFileInfo(folder.filePath(name)).lastModified() != modified) ++rewritten;
        state.counters["MB_per_min"] = double(bytes) / 1e6 / (hours / 60);
        state.counters["io_MB_per_min"] = double(ioBytes) / 1e6 / (hours / 60);
        state.counters["publications"] = publications;
        state.counters["sealed_rewritten"] = rewritten;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PublishWhileRecording)->Unit(benchmark::kMillisecond)->Iterations(1);

const Ledger& fiveYears()
{
    static const Ledger ledger = [] {
        Ledger l = generateLedger(5 * yearStretches, 11);
        l.current.reset();
        return l;
    }();
    return ledger;
}

// The main thread's part: prepare() with the first part of the copy, then one part a turn of its event loop, as
// Computers does it. Its figure is all of the turns; the counters give the longest turn, which is the stall.
void BM_FirstPublication_MainThread(benchmark::State& state)
{
    const Ledger& ledger = fiveYears();
    QTemporaryDir shared;
    const Instant now = ledger.history.back().end + 60;
    for (auto _ : state) {
        state.PauseTiming();
        Publisher publisher(shared.path(), QStringLiteral("44444444444444444444444444444444"), QStringLiteral("Desk"),
                            QStringLiteral("bench"), QString());
        publisher.start({}, ledger);
        state.ResumeTiming();
        using Clock = std::chrono::steady_clock;
        auto began = Clock::now();
        auto publication = publisher.prepare(ledger, now, Computers::copyBudget);
        const auto preparing = Clock::now() - began;
        auto longest = preparing;
        int turns = 1;
        for (bool done = false; !done; ++turns) {
            began = Clock::now();
            done = publication->fill(ledger, Computers::copyBudget);
            longest = std::max(longest, Clock::now() - began);
        }
        state.PauseTiming();
        state.counters["longest_turn_ms"] = std::chrono::duration<double, std::milli>(longest).count();
        state.counters["prepare_ms"] = std::chrono::duration<double, std::milli>(preparing).count();
        state.counters["turns"] = turns;
        state.counters["files"] = double(publication->files.size());
        publication.reset(); // freed outside the timing, as the publishing thread frees it
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstPublication_MainThread)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FirstPublication_Encoding(benchmark::State& state)
{
    const Ledger& ledger = fiveYears();
    QTemporaryDir shared;
    Publisher publisher(shared.path(), QStringLiteral("44444444444444444444444444444444"), QStringLiteral("Desk"),
                        QStringLiteral("bench"), QString());
    publisher.start({}, ledger);
    const auto publication = publisher.prepare(ledger, ledger.history.back().end + 60);
    for (auto _ : state) {
        qint64 bytes = 0;
        for (const Publication::File& file : publication->files) {
            const QByteArray encoded = LedgerEncoder::encodeStretches(file.run, file.current);
            benchmark::DoNotOptimize(FileChecksum::of(encoded));
            bytes += encoded.size();
        }
        state.counters["MB"] = double(bytes) / 1e6;
    }
}
BENCHMARK(BM_FirstPublication_Encoding)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && qstrcmp(argv[1], "--write-peer-year") == 0) {
        const Ledger ledger = generateLedger(yearStretches, std::uint64_t(atoll(argv[5])));
        return publishWhole(QString::fromLocal8Bit(argv[2]), QString::fromLatin1(argv[3]),
                            QString::fromLocal8Bit(argv[4]), ledger, ledger.current->end)
                   ? 0
                   : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
