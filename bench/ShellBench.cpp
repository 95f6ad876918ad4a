// The interface's share of the heartbeat on a year of history (250k stretches) on the offscreen platform: what the
// strip, the tray icon and the workspace header cost the main thread each second while a session records, with and
// without the painting that follows, and what the D-Bus interface adds to it.
#include "fakes/FakeClock.h"
#include "fakes/FakeFilePicker.h"
#include "fakes/FakeMachine.h"
#include "gui/AccessibleValue.h"
#include "ledger/LedgerEncoder.h"
#include "shell/ControlService.h"
#include "shell/Delegate.h"
#include "strip/TimerStripView.h"
#include "support/LedgerGenerator.h"
#include "tracking/DurableFile.h"
#include "workspace/TimerHeader.h"
#include "workspace/WorkspaceView.h"

#include <QApplication>
#include <QDBusConnection>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace horavel;
using namespace horavel::testing;

namespace {

constexpr std::size_t year = 250'000;

QTemporaryDir& home()
{
    static QTemporaryDir dir;
    return dir;
}

// The program as launched on the generated year, workspace open, recording general tracking for a morning.
struct Running {
    FakeClock clock;
    FakeMachine machine;
    FakeFilePicker files;
    std::unique_ptr<Delegate> delegate;

    Running()
    {
        static int runs = 0;
        const QString data = home().filePath(QStringLiteral("data-%1").arg(++runs));
        DurableFile::createFolderFor(data + "/Strevo/ledger.json");
        DurableFile::write(data + "/Strevo/ledger.json", {LedgerEncoder::encodeWhole(generateLedger(year))});
        qputenv("XDG_DATA_HOME", data.toUtf8());
        QSettings().clear();
        machine.bringToFront("Editor");
        delegate = std::make_unique<Delegate>(false, Tracker::Machine{clock, machine, machine, files});
        Tracker& tracker = delegate->tracker();
        clock.set(tracker.ledger().history.back().end + 3600);
        delegate->launch(nullptr);
        delegate->heartbeatTimer()->stop(); // the benchmark is the heartbeat
        tracker.toggle(std::nullopt);
        for (int i = 0; i < 600; ++i) {
            clock.advance(30);
            machine.bringToFront(i % 3 ? "Editor" : "Browser");
            tracker.tick();
        }
        tracker.waitForWrites();
        QCoreApplication::processEvents();
    }
    ~Running()
    {
        delegate->tracker().waitForWrites();
        QCoreApplication::processEvents();
    }
};

// The views' own work each second: the strip, the tray icon and the header recomputed from the tracker.
void BM_RefreshViews(benchmark::State& state)
{
    Running r;
    TimerStripView* strip = r.delegate->stripView();
    TimerHeader* header = r.delegate->workspaceView()->header();
    for (auto _ : state) {
        r.clock.advance(1);
        r.delegate->refreshIcon();
        strip->refresh();
        header->refresh();
    }
}

// The whole heartbeat as the main thread runs it: the sample, the tray, the coalesced refreshes and the painting
// of what changed (the clocks change every second).
void BM_HeartbeatWithPainting(benchmark::State& state)
{
    Running r;
    for (auto _ : state) {
        r.clock.advance(1);
        r.delegate->heartbeat();
        QCoreApplication::processEvents();
    }
}

// The same with the workspace collapsed to the strip: the usual state while the user works.
void BM_HeartbeatCollapsed(benchmark::State& state)
{
    Running r;
    r.delegate->collapseWorkspace();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        r.clock.advance(1);
        r.delegate->heartbeat();
        QCoreApplication::processEvents();
    }
}

// The sample alone, as the heartbeat takes it: the baseline of the next one.
void BM_Tick(benchmark::State& state)
{
    Running r;
    r.delegate->collapseWorkspace();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        r.clock.advance(1);
        r.delegate->tracker().tick();
    }
}

// The sample and what the D-Bus interface adds to each recorded second: the session's status recomputed, compared
// and its changed seconds signalled, on the session bus when there is one (run under scripts/with-desktop).
void BM_TickAndPublishStatus(benchmark::State& state)
{
    Running r;
    r.delegate->collapseWorkspace();
    QCoreApplication::processEvents();
    ControlService control(*r.delegate, r.clock);
    QString error;
    const bool onBus = control.publish(QDBusConnection::sessionBus(), false, &error);
    state.SetLabel(onBus ? "signalled on the session bus" : "no session bus, not signalled");
    for (auto _ : state) {
        r.clock.advance(1);
        r.delegate->tracker().tick();
        control.publishChanges();
    }
}

} // namespace

BENCHMARK(BM_Tick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickAndPublishStatus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshViews)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeartbeatWithPainting)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeartbeatCollapsed)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // For bench/app-footprint.sh: the same year of history, as a ledger file for the real program.
    // For bench/cli-read.sh: N years (--write-years-ledger N PATH).
    const bool years = argc == 4 && qstrcmp(argv[1], "--write-years-ledger") == 0;
    if ((argc == 3 && qstrcmp(argv[1], "--write-year-ledger") == 0) || years) {
        QString error;
        const std::size_t stretches = years ? year * std::size_t(std::max(1, atoi(argv[2]))) : year;
        const bool ok = DurableFile::write(QString::fromLocal8Bit(argv[argc - 1]),
                                           {LedgerEncoder::encodeWhole(generateLedger(stretches))}, &error);
        if (!ok) qWarning("%s", qPrintable(error));
        return ok ? 0 : 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", home().filePath("config").toUtf8());
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Palix"));
    QApplication::setApplicationName(QStringLiteral("Horavel"));
    installAccessibleValues();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
