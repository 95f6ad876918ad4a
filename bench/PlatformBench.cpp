// The per-second cost of asking the desktop: frontmost application and idle time, on a real X server.
// Needs a display with a window manager; run it inside the private desktop:
//   scripts/with-desktop -- build/bench/platform_bench
// Without a display the X benchmarks are skipped; the desktop-entry ones still run.
#include "platform/kwin/KWinFocusScript.h"
#include "platform/wayland/NotifiedIdleProbe.h"
#include "platform/wayland/WaylandFocus.h"
#include "platform/wayland/WaylandIdleProbe.h"
#include "platform/wlroots/ForeignToplevels.h"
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

// KDE Plasma: the KWin script's callback as it reaches the backend (the D-Bus delivery itself is Qt's), alternating
// between two applications so that each call is a real switch that names the window and emits the activation.
struct KWin {
    WaylandFocus focus{DesktopEntryIndex(DesktopEntryIndex::applicationFoldersFromEnvironment(), "de_DE.UTF-8"),
                       QCoreApplication::applicationPid(), "org.palix.Horavel"};
    KWinFocusScript script{QDBusConnection(QStringLiteral("none")), focus, QString()};
};

void BM_KWinActivation(benchmark::State& state)
{
    KWin kwin;
    long activations = 0;
    QObject::connect(&kwin.focus, &WaylandFocus::activated, [&] { ++activations; });
    const QString pids[2] = {"101", "202"};
    const QString classes[2] = {"xterm", "org.freedesktop.weston.wayland-terminal"};
    kwin.script.report({}, classes[1], pids[1]);
    int i = 0;
    const long before = allocations.load();
    for (auto _ : state) {
        kwin.script.report({}, classes[i], pids[i]);
        i ^= 1;
    }
    countAllocations(state, before);
    if (activations != long(state.iterations()) + 1) state.SkipWithError("an activation was lost");
}

// The heartbeat's question on KDE: both answers come from events already received, so nothing is asked of KWin. Needs
// a compositor with idle notifications: scripts/with-wayland kwin -- build/bench/platform_bench --benchmark_filter=KWin
void BM_KWinSample(benchmark::State& state)
{
    KWin kwin;
    WaylandIdleProbe idle;
    if (!idle.isOpen()) {
        state.SkipWithError("no Wayland compositor with idle notifications; run under scripts/with-wayland kwin");
        return;
    }
    kwin.script.report({}, "xterm", "101");
    const long before = allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(kwin.focus.frontmost());
        benchmark::DoNotOptimize(idle.idleSeconds());
    }
    countAllocations(state, before);
}

} // namespace

BENCHMARK(BM_KWinActivation);
BENCHMARK(BM_KWinSample);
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

// GNOME Shell: what the heartbeat asks (the last focus the extension told, and the idle time mutter's watches keep),
// and one focus change from the extension's signal to the activation the tracker hears. Needs a session bus; the sample
// needs mutter's IdleMonitor on it, so run it beside a headless GNOME Shell:
//   export HORAVEL_GNOME_EXTENSION=build/resources/gnome-shell-extension/43/horavel@palix.org
//   scripts/with-wayland gnome -- build/bench/platform_bench --benchmark_filter=Gnome
// The activation benchmark plays GNOME Shell and its extension itself on a second connection, so any session bus
// without GNOME Shell serves (scripts/with-desktop).
#include "platform/SystemEvents.h"
#include "platform/dbus/DBusIdleProbe.h"
#include "platform/gnome/GnomeBackend.h"
#include "platform/gnome/MutterIdleWatch.h"
#include "platform/wayland/WaylandFocus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>

namespace {

// The shell's side of the bus: the extension's name and GNOME Shell's on one connection (the backend believes only
// the shell's own connection), GetFocus, and the FocusChanged signal sent to the backend's connection.
class ShellExtensionStandIn final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.palix.Horavel.Shell")

public:
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "horavel-bench-extension");

    bool publish()
    {
        return bus.isConnected() &&
               bus.registerObject(GnomeShellFocus::objectPath(), this, QDBusConnection::ExportAllSlots) &&
               bus.registerService(QStringLiteral("org.gnome.Shell")) &&
               bus.registerService(GnomeShellFocus::serviceName());
    }
    ~ShellExtensionStandIn() override
    {
        bus.unregisterService(GnomeShellFocus::serviceName());
        bus.unregisterService(QStringLiteral("org.gnome.Shell"));
        bus.unregisterObject(GnomeShellFocus::objectPath());
        QDBusConnection::disconnectFromBus("horavel-bench-extension");
    }
    void focus(const QString& appID)
    {
        QDBusMessage signal = QDBusMessage::createTargetedSignal(
            QDBusConnection::sessionBus().baseService(), GnomeShellFocus::objectPath(),
            GnomeShellFocus::interfaceName(), QStringLiteral("FocusChanged"));
        signal << appID << QString() << 4242u;
        bus.send(signal);
    }

public slots:
    QString GetFocus(QString& wmClass, uint& processID)
    {
        wmClass = QStringLiteral("XTerm");
        processID = 4242;
        return QStringLiteral("debian-xterm.desktop");
    }
};

bool idleMonitorAnswers(benchmark::State& state, QDBusConnection& bus)
{
    if (bus.isConnected() && DBusIdleProbe(bus).idleSeconds()) return true;
    state.SkipWithError("no org.gnome.Mutter.IdleMonitor on the session bus; run beside GNOME Shell");
    return false;
}

// Asking mutter's idle time on each heartbeat: a round trip through GNOME Shell's main loop.
void BM_Gnome_IdletimeCall(benchmark::State& state)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!idleMonitorAnswers(state, bus)) return;
    DBusIdleProbe idle(bus);
    for (auto _ : state)
        benchmark::DoNotOptimize(idle.idleSeconds());
}

// What the heartbeat asks: the focus the extension last told, and the idle time mutter's watches keep.
void BM_Gnome_Sample(benchmark::State& state)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!idleMonitorAnswers(state, bus)) return;
    SystemEvents events;
    WaylandFocus focus(DesktopEntryIndex(DesktopEntryIndex::applicationFoldersFromEnvironment(), "C"),
                       QCoreApplication::applicationPid(), QStringLiteral("org.palix.Horavel"));
    GnomeShellFocus shell(bus, focus, events);
    MutterIdleWatch idle(bus);
    for (QDeadlineTimer deadline(10000); !idle.idleSeconds() && !deadline.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    focus.focusChanged(QStringLiteral("debian-xterm.desktop"), 4242);
    const long before = allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(focus.frontmost());
        benchmark::DoNotOptimize(idle.idleSeconds());
    }
    countAllocations(state, before);
}

void BM_Gnome_ActivationSignal(benchmark::State& state)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface()->isServiceRegistered(GnomeShellFocus::serviceName()) ||
        bus.interface()->isServiceRegistered(QStringLiteral("org.gnome.Shell"))) {
        state.SkipWithError("needs a session bus without GNOME Shell (scripts/with-desktop)");
        return;
    }
    ShellExtensionStandIn extension;
    if (!extension.publish()) {
        state.SkipWithError("cannot own the shell's and the extension's names");
        return;
    }
    SystemEvents events;
    WaylandFocus focus(DesktopEntryIndex(DesktopEntryIndex::applicationFoldersFromEnvironment(), "C"),
                       QCoreApplication::applicationPid(), QStringLiteral("org.palix.Horavel"));
    GnomeShellFocus shell(bus, focus, events);
    long activations = 0;
    QObject::connect(&focus, &WaylandFocus::activated, [&] { ++activations; });
    for (QDeadlineTimer deadline(10000); !shell.extensionRunning() && !deadline.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!shell.extensionRunning()) {
        state.SkipWithError("the backend did not find the stand-in extension");
        return;
    }
    // GetFocus named xterm: alternate with uxterm so that every signal is a change.
    const QString apps[] = {QStringLiteral("debian-uxterm.desktop"), QStringLiteral("debian-xterm.desktop")};
    std::size_t next = 0;
    for (auto _ : state) {
        const long expected = activations + 1;
        extension.focus(apps[next]);
        next = 1 - next;
        while (activations < expected)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
}

} // namespace

BENCHMARK(BM_Gnome_IdletimeCall);
BENCHMARK(BM_Gnome_Sample);
BENCHMARK(BM_Gnome_ActivationSignal);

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

#include "PlatformBench.moc"
