#include "TrackerFixture.h"
#include "ledger/LedgerReader.h"
#include "support/Compare.h"
#include "support/LedgerGenerator.h"
#include "tracking/DurableFile.h"
#include "tracking/FileIdentity.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <future>
#include <thread>
#include <unistd.h>

using namespace horavel;
using namespace horavel::testing;

namespace {

constexpr Instant t0 = TrackerFixture::t0;
const QString saveFailed = "Changes could not be saved. Keep the app open while it retries.";

// A ledger left behind by a run that ended while recording: its open stretch was last written at t0 - 600.
Ledger interruptedLedger()
{
    Ledger l;
    l.startedAt = t0 - 3600;
    l.transition(t0 - 3600, Kind::app, "X", QString("x"));
    l.sample(t0 - 1200, 0, "Y", "y");
    l.current->end = t0 - 600;
    return l;
}

} // namespace

class StorageTest final : public QObject {
    Q_OBJECT

private slots:
    void nothingIsCreatedBeforeTheFirstChange();
    void qaLedgerLivesApartWithItsOwnThreshold();
    void storedQaThresholdStaysInForce();
    void unreadableFileBlocksEverythingAndIsNeverWritten_data();
    void unreadableFileBlocksEverythingAndIsNeverWritten();
    void openSessionIsRecoveredAtItsCheckpoint();
    void closedLedgerIsLoadedAndNotRewritten();
    void failedWriteIsShownAndRetriedUntilItSucceeds_data();
    void failedWriteIsShownAndRetriedUntilItSucceeds();
    void readOnlyFolderFailsAndRecovers();
    void stopRetriesAPendingFailedWrite();
    void outcomeArrivesThroughTheEventLoop();
    void aWriteFinishingLateLeavesNewerChangesDirty();
    void writesLandInOrderAndTheNewestWins();
    void outsideChangesAreNeverWrittenOver_data();
    void outsideChangesAreNeverWrittenOver();
    void fileReadAtStartServesAsTheWrittenOne();
    void quittingWaitsForTheLastWrite();
    void folderFlushFailingAfterTheReplaceIsOnlyAWarning_data();
    void folderFlushFailingAfterTheReplaceIsOnlyAWarning();
    void ledgerArrivingLate_data();
    void ledgerArrivingLate();
    void wholeWritesFollowEveryLink_data();
    void wholeWritesFollowEveryLink();
    void fileSystemsThatVouchForChangeTimes_data();
    void fileSystemsThatVouchForChangeTimes();
};

void StorageTest::nothingIsCreatedBeforeTheFirstChange()
{
    TrackerFixture f;
    Tracker& t = f.start();
    QCOMPARE(t.file(), f.ledgerPath());
    QCOMPARE(t.ledger().idleThreshold, 300);
    t.tick();
    t.stop();
    t.waitForWrites();
    QVERIFY(!QFileInfo::exists(f.dataHome())); // not even the data folder and its parents

    t.toggle();
    const std::optional<Ledger> disk = f.onDisk();
    QVERIFY(disk);
    QVERIFY(disk->current);
    QVERIFY(!t.dirty());
    QCOMPARE(t.storageError(), "");
    // The replacement leaves no temporary files behind.
    QCOMPARE(QDir(f.dataHome() + "/Strevo").entryList(QDir::Files), QStringList{"ledger.json"});
}

void StorageTest::qaLedgerLivesApartWithItsOwnThreshold()
{
    TrackerFixture f;
    Tracker& t = f.start(true);
    QCOMPARE(t.file(), f.ledgerPath(true));
    QCOMPARE(t.ledger().idleThreshold, Tracker::qaIdleThreshold);
    t.toggle();
    t.waitForWrites();
    QVERIFY(QFile::exists(f.ledgerPath(true)));
    QVERIFY(!QFile::exists(f.ledgerPath(false)));
}

void StorageTest::storedQaThresholdStaysInForce()
{
    TrackerFixture f;
    Ledger stored;
    stored.idleThreshold = 600;
    f.writeLedgerFile(stored, true);
    QCOMPARE(f.start(true).ledger().idleThreshold, 600);
}

void StorageTest::unreadableFileBlocksEverythingAndIsNeverWritten_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("invalid JSON") << QByteArray("{\"history\":[");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("JSON but not a ledger") << QByteArray("{\"sessions\":[]}");
    QTest::newRow("wrong kind text") << QByteArray(
        "{\"history\":[{\"id\":\"9F1C4F0E-3C55-4C0B-8E3A-2D6B7F3E1A10\",\"start\":1,\"end\":2,"
        "\"kind\":\"Idle\",\"name\":\"Idle\",\"switched\":false}],\"importedIDs\":[],"
        "\"idleThreshold\":300}");
}

void StorageTest::unreadableFileBlocksEverythingAndIsNeverWritten()
{
    QFETCH(QByteArray, bytes);
    TrackerFixture f;
    f.writeLedgerFile(bytes);
    const QDateTime modified = QFileInfo(f.ledgerPath()).lastModified();
    {
        Tracker& t = f.start();
        QVERIFY(t.blocked());
        QCOMPARE(t.storageError(),
                 "Cannot open the ledger. Your original file is preserved at " + f.ledgerPath() + ".");
        QVERIFY(t.entries().empty());

        t.toggle();
        QVERIFY(!t.running());
        t.pauseOrResume();
        QVERIFY(!t.addTask("Write", RepeatCadence::daily, ""));
        t.setThreshold(60);
        QCOMPARE(t.ledger().idleThreshold, 300);
        t.restoreTask();
        t.importBackup();
        QVERIFY(f.files.requests.empty());
        t.availability("sleep", false);
        t.availability("sleep", true);
        t.store();
        f.at(60);
        t.tick();
        t.stop();
        QCOMPARE(t.message(), "");
        QVERIFY(t.storageError().startsWith("Cannot open the ledger."));
        f.tracker.reset(); // quit
    }
    QCOMPARE(f.fileBytes(), bytes);
    QCOMPARE(QFileInfo(f.ledgerPath()).lastModified(), modified);
    QCOMPARE(QDir(f.dataHome() + "/Strevo").entryList(QDir::Files), QStringList{"ledger.json"});
}

void StorageTest::openSessionIsRecoveredAtItsCheckpoint()
{
    TrackerFixture f;
    f.writeLedgerFile(interruptedLedger());
    f.at(0); // ten minutes after the checkpoint
    Tracker& t = f.start();
    QVERIFY(!t.running());
    QVERIFY(!t.ledger().startedAt);
    QCOMPARE(t.message(), "Recovered your last session through its most recent checkpoint.");
    QCOMPARE(t.ledger().history.back().name, "Y");
    QCOMPARE(t.ledger().history.back().end, t0 - 600); // not the moment of restart

    const std::optional<Ledger> disk = f.onDisk();
    QVERIFY(disk);
    QVERIFY(!disk->current);
    QVERIFY(!disk->startedAt);
    QCOMPARE(disk->history.size(), std::size_t(2));
    QCOMPARE(disk->history.back().end, t0 - 600);
    QVERIFY(!t.dirty());
}

void StorageTest::closedLedgerIsLoadedAndNotRewritten()
{
    TrackerFixture f;
    Ledger stored = interruptedLedger();
    stored.close(t0 - 600);
    stored.startedAt.reset();
    // Written with spaces, as another writer might: any rewrite would show in the bytes.
    const QByteArray bytes = LedgerEncoder::encodeWhole(stored).replace(",", ", ");
    f.writeLedgerFile(bytes);
    Tracker& t = f.start();
    QVERIFY(!t.blocked());
    QCOMPARE(t.message(), "");
    QCOMPARE(t.ledger().history.size(), std::size_t(2));
    t.tick();
    t.waitForWrites();
    QCOMPARE(f.fileBytes(), bytes);
}

void StorageTest::failedWriteIsShownAndRetriedUntilItSucceeds_data()
{
    QTest::addColumn<bool>("folderBlocked");
    QTest::newRow("data folder cannot be created") << true;
    QTest::newRow("file cannot be replaced") << false;
}

void StorageTest::failedWriteIsShownAndRetriedUntilItSucceeds()
{
    QFETCH(bool, folderBlocked);
    TrackerFixture f;
    Tracker& t = f.start();
    // A plain file where the data folder belongs, or a folder where the ledger file belongs.
    QVERIFY(QDir().mkpath(f.dataHome() + "/Strevo"));
    if (folderBlocked) {
        QVERIFY(QDir(f.dataHome()).rmdir("Strevo"));
        QFile blocker(f.dataHome() + "/Strevo");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QDir().mkpath(f.ledgerPath()));
    }

    t.toggle();
    t.pauseOrResume(); // paused: from now on the heartbeat only retries
    t.waitForWrites();
    QCOMPARE(t.storageError(), saveFailed);
    QVERIFY(t.dirty());
    QVERIFY(t.paused()); // the ledger in memory is unchanged

    QVERIFY(folderBlocked ? QFile::remove(f.dataHome() + "/Strevo")
                          : QDir(f.dataHome() + "/Strevo").rmdir("ledger.json"));
    f.at(4);
    t.tick();
    t.waitForWrites();
    QCOMPARE(t.lastWrite(), t0);
    QCOMPARE(t.storageError(), saveFailed);
    f.at(5);
    t.tick();
    t.waitForWrites();
    QCOMPARE(t.lastWrite(), t0 + 5);
    QCOMPARE(t.storageError(), "");
    QVERIFY(!t.dirty());
    QCOMPARE(f.onDisk()->current->kind, Kind::pause);
}

void StorageTest::readOnlyFolderFailsAndRecovers()
{
    if (::geteuid() == 0) QSKIP("permissions do not hold for root");
    TrackerFixture f;
    Tracker& t = f.start();
    t.toggle();
    t.waitForWrites();
    const QString folder = f.dataHome() + "/Strevo";
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    f.machine.bringToFront("Y");
    f.at(1);
    t.tick();
    t.waitForWrites();
    QCOMPARE(t.storageError(), saveFailed);
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    f.at(6);
    t.tick();
    t.waitForWrites();
    QCOMPARE(t.storageError(), "");
    QCOMPARE(f.onDisk()->current->name, "Y");
}

void StorageTest::stopRetriesAPendingFailedWrite()
{
    TrackerFixture f;
    QVERIFY(QDir().mkpath(f.dataHome()));
    QFile blocker(f.dataHome() + "/Strevo");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    Tracker& t = f.start();
    t.toggle();
    f.at(10);
    t.stop();
    t.waitForWrites();
    QCOMPARE(t.storageError(), saveFailed);
    QVERIFY(blocker.remove());
    f.at(11);
    t.stop(); // nothing runs, but a write is pending
    QCOMPARE(t.lastWrite(), t0 + 11);
    QCOMPARE(t.message(), "Session stopped.");
    QCOMPARE(f.onDisk()->history.size(), std::size_t(1));
    QCOMPARE(t.storageError(), "");
}

void StorageTest::outcomeArrivesThroughTheEventLoop()
{
    TrackerFixture f;
    QVERIFY(QDir().mkpath(f.dataHome()));
    QFile blocker(f.dataHome() + "/Strevo");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    Tracker& t = f.start();
    QSignalSpy spy(&t, &Tracker::changed);
    t.toggle();
    QTRY_COMPARE(t.storageError(), saveFailed);
    QVERIFY(spy.count() >= 2); // the start, then the failure

    QVERIFY(blocker.remove());
    f.at(5);
    t.tick();
    QTRY_COMPARE(t.storageError(), "");
    QTRY_VERIFY(!t.dirty());
}

void StorageTest::aWriteFinishingLateLeavesNewerChangesDirty()
{
    TrackerFixture f;
    Tracker& t = f.start();
    t.toggle(); // its write may still be under way when the next sample comes
    f.at(1);
    t.tick();
    t.waitForWrites();
    QVERIFY(t.dirty()); // the sample at 1 s is not on disk
    QCOMPARE(f.onDisk()->current->end, t0);
    f.at(5);
    t.tick();
    t.waitForWrites();
    QVERIFY(!t.dirty());
}

void StorageTest::writesLandInOrderAndTheNewestWins()
{
    TrackerFixture f;
    Tracker& t = f.start();
    t.toggle();
    // A new stretch every second: every tick asks for a write while earlier ones are still going.
    for (int s = 1; s <= 300; ++s) {
        f.machine.bringToFront(s % 2 ? "Y" : "Z");
        f.at(s);
        t.tick();
    }
    const std::optional<Ledger> disk = f.onDisk();
    QVERIFY(disk);
    QCOMPARE(LedgerEncoder::encodeWhole(*disk), LedgerEncoder::encodeWhole(t.ledger()));
    QVERIFY(!t.dirty());
}

namespace {

// Another ledger, as a restore from a backup brings it.
Ledger restoredLedger()
{
    Ledger other = generateLedger(50, 9);
    other.current.reset();
    other.startedAt.reset();
    return other;
}

// What another program does to the ledger file while the tracker records.
void changeFromOutside(const QString& path, const QString& change)
{
    QThread::msleep(20); // past the file system's timestamp granularity
    if (change == "replaced by rename") {
        const QString temporary = path + ".restore";
        QFile f(temporary);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(LedgerEncoder::encodeWhole(restoredLedger()));
        f.close();
        QVERIFY(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0);
    } else if (change == "rewritten in place") { // an editor that saves in place: one byte of the start differs
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(40));
        QVERIFY(f.putChar('#'));
    } else if (change == "truncated") {
        QVERIFY(QFile::resize(path, 0));
    } else if (change == "made unreadable") {
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
    } else if (change == "removed") {
        QVERIFY(QFile::remove(path));
    } else if (change == "touched") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
    } else if (change == "copied back unchanged") { // a restore of the very file, or a sync tool's own rename
        const QString copy = path + ".copy";
        QVERIFY(QFile::copy(path, copy));
        QVERIFY(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()) == 0);
    } else {
        QFAIL("unknown change");
    }
}

} // namespace

// Another program (a restore, an editor, a sync tool) changes the ledger while a session records: whatever the next
// write is (a checkpoint's record or a whole write at a session's edge), it never goes over the other file. Both
// versions stay on disk whole, recording stops, and the message names both files. A file that is only touched or
// copied back byte for byte is still the same ledger, and recording goes on.
void StorageTest::outsideChangesAreNeverWrittenOver_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("moment");
    QTest::addColumn<bool>("conflict");
    const QStringList moments = {"checkpoint", "new stretch", "stop", "sleep", "switch-away"};
    for (const QString change : {"replaced by rename", "rewritten in place", "truncated", "made unreadable", "removed"})
        for (const QString& moment : moments)
            QTest::addRow("%s at %s", qPrintable(change), qPrintable(moment)) << change << moment << true;
    for (const QString change : {"touched", "copied back unchanged"})
        for (const QString& moment : {QString("checkpoint"), QString("stop")})
            QTest::addRow("%s at %s", qPrintable(change), qPrintable(moment)) << change << moment << false;
}

void StorageTest::outsideChangesAreNeverWrittenOver()
{
    QFETCH(QString, change);
    QFETCH(QString, moment);
    QFETCH(bool, conflict);
    TrackerFixture f;
    Ledger stored = generateLedger(2000, 5);
    stored.current.reset();
    stored.startedAt.reset();
    f.writeLedgerFile(stored);
    Tracker& t = f.start();
    f.at(std::max<Duration>(0, stored.history.back().end - t0) + 60);
    t.toggle();
    for (int second = 1; second <= 12; ++second) { // a journal exists now, and the file was read, not written
        f.machine.bringToFront(second % 7 ? "Y" : "Z");
        f.clock.advance(1);
        t.tick();
    }
    t.store(); // the last seconds may be within a checkpoint's interval
    t.waitForWrites();
    QVERIFY(!t.dirty());

    changeFromOutside(f.ledgerPath(), change);
    const bool present = QFile::exists(f.ledgerPath());
    const QByteArray theirs = f.fileBytes();
    const QFile::Permissions theirMode = QFile::permissions(f.ledgerPath());
    if (conflict) QTest::ignoreMessage(QtWarningMsg, QRegularExpression("left as it is"));
    if (conflict) QTest::ignoreMessage(QtWarningMsg, QRegularExpression("history is kept in"));
    f.clock.advance(1);
    if (moment == "checkpoint") {
        f.clock.advance(5);
        t.tick();
    } else if (moment == "new stretch") {
        f.machine.bringToFront("W");
        t.tick();
    } else if (moment == "stop") {
        t.stop();
    } else {
        t.availability(moment == "sleep" ? "sleep" : "session", false);
    }
    t.waitForWrites();

    if (!conflict) {
        QCOMPARE(t.storageError(), QString());
        QVERIFY(!t.blocked());
        QCOMPARE(ledgerDifference(*f.onDisk(), t.ledger()), QString());
        return;
    }
    // Theirs, exactly as they left it.
    QCOMPARE(QFile::exists(f.ledgerPath()), present);
    QCOMPARE(f.fileBytes(), theirs);
    QCOMPARE(QFile::permissions(f.ledgerPath()), theirMode);
    // Ours, whole, beside it.
    QVERIFY(t.blocked());
    QVERIFY(!t.running());
    QCOMPARE(QFileInfo(t.aside()).dir(), QFileInfo(f.ledgerPath()).dir());
    QVERIFY2(QRegularExpression(R"(^ledger \(this computer, \d{4}-\d\d-\d\d \d\d\.\d\d\)\.json$)")
                 .match(QFileInfo(t.aside()).fileName())
                 .hasMatch(),
             qPrintable(t.aside()));
    QFile keptFile(t.aside());
    QVERIFY(keptFile.open(QIODevice::ReadOnly));
    std::optional<Ledger> kept = readLedger(keptFile.readAll());
    QVERIFY(kept);
    QCOMPARE(ledgerDifference(*kept, t.ledger()), QString());
    QVERIFY(kept->history.size() > stored.history.size());
    QVERIFY(t.storageError().contains(f.ledgerPath()));
    QVERIFY(t.storageError().contains(t.aside()));

    // Nothing more is written until the user chooses; then the file on disk is read as at start-up.
    const QByteArray keptBytes = f.fileBytes();
    t.toggle();
    f.clock.advance(10);
    t.tick();
    t.waitForWrites();
    QVERIFY(!t.running());
    QCOMPARE(f.fileBytes(), keptBytes);
    if (change == "made unreadable") QVERIFY(QFile::setPermissions(f.ledgerPath(), theirMode | QFile::ReadOwner));
    const QString keptAt = t.aside();
    QCOMPARE(t.namedFile(), keptAt);
    QVERIFY(t.useFileOnDisk());
    t.ensureLoaded();
    QCOMPARE(t.aside(), QString());
    // The message says where this computer's history stays, not that nothing was lost; that file is named for the
    // file manager, unless the file on disk is refused again and its error names it.
    QCOMPARE(t.message(), "Reading ledger.json again; this computer's history stays in " + keptAt + ".");
    QCOMPARE(t.namedFile(), t.blocked() ? f.ledgerPath() : keptAt);
    if (change == "replaced by rename") {
        QVERIFY(!t.blocked());
        QCOMPARE(ledgerDifference(t.ledger(), restoredLedger()), QString());
    } else if (change == "removed") {
        QVERIFY(!t.blocked());
        QVERIFY(t.ledger().history.empty());
    } else if (change == "made unreadable") { // readable again: the same file, with this run's journal
        QVERIFY(!t.blocked());
        QVERIFY(t.ledger().history.size() > stored.history.size());
    } else {
        QVERIFY(t.blocked()); // what is on disk does not read as a ledger: it stays untouched
        QVERIFY(t.storageError().startsWith("Cannot open the ledger."));
    }
}

// The file read at start-up serves as the one written before, as far as it holds the encoding byte for byte; a
// difference half-way (another writer's whitespace) must not reach the files written from it.
void StorageTest::fileReadAtStartServesAsTheWrittenOne()
{
    TrackerFixture f;
    Ledger stored = generateLedger(20000, 6);
    stored.current.reset();
    stored.startedAt.reset();
    QByteArray file = LedgerEncoder::encodeWhole(stored);
    file.insert(file.indexOf(",\"start\"", file.size() / 2) + 1, ' ');
    f.writeLedgerFile(file);

    Tracker& t = f.start();
    f.clock.set(stored.history.back().end + 60);
    t.toggle();
    for (int s = 1; s <= 12; ++s) {
        f.machine.bringToFront(s % 5 ? "Y" : "Z");
        f.clock.advance(1);
        t.tick();
    }
    t.store(Tracker::Write::whole);
    t.waitForWrites();
    QCOMPARE(f.fileBytes(), LedgerEncoder::encodeWhole(t.ledger()));
    QVERIFY(!t.dirty());
}

void StorageTest::quittingWaitsForTheLastWrite()
{
    TrackerFixture f;
    {
        Tracker& t = f.start();
        t.toggle();
        f.at(42);
        t.stop();
        f.tracker.reset(); // the last write is still under way
    }
    const std::optional<Ledger> disk = f.onDisk();
    QVERIFY(disk);
    QVERIFY(!disk->current);
    QCOMPARE(disk->history.back().end, t0 + 42);
}

void StorageTest::folderFlushFailingAfterTheReplaceIsOnlyAWarning_data()
{
    QTest::addColumn<bool>("csv");
    QTest::newRow("the ledger") << false;
    QTest::newRow("a CSV export") << true;
}

// Once the rename has put the new file in place, every reader sees it: a folder that cannot be flushed afterwards
// is logged, not reported as a write that failed (which would ask the user to keep the app open for data that is
// already there, or to export again).
void StorageTest::folderFlushFailingAfterTheReplaceIsOnlyAWarning()
{
    QFETCH(bool, csv);
    TrackerFixture f;
    Tracker& t = f.start();
    t.toggle();
    f.at(20);
    t.tick();
    t.waitForWrites();

    bool refused = false;
    DurableFile::observe([&](DurableFile::Step step, const QString&, const QString&) {
        refused = refused || step == DurableFile::Step::syncedFolder;
        return step != DurableFile::Step::syncedFolder;
    });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be flushed to disk"));
    if (csv) {
        f.files.answer = f.home.filePath("activity.csv");
        t.exportReport(t.report({t0 - 60, t0 + 60}), Period::day);
        QCOMPARE(t.message(), "Activity report exported.");
        QVERIFY(QFile::exists(*f.files.answer));
    } else {
        f.at(30);
        t.stop();
        t.waitForWrites();
        QCOMPARE(t.storageError(), "");
        QVERIFY(!t.dirty());
        QVERIFY(!f.onDisk()->current);
    }
    DurableFile::observe({});
    QVERIFY(refused);
}

void StorageTest::ledgerArrivingLate_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("commandFirst"); // a command comes while the file is still being read
    QTest::addColumn<int>("stretches");     // in the history once the ledger is in; -1: blocked
    // The program's own read, held until the strip stands: released as the strip does, or never (it goes on by
    // itself after a while); else a read that the test hands over itself.
    QTest::addColumn<QString>("held");

    const QByteArray open = LedgerEncoder::encodeWhole(interruptedLedger());
    const QByteArray unreadable("{\"history\": [");
    QTest::newRow("open session, arrives by itself") << open << false << 2 << "";
    QTest::newRow("open session, a start waits for it") << open << true << 2 << "";
    QTest::newRow("unreadable, arrives by itself") << unreadable << false << -1 << "";
    QTest::newRow("unreadable, a start waits for it") << unreadable << true << -1 << "";
    QTest::newRow("held, released") << open << false << 2 << "released";
    QTest::newRow("held, never released") << open << false << 2 << "never released";
    QTest::newRow("held, a start releases it") << open << true << 2 << "by the command";
    QTest::newRow("held unreadable, a start releases it") << unreadable << true << -1 << "by the command";
}

// The interface shows itself while the ledger is read: the tracker reads as empty meanwhile, writes nothing, and
// takes the ledger in through the event loop, or at once when a command needs it.
void StorageTest::ledgerArrivingLate()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, commandFirst);
    QFETCH(int, stretches);
    QFETCH(QString, held);
    TrackerFixture f;
    f.writeLedgerFile(file);
    f.at(0);
    std::promise<std::unique_ptr<Tracker::Loaded>> reading;
    Tracker t(false, Tracker::Machine{f.clock, f.machine, f.machine, f.files},
              held.isEmpty() ? Tracker::Preload(reading.get_future()) : Tracker::preload(false));
    QVERIFY(t.loading());
    QVERIFY(!t.blocked());
    QVERIFY(t.entries().empty());
    QSignalSpy changed(&t, &Tracker::changed);
    t.tick(); // the heartbeat does not wait
    QVERIFY(t.loading());

    std::thread reader([&] {
        if (!held.isEmpty()) return;
        if (commandFirst) QThread::msleep(100);
        reading.set_value(Tracker::Loaded::read(f.ledgerPath()));
    });
    if (held == "released") t.releaseRead();
    if (commandFirst) {
        t.toggle();
        QVERIFY(!t.loading());
        QCOMPARE(t.running(), stretches >= 0);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!t.loading(), 10000);
    }
    reader.join();
    QVERIFY(changed.count() >= 1);
    if (stretches < 0) {
        QVERIFY(t.blocked());
        QVERIFY(!t.storageError().isEmpty());
        t.waitForWrites();
        QCOMPARE(f.fileBytes(), file);
        return;
    }
    // The recovery's message, unless the start that came meanwhile replaced it.
    QCOMPARE(t.message(), commandFirst ? "" : "Recovered your last session through its most recent checkpoint.");
    QCOMPARE(t.ledger().history.size(), std::size_t(stretches));
    t.waitForWrites();
    const std::optional<Ledger> disk = f.onDisk();
    QVERIFY(disk);
    QCOMPARE(disk->history.size(), std::size_t(stretches));
    QCOMPARE(disk->current.has_value(), commandFirst);
}

// The ledger's place may be a link, or a chain of them, to where the person keeps the file: every whole write goes
// to the file at the end, and every link stays the link it was. A chain that leads nowhere is no new ledger (the
// drive may not be mounted): nothing is written, and the message says where the chain ends.
void StorageTest::wholeWritesFollowEveryLink_data()
{
    // Links as name and target, made in this order, names below the fixture's home; then the file they end at.
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("exists"); // the target holds a ledger at the start
    const QString ledger = "data/Strevo/ledger.json";
    const QStringList chain{ledger, "current.json", "data/Strevo/current.json", "real.json"};
    QTest::newRow("single link") << QStringList{ledger, "real.json"} << "data/Strevo/real.json" << true;
    QTest::newRow("chain of two") << chain << "data/Strevo/real.json" << true;
    QTest::newRow("chain into another folder")
        << QStringList{ledger, "../../elsewhere/current.json", "elsewhere/current.json", "deeper/real.json"}
        << "elsewhere/deeper/real.json" << true;
    // In a folder reached through a link, ".." counts from where the folder really is, as the kernel takes it.
    QTest::newRow("link in a linked folder")
        << QStringList{"data/Strevo", "../vault", "vault/ledger.json", "../store/real.json"} << "store/real.json"
        << true;
    QTest::newRow("dangling link") << QStringList{ledger, "real.json"} << "data/Strevo/real.json" << false;
    QTest::newRow("dangling chain") << chain << "data/Strevo/real.json" << false;
    QTest::newRow("dangling into a missing folder")
        << QStringList{ledger, "../../gone/real.json"} << "gone/real.json" << false;
}

void StorageTest::wholeWritesFollowEveryLink()
{
    QFETCH(QStringList, links);
    QFETCH(QString, target);
    QFETCH(bool, exists);
    TrackerFixture f;
    const QString targetPath = f.home.filePath(target);
    Ledger stored = generateLedger(200, 4);
    stored.current.reset();
    stored.startedAt.reset();
    if (exists) {
        QVERIFY(QDir().mkpath(QFileInfo(targetPath).absolutePath()));
        QFile file(targetPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(LedgerEncoder::encodeWhole(stored));
    }
    const auto linkTarget = [](const QString& link) {
        QByteArray to(4096, Qt::Uninitialized);
        const ssize_t length = ::readlink(QFile::encodeName(link).constData(), to.data(), std::size_t(to.size()));
        return length < 0 ? QString() : QFile::decodeName(to.first(length));
    };
    for (qsizetype i = 0; i + 1 < links.size(); i += 2) {
        const QString link = f.home.filePath(links[i]);
        QVERIFY(QDir().mkpath(QFileInfo(link).absolutePath()));
        QVERIFY(::symlink(QFile::encodeName(links[i + 1]).constData(), QFile::encodeName(link).constData()) == 0);
    }

    if (!exists) QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not loaded: .* which does not exist"));
    Tracker& t = f.start();
    f.at(std::max<Duration>(0, stored.history.back().end - t0) + 60);
    t.toggle();
    f.clock.advance(3);
    t.tick();
    t.stop();
    t.waitForWrites();
    const QString error = t.storageError();
    const Ledger recorded = t.ledger();
    f.tracker.reset(); // quit

    for (qsizetype i = 0; i + 1 < links.size(); i += 2)
        QCOMPARE(linkTarget(f.home.filePath(links[i])), links[i + 1]);
    if (!exists) {
        QCOMPARE(error, "Cannot open the ledger: " + f.ledgerPath() + " is a link to " + targetPath +
                            ", which does not exist.");
        QVERIFY(!QFileInfo::exists(targetPath));
        QCOMPARE(QDir(f.dataHome() + "/Strevo").entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks),
                 QStringList());
        return;
    }
    QFile file(targetPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const std::optional<Ledger> written = readLedger(file.readAll());
    QVERIFY(written);
    QVERIFY(written->history.size() > stored.history.size());
    QCOMPARE(ledgerDifference(*written, recorded), QString());
}

// Which file systems' change times prove that a file's bytes are unchanged: statfs's f_type decides.
void StorageTest::fileSystemsThatVouchForChangeTimes_data()
{
    QTest::addColumn<quint32>("type");
    QTest::addColumn<bool>("vouches");
    QTest::newRow("ext4") << quint32(0xEF53) << true;
    QTest::newRow("btrfs") << quint32(0x9123683E) << true;
    QTest::newRow("xfs") << quint32(0x58465342) << true;
    QTest::newRow("tmpfs") << quint32(0x01021994) << true;
    QTest::newRow("overlayfs") << quint32(0x794C7630) << true;
    QTest::newRow("FUSE (sshfs, ntfs-3g, rclone)") << quint32(0x65735546) << false;
    QTest::newRow("NFS") << quint32(0x6969) << false;
    QTest::newRow("SMB") << quint32(0x517B) << false;
    QTest::newRow("CIFS") << quint32(0xFF534D42) << false;
    QTest::newRow("SMB2") << quint32(0xFE534D42) << false;
    QTest::newRow("9p") << quint32(0x01021997) << false;
    QTest::newRow("FAT") << quint32(0x4D44) << false;
    QTest::newRow("exFAT") << quint32(0x2011BAB0) << false;
    QTest::newRow("VirtualBox shared folder") << quint32(0x786F4256) << false;
}

void StorageTest::fileSystemsThatVouchForChangeTimes()
{
    QFETCH(quint32, type);
    QFETCH(bool, vouches);
    QCOMPARE(FileIdentity::timesVouchedFor(type), vouches);
    // And the question asked of a real file: the test's temporary folder is on a local file system. A descriptor
    // that is no file cannot be asked, and vouches for nothing.
    TrackerFixture f;
    f.writeLedgerFile(QByteArray("{}"));
    QFile file(f.ledgerPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(FileIdentity::timesVouchedFor(file.handle()));
    QVERIFY(!FileIdentity::timesVouchedFor(-1));
}

QTEST_GUILESS_MAIN(StorageTest)
#include "StorageTest.moc"
