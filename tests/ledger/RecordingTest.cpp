/*
 * Checks how a Ledger turns samples, transitions and closes into stretches of time. Most cases are
 * table rows: a list of steps is applied to an empty ledger, and the outcome is compared as one
 * line of text, finished stretches before the bar and the current one after it. The remaining
 * cases look at what that line leaves out: ids, project and task, and application identifiers.
 */
#include "ledger/Ledger.h"

#include <QTest>

using namespace horavel;

namespace {

// Instants in these cases are seconds after 10:00:00 on some day, which keeps the tables readable.
constexpr Instant base = 725796000.0; // 2024-01-01T10:00:00Z

// One call on the ledger. Applications are named by a letter: "X" has the identifier "x".
struct Step {
    // The operation decides which fields count: a sample reads t, idleFor and app, a transition t,
    // kind and, for an application, app, and a close only t.
    enum Op { Sample, Transition, Close } op;
    double t;
    double idleFor = 0;
    QString app;           // sample and app transitions
    Kind kind = Kind::app; // transitions
};

Step sample(double t, double idleFor, const QString& app)
{
    return {Step::Sample, t, idleFor, app};
}
// Idle for 0 s means input at the very moment of the sample.
Step active(double t, const QString& app)
{
    return sample(t, 0, app);
}
Step startApp(double t, const QString& app)
{
    return {Step::Transition, t, 0, app, Kind::app};
}
Step pauseAt(double t)
{
    return {Step::Transition, t, 0, {}, Kind::pause};
}
Step sleepAt(double t)
{
    return {Step::Transition, t, 0, {}, Kind::sleep};
}
Step closeAt(double t)
{
    return {Step::Close, t, 0, {}, Kind::app};
}

// Lower-casing gives the identifier, so "X" and "x" are one application under two display names.
void apply(Ledger& ledger, const Step& s)
{
    const Instant t = base + s.t;
    switch (s.op) {
    case Step::Sample:
        ledger.sample(t, s.idleFor, s.app, s.app.toLower());
        break;
    case Step::Transition:
        if (s.kind == Kind::app)
            ledger.transition(t, Kind::app, s.app, s.app.toLower());
        else
            ledger.transition(t, s.kind, s.kind == Kind::pause ? "Paused" : "Computer unavailable", std::nullopt);
        break;
    case Step::Close:
        ledger.close(t);
        break;
    }
}

// "X 0-300" for an application stretch, "Idle 300-400" and so on; "*" marks a switch.
QString describe(const Activity& a)
{
    // Taking base off first matters for the output: arg prints six significant digits, so a raw
    // 725796300 would appear as 7.25796e+08.
    return QStringLiteral("%1%2 %3-%4").arg(a.name, a.switched ? "*" : "").arg(a.start - base).arg(a.end - base);
}

QString describe(const Ledger& ledger)
{
    QStringList parts;
    for (const Activity& a : ledger.history)
        parts << describe(a);
    // The bar is printed even without a current stretch, so a stopped ledger ends in a bar and a
    // space.
    return parts.join(", ") + " | " + (ledger.current ? describe(*ledger.current) : QString());
}

} // namespace

// Makes the step list a type that a test table can store and QFETCH can take out.
Q_DECLARE_METATYPE(std::vector<Step>)

class RecordingTest final : public QObject {
    Q_OBJECT

private slots:
    void rules_data()
    {
        QTest::addColumn<std::vector<Step>>("steps");
        QTest::addColumn<QString>("expected");

        const QString X = "X", Y = "Y";
        QTest::newRow("active sample extends the stretch")
            << std::vector{startApp(0, X), active(300, X)} << " | X 0-300";
        // The new stretch begins at the sample with no length yet; the old one is extended to the
        // same instant, so no gap arises.
        QTest::newRow("another application switches")
            << std::vector{startApp(0, X), active(300, Y)} << "X 0-300 | Y* 300-300";
        QTest::newRow("X, Y, X: the last two switched")
            << std::vector{startApp(0, X), active(300, Y), active(600, X)} << "X 0-300, Y* 300-600 | X* 600-600";
        QTest::newRow("display name is never compared")
            << std::vector{startApp(0, X), sample(300, 0, "x")} << " | X 0-300";
        // The threshold itself counts as idle. Idle starts at 1200 - 300 + 300 = 1200, the
        // sample's own time.
        QTest::newRow("idle exactly at the threshold")
            << std::vector{startApp(0, X), sample(1200, 300, X)} << "X 0-1200 | Idle 1200-1200";
        QTest::newRow("just under the threshold is active")
            << std::vector{startApp(0, X), sample(1200, 299.9, X)} << " | X 0-1200";
        // The last input was at 1200 - 420 = 780 s, and the first 300 s without input still count
        // as activity, so idle starts at 1080.
        QTest::newRow("idle is back-dated to the threshold")
            << std::vector{startApp(0, X), sample(1200, 420, X)} << "X 0-1080 | Idle 1080-1200";
        // The sample at 1500 still points to input at 780 s, so idle goes on. The one at 1800 puts
        // the return at 1800 - 2 = 1798, where the new stretch starts.
        QTest::newRow("idle continues, then the user is back")
            << std::vector{startApp(0, X), sample(1200, 420, X), sample(1500, 720, X), sample(1800, 2, X)}
            << "X 0-1080, Idle 1080-1798 | X 1798-1800";
        // The application differs from the one before the idle time, yet no star is set: a switch
        // needs an application stretch directly before it.
        QTest::newRow("back in another application is not a switch")
            << std::vector{startApp(0, X), sample(1200, 420, X), sample(1800, 2, Y)}
            << "X 0-1080, Idle 1080-1798 | Y 1798-1800";
        // Back-dating gives 1200 - 420 + 300 = 1080, before Y began at 1140. Idle takes over from
        // 1140, and Y, left without length, is dropped.
        QTest::newRow("idle before the stretch began discards it")
            << std::vector{startApp(0, X), active(1140, Y), sample(1200, 420, Y)} << "X 0-1140 | Idle 1140-1200";
        // The return works out as 1300 - 250 = 1050, before idle began at 1080. It is moved up to
        // 1080, which leaves the idle stretch empty and so unstored.
        QTest::newRow("return before the idle stretch began is clamped")
            << std::vector{startApp(0, X), sample(1200, 420, X), sample(1300, 250, X)} << "X 0-1080 | X 1080-1300";
        QTest::newRow("NaN idle time is active")
            << std::vector{startApp(0, X), sample(1200, qQNaN(), X)} << " | X 0-1200";
        QTest::newRow("infinite idle time is active")
            << std::vector{startApp(0, X), sample(1200, qInf(), X)} << " | X 0-1200";
        // Taken literally, -5 would put the return at 1505, after the sample; it is treated as 0
        // instead.
        QTest::newRow("negative idle time ends idle at the sample")
            << std::vector{startApp(0, X), sample(1200, 420, X), sample(1500, -5, X)}
            << "X 0-1080, Idle 1080-1500 | X 1500-1500";
        QTest::newRow("NaN idle time ends idle at the sample")
            << std::vector{startApp(0, X), sample(1200, 420, X), sample(1500, qQNaN(), X)}
            << "X 0-1080, Idle 1080-1500 | X 1500-1500";
        // 100 s without input is under the threshold, so the whole time from 60 to 250 counts as
        // activity although no sample fell between.
        QTest::newRow("late sample under the threshold extends over the gap")
            << std::vector{startApp(0, X), active(60, X), sample(250, 100, X)} << " | X 0-250";
        // Neither activity nor a long idle time ends a pause or moves its end; the resume row
        // shows what does.
        QTest::newRow("pause ignores samples, even end")
            << std::vector{startApp(0, X), pauseAt(600), active(700, Y), sample(800, 900, Y)}
            << "X 0-600 | Paused 600-600";
        QTest::newRow("sleep ignores samples")
            << std::vector{startApp(0, X), sleepAt(600), active(700, Y)} << "X 0-600 | Computer unavailable 600-600";
        QTest::newRow("pause while paused changes nothing")
            << std::vector{startApp(0, X), pauseAt(600), pauseAt(900)} << "X 0-600 | Paused 600-600";
        QTest::newRow("resume closes the pause")
            << std::vector{startApp(0, X), pauseAt(600), startApp(900, X)} << "X 0-600, Paused 600-900 | X 900-900";
        QTest::newRow("closing a pause at its own end stores nothing")
            << std::vector{startApp(0, X), pauseAt(600), closeAt(600)} << "X 0-600 | ";
        // The close time wins over a later end already recorded by a sample.
        QTest::newRow("close cuts back to an earlier end")
            << std::vector{startApp(0, X), active(600, X), closeAt(300)} << "X 0-300 | ";
        QTest::newRow("close at the start discards")
            << std::vector{startApp(0, X), active(600, X), closeAt(0)} << " | ";
        QTest::newRow("close before the start discards") << std::vector{startApp(100, X), closeAt(50)} << " | ";
        // Y still counts as a switch, although the stretch it replaced was never stored.
        QTest::newRow("zero-length stretch on a switch is discarded")
            << std::vector{startApp(0, X), active(0, Y)} << " | Y* 0-0";
        QTest::newRow("no session: sample and close do nothing") << std::vector{active(100, X), closeAt(200)} << " | ";
    }

    void rules()
    {
        QFETCH(std::vector<Step>, steps);
        QFETCH(QString, expected);
        Ledger ledger;
        for (const Step& s : steps)
            apply(ledger, s);
        QCOMPARE(describe(ledger), expected);
        // Holds for each row whatever its expected text: a stored stretch has a positive length.
        for (const Activity& a : ledger.history)
            QVERIFY(a.end > a.start);
    }

    // The tracker writes at once when the current stretch's id changes, so the id must change exactly when a new
    // stretch begins.
    void currentIdChangesOnlyWithANewStretch()
    {
        Ledger ledger;
        ledger.transition(base, Kind::app, "X", QStringLiteral("x"));
        const QUuid first = ledger.current->id;
        ledger.sample(base + 10, 0, "X", "x");
        // Same identifier, so this starts no stretch: the id, the first name and even the end at
        // 10 s stay as they were.
        ledger.transition(base + 20, Kind::app, "X renamed", QStringLiteral("x"));
        QCOMPARE(ledger.current->id, first);
        QCOMPARE(ledger.current->name, QStringLiteral("X"));
        QCOMPARE(ledger.current->end, base + 10);

        ledger.sample(base + 30, 0, "Y", "y");
        QVERIFY(ledger.current->id != first);
        // The finished stretch takes its id along into the history.
        QCOMPARE(ledger.history.back().id, first);
    }

    void newStretchesCopyTheSessionContext()
    {
        Ledger ledger;
        const QUuid taskID = QUuid::createUuid();
        ledger.project = "Acme";
        ledger.task = "Write report";
        ledger.recurringTaskID = taskID;
        ledger.transition(base, Kind::app, "X", QStringLiteral("x"));
        // Changed while X is still running, so the checks can tell values copied when a stretch
        // begins from values looked up later.
        ledger.project.reset();
        ledger.task = "Other";
        ledger.recurringTaskID.reset();
        ledger.sample(base + 60, 0, "Y", "y");

        const Activity& begun = ledger.history.front();
        QCOMPARE(begun.project, std::optional<QString>("Acme"));
        QCOMPARE(begun.task, std::optional<QString>("Write report"));
        QCOMPARE(begun.recurringTaskID, std::optional(taskID));
        QCOMPARE(ledger.current->project, std::nullopt);
        QCOMPARE(ledger.current->task, std::optional<QString>("Other"));
        QVERIFY(!ledger.current->recurringTaskID);
        QVERIFY(ledger.current->switched);
    }

    void idleAndPauseStretchesCarryNoIdentifier()
    {
        Ledger ledger;
        ledger.transition(base, Kind::app, "X", QStringLiteral("x"));
        // Idle begins at 1000 - 400 + 300 = 900 s, after the start of X, so a separate idle
        // stretch becomes the current one.
        ledger.sample(base + 1000, 400, "X", "x");
        QCOMPARE(ledger.current->kind, Kind::idle);
        QVERIFY(!ledger.current->appID);
        ledger.transition(base + 1100, Kind::pause, "Paused", std::nullopt);
        QVERIFY(!ledger.current->appID);
        // The pause at 1100 s closed the idle stretch, which now stands last in the history.
        QCOMPARE(ledger.history.back().kind, Kind::idle);
    }
};

// The test class is defined in this source file, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(RecordingTest)
#include "RecordingTest.moc"
