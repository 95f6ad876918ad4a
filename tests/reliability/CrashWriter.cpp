// A recording tracker that runs until it is killed: it loads (and so recovers) the ledger in $XDG_DATA_HOME,
// records with a fake clock as fast as it can, and after every durable write prints what is now on disk:
//   durable <history size> <last history id> <current id> <current end>
#include "fakes/FakeClock.h"
#include "fakes/FakeFilePicker.h"
#include "fakes/FakeMachine.h"
#include "ledger/Uuid.h"
#include "tracking/Tracker.h"

#include <QCoreApplication>
#include <cstdio>

using namespace horavel;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    testing::FakeClock clock(900000000.0);
    testing::FakeMachine machine;
    testing::FakeFilePicker files;
    Tracker tracker(false, {clock, machine, machine, files});
    if (tracker.blocked()) return 3;
    clock.set(std::max(clock.now(), tracker.ledger().history.empty() ? 0.0 : tracker.ledger().history.back().end) + 60);

    const QString names[] = {"Terminal", "Firefox", "Files"};
    machine.front = RunningApp{names[0], QStringLiteral("terminal"), 100, false};
    tracker.toggle();
    for (int i = 1;; ++i) {
        clock.advance(1);
        if (i % 3 == 0) // a new stretch: written at once
            machine.front = RunningApp{names[i % 3], names[(i / 3) % 3].toLower(), 100 + i % 3, false};
        // Always active: idle detection may rightly cut a stretch back before its last checkpoint, which would
        // blur what this test checks.
        machine.idle = 1.0;
        tracker.tick();
        if (i % 7 == 0) {
            tracker.store();
            tracker.waitForWrites();
            if (!tracker.storageError().isEmpty()) return 4;
            const Ledger& l = tracker.ledger();
            std::printf("durable %zu %s %s %.17g\n", l.history.size(),
                        l.history.empty() ? "-" : qPrintable(uuidText(l.history.back().id)),
                        l.current ? qPrintable(uuidText(l.current->id)) : "-", l.current ? l.current->end : 0.0);
            std::fflush(stdout);
        }
    }
}
