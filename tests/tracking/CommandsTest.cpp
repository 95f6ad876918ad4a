/*
 * Gives the tracker commands for tasks and the idle threshold and checks what they leave in
 * memory, in the message and on disk. Accepted commands must show the current instant as the last
 * write. For refusals the file's bytes are taken before and after, and the clock is moved in
 * between so that an unwanted write would show a later instant. Pending writes are waited for
 * before the bytes are read.
 */
#include "TrackerFixture.h"

using namespace horavel;
using namespace horavel::testing;

namespace {

constexpr Instant t0 = TrackerFixture::t0;
const QString removed = "Task removed. Its recorded time is still in your reports.";
const QString clash = "Rename or delete the active task with the same name before restoring.";

// Keeps the order of the list, so comparing the names also checks the order of the tasks.
QStringList names(const std::vector<RecurringTask>& tasks)
{
    QStringList list;
    for (const RecurringTask& t : tasks)
        list << t.name;
    return list;
}

} // namespace

class CommandsTest final : public QObject {
    Q_OBJECT

private slots:
    void addedTaskIsReturnedAndWritten();
    void refusedAddWritesNothingAndSaysNothing_data();
    void refusedAddWritesNothingAndSaysNothing();
    void runningTaskCannotBeDeleted();
    void deletingWhileAnotherSessionRuns_data();
    void deletingWhileAnotherSessionRuns();
    void restoreBringsBackTheLastDeleted();
    void restoreRefusesANameClash();
    void thresholdChangesOnlyBetweenSessions();
};

// The name is stored without its outer spaces, and the task returned has the same identifier as
// the one in the file. The clock hasn't moved, so the write carries the starting instant.
void CommandsTest::addedTaskIsReturnedAndWritten()
{
    TrackerFixture f;
    Tracker& t = f.start();
    const std::optional<RecurringTask> task = t.addTask("  Write  ", RepeatCadence::weekly, "");
    QVERIFY(task);
    QCOMPARE(task->name, "Write");
    QVERIFY(!task->project); // an empty project text means none, by the task list's rules
    QCOMPARE(names(t.tasks()), QStringList{"Write"});
    QCOMPARE(t.lastWrite(), t0);
    const std::optional<Ledger> disk = f.onDisk();
    QCOMPARE(disk->recurringTasks->front().id, task->id);
    QCOMPARE(t.message(), "");
}

// Both names are tried against a list that holds "Write". The second shows that letter case
// doesn't make a name different.
void CommandsTest::refusedAddWritesNothingAndSaysNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("blank name") << "   ";
    QTest::newRow("same name, other letter case") << "WRITE";
}

void CommandsTest::refusedAddWritesNothingAndSaysNothing()
{
    QFETCH(QString, name);
    TrackerFixture f;
    Tracker& t = f.start();
    QVERIFY(t.addTask("Write", RepeatCadence::daily, "Book"));
    // Deleting and restoring leaves "Write" active again, so the second row still meets a clash,
    // and the message is no longer empty.
    t.deleteTask(t.tasks().front());
    t.restoreTask(); // leaves a message behind that a refusal must not touch
    t.waitForWrites();
    const QByteArray before = f.fileBytes();
    // A write from here on would set the last write to t0 + 60, so the unchanged t0 proves there
    // was none.
    f.at(60);
    QVERIFY(!t.addTask(name, RepeatCadence::daily, ""));
    QCOMPARE(t.message(), "Task restored.");
    QCOMPARE(t.lastWrite(), t0);
    t.waitForWrites();
    QCOMPARE(f.fileBytes(), before);
}

// Deleting the task of the running session is refused silently: the list, the message, the last
// write and the file stay as they were.
void CommandsTest::runningTaskCannotBeDeleted()
{
    TrackerFixture f;
    Tracker& t = f.start();
    const RecurringTask task = *t.addTask("Write", RepeatCadence::daily, "");
    t.toggle(task);
    t.waitForWrites();
    const QByteArray before = f.fileBytes();
    f.at(60);
    t.deleteTask(task);
    QCOMPARE(names(t.tasks()), QStringList{"Write"});
    QCOMPARE(t.message(), "");
    QCOMPARE(t.lastWrite(), t0);
    t.waitForWrites();
    QCOMPARE(f.fileBytes(), before);
}

void CommandsTest::deletingWhileAnotherSessionRuns_data()
{
    QTest::addColumn<bool>("general");
    QTest::newRow("general tracking") << true;
    QTest::newRow("another task") << false;
}

// A running session blocks the deletion of its own task but not of another. "Write" is deleted
// while either general tracking or "Read" runs, and the session continues.
void CommandsTest::deletingWhileAnotherSessionRuns()
{
    QFETCH(bool, general);
    TrackerFixture f;
    Tracker& t = f.start();
    const RecurringTask write = *t.addTask("Write", RepeatCadence::daily, "");
    const RecurringTask read = *t.addTask("Read", RepeatCadence::daily, "");
    t.toggle(general ? std::nullopt : std::optional(read));
    f.at(30);
    t.deleteTask(write);
    QCOMPARE(names(t.tasks()), QStringList{"Read"});
    QCOMPARE(t.message(), removed);
    QCOMPARE(t.lastWrite(), t0 + 30);
    // The deleted task moves to a second list in the file, from which it can be restored.
    QCOMPARE(names(*f.onDisk()->deletedTasks), QStringList{"Write"});
    QVERIFY(t.running());
}

void CommandsTest::restoreBringsBackTheLastDeleted()
{
    TrackerFixture f;
    Tracker& t = f.start();
    const RecurringTask write = *t.addTask("Write", RepeatCadence::daily, "");
    t.deleteTask(write);
    QVERIFY(t.tasks().empty());
    f.at(10);
    t.restoreTask();
    QCOMPARE(t.message(), "Task restored.");
    QCOMPARE(t.tasks().front().id, write.id); // the same task, so it keeps its recorded time
    QCOMPARE(t.lastWrite(), t0 + 10);
    QCOMPARE(f.onDisk()->recurringTasks->front().id, write.id);
}

void CommandsTest::restoreRefusesANameClash()
{
    TrackerFixture f;
    Tracker& t = f.start();
    t.deleteTask(*t.addTask("Write", RepeatCadence::daily, ""));
    // A deleted task doesn't reserve its name, so the new task is accepted. The clash arises only
    // when the old one is to come back.
    QVERIFY(t.addTask("write", RepeatCadence::weekly, ""));
    t.waitForWrites();
    const QByteArray before = f.fileBytes();
    f.at(10);
    t.restoreTask();
    QCOMPARE(t.message(), clash);
    QCOMPARE(names(t.tasks()), QStringList{"write"});
    // The refused task stays among the deleted ones, so it isn't lost.
    QCOMPARE(t.ledger().deletedTasks->size(), std::size_t(1));
    QCOMPARE(t.lastWrite(), t0);
    t.waitForWrites();
    QCOMPARE(f.fileBytes(), before);

    // With nothing to restore the same text explains the refusal.
    Tracker& fresh = f.start(true);
    fresh.restoreTask();
    QCOMPARE(fresh.message(), clash);
}

// During a session the new threshold is ignored and 300 stays in force. After the stop the same
// call takes effect and is written at once, at t0 + 20.
void CommandsTest::thresholdChangesOnlyBetweenSessions()
{
    TrackerFixture f;
    Tracker& t = f.start();
    t.toggle();
    t.setThreshold(60);
    QCOMPARE(t.ledger().idleThreshold, 300);
    f.at(10);
    t.stop();
    f.at(20);
    t.setThreshold(60);
    QCOMPARE(t.ledger().idleThreshold, 60);
    QCOMPARE(t.lastWrite(), t0 + 20);
    QCOMPARE(f.onDisk()->idleThreshold, 60);
    QCOMPARE(t.message(), "Session stopped."); // no message of its own
}

QTEST_GUILESS_MAIN(CommandsTest)
#include "CommandsTest.moc"
