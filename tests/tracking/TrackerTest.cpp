/*
 * Drives a Tracker through a fake clock and a fake desktop, then checks what it recorded,
 * signalled and wrote. A test builds its own TrackerFixture, starts the tracker, moves time by
 * hand and feeds it heartbeats (tick) or commands such as toggle, pauseOrResume, stop and
 * availability. The resulting ledger is flattened to a short string by describe, so a whole
 * timeline is compared in one line, both in memory and as read back from disk. Disk checks go
 * through onDisk or waitForWrites first, because writes may still be pending when a call returns.
 * The "X" in the expected strings is the application the fixture puts in front.
 */
#include "TrackerFixture.h"

#include <QSignalSpy>

using namespace horavel;
using namespace horavel::testing;

namespace {

// Zero point of the expected strings: describe subtracts it, so times read as seconds since the
// fixture's clock began.
constexpr Instant t0 = TrackerFixture::t0;

// "X 0-10" for a stretch of X from t0 to t0+10, "*" after the name marks a switch.
QString describe(const Activity& a)
{
    // The dash is a separator, so a negative end gives two in a row: "X -3584--3565" runs from
    // -3584 to -3565.
    return QStringLiteral("%1%2 %3-%4").arg(a.name, a.switched ? "*" : "").arg(a.start - t0).arg(a.end - t0);
}

// Closed stretches come before the bar and the open one after it. "X 0-10 | " therefore means
// nothing is running, and an empty ledger gives " | ".
QString describe(const Ledger& ledger)
{
    QStringList parts;
    for (const Activity& a : ledger.history)
        parts << describe(a);
    return parts.join(", ") + " | " + (ledger.current ? describe(*ledger.current) : QString());
}

// The order of the checks matters: a paused tracker on a sleeping machine counts as "Paused", and
// current is dereferenced only once running() has held. Idle stretches also come out as
// "Recording".
QString state(const Tracker& t)
{
    if (!t.running()) return "Stopped";
    if (t.paused()) return "Paused";
    if (t.ledger().current->kind == Kind::sleep) return "Unavailable";
    return "Recording";
}

} // namespace

// Qt Test calls the private slots as tests, and a slot ending in _data supplies the rows for the
// one with the same name. Fixtures are local to the test bodies, so no ledger or clock carries
// over from one test or row to the next.
class TrackerTest final : public QObject {
    Q_OBJECT

private slots:
    void heartbeatWhileStoppedOnlyFollowsTheFrontApp();
    void creditedApplication_data();
    void creditedApplication();
    void ownWindowKeepsThePreviousStretchGoing();
    void checkpointsEveryFiveSecondsAndAtOnceOnANewStretch();
    void forceWritesAtOnce();
    void unknownIdleTimeNeverStartsIdle();
    void transitions_data();
    void transitions();
    void toggleWithATaskWhileRunningOnlyStops();
    void startCopiesTheTaskIntoTheSession();
    void stopTakesALastSampleAndClosesAtNow();
    void stopWithNothingRunningDoesNothing();
    void viewsHearOfEveryChange();
    void wallClockSetWhileRecording_data();
    void wallClockSetWhileRecording();
};

// A stopped tracker still remembers the front application, so that a later start has something to
// credit, but it neither asks for the idle time, signals a change nor creates a file.
void TrackerTest::heartbeatWhileStoppedOnlyFollowsTheFrontApp()
{
    TrackerFixture f;
    Tracker& t = f.start();
    QSignalSpy spy(&t, &Tracker::changed);
    f.machine.bringToFront("Y");
    t.tick();
    QCOMPARE(t.previousApp(), Tracker::AppIdentity("Y", "y"));
    QCOMPARE(f.machine.idleQueries, 0);
    QVERIFY(!t.running());
    QVERIFY(t.entries().empty());
    QCOMPARE(spy.count(), 0);
    // Without this wait, a write still on its way could land after the check and go unnoticed.
    t.waitForWrites();
    QVERIFY(!QFile::exists(f.ledgerPath()));
}

// "first" is in front during a heartbeat while stopped, "second" when the session starts. The last
// two columns are the name and identifier the new stretch must carry.
void TrackerTest::creditedApplication_data()
{
    QTest::addColumn<std::optional<RunningApp>>("first");
    QTest::addColumn<std::optional<RunningApp>>("second");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("identifier");

    // Row values must have exactly the column's type, hence a typed empty optional here and the
    // explicit std::optional wrapping below.
    const std::optional<RunningApp> none;
    const RunningApp y = FakeMachine::app("Y");
    QTest::newRow("nothing seen yet") << none << none << "Unknown app"
                                      << "unknown";
    QTest::newRow("only this program seen") << std::optional(FakeMachine::self()) << none << "Unknown app"
                                            << "unknown";
    QTest::newRow("named and identified") << none << std::optional(y) << "Y"
                                          << "y";
    QTest::newRow("no name") << none << std::optional(RunningApp{std::nullopt, "y", 7, false}) << "Unnamed app"
                             << "y";
    QTest::newRow("blank name") << none << std::optional(RunningApp{"", "y", 7, false}) << "Unnamed app"
                                << "y";
    // The process number stands in only when the identifier is absent: 123 becomes "pid-123",
    // while the 7 in the rows above never shows.
    QTest::newRow("no identifier") << none << std::optional(RunningApp{"Y", std::nullopt, 123, false}) << "Y"
                                   << "pid-123";
    // With no usable application in front at the start, the one remembered from the earlier
    // heartbeat is credited. The next row expects the same when this program itself is in front.
    QTest::newRow("then nothing in front") << std::optional(y) << none << "Y"
                                           << "y";
    QTest::newRow("then this program") << std::optional(y) << std::optional(FakeMachine::self()) << "Y"
                                       << "y";
}

void TrackerTest::creditedApplication()
{
    QFETCH(std::optional<RunningApp>, first);
    QFETCH(std::optional<RunningApp>, second);
    QFETCH(QString, name);
    QFETCH(QString, identifier);

    TrackerFixture f;
    Tracker& t = f.start();
    // Set directly, so that a row can also put nothing, or an application with missing details, in
    // front.
    f.machine.front = first;
    t.tick();
    f.machine.front = second;
    t.toggle();
    QCOMPARE(t.ledger().current->name, name);
    QCOMPARE(t.ledger().current->appID, identifier);
}

// This program coming to the front must not end the stretch, whether it is named by an activation
// event (second 3) or found by an ordinary heartbeat (second 4). The unchanged id proves the
// stretch was extended, not closed and reopened.
void TrackerTest::ownWindowKeepsThePreviousStretchGoing()
{
    TrackerFixture f;
    Tracker& t = f.start();
    t.toggle();
    const QUuid first = t.ledger().current->id;
    f.at(3);
    t.tick(FakeMachine::self()); // an activation event naming this program
    f.machine.front = FakeMachine::self();
    f.at(4);
    t.tick();
    QCOMPARE(t.ledger().current->id, first);
    QCOMPARE(describe(t.ledger()), " | X 0-4");
}

void TrackerTest::checkpointsEveryFiveSecondsAndAtOnceOnANewStretch()
{
    TrackerFixture f;
    Tracker& t = f.start();
    t.toggle();
    QCOMPARE(t.lastWrite(), t0);
    for (int s = 1; s <= 4; ++s) {
        f.at(s);
        t.tick();
        QCOMPARE(t.lastWrite(), t0);
        QVERIFY(t.dirty());
    }
    // The file still ends at t0 although memory has reached second 4: the heartbeats since the
    // start only marked the ledger dirty.
    QCOMPARE(f.onDisk()->current->end, t0);
    f.at(5);
    t.tick();
    QCOMPARE(t.lastWrite(), t0 + 5);
    QCOMPARE(f.onDisk()->current->end, t0 + 5);
    QVERIFY(!t.dirty());

    // Another application is a new stretch: written at once, not five seconds later.
    f.machine.bringToFront("Y");
    // One second after the last checkpoint, so a write here can only come from the new stretch. X
    // closes and Y opens at the same instant, which is why Y reads 6-6.
    f.at(6);
    t.tick();
    QCOMPARE(t.lastWrite(), t0 + 6);
    QCOMPARE(describe(*f.onDisk()), "X 0-6 | Y* 6-6");

    // So is idle beginning (an activation event with the same application changes nothing).
    f.at(7);
    t.tick(FakeMachine::app("Y"));
    QCOMPARE(t.lastWrite(), t0 + 6);
    // Idle starts at the point where 300 seconds without input are reached, not at the last input.
    // At second 8 that point is now, so Y keeps 6-8 and Idle opens as 8-8.
    f.machine.idle = 300;
    f.at(8);
    t.tick();
    QCOMPARE(t.lastWrite(), t0 + 8);
    QCOMPARE(describe(*f.onDisk()), "X 0-6, Y* 6-8 | Idle 8-8");
}

void TrackerTest::forceWritesAtOnce()
{
    TrackerFixture f;
    Tracker& t = f.start();
    t.toggle();
    f.at(1);
    // The second argument forces the write; one second after the start, a plain heartbeat would
    // have left the file alone.
    t.tick(std::nullopt, true);
    QCOMPARE(t.lastWrite(), t0 + 1);
    QCOMPARE(f.onDisk()->current->end, t0 + 1);
}

// When the desktop can't tell the idle time, the time stays with the front application. A gap of
// 1000 seconds between heartbeats doesn't split the stretch either.
void TrackerTest::unknownIdleTimeNeverStartsIdle()
{
    TrackerFixture f;
    Tracker& t = f.start();
    t.toggle();
    f.machine.idle = std::nullopt;
    f.at(1000);
    t.tick();
    QCOMPARE(describe(t.ledger()), " | X 0-1000");
}

// Events, ten seconds apart from t0: start, stop, pause (pause or resume), sleep/wake, away/back (session).
void TrackerTest::transitions_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<QString>("ledger");

    // Resuming opens a new stretch of X without the "*", since coming back from a pause is not a
    // switch of application.
    QTest::newRow("start, pause, resume, stop")
        << QStringList{"start", "pause", "pause", "stop"} << QStringList{"Recording", "Paused", "Recording", "Stopped"}
        << "X 0-10, Paused 10-20, X 20-30 | ";
    // Sleep and session are separate reasons for being unavailable. The wake at 30 clears only one
    // of them, so recording resumes at 40, when the session is back too.
    QTest::newRow("sleep then session switch is one transition")
        << QStringList{"start", "sleep", "away", "wake", "back", "stop"}
        << QStringList{"Recording", "Unavailable", "Unavailable", "Unavailable", "Recording", "Stopped"}
        << "X 0-10, Computer unavailable 10-40, X 40-50 | ";
    QTest::newRow("notifications while stopped change nothing")
        << QStringList{"sleep", "wake", "away", "back"} << QStringList{"Stopped", "Stopped", "Stopped", "Stopped"}
        << " | ";
    // Sleep at 20 doesn't split the pause, but it is remembered: resuming at 30 opens an
    // unavailable stretch instead of X.
    QTest::newRow("paused machine goes away; resume finds it unavailable")
        << QStringList{"start", "pause", "sleep", "pause", "wake"}
        << QStringList{"Recording", "Paused", "Paused", "Unavailable", "Recording"}
        << "X 0-10, Paused 10-30, Computer unavailable 30-40 | X 40-40";
    // The notification at 0 arrives while stopped and records nothing, yet the start at 10 still
    // has to honour it.
    QTest::newRow("starting while unavailable")
        << QStringList{"away", "start", "back"} << QStringList{"Stopped", "Unavailable", "Recording"}
        << "Computer unavailable 10-20 | X 20-20";
    QTest::newRow("pause while unavailable, resume when back")
        << QStringList{"start", "sleep", "pause", "wake", "pause"}
        << QStringList{"Recording", "Unavailable", "Paused", "Paused", "Recording"}
        << "X 0-10, Computer unavailable 10-20, Paused 20-40 | X 40-40";
    // Reports of one reason are not counted: a single wake at 30 ends two sleeps, and the second
    // wake at 40 changes nothing.
    QTest::newRow("sleep reported twice")
        << QStringList{"start", "sleep", "sleep", "wake", "wake"}
        << QStringList{"Recording", "Unavailable", "Unavailable", "Recording", "Recording"}
        << "X 0-10, Computer unavailable 10-30 | X 30-40";
}

// Event i happens at second 10*i, just after a heartbeat at the same instant. While a session
// runs, the kind of the open stretch is also compared with the disk after each event, which
// catches a change of state that was left for a later checkpoint.
void TrackerTest::transitions()
{
    QFETCH(QStringList, events);
    QFETCH(QStringList, states);
    QFETCH(QString, ledger);

    TrackerFixture f;
    Tracker& t = f.start();
    for (qsizetype i = 0; i < events.size(); ++i) {
        f.at(10.0 * double(i));
        if (i > 0) t.tick(); // the heartbeat runs between events
        const QString& e = events[i];
        if (e == "start") t.toggle();
        if (e == "stop") t.stop();
        if (e == "pause") t.pauseOrResume();
        if (e == "sleep" || e == "wake") t.availability("sleep", e == "wake");
        if (e == "away" || e == "back") t.availability("session", e == "back");
        QCOMPARE(state(t), states[i]);
        // Every change of state is written at once.
        if (t.running()) QCOMPARE(f.onDisk()->current->kind, t.ledger().current->kind);
    }
    QCOMPARE(describe(t.ledger()), ledger);
}

// The task passed to the second toggle must be dropped: it neither starts a session nor attaches
// itself to the one being closed.
void TrackerTest::toggleWithATaskWhileRunningOnlyStops()
{
    TrackerFixture f;
    Tracker& t = f.start();
    t.toggle();
    f.at(10);
    t.toggle(RecurringTask::make("Write", RepeatCadence::daily));
    QVERIFY(!t.running());
    QCOMPARE(t.message(), "Session stopped.");
    QCOMPARE(describe(t.ledger()), "X 0-10 | ");
    QVERIFY(!t.ledger().task);
}

// Title, project and id are carried by the stretch itself. The second start, without a task,
// checks that nothing is left over from the earlier session.
void TrackerTest::startCopiesTheTaskIntoTheSession()
{
    TrackerFixture f;
    Tracker& t = f.start();
    const RecurringTask task = RecurringTask::make("Write", RepeatCadence::weekly, "Book");
    t.toggle(task);
    QCOMPARE(t.ledger().startedAt, t0);
    QCOMPARE(t.ledger().current->task, "Write");
    QCOMPARE(t.ledger().current->project, "Book");
    QCOMPARE(t.ledger().current->recurringTaskID, task.id);
    QCOMPARE(t.message(), "");
    f.at(10);
    t.stop();
    // General tracking clears all three.
    f.at(20);
    t.toggle();
    QVERIFY(!t.ledger().current->task && !t.ledger().current->project && !t.ledger().current->recurringTaskID);
}

void TrackerTest::stopTakesALastSampleAndClosesAtNow()
{
    TrackerFixture f;
    Tracker& t = f.start();
    t.toggle();
    // No heartbeat runs before the stop, so stop itself has to discover the idle time. At 600 with
    // 400 seconds idle, the 300-second mark was passed 100 seconds ago, which splits the session
    // at 500.
    f.machine.idle = 400;
    f.at(600);
    t.stop();
    QCOMPARE(describe(t.ledger()), "X 0-500, Idle 500-600 | ");
    QVERIFY(!t.ledger().startedAt);
    QCOMPARE(t.message(), "Session stopped.");
    const std::optional<Ledger> disk = f.onDisk();
    QCOMPARE(describe(*disk), "X 0-500, Idle 500-600 | ");
    QVERIFY(!disk->startedAt);
    QVERIFY(!t.dirty());
}

void TrackerTest::stopWithNothingRunningDoesNothing()
{
    TrackerFixture f;
    Tracker& t = f.start();
    t.stop();
    QCOMPARE(t.message(), "");
    QVERIFY(t.lastWrite() < 0); // no write was even tried
    t.waitForWrites();
    QVERIFY(!QFile::exists(f.ledgerPath()));
}

// Commands may signal more than once, so only a minimum is checked for them. Heartbeats must
// signal exactly once while recording and not at all while paused.
void TrackerTest::viewsHearOfEveryChange()
{
    TrackerFixture f;
    Tracker& t = f.start();
    QSignalSpy spy(&t, &Tracker::changed);
    t.toggle();
    QVERIFY(spy.count() >= 1);
    spy.clear();
    for (int s = 1; s <= 3; ++s) {
        f.at(s);
        t.tick();
    }
    QCOMPARE(spy.count(), 3); // the views redraw every second while recording
    spy.clear();
    t.pauseOrResume();
    QVERIFY(spy.count() >= 1);
    spy.clear();
    f.at(4);
    t.tick(); // paused: no sample, nothing to redraw
    QCOMPARE(spy.count(), 0);
}

void TrackerTest::wallClockSetWhileRecording_data()
{
    QTest::addColumn<Duration>("jump");    // the wall clock alone moves by this much at second 16
    QTest::addColumn<QString>("action");   // what the person does meanwhile; "kill" ends the process at second 35
    QTest::addColumn<QString>("recorded"); // after a stop at second 35 (real time)
    // True when the jump must restart the session, with startedAt taken from the new wall time.
    QTest::addColumn<bool>("newSession");

    // At second 16 the wall reads 16-3600 = -3584, and at the stop 35-3600 = -3565. The old
    // stretch ends at 15, its last heartbeat, so the second in which the clock was set belongs to
    // neither side.
    QTest::newRow("set back, stop") << -3600.0 << "stop"
                                    << "X 0-15, X -3584--3565 | " << true;
    QTest::newRow("set back, switch, stop") << -3600.0 << "switch"
                                            << "X 0-15, X -3584--3570, Y* -3570--3565 | " << true;
    QTest::newRow("set back while paused") << -3600.0 << "pause"
                                           << "X 0-10, Paused 10-15, Paused -3584--3580, X -3580--3565 | " << true;
    QTest::newRow("set back while asleep")
        << -3600.0 << "sleep"
        << "X 0-10, Computer unavailable 10-15, Computer unavailable -3584--3580, X -3580--3565 | " << true;
    // The expected text stays empty because the "kill" branch returns before it is compared.
    QTest::newRow("set back, killed") << -3600.0 << "kill"
                                      << "" << true;
    QTest::newRow("set forward, stop") << 3600.0 << "stop"
                                       << "X 0-15, X 3616-3635 | " << true;
    QTest::newRow("set forward, killed") << 3600.0 << "kill"
                                         << "" << true;
    // NTP slewing and a late timer are no jump: the stretch goes on.
    QTest::newRow("jitter back") << -2.0 << "stop"
                                 << "X 0-33 | " << false;
    // The shift stays inside the open stretch: the switch at second 30 reads 32, and the stop at
    // second 35 reads 37.
    QTest::newRow("jitter forward") << 2.0 << "switch"
                                    << "X 0-32, Y* 32-37 | " << false;
}

// No second recorded before the jump is lost, the jump counts nowhere, and checkpoints go on after it.
void TrackerTest::wallClockSetWhileRecording()
{
    QFETCH(Duration, jump);
    QFETCH(QString, action);
    QFETCH(QString, recorded);
    QFETCH(bool, newSession);

    TrackerFixture f;
    Tracker& t = f.start();
    t.toggle();
    for (int second = 1; second <= 35; ++second) {
        f.clock.advance(1);
        // Applied after the normal one-second advance and before the heartbeat, so the heartbeat
        // of second 16 is the first to see the new time.
        if (second == 16) f.clock.jumpWall(jump);
        if (action == "switch" && second == 30) f.machine.bringToFront("Y");
        t.tick();
        // Runs after the heartbeat, so the old stretch has already been extended to this second
        // when the state changes.
        if (action == "pause" && (second == 10 || second == 20)) t.pauseOrResume();
        if (action == "sleep" && (second == 10 || second == 20)) t.availability("sleep", second == 20);
    }
    const Instant sessionStart = newSession ? t0 + 16 + jump : t0;

    if (action == "kill") {
        // What the file holds now is all that a killed process leaves: at most one checkpoint interval is missing.
        const std::optional<Ledger> disk = f.onDisk();
        QVERIFY(disk && disk->current);
        Duration seconds = disk->current->end - disk->current->start;
        for (const Activity& a : disk->history)
            seconds += a.end - a.start;
        // 15 seconds before the jump plus 19 after it (16 to 35) make 34. A kill may cost up to
        // one checkpoint interval of that, never more, and an hour of jump counted as work would
        // break the upper bound.
        QVERIFY2(seconds >= 34 - Tracker::checkpointInterval && seconds <= 34, qPrintable(describe(*disk)));
        QCOMPARE(describe(disk->history.front()), "X 0-15");
        QCOMPARE(*disk->startedAt, sessionStart);
        return;
    }
    // Read before the stop, which clears startedAt.
    const Instant started = *t.ledger().startedAt;
    t.stop();
    QCOMPARE(describe(t.ledger()), recorded);
    QCOMPARE(describe(*f.onDisk()), recorded);
    QCOMPARE(started, sessionStart);
}

// Runs on a QCoreApplication, so no display is needed. The moc include has to follow because the
// Q_OBJECT class is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(TrackerTest)
#include "TrackerTest.moc"
