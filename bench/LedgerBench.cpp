// Ledger benchmarks on generated ledgers of a month (20k stretches), a year (250k) and five years (1.25M).
#include "ledger/LedgerEncoder.h"
#include "ledger/LedgerReader.h"
#include "support/LedgerGenerator.h"
#include "tracking/FileChecksum.h"
#include "tracking/FileIdentity.h"

#include <QDir>
#include <QTemporaryFile>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <chrono>
#include <fcntl.h>
#include <malloc.h>
#include <map>
#include <unistd.h>

using namespace horavel;

namespace {

constexpr std::size_t month = 20'000, year = 250'000, fiveYears = 1'250'000;

const Ledger& generated(std::size_t activities)
{
    static std::map<std::size_t, Ledger> cache;
    auto found = cache.find(activities);
    if (found == cache.end()) found = cache.emplace(activities, testing::generateLedger(activities)).first;
    return found->second;
}

// The file's bytes with the spare capacity the reader wants, as the storage layer reads them.
const QByteArray& encoded(std::size_t activities)
{
    static std::map<std::size_t, QByteArray> cache;
    auto found = cache.find(activities);
    if (found == cache.end()) {
        const QByteArray bytes = LedgerEncoder::encodeWhole(generated(activities));
        QByteArray padded;
        padded.reserve(bytes.size() + ledgerReadPadding);
        padded.append(bytes.constData(), bytes.size());
        found = cache.emplace(activities, padded).first;
    }
    return found->second;
}

// The baseline: a bare On-Demand pass over the same bytes that touches every value and keeps nothing.
void touch(simdjson::ondemand::value v, std::size_t& sink)
{
    using simdjson::ondemand::json_type;
    switch (v.type().value()) {
    case json_type::object:
        for (auto field : v.get_object()) {
            sink += field.key().value().raw()[0];
            touch(field.value(), sink);
        }
        break;
    case json_type::array:
        for (auto element : v.get_array())
            touch(element.value(), sink);
        break;
    case json_type::string:
        sink += v.get_string().value().size();
        break;
    case json_type::number:
        sink += static_cast<std::size_t>(v.get_double().value());
        break;
    case json_type::boolean:
        sink += v.get_bool().value();
        break;
    case json_type::null:
        sink += v.is_null().value();
        break;
    }
}

std::size_t barePass(simdjson::ondemand::parser& parser, const QByteArray& bytes)
{
    auto doc = parser.iterate(bytes.constData(), std::size_t(bytes.size()), std::size_t(bytes.capacity())).value();
    std::size_t sink = 0;
    for (auto field : doc.get_object()) {
        sink += field.key().value().raw()[0];
        touch(field.value(), sink);
    }
    return sink;
}

void BM_Read(benchmark::State& state)
{
    const QByteArray& bytes = encoded(std::size_t(state.range(0)));
    for (auto _ : state) {
        auto ledger = readLedger(bytes);
        benchmark::DoNotOptimize(ledger);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes.size());
}

void BM_BareOnDemandPass(benchmark::State& state)
{
    const QByteArray& bytes = encoded(std::size_t(state.range(0)));
    simdjson::ondemand::parser parser;
    for (auto _ : state)
        benchmark::DoNotOptimize(barePass(parser, bytes));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes.size());
}

// Both reads interleaved in one run, the best of several each, so that a busy machine skews neither side.
void BM_ReadVersusBare(benchmark::State& state)
{
    const QByteArray& bytes = encoded(std::size_t(state.range(0)));
    simdjson::ondemand::parser parser;
    using clock = std::chrono::steady_clock;
    double ours = 1e9, bare = 1e9;
    for (auto _ : state) {
        for (int round = 0; round < 7; ++round) {
            auto t0 = clock::now();
            simdjson::ondemand::parser fresh; // readLedger starts with a fresh parser too
            benchmark::DoNotOptimize(barePass(fresh, bytes));
            auto t1 = clock::now();
            auto ledger = readLedger(bytes);
            auto t2 = clock::now();
            benchmark::DoNotOptimize(ledger);
            bare = std::min(bare, std::chrono::duration<double, std::milli>(t1 - t0).count());
            ours = std::min(ours, std::chrono::duration<double, std::milli>(t2 - t1).count());
        }
    }
    state.counters["ours_ms"] = ours;
    state.counters["bare_ms"] = bare;
    state.counters["ratio"] = ours / bare;
}

void BM_EncodeWhole(benchmark::State& state)
{
    const Ledger& ledger = generated(std::size_t(state.range(0)));
    qsizetype size = 0;
    for (auto _ : state) {
        QByteArray bytes = LedgerEncoder::encodeWhole(ledger);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * size);
}

// Steady recording: a sample every second, a new stretch every tenth, and a checkpoint encode after each.
void BM_EncodeCheckpoint(benchmark::State& state)
{
    Ledger ledger = generated(std::size_t(state.range(0)));
    LedgerEncoder encoder;
    encoder.encode(ledger);
    Instant t = ledger.current->end;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        t += 1;
        ++i;
        ledger.sample(t, 0, "Terminal", (i / 10) % 2 ? "org.gnome.Terminal" : "firefox");
        state.ResumeTiming();
        LedgerBytes bytes = encoder.encode(ledger);
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_SampleSameApp(benchmark::State& state)
{
    Ledger ledger = generated(std::size_t(state.range(0)));
    ledger.transition(ledger.current->end, Kind::app, "Terminal", QStringLiteral("org.gnome.Terminal"));
    Instant t = ledger.current->end;
    const QString name = "Terminal", id = "org.gnome.Terminal";
    for (auto _ : state) {
        t += 1;
        ledger.sample(t, 3, name, id);
    }
}

// Every sample switches application: each call stores a stretch and begins a new one.
void BM_SampleSwitching(benchmark::State& state)
{
    Ledger ledger = generated(std::size_t(state.range(0)));
    Instant t = ledger.current->end;
    const QString names[] = {"Terminal", "Firefox"}, ids[] = {"org.gnome.Terminal", "firefox"};
    int i = 0;
    for (auto _ : state) {
        t += 1;
        ++i;
        ledger.sample(t, 3, names[i & 1], ids[i & 1]);
    }
}

void BM_TransitionPauseResume(benchmark::State& state)
{
    Ledger ledger = generated(std::size_t(state.range(0)));
    Instant t = ledger.current->end;
    const QString paused = "Paused", name = "Terminal", id = "org.gnome.Terminal";
    int i = 0;
    for (auto _ : state) {
        t += 1;
        if (++i & 1)
            ledger.transition(t, Kind::pause, paused, std::nullopt);
        else
            ledger.transition(t, Kind::app, name, id);
    }
}

// Heap taken by a loaded ledger, and by the encoder's cache of its history.
void BM_Memory(benchmark::State& state)
{
    const QByteArray& bytes = encoded(std::size_t(state.range(0)));
    double records = 0, cache = 0;
    for (auto _ : state) {
        malloc_trim(0);
        auto heap = [] {
            const struct mallinfo2 info = mallinfo2();
            return info.uordblks + info.hblkhd; // small blocks and mapped large ones
        };
        const std::size_t before = heap();
        auto ledger = readLedger(bytes);
        const std::size_t loaded = heap();
        LedgerEncoder encoder;
        encoder.encode(*ledger);
        const std::size_t encodedToo = heap();
        records = double(loaded - before) / 1e6;
        cache = double(encodedToo - loaded) / 1e6;
    }
    state.counters["records_MB"] = records;
    state.counters["cache_MB"] = cache;
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
}

// What a whole write adds where the file system cannot vouch for change times (sshfs, NFS, SMB, FAT): the checksum
// of the whole file on disk before it is replaced, and before the CLI trusts its map. The file lies in the folder
// HORAVEL_BENCH_DIR names (a mount to measure), else in the temporary folder. Opened for each check, as the writer
// does: a local file's pages stay cached, while sshfs (without kernel_cache) reads the file over the wire again.
void BM_FileChecksum(benchmark::State& state)
{
    const QByteArray& bytes = encoded(std::size_t(state.range(0)));
    const QString folder =
        qEnvironmentVariableIsEmpty("HORAVEL_BENCH_DIR") ? QDir::tempPath() : qEnvironmentVariable("HORAVEL_BENCH_DIR");
    QTemporaryFile file(folder + "/ledger_bench-XXXXXX.json");
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) {
        state.SkipWithError("cannot write the ledger file");
        return;
    }
    const QByteArray name = QFile::encodeName(file.fileName());
    for (auto _ : state) {
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(FileChecksum::ofFile(fd));
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["vouched"] = FileIdentity::timesVouchedFor(file.handle()) ? 1 : 0;
}

} // namespace

BENCHMARK(BM_Read)->Arg(month)->Arg(year)->Arg(fiveYears)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareOnDemandPass)->Arg(month)->Arg(year)->Arg(fiveYears)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadVersusBare)->Arg(year)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeWhole)->Arg(month)->Arg(year)->Arg(fiveYears)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeCheckpoint)->Arg(month)->Arg(year)->Arg(fiveYears)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SampleSameApp)->Arg(month)->Arg(fiveYears);
BENCHMARK(BM_SampleSwitching)->Arg(month)->Arg(fiveYears)->Iterations(3000000);
BENCHMARK(BM_TransitionPauseResume)->Arg(month)->Arg(fiveYears)->Iterations(3000000);
BENCHMARK(BM_Memory)->Arg(year)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileChecksum)->Arg(year)->Arg(fiveYears)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
