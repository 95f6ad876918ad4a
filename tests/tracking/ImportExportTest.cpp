/*
 * Checks how the tracker takes in a web backup and how it writes out an activity report, with the
 * clock and the file panel faked. For an import, session() and backup() build the JSON, the test
 * puts it where the panel's answer points, and the tracker's message, history and ledger file are
 * compared afterwards. An export goes the other way: a report is made first, exportReport() asks
 * for a path, and the CSV is read back. Each test has a fixture of its own, so nothing carries
 * over, and waitForWrites() has to come before any look at the ledger on disk.
 */
#include "TrackerFixture.h"

#include <QProcess>

using namespace horavel;
using namespace horavel::testing;

namespace {

constexpr Instant t0 = TrackerFixture::t0;
// Shared by the rows that refuse the file itself: unreadable, not a backup, too large. Overlapping
// sessions get a message of their own.
const QString couldNotImport = "Couldn’t import this file. Choose a Strevo web JSON backup.";

// A web session as the backup holds it: start and length in milliseconds since 1970, hours before t0.
QByteArray session(const char* id, double hoursBefore, double minutes)
{
    // t0 counts from another epoch, so the offset is added before the step to milliseconds.
    // session("a", 5, 30) starts 18000 s before t0 and gets the duration 1800000.
    const double startMs = (t0 + unixEpochToReference - hoursBefore * 3600) * 1000;
    // Format 'f' with no decimals writes every digit. The default format of arg() keeps six
    // significant ones, which would round a start in milliseconds by many minutes.
    return QStringLiteral(R"({"id":"%1","task":"Design","start":%2,"duration":%3,"projectId":"p1"})")
        .arg(id)
        .arg(startMs, 0, 'f', 0)
        .arg(minutes * 60000, 0, 'f', 0)
        .toUtf8();
}

QByteArray backup(const QList<QByteArray>& sessions)
{
    // The one project gives "p1" its name: a session refers to it by id, and the imported stretch
    // must carry "Client". No sessions at all would still give a valid, empty list.
    return R"({"projects":[{"id":"p1","name":"Client"}],"sessions":[)" + sessions.join(',') + "]}";
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot ending in _data
// first, to fill the rows for the slot of the same name.
class ImportExportTest final : public QObject {
    Q_OBJECT

private slots:
    void importOutcomes_data();
    void importOutcomes();
    void readsOnlyAFileABackupCanBe_data();
    void readsOnlyAFileABackupCanBe();
    void sameBackupTwiceAddsNothing();
    void sessionWithoutLengthIsRememberedAcrossARestart();
    void importOnlyBetweenSessions();
    void cancelledImportChangesNothing();
    void exportWritesTheRowsAsCsv();
    void exportProposesTheName_data();
    void exportProposesTheName();
    void exportOfNothingShowsNoPanel();
    void cancelledOrFailedExport();
    void exportWritesTheRowsShownWhenAsked();
};

void ImportExportTest::importOutcomes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("added");

    QTest::newRow("one session") << backup({session("a", 5, 30)}) << "Imported 1 web session." << 1;
    QTest::newRow("two sessions") << backup({session("a", 5, 30), session("b", 3, 30)}) << "Imported 2 web sessions."
                                  << 2;
    // b starts 15 minutes after a, which lasts 30, so they share 15 minutes. One overlap refuses
    // the whole backup, a included.
    QTest::newRow("overlapping sessions") << backup({session("a", 5, 30), session("b", 4.75, 30)})
                                          << "Backup has overlapping sessions. No time was imported." << 0;
    QTest::newRow("JSON but not a backup") << QByteArray(R"({"history":[]})") << couldNotImport << 0;
    QTest::newRow("not JSON") << QByteArray("sessions") << couldNotImport << 0;
    // Empty bytes tell importOutcomes() to write no file, so the panel's answer points at nothing.
    QTest::newRow("no such file") << QByteArray() << couldNotImport << 0;
}

void ImportExportTest::importOutcomes()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    QFETCH(int, added);

    TrackerFixture f;
    Tracker& t = f.start();
    const QString path = f.home.filePath("backup.json");
    if (!file.isEmpty()) {
        // Scoped to this block on purpose: the destructor closes the file, so its bytes are
        // written out before the import reads it.
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    f.files.answer = path;
    // Moves the clock off the start, so that the time of the ledger's write can only come from the
    // import.
    f.at(10);
    t.importBackup();

    QCOMPARE(f.files.requests.size(), std::size_t(1));
    QCOMPARE(f.files.requests[0].title, "Import Strevo web backup");
    QCOMPARE(f.files.requests[0].type, FileType::json);
    QVERIFY(!f.files.requests[0].save);
    QCOMPARE(t.message(), message);
    QCOMPARE(t.ledger().history.size(), std::size_t(added));
    t.waitForWrites();
    if (added) {
        QCOMPARE(t.lastWrite(), t0 + 10);
        QCOMPARE(f.onDisk()->history.back().project, "Client");
        // Each session is 30 minutes, 1800 s, and the range reaches back 6 hours, past the
        // earliest one at 5. Two sessions make 3600 s.
        QCOMPARE(t.report({t0 - 6 * 3600, t0}).active(), added * 1800.0);
    } else {
        // A refused import must not even create a ledger: the fixture began without one.
        QVERIFY(!QFile::exists(f.ledgerPath()));
    }
}

void ImportExportTest::readsOnlyAFileABackupCanBe_data()
{
    QTest::addColumn<QString>("make"); // bash, making $1
    QTest::addColumn<QString>("why");  // in the log

    // A FIFO would hold the main thread until someone writes to it: it is not waited on.
    QTest::newRow("a FIFO no one writes") << R"(mkfifo "$1")"
                                          << "not a regular file";
    // truncate sets the size without writing data, so 67108865 bytes cost next to no disk or time.
    // It is one byte over the limit, to catch a comparison that is off by one.
    QTest::newRow("a byte past 64 MB") << R"(truncate -s $((64 * 1024 * 1024 + 1)) "$1")"
                                       << "larger than any backup";
    QTest::newRow("a folder") << R"(mkdir "$1")"
                              << "not a regular file";
}

void ImportExportTest::readsOnlyAFileABackupCanBe()
{
    QFETCH(QString, make);
    QFETCH(QString, why);
    TrackerFixture f;
    Tracker& t = f.start();
    const QString path = f.home.filePath("backup.json");
    // After -c and the script, bash takes the next argument as $0 and the one after it as $1. The
    // second "bash" fills $0, so that path arrives as $1.
    QCOMPARE(QProcess::execute("bash", {"-c", make, "bash", path}), 0);

    // Has to be announced before the call. Qt Test also fails the test if the warning never comes,
    // so this checks the log as well.
    QTest::ignoreMessage(QtWarningMsg, qPrintable("Backup " + path + " not imported: " + why));
    QVERIFY(!t.importBackupFile(path));
    QCOMPARE(t.message(), couldNotImport);
    // The message keeps to what to do; the reason goes beside it.
    QCOMPARE(t.messageDetail(),
             why == "larger than any backup" ? QString("It is larger than any Strevo web backup.") : why);
    QVERIFY(t.ledger().history.empty());
}

void ImportExportTest::sameBackupTwiceAddsNothing()
{
    TrackerFixture f;
    Tracker& t = f.start();
    const QString path = f.home.filePath("backup.json");
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(backup({session("a", 5, 30)}));
    // out lives until the end of the test, so it is closed by hand; otherwise the import could
    // read a file whose bytes are still in the buffer.
    out.close();
    f.files.answer = path;
    t.importBackup();
    t.waitForWrites();
    const QByteArray once = f.fileBytes();
    // With the clock moved on, a second write would show as t0 + 10 in lastWrite(), even if it
    // wrote the same bytes.
    f.at(10);
    t.importBackup();
    QCOMPARE(t.message(), "No new sessions in this backup.");
    QCOMPARE(t.lastWrite(), t0);
    t.waitForWrites();
    QCOMPARE(f.fileBytes(), once);
}

void ImportExportTest::sessionWithoutLengthIsRememberedAcrossARestart()
{
    TrackerFixture f;
    const QString path = f.home.filePath("backup.json");
    const auto offer = [&](const QByteArray& bytes) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    };
    offer(backup({session("empty", 5, 0)}));
    // A session of length 0 adds no time, yet the import succeeds: the file was a good backup, and
    // its id is now known.
    QVERIFY(f.start().importBackupFile(path));
    QCOMPARE(f.tracker->message(), "No new sessions in this backup.");
    f.tracker->waitForWrites();
    QCOMPARE(f.onDisk()->importedIDs, std::set<QString>{"empty"});

    // The web tracker later gives that session a length: it was seen before, so it stays out.
    f.tracker.reset();
    offer(backup({session("empty", 5, 30)}));
    // The earlier tracker is gone, so the id can only be known from the importedIDs read back from
    // disk.
    Tracker& again = f.start();
    QVERIFY(again.importBackupFile(path));
    QCOMPARE(again.message(), "No new sessions in this backup.");
    QVERIFY(again.ledger().history.empty());
}

void ImportExportTest::importOnlyBetweenSessions()
{
    TrackerFixture f;
    Tracker& t = f.start();
    // An answer is ready, so a panel opened by mistake would go on to an import instead of passing
    // for a cancelled one.
    f.files.answer = f.home.filePath("backup.json");
    t.toggle();
    t.importBackup();
    QVERIFY(f.files.requests.empty());
    QCOMPARE(t.message(), "");

    // A file handed over from the command line is refused with the reason.
    const std::size_t before = t.ledger().history.size();
    // No such file was written, yet the message is about the session: the running session is
    // checked before the file is opened.
    QVERIFY(!t.importBackupFile(f.home.filePath("backup.json")));
    QCOMPARE(t.message(), "Stop the running session before importing a backup.");
    QCOMPARE(t.ledger().history.size(), before);
}

void ImportExportTest::cancelledImportChangesNothing()
{
    TrackerFixture f;
    Tracker& t = f.start();
    t.toggle();
    f.at(10);
    // Leaves "Session stopped." as the message, so that a cancelled panel can be seen to leave it
    // alone.
    t.stop();
    t.importBackup(); // the fake panel answers nothing: cancelled
    QCOMPARE(f.files.requests.size(), std::size_t(1));
    QCOMPARE(t.message(), "Session stopped.");
}

void ImportExportTest::exportWritesTheRowsAsCsv()
{
    TrackerFixture f;
    Tracker& t = f.start();
    t.toggle();
    f.at(60);
    t.stop();
    t.waitForWrites();
    const Instant lastWrite = t.lastWrite();
    const Report report = t.report(range(Period::day, t0, Calendar(QTimeZone::utc(), Qt::Monday)));
    const QString path = f.home.filePath("out/activity.csv");
    // The export does not create folders, so this one has to be there first.
    QVERIFY(QDir().mkpath(f.home.filePath("out")));
    f.files.answer = path;
    // Sets the clock apart from the last write, so that a ledger write caused by the export would
    // change lastWrite().
    f.at(70);
    t.exportReport(report, Period::day);

    QCOMPARE(t.message(), "Activity report exported.");
    const FakeFilePicker::Request& asked = f.files.requests.at(0);
    QVERIFY(asked.save);
    QCOMPARE(asked.title, "Export activity");
    QCOMPARE(asked.type, FileType::commaSeparatedText);
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), report.csv().toUtf8());
    QCOMPARE(t.lastWrite(), lastWrite); // the ledger is not written
}

void ImportExportTest::exportProposesTheName_data()
{
    QTest::addColumn<Period>("period");
    QTest::addColumn<QString>("name");
    QTest::newRow("day") << Period::day << "Palix-activity-day.csv";
    QTest::newRow("week") << Period::week << "Palix-activity-week.csv";
    QTest::newRow("month") << Period::month << "Palix-activity-month.csv";
    QTest::newRow("year") << Period::year << "Palix-activity-year.csv";
    QTest::newRow("all time") << Period::all << "Palix-activity-all-time.csv";
}

void ImportExportTest::exportProposesTheName()
{
    QFETCH(Period, period);
    QFETCH(QString, name);
    TrackerFixture f;
    Tracker& t = f.start();
    t.toggle();
    f.at(60);
    t.stop();
    // The range covers the recorded minute. A report without rows would open no panel, and there
    // would be no request to look at.
    t.exportReport(t.report({t0, t0 + 60}), period);
    QCOMPARE(f.files.requests.at(0).proposedName, name);
}

void ImportExportTest::exportOfNothingShowsNoPanel()
{
    TrackerFixture f;
    Tracker& t = f.start();
    f.files.answer = f.home.filePath("activity.csv");
    t.exportReport(t.report({t0 - 3600, t0}), Period::day);
    QVERIFY(f.files.requests.empty());
    QCOMPARE(t.message(), "");
    QVERIFY(!QFile::exists(f.home.filePath("activity.csv")));
}

void ImportExportTest::cancelledOrFailedExport()
{
    TrackerFixture f;
    Tracker& t = f.start();
    t.toggle();
    f.at(60);
    // Brings the running stretch up to 60 s, so the report has a row. The session is not stopped,
    // since that would set a message and the empty one expected below would not hold.
    t.tick();
    const Report report = t.report({t0, t0 + 60});
    t.exportReport(report, Period::day); // cancelled
    QCOMPARE(f.files.requests.size(), std::size_t(1));
    QCOMPARE(t.message(), "");

    // A folder stands where the file should go.
    f.files.answer = f.home.path();
    t.exportReport(report, Period::day);
    QCOMPARE(t.message(), "Couldn’t save the CSV. Choose a writable location and try again.");
    // A folder that does not exist is not made up.
    f.files.answer = f.home.filePath("missing/activity.csv");
    t.exportReport(report, Period::day);
    QCOMPARE(t.message(), "Couldn’t save the CSV. Choose a writable location and try again.");
    QVERIFY(!QFileInfo::exists(f.home.filePath("missing")));
}

// Recording goes on while the save panel is open; the export is of the rows the user asked for, and must not read
// a history that new stretches have moved in the meantime.
void ImportExportTest::exportWritesTheRowsShownWhenAsked()
{
    TrackerFixture f;
    Tracker& t = f.start();
    t.toggle();
    f.at(60);
    t.tick();
    const Report report = t.report(range(Period::day, t0, Calendar(QTimeZone::utc(), Qt::Monday)));
    // Taken before the panel opens; this is what the file must hold, whatever is recorded later.
    const QByteArray asked = report.csv().toUtf8();
    const QString path = f.home.filePath("shown.csv");
    f.files.answer = path;
    f.files.whileOpen = [&] {
        // One switch a second from 61 to 3060 s, Y on even turns and X on odd, makes the history
        // grow far enough to move its stretches in memory. A report that still pointed at the old
        // places would show here.
        for (int i = 0; i < 3000; ++i) {
            f.at(61 + i);
            f.machine.bringToFront(i % 2 ? "X" : "Y");
            t.tick();
        }
    };
    t.exportReport(report, Period::day);
    QCOMPARE(t.message(), "Activity report exported.");
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), asked);
}

// The panel is faked, so an application without a GUI is enough. The .moc include must follow the
// class, as Q_OBJECT is used in a .cpp.
QTEST_GUILESS_MAIN(ImportExportTest)
#include "ImportExportTest.moc"
