/*
 * Checks how many seconds a Tracker counts for the running session and for a recurring task within
 * its current day or week. Tests either drive a live session by moving the fixture's clock and
 * ticking, or write a ledger file first and start the tracker on it. The last test compares
 * currentHours with plainHours, a slower count taken from a report over every entry. Calendars are
 * fixed to UTC so that day and week edges don't depend on the machine.
 */
#include "TrackerFixture.h"

#include "support/LedgerGenerator.h"

#include <QTimeZone>

using namespace horavel;
using namespace horavel::testing;

namespace {

constexpr Instant t0 = TrackerFixture::t0; // Monday 2024-01-01 10:00 UTC
constexpr Duration minute = 60;
constexpr Duration hour = 3600;
// t0 is 10:00, so ten hours back is 00:00 on the same Monday; the tests count day and week edges
// from here.
constexpr Instant midnight = t0 - 10 * hour;

Calendar utc(Qt::DayOfWeek firstWeekday = Qt::Monday)
{
    return Calendar(QTimeZone::utc(), firstWeekday, QLocale::c());
}

// Any task identifier brings the text "Write" with it, so two stretches with different identifiers
// still carry the same task text.
Activity stretch(Instant start, Instant end, Kind kind, std::optional<QUuid> task, const QString& name = "X")
{
    Activity a;
    a.id = QUuid::createUuid();
    a.start = start;
    a.end = end;
    a.kind = kind;
    a.name = name;
    a.task = task ? std::optional<QString>("Write") : std::nullopt;
    a.recurringTaskID = task;
    return a;
}

// The plain definition: the task's entries, then a report over them.
Duration plainHours(const Tracker& t, const RecurringTask& task, const Calendar& calendar, Instant now)
{
    // The task's part of the whole: where stretches overlap, a second counts once, for the one that began first,
    // whichever task that was under.
    const std::vector<Activity> entries(t.entries().begin(), t.entries().end());
    // For example, if another task has 10:00-10:10 and this one 10:05-10:15, this one gets 300
    // seconds; a report over its entries alone would give 600.
    const Report all(entries, range(period(task.cadence), now, calendar));
    Duration seconds = 0;
    for (std::size_t i = 0; i < all.rows().size(); ++i) {
        const Activity& a = *all.rows()[i];
        if (a.recurringTaskID == task.id && (a.kind == Kind::app || a.kind == Kind::imported))
            seconds += all.seconds(i);
    }
    return seconds;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for its
// namesake. Every test builds its own fixture, so none relies on another having run.
class SessionTimeTest final : public QObject {
    Q_OBJECT

private slots:
    void noSessionCountsNothing();
    void sessionCountsOnlyActiveTime();
    void startInTheFutureCountsNothing();
    void dailyTaskIsClippedAtMidnight();
    void weeklyTaskFollowsTheFirstWeekday_data();
    void weeklyTaskFollowsTheFirstWeekday();
    void taskTimeIsMatchedByIdentifierOnly();
    void agreesWithThePlainDefinitionOnLongHistory();
};

void SessionTimeTest::noSessionCountsNothing()
{
    TrackerFixture f;
    Tracker& t = f.start();
    t.toggle();
    f.at(30 * minute);
    t.stop();
    QCOMPARE(t.sessionActive(), 0.0);
    QVERIFY(t.report({midnight, midnight + 24 * hour}).active() > 0); // there is time from today
}

void SessionTimeTest::sessionCountsOnlyActiveTime()
{
    TrackerFixture f;
    Tracker& t = f.start();
    t.toggle();
    f.at(20 * minute);
    t.tick();
    // The 20 minutes up to the last tick stay active; the ten that follow, and the pause from
    // 10:30 to 10:35, add nothing to the 1200 seconds.
    f.machine.idle = 15 * minute; // no input since 10:15: idle from 10:20
    f.at(30 * minute);
    t.tick();
    t.pauseOrResume();
    f.at(35 * minute);
    // Input has to be back before the resume, so that the minute up to 10:36 counts as active and
    // brings the total to 1260.
    f.machine.idle = 0;
    t.pauseOrResume();
    QCOMPARE(t.sessionActive(), 1200.0);
    f.at(36 * minute);
    t.tick();
    QCOMPARE(t.sessionActive(), 1260.0);
}

void SessionTimeTest::startInTheFutureCountsNothing()
{
    TrackerFixture f;
    Tracker& t = f.start();
    t.toggle();
    f.at(5 * minute);
    t.tick();
    // No tick follows, so the query itself has to cope with a session start that lies an hour
    // ahead of now.
    f.at(-hour); // the clock was set back
    QCOMPARE(t.sessionActive(), 0.0);
}

void SessionTimeTest::dailyTaskIsClippedAtMidnight()
{
    TrackerFixture f;
    Tracker& t = f.start();
    t.setCalendar(utc());
    const RecurringTask task = *t.addTask("Write", RepeatCadence::daily, "");
    f.clock.set(midnight + 24 * hour - 10 * minute);
    t.toggle(task);
    f.clock.set(midnight + 24 * hour - 5 * minute);
    t.tick();
    QCOMPARE(t.currentHours(task), 300.0);
    f.clock.set(midnight + 24 * hour + 10 * minute);
    t.tick();
    // The task has run for 1200 seconds since 23:50, but the 600 before midnight belong to the day
    // that ended.
    QCOMPARE(t.currentHours(task), 600.0); // 00:00 to 00:10 of the new day
}

void SessionTimeTest::weeklyTaskFollowsTheFirstWeekday_data()
{
    QTest::addColumn<int>("firstWeekday");
    QTest::addColumn<double>("hours");
    // Saturday 6 January 10:00-11:00 counted on Sunday 7 January: the same week only when weeks begin on Monday.
    QTest::newRow("Monday first") << int(Qt::Monday) << 3600.0;
    QTest::newRow("Sunday first") << int(Qt::Sunday) << 0.0;
}

void SessionTimeTest::weeklyTaskFollowsTheFirstWeekday()
{
    QFETCH(int, firstWeekday);
    QFETCH(double, hours);
    TrackerFixture f;
    const RecurringTask task = RecurringTask::make("Write", RepeatCadence::weekly);
    Ledger stored;
    stored.recurringTasks = std::vector{task};
    const Instant saturday = midnight + 5 * 24 * hour;
    stored.history.push_back(stretch(saturday + 10 * hour, saturday + 11 * hour, Kind::app, task.id));
    f.writeLedgerFile(stored);
    // Sunday 12:00. With Sunday first, the week began twelve hours ago and Saturday's hour falls
    // outside it.
    f.clock.set(saturday + 24 * hour + 12 * hour);
    Tracker& t = f.start();
    t.setCalendar(utc(Qt::DayOfWeek(firstWeekday)));
    QCOMPARE(t.currentHours(task), hours);
}

void SessionTimeTest::taskTimeIsMatchedByIdentifierOnly()
{
    TrackerFixture f;
    const RecurringTask task = RecurringTask::make("Write", RepeatCadence::daily);
    const QUuid sameName = QUuid::createUuid();
    Ledger stored;
    stored.recurringTasks = std::vector{task};
    stored.history = {
        stretch(t0 - 5 * hour, t0 - 4 * hour, Kind::app, task.id),
        stretch(t0 - 4 * hour, t0 - 3 * hour, Kind::app, std::nullopt, "Write"), // general tracking
        stretch(t0 - 3 * hour, t0 - 2 * hour, Kind::app, sameName),              // another task named Write
        stretch(t0 - 2 * hour, t0 - 1 * hour, Kind::idle, task.id),              // idle never counts
        stretch(t0 - 1 * hour, t0 - 0.5 * hour, Kind::imported, task.id),        // imported time is active
    };
    f.writeLedgerFile(stored);
    Tracker& t = f.start();
    t.setCalendar(utc());
    // 3600 seconds of app time plus 1800 imported; the stretches only touch, so no overlap takes
    // anything away.
    QCOMPARE(t.currentHours(task), 5400.0);
}

void SessionTimeTest::agreesWithThePlainDefinitionOnLongHistory()
{
    TrackerFixture f;
    const Ledger generated = generateLedger(20000);
    f.writeLedgerFile(generated);
    Tracker& t = f.start(); // closes the generated open stretch
    const Calendar calendar = utc(Qt::Sunday);
    t.setCalendar(calendar);
    // Deleted tasks are compared as well as current ones.
    std::vector<RecurringTask> tasks = t.tasks();
    if (t.ledger().deletedTasks)
        tasks.insert(tasks.end(), t.ledger().deletedTasks->begin(), t.ledger().deletedTasks->end());
    QVERIFY(!tasks.empty());
    int nonZero = 0;
    // A step of 997 samples about twenty moments across the history, since plainHours builds a
    // full report for every task at each of them.
    for (std::size_t i = 0; i < t.entries().size(); i += 997) {
        // One second into an entry, so the range ends inside recorded time. Only the clock moves
        // between samples; without a tick, no new time is recorded.
        const Instant now = t.entries()[i].start + 1;
        f.clock.set(now);
        for (const RecurringTask& task : tasks) {
            const Duration fast = t.currentHours(task);
            QCOMPARE(fast, plainHours(t, task, calendar, now));
            nonZero += fast > 0;
        }
    }
    // Two counts that are both zero would agree too, so at least one comparison must have had time
    // to count.
    QVERIFY(nonZero > 0);
}

// The test needs no display. Its Q_OBJECT class is declared in this source file, so the moc file
// has to be included at the end.
QTEST_GUILESS_MAIN(SessionTimeTest)
#include "SessionTimeTest.moc"
