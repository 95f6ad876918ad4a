// The per-second cost of asking the desktop: frontmost application and idle time, on a real X server.
// Needs a display with a window manager; run it inside the private desktop:
//   scripts/with-desktop -- build/bench/platform_bench
// Without a display the X benchmarks are skipped; the desktop-entry ones still run.
#include "platform/wayland/WaylandFocus.h"
#include "platform/wlroots/ForeignToplevels.h"
#include "platform/wlroots/NotifiedIdleProbe.h"
#include "platform/x11/X11FrontmostAppProbe.h"
#include "platform/x11/X11IdleProbe.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <QCoreApplication>
#include <QProcess>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>

using namespace horavel;

// Every allocation in the process is counted, so that a benchmark can say how many one call makes. Not under
// AddressSanitizer, which brings its own allocator.
namespace {
std::atomic<long> allocations{0};
}
#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t n)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
}
#endif

namespace {

// An X client in front for the benchmarks, and the probes asking about it.
struct Desktop {
    std::shared_ptr<XcbConnection> connection;
    std::unique_ptr<X11FrontmostAppProbe> frontmost;
    std::unique_ptr<X11IdleProbe> idle;
    QProcess xterm;
    QProcess xcalc;
    QString error;

    Desktop()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            error = "no X display; run under scripts/with-desktop";
            return;
        }
        connection = std::make_shared<XcbConnection>();
        if (!connection->isOpen()) {
            error = "cannot connect to the X display";
            return;
        }
        frontmost = std::make_unique<X11FrontmostAppProbe>(
            connection,
            DesktopEntryIndex(DesktopEntryIndex::applicationFoldersFromEnvironment(),
                              DesktopEntryIndex::localeFromEnvironment()),
            QCoreApplication::applicationPid());
        idle = std::make_unique<X11IdleProbe>(connection, nullptr);
        xterm.start("xterm", {"-e", "cat"});
        xcalc.start("xcalc", {});
        if (!xterm.waitForStarted() || !xcalc.waitForStarted()) error = "cannot start xterm and xcalc";
    }
    ~Desktop()
    {
        for (QProcess* p : {&xterm, &xcalc}) {
            p->kill();
            p->waitForFinished();
        }
    }

    // Brings the client with this WM_CLASS instance to the front; false when it cannot.
    bool activate(const QString& instance)
    {
        QProcess p;
        p.start("xdotool",
                {"search", "--sync", "--onlyvisible", "--classname", "^" + instance + "$", "windowactivate", "--sync"});
        return p.waitForFinished(10000) && p.exitCode() == 0;
    }
};

std::unique_ptr<Desktop> theDesktop;

Desktop& desktop()
{
    if (!theDesktop) theDesktop = std::make_unique<Desktop>();
    return *theDesktop;
}

bool ready(benchmark::State& state, const QString& instance)
{
    Desktop& d = desktop();
    if (!d.error.isEmpty()) {
        state.SkipWithError(qPrintable(d.error));
        return false;
    }
    if (!instance.isEmpty() && !d.activate(instance)) {
        state.SkipWithError("cannot activate the client");
        return false;
    }
    d.frontmost->frontmost(); // warms the desktop-entry cache
    return true;
}

void countAllocations(benchmark::State& state, long before)
{
    state.counters["allocs/op"] = benchmark::Counter(double(allocations.load() - before) / double(state.iterations()),
                                                     benchmark::Counter::kDefaults);
}

// One round trip: the floor under everything below.
void BM_ActiveWindowRoundTrip(benchmark::State& state)
{
    if (!ready(state, "xterm")) return;
    const long before = allocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(desktop().frontmost->activeWindow());
    countAllocations(state, before);
}

void BM_Frontmost_NetWmPid(benchmark::State& state)
{
    if (!ready(state, "xterm")) return;
    const long before = allocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(desktop().frontmost->frontmost());
    countAllocations(state, before);
}

void BM_Frontmost_XResourcePid(benchmark::State& state)
{
    if (!ready(state, "xcalc")) return;
    const long before = allocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(desktop().frontmost->frontmost());
    countAllocations(state, before);
}

void BM_IdleSeconds(benchmark::State& state)
{
    if (!ready(state, {})) return;
    const long before = allocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(desktop().idle->idleSeconds());
    countAllocations(state, before);
}

// What the heartbeat asks once a second while recording.
void BM_Sample(benchmark::State& state)
{
    if (!ready(state, "xterm")) return;
    const long before = allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(desktop().frontmost->frontmost());
        benchmark::DoNotOptimize(desktop().idle->idleSeconds());
    }
    countAllocations(state, before);
}

// The first lookup after start-up or an installation: every desktop entry on the machine read once.
void BM_DesktopEntryScan(benchmark::State& state)
{
    const QStringList folders = DesktopEntryIndex::applicationFoldersFromEnvironment();
    const std::string_view wmClass("xterm\0XTerm\0", 12);
    for (auto _ : state) {
        DesktopEntryIndex index(folders, "de_DE.UTF-8");
        benchmark::DoNotOptimize(index.lookup(wmClass));
    }
}

void BM_DesktopEntryLookupWarm(benchmark::State& state)
{
    DesktopEntryIndex index(DesktopEntryIndex::applicationFoldersFromEnvironment(), "de_DE.UTF-8");
    const std::string_view wmClass("xterm\0XTerm\0", 12);
    index.lookup(wmClass);
    const long before = allocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(index.lookup(wmClass));
    countAllocations(state, before);
}

} // namespace

BENCHMARK(BM_ActiveWindowRoundTrip);
BENCHMARK(BM_Frontmost_NetWmPid);
BENCHMARK(BM_Frontmost_XResourcePid);
BENCHMARK(BM_IdleSeconds);
BENCHMARK(BM_Sample);
BENCHMARK(BM_DesktopEntryScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DesktopEntryLookupWarm);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theDesktop.reset(); // its X clients end before the application object does
    return 0;
}

// wlroots compositors: their messages fed straight into the backend's handling, no compositor needed.
namespace {

// One switch as the compositor sends it (old window deactivated, new one activated, each in its own batch),
// through to the focus's activated signal; the two windows alternate, so every round is a real switch.
void BM_WlrootsActivation(benchmark::State& state)
{
    WaylandFocus focus(DesktopEntryIndex(DesktopEntryIndex::applicationFoldersFromEnvironment(), "de_DE.UTF-8"), 1,
                       QStringLiteral("org.palix.Horavel"));
    ForeignToplevels toplevels(focus);
    int storage[2];
    zwlr_foreign_toplevel_handle_v1* windows[2] = {reinterpret_cast<zwlr_foreign_toplevel_handle_v1*>(&storage[0]),
                                                   reinterpret_cast<zwlr_foreign_toplevel_handle_v1*>(&storage[1])};
    const auto& listener = ForeignToplevels::listener();
    listener.app_id(&toplevels, windows[0], "foot");
    listener.app_id(&toplevels, windows[1], "org.freedesktop.weston.wayland-terminal");
    uint32_t activated = ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
    wl_array on{sizeof activated, sizeof activated, &activated};
    wl_array off{0, 0, nullptr};
    long switches = 0;
    QObject::connect(&focus, &WaylandFocus::activated, [&] { ++switches; });
    int front = 0;
    for (auto _ : state) {
        listener.state(&toplevels, windows[front], &off);
        listener.done(&toplevels, windows[front]);
        front = 1 - front;
        listener.state(&toplevels, windows[front], &on);
        listener.done(&toplevels, windows[front]);
    }
    state.counters["switches"] = double(switches);
}

// The heartbeat's sample: the application in front and idle seconds, both answered from the last events.
void BM_WlrootsSample(benchmark::State& state)
{
    WaylandFocus focus(DesktopEntryIndex(DesktopEntryIndex::applicationFoldersFromEnvironment(), "de_DE.UTF-8"), 1,
                       QStringLiteral("org.palix.Horavel"));
    focus.focusChanged(QStringLiteral("foot"), 0);
    NotifiedIdleProbe idle(1000);
    idle.idled();
    const long before = allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(focus.frontmost());
        benchmark::DoNotOptimize(idle.idleSeconds());
    }
    countAllocations(state, before);
}

} // namespace

BENCHMARK(BM_WlrootsActivation);
BENCHMARK(BM_WlrootsSample);
