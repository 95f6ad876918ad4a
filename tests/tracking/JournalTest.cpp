#include "TrackerFixture.h"
#include "support/Compare.h"
#include "support/LedgerGenerator.h"
#include "tracking/LedgerJournal.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

using namespace horavel;
using namespace horavel::testing;

namespace {

const QString journalName = ".ledger.json.horavel-journal";

// A closed ledger of a few hundred stretches, as a previous run left it.
Ledger storedLedger()
{
    Ledger l = generateLedger(300, 11);
    l.current.reset();
    l.startedAt.reset();
    return l;
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A fixture whose tracker records a session on the stored ledger, switching applications now and then.
struct Journaled : TrackerFixture {
    Instant begin = 0;
    int second = 0;

    Journaled()
    {
        writeLedgerFile(storedLedger());
        start();
        clock.set(tracker->ledger().history.back().end + 60);
        begin = clock.now();
        tracker->toggle();
    }
    QString journalPath() const { return QFileInfo(ledgerPath()).dir().filePath(journalName); }
    void record(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            machine.bringToFront(++second % 7 ? "Y" : "Z");
            clock.set(begin + second);
            tracker->tick();
        }
        tracker->store(); // the last seconds may be within a checkpoint's interval
        tracker->waitForWrites();
    }
};

} // namespace

class JournalTest final : public QObject {
    Q_OBJECT

private slots:
    void checkpointsAppendAndLeaveTheFileAsItWas();
    void sessionEdgesWriteTheFileWholeAndRemoveTheJournal_data();
    void sessionEdgesWriteTheFileWholeAndRemoveTheJournal();
    void tornLastRecordIsIgnored_data();
    void tornLastRecordIsIgnored();
    void journalOfAnEarlierFileIsDiscarded();
    void damagedJournalBlocksLikeAnUnreadableLedger_data();
    void damagedJournalBlocksLikeAnUnreadableLedger();
    void fieldsTravelInTheJournal();
    void journalNamesTheWholeFile();
    void readerMeetingAWholeWriteMissesNothing();
    void journalTakesTheLedgersPermissions();
};

void JournalTest::checkpointsAppendAndLeaveTheFileAsItWas()
{
    Journaled f;
    const QByteArray file = f.fileBytes();
    f.record(40);
    QVERIFY(!f.tracker->dirty());
    QCOMPARE(f.tracker->storageError(), "");
    QCOMPARE(f.fileBytes(), file); // not rewritten: whole and valid for any reader at any moment
    QCOMPARE(f.folderFiles(), (QStringList{journalName, "ledger.json"}));
    const std::optional<Ledger> disk = f.onDisk();
    QVERIFY(disk);
    QCOMPARE(ledgerDifference(*disk, f.tracker->ledger()), QString());
    // Each checkpoint costs what changed, not the history.
    QVERIFY2(QFileInfo(f.journalPath()).size() < 40 * 1024,
             qPrintable(QString::number(QFileInfo(f.journalPath()).size())));
}

void JournalTest::sessionEdgesWriteTheFileWholeAndRemoveTheJournal_data()
{
    QTest::addColumn<QString>("edge");
    QTest::newRow("stop") << "stop";
    QTest::newRow("quit after a task was added between sessions") << "quit";
    QTest::newRow("sleep") << "sleep";
    QTest::newRow("switched to another user") << "session";
    QTest::newRow("the journal passes its bound") << "bound";
}

void JournalTest::sessionEdgesWriteTheFileWholeAndRemoveTheJournal()
{
    QFETCH(QString, edge);
    Journaled f;
    Tracker& t = *f.tracker;
    if (edge == "bound") t.setJournalBound(2000);
    f.record(20);
    QVERIFY(QFile::exists(f.journalPath()));

    if (edge == "stop") {
        t.stop();
    } else if (edge == "quit") {
        t.stop();
        t.waitForWrites();
        QVERIFY(t.addTask("Write", RepeatCadence::daily, ""));
        t.waitForWrites();
        QVERIFY(QFile::exists(f.journalPath()));
        t.stop(); // what the shell calls when the program ends
    } else if (edge == "sleep" || edge == "session") {
        t.availability(edge, false);
    } else {
        // Past the bound, the next checkpoint writes whole; the journal starts again after it.
        for (int i = 0; i < 200 && QFile::exists(f.journalPath()); ++i)
            f.record(1);
    }
    t.waitForWrites();
    QVERIFY(!t.dirty());
    QCOMPARE(f.folderFiles(), QStringList{"ledger.json"});
    QCOMPARE(f.fileBytes(), LedgerEncoder::encodeWhole(t.ledger()));
    if (edge == "bound") {
        f.record(10);
        QCOMPARE(f.folderFiles(), (QStringList{journalName, "ledger.json"}));
        QCOMPARE(ledgerDifference(*f.onDisk(), t.ledger()), QString());
    }
}

void JournalTest::tornLastRecordIsIgnored_data()
{
    QTest::addColumn<QString>("cut");
    QTest::newRow("cut in the middle of its text") << "text";
    QTest::newRow("cut in its length") << "frame";
    QTest::newRow("its size reached the disk, its bytes did not") << "zeros";
}

// A crash in the middle of an append leaves a last record that is not whole: readers take every record before it.
void JournalTest::tornLastRecordIsIgnored()
{
    QFETCH(QString, cut);
    Journaled f;
    f.record(20);
    const Ledger before = f.tracker->ledger();
    const QByteArray journal = readBytes(f.journalPath());
    f.clock.advance(1);
    f.tracker->store(); // one record more
    f.tracker->waitForWrites();
    QByteArray longer = readBytes(f.journalPath());
    QVERIFY(longer.size() > journal.size() + 8);
    const qsizetype last = longer.size() - journal.size();
    f.tracker.reset(); // the process ends without stopping

    if (cut == "text")
        longer.chop(last / 2);
    else if (cut == "frame")
        longer.chop(last - 3);
    else
        longer.replace(journal.size(), last, QByteArray(last, '\0'));
    writeBytes(f.journalPath(), longer);

    const StoredLedger stored = StoredLedger::read(f.ledgerPath(), false);
    QVERIFY2(stored.ledger, qPrintable(stored.reason));
    QVERIFY(stored.replay.torn);
    QCOMPARE(ledgerDifference(*stored.ledger, before), QString());

    // The app recovers the session through the last whole record, and the folder is as after a clean stop.
    Tracker& t = f.start();
    QVERIFY(!t.blocked());
    QCOMPARE(t.ledger().history.back().end, before.current->end);
    t.waitForWrites();
    QCOMPARE(f.folderFiles(), QStringList{"ledger.json"});
    QCOMPARE(f.fileBytes(), LedgerEncoder::encodeWhole(t.ledger()));
}

void JournalTest::journalOfAnEarlierFileIsDiscarded()
{
    Journaled f;
    f.record(20);
    const QByteArray journal = readBytes(f.journalPath());
    f.tracker->stop();
    f.tracker->waitForWrites();
    const Ledger folded = f.tracker->ledger();
    f.tracker.reset();
    // Left behind, as a crash between the whole write and the journal's removal leaves it.
    writeBytes(f.journalPath(), journal);

    QCOMPARE(StoredLedger::read(f.ledgerPath(), false).replay.outcome, LedgerJournal::Outcome::stale);
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("Removed the journal"));
    Tracker& t = f.start();
    QVERIFY(!t.blocked());
    QCOMPARE(ledgerDifference(t.ledger(), folded), QString()); // nothing replayed twice
    QCOMPARE(f.folderFiles(), QStringList{"ledger.json"});
}

void JournalTest::damagedJournalBlocksLikeAnUnreadableLedger_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("a byte changed in an earlier record") << "flip";
    QTest::newRow("not a journal") << "text";
    QTest::newRow("a record that does not follow the file") << "gap";
    QTest::newRow("a damaged length in a middle record, whole records after it") << "length";
}

void JournalTest::damagedJournalBlocksLikeAnUnreadableLedger()
{
    QFETCH(QString, damage);
    Journaled f;
    f.record(30);
    f.tracker.reset();
    QByteArray journal = readBytes(f.journalPath());
    if (damage == "flip") {
        journal[journal.size() / 2] = char(journal[journal.size() / 2] ^ 0x20);
    } else if (damage == "text") {
        journal = "my notes\n";
    } else if (damage == "length") {
        // The header's frame, then the first record's length: it now reaches past the end, as a torn one would.
        const qsizetype first = 8 + qFromLittleEndian<quint32>(journal.constData());
        QVERIFY(journal.size() > first + 8 + qFromLittleEndian<quint32>(journal.constData() + first) + 8);
        qToLittleEndian<quint32>(0x7FFFFF00u, journal.data() + first);
    } else {
        const LedgerJournal::Base base = LedgerJournal::baseOf(f.fileBytes());
        journal = LedgerJournal::header(base) +
                  LedgerJournal::record(1, LedgerEncoder::encodePart(storedLedger(), 299, QByteArray()));
    }
    writeBytes(f.journalPath(), journal);
    const QByteArray file = f.fileBytes();

    Tracker& t = f.start();
    QVERIFY(t.blocked());
    QCOMPARE(t.storageError(), "Cannot open the ledger. Your original file is preserved at " + f.ledgerPath() + ".");
    t.toggle();
    t.stop();
    f.tracker.reset();
    QCOMPARE(f.fileBytes(), file);
    QCOMPARE(readBytes(f.journalPath()), journal);
}

// Changes of the other fields (a task added, the threshold) reach the disk through the journal too.
void JournalTest::fieldsTravelInTheJournal()
{
    TrackerFixture f;
    f.writeLedgerFile(storedLedger());
    Tracker& t = f.start();
    const QByteArray file = f.fileBytes();
    const std::optional<RecurringTask> task = t.addTask("Write", RepeatCadence::weekly, "Book");
    QVERIFY(task);
    t.setThreshold(600);
    t.toggle(*task);
    f.clock.advance(5);
    t.tick();
    t.waitForWrites();
    QCOMPARE(f.fileBytes(), file);
    std::optional<Ledger> disk = f.onDisk();
    QVERIFY(disk);
    QCOMPARE(ledgerDifference(*disk, t.ledger()), QString());
    QCOMPARE(disk->idleThreshold, 600);
    QCOMPARE(disk->recurringTaskID, task->id);

    // Cleared again (general tracking has no task): the journal says so, it does not just leave the fields out.
    t.stop();
    t.toggle();
    t.waitForWrites();
    QVERIFY(QFile::exists(QFileInfo(f.ledgerPath()).dir().filePath(journalName)));
    disk = f.onDisk();
    QVERIFY(disk);
    QVERIFY(!disk->recurringTaskID);
    QCOMPARE(ledgerDifference(*disk, t.ledger()), QString());
}

// A journal extends one exact file. Another ledger of the same size that ends the same way (the tail holds the
// current stretch, the tasks and the imported ids, which change least) is not that file: nothing is replayed onto it.
// Journals of earlier versions, which named the file's size and the CRC-32 of its last 64 KB, are still replayed.
void JournalTest::journalNamesTheWholeFile()
{
    Journaled f;
    f.record(20);
    const Ledger recorded = f.tracker->ledger();
    f.tracker.reset(); // ended without a stop: the journal holds the session
    const QByteArray file = f.fileBytes();
    const QByteArray journal = readBytes(f.journalPath());

    QByteArray other = file;
    other[40] = other[40] == '0' ? '1' : '0'; // a digit of an early stretch's time
    f.writeLedgerFile(other);
    QCOMPARE(StoredLedger::read(f.ledgerPath(), false).replay.outcome, LedgerJournal::Outcome::stale);

    // The same journal as an earlier version wrote it.
    f.writeLedgerFile(file);
    const qsizetype headerEnd = 8 + qFromLittleEndian<quint32>(journal.constData());
    const LedgerJournal::Base base = LedgerJournal::baseOf(file);
    const QByteArray payload =
        "horavel journal 1 " + QByteArray::number(base.size) + ' ' + QByteArray::number(base.tail, 16);
    QByteArray header(8, '\0');
    qToLittleEndian<quint32>(quint32(payload.size()), header.data());
    qToLittleEndian<quint32>(LedgerJournal::checksum(payload), header.data() + 4);
    writeBytes(f.journalPath(), header + payload + journal.mid(headerEnd));
    const StoredLedger earlier = StoredLedger::read(f.ledgerPath(), false);
    QVERIFY2(earlier.ledger, qPrintable(earlier.reason));
    QCOMPARE(earlier.replay.outcome, LedgerJournal::Outcome::applied);
    QCOMPARE(ledgerDifference(*earlier.ledger, recorded), QString());
}

// horavel-cli reads while the app records. A Stop that writes the file whole and removes the journal between the
// reader's reading of the file and of the journal must not give the file before the Stop without its journal.
void JournalTest::readerMeetingAWholeWriteMissesNothing()
{
    Journaled f;
    f.record(20);
    const Ledger recorded = f.tracker->ledger();
    bool stopped = false;
    StoredLedger::afterFileRead([&](const QString&) {
        if (std::exchange(stopped, true)) return;
        f.tracker->stop();
        f.tracker->waitForWrites();
        QVERIFY(!QFile::exists(f.journalPath()));
    });
    const StoredLedger stored = StoredLedger::read(f.ledgerPath(), false);
    StoredLedger::afterFileRead({});
    QVERIFY(stopped);
    QVERIFY2(stored.ledger, qPrintable(stored.reason));
    // The file as it was before the Stop, with its journal: everything recorded until then.
    QCOMPARE(ledgerDifference(*stored.ledger, recorded), QString());
}

// The journal holds the same time as the ledger: nobody who may not read the ledger reads it.
void JournalTest::journalTakesTheLedgersPermissions()
{
    TrackerFixture f;
    f.writeLedgerFile(storedLedger());
    QVERIFY(QFile::setPermissions(f.ledgerPath(), QFile::ReadOwner | QFile::WriteOwner));
    Tracker& t = f.start();
    f.clock.set(t.ledger().history.back().end + 60);
    t.toggle();
    f.clock.advance(5);
    t.tick();
    t.waitForWrites();
    const QString journal = QFileInfo(f.ledgerPath()).dir().filePath(journalName);
    QVERIFY(QFile::exists(journal));
    QCOMPARE(QFile::permissions(journal), QFile::permissions(f.ledgerPath()));
}

QTEST_GUILESS_MAIN(JournalTest)
#include "JournalTest.moc"
