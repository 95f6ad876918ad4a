/*
 * Runs the command line's import of web backups and checks the exit code, the printed text and the
 * ledger on disk. With no app running, the command writes the ledger itself; with a SingleInstance
 * claimed in this process, it hands the bytes over the socket and prints the app's answer. Other
 * tests feed it through pipes and devices, or hold the startup lock to see it wait. The tests rely
 * on init() for a fresh fixture and for a runtime folder that both processes share.
 */
#include "CliFixture.h"
#include "ledger/Ledger.h"
#include "ledger/LedgerReader.h"
#include "platform/SingleInstance.h"
#include "reports/BrowserImport.h"

#include <QLockFile>

using namespace horavel;
using namespace horavel::testing;

namespace {

// Also compared by value in importsWhenNoAppRuns(), where it marks the one message that a reason
// follows, so rows must use this constant rather than a copy of its text.
const QString couldNotImport = "Couldn’t import this file. Choose a Strevo web JSON backup.";
constexpr double hour = 3600 * 1000.0;
// Sessions of 2024-01-01, in milliseconds since 1970 as the backup holds them.
constexpr double day = 1704067200000.0;

// Takes the start in hours after midnight and the length in minutes, and writes both in
// milliseconds. For example, 9.25 and 30 give a start of 1704067200000 + 33300000 = 1704100500000
// and a duration of 1800000.
QByteArray session(const char* id, double startHours, double minutes)
{
    // Format 'f' without decimals writes the times as plain whole numbers, not in exponent form.
    return QStringLiteral(R"({"id":"%1","task":"Design","start":%2,"duration":%3,"projectId":"p1"})")
        .arg(id)
        .arg(day + startHours * hour, 0, 'f', 0)
        .arg(minutes * 60000, 0, 'f', 0)
        .toUtf8();
}

// The one project listed is the p1 that session() refers to, which is why imported time is
// expected under "Client".
QByteArray backup(const QList<QByteArray>& sessions)
{
    return R"({"projects":[{"id":"p1","name":"Client"}],"sessions":[)" + sessions.join(',') + "]}";
}

std::optional<Ledger> read(const QByteArray& bytes)
{
    QByteArray padded = bytes;
    // The reader is given spare room behind the text. reserve() raises the capacity and leaves the
    // size alone, so the padding does not count as ledger content.
    padded.reserve(bytes.size() + ledgerReadPadding);
    return readLedger(padded);
}

} // namespace

class CliImportTest final : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every data row as well as every plain test, so no row sees a
    // ledger left by another.
    void init();

    void importsWhenNoAppRuns_data();
    void importsWhenNoAppRuns();
    void sameBackupTwiceAddsNothing();
    void closesALeftOverSessionFirst();
    void handsTheFileToTheRunningApp_data();
    void handsTheFileToTheRunningApp();
    void readsWhatTheShellHandsIt_data();
    void readsWhatTheShellHandsIt();
    void waitsForAStartingApp();

private:
    std::unique_ptr<CliFixture> m_cli;
};

void CliImportTest::init()
{
    m_cli = std::make_unique<CliFixture>();
    QVERIFY(m_cli->home.isValid());
    // The child gets this folder from the fixture, but SingleInstance in this process works out
    // its socket and lock paths too. Both must see the same runtime folder, or they would not
    // meet.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_cli->runtimeDir()));
}

void CliImportTest::importsWhenNoAppRuns_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: no such file
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("remembered"); // identifiers of web sessions stored in the ledger

    QTest::newRow("one session") << backup({session("a", 9, 30)}) << 0 << "Imported 1 web session." << 1 << 1;
    QTest::newRow("two sessions") << backup({session("a", 9, 30), session("b", 11, 30)}) << 0
                                  << "Imported 2 web sessions." << 2 << 2;
    // Succeeds with nothing added, yet one identifier is remembered, so the ledger does change
    // here.
    QTest::newRow("only a session without length")
        << backup({session("a", 9, 0)}) << 0 << "No new sessions in this backup." << 0 << 1;
    // 09:00 to 09:30 and 09:15 to 09:45 share a quarter of an hour, and the whole backup is
    // refused, not just the second session.
    QTest::newRow("overlapping sessions") << backup({session("a", 9, 30), session("b", 9.25, 30)}) << 1
                                          << "Backup has overlapping sessions. No time was imported." << 0 << 0;
    // 07:30 to 08:30 covers the application time that the test records from 08:00 to 08:30.
    QTest::newRow("overlapping recorded time")
        << backup({session("a", 7.5, 60)}) << 1 << "Backup has overlapping sessions. No time was imported." << 0 << 0;
    QTest::newRow("JSON but not a backup") << QByteArray(R"({"history":[]})") << 1 << couldNotImport << 0 << 0;
    QTest::newRow("no such file") << QByteArray() << 1
                                  << "Cannot read web backup.json: No such file or directory. Nothing was imported."
                                  << 0 << 0;
}

void CliImportTest::importsWhenNoAppRuns()
{
    QFETCH(QByteArray, file);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(int, added);
    QFETCH(int, remembered);

    // Recorded application time from 08:00 to 08:30 on the backup's day.
    Ledger l;
    // The backup's day is in milliseconds since 1970, so it is first brought to seconds and then
    // to the ledger's reference point.
    l.history = {activity({day / 1000 - unixEpochToReference + 8 * 3600, 1800})};
    m_cli->writeLedger(l);
    const QByteArray before = m_cli->fileBytes(m_cli->ledgerPath());
    // The row with empty bytes leaves the file out, so the command meets a name that does not
    // exist.
    if (!file.isEmpty()) m_cli->writeFile(m_cli->home.filePath("web backup.json"), file);
    // The user's own copies beside the ledger are not leftovers of ours.
    const QStringList copies{"ledger.json.backup", "ledger.json.241215", "ledger.json.a1B2c3"};
    for (const QString& copy : copies)
        m_cli->writeFile(QFileInfo(m_cli->ledgerPath()).dir().filePath(copy), before);

    // A relative path names a file in the working folder.
    const CliRun run = m_cli->run({"import", "web backup.json"}, m_cli->home.path());
    QCOMPARE(run.exitCode, exitCode);
    // A refused file's reason follows the message on a line of its own.
    const QString said = exitCode == 0 ? run.out : run.err;
    const bool reasoned = message == couldNotImport;
    // The text ends in a line break, so its last section is empty and -2 is the last line. When a
    // reason follows, that line is the reason and the message moves up to -3.
    QCOMPARE(said.section(u'\n', reasoned ? -3 : -2, reasoned ? -3 : -2), message);
    if (reasoned) QVERIFY2(!said.section(u'\n', -2, -2).trimmed().isEmpty(), qPrintable(said));
    for (const QString& copy : copies)
        QCOMPARE(m_cli->fileBytes(QFileInfo(m_cli->ledgerPath()).dir().filePath(copy)), before);

    const QByteArray after = m_cli->fileBytes(m_cli->ledgerPath());
    // The test is on remembered, not added: a session without length adds no time but still has
    // the ledger rewritten.
    if (remembered == 0) {
        QCOMPARE(after, before); // a refused import writes nothing
        return;
    }
    const std::optional<Ledger> stored = read(after);
    QVERIFY(stored);
    // The extra one is the application time recorded beforehand, which an import must keep.
    QCOMPARE(qsizetype(stored->history.size()), qsizetype(1 + added));
    // A session without length is remembered too, so that a later backup giving it a length stays out.
    QCOMPARE(qsizetype(stored->importedIDs.size()), qsizetype(remembered));
    if (added == 0) return;
    // The imported sessions start at 09:00 or later, after the recorded time, so the last entry is
    // one of them.
    QCOMPARE(stored->history.back().kind, Kind::imported);
    QCOMPARE(stored->history.back().project, std::optional<QString>("Client"));
}

void CliImportTest::sameBackupTwiceAddsNothing()
{
    const QString file = m_cli->home.filePath("backup.json");
    m_cli->writeFile(file, backup({session("a", 9, 30), session("b", 11, 30)}));
    // No ledger is written beforehand, so this run starts from an empty data folder.
    QCOMPARE(m_cli->run({"import", file}).out, QString("Imported 2 web sessions.\n"));
    QVERIFY(QFile::exists(m_cli->ledgerPath())); // a first import makes the data folder and the ledger
    const QByteArray once = m_cli->fileBytes(m_cli->ledgerPath());

    const CliRun again = m_cli->run({"import", file});
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.out, QString("No new sessions in this backup.\n"));
    // Equal bytes show that a repeated import leaves no trace at all, not merely that it adds no
    // sessions.
    QCOMPARE(m_cli->fileBytes(m_cli->ledgerPath()), once);

    // The QA ledger is another ledger.
    QCOMPARE(m_cli->run({"--qa", "import", file}).out, QString("Imported 2 web sessions.\n"));
    // Both sessions counted as new again because remembered identifiers belong to one ledger. The
    // threshold is checked on a ledger that this import has just created.
    QCOMPARE(read(m_cli->fileBytes(m_cli->ledgerPath(true)))->idleThreshold, 15);
}

void CliImportTest::closesALeftOverSessionFirst()
{
    // The app ended while recording, with its last checkpoint at 10:10; the backup has time from 10:30.
    const Instant ten = day / 1000 - unixEpochToReference + 10 * 3600;
    Ledger l;
    // 600 seconds from 10:00 put the end of the open session at the 10:10 checkpoint.
    l.current = activity({ten, 600});
    l.startedAt = ten;
    m_cli->writeLedger(l);
    const QString file = m_cli->home.filePath("backup.json");
    // 10:30 to 11:00 lies clear of the recovered time, so this import can succeed only if the open
    // session is closed at its checkpoint and not stretched to the present.
    m_cli->writeFile(file, backup({session("a", 10.5, 30)}));

    const CliRun run = m_cli->run({"import", file});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QString("Recovered your last session through its most recent checkpoint.\n"
                              "Imported 1 web session.\n"));
    const std::optional<Ledger> stored = read(m_cli->fileBytes(m_cli->ledgerPath()));
    QVERIFY(stored);
    // Closing moves the session into the history and clears both fields; the history then holds it
    // and the imported one.
    QVERIFY(!stored->current && !stored->startedAt);
    QCOMPARE(stored->history.size(), std::size_t(2));
    QCOMPARE(stored->history.front().end, ten + 600);
}

void CliImportTest::handsTheFileToTheRunningApp_data()
{
    QTest::addColumn<bool>("answers");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("imported") << true << true << "backup.json";
    QTest::newRow("refused") << true << false << "backup.json";
    // The line break and the %41, which is a percent-encoded "A", would show up any step that
    // splits the name at lines or decodes it.
    QTest::newRow("a name with a line break and spaces") << true << true << "web\nback up %41.json";
    // ok is false here because the command is expected to exit with 1 when the app has no import
    // handler.
    QTest::newRow("an app that takes no imports") << false << false << "backup.json";
}

void CliImportTest::handsTheFileToTheRunningApp()
{
    QFETCH(bool, answers);
    QFETCH(bool, ok);
    QFETCH(QString, fileName);

    SingleInstance app(SingleInstance::socketPath(false));
    // The claim has to come before the run, since the command looks for a running app when it
    // starts.
    QCOMPARE(app.claim(), SingleInstance::Role::primary);
    QList<QByteArray> handed;
    if (answers) {
        // The handler runs on this thread while run() below turns the event loop, so it can fill
        // handed without a lock. It captures locals by reference, and they outlive the run.
        app.setImportHandler(
            [&](const QByteArray& bytes) {
                handed << bytes;
                return SingleInstance::ImportAnswer{ok, ok ? "Imported 3 web sessions."
                                                           : "Backup has overlapping sessions. No time was imported."};
            },
            maxBackupBytes);
    }
    const QByteArray bytes = backup({session("a", 9, 30)});
    m_cli->writeFile(m_cli->home.filePath(fileName), bytes);

    const CliRun run = m_cli->run({"import", fileName}, m_cli->home.path());
    QCOMPARE(run.exitCode, ok ? 0 : 1);
    if (answers) {
        // The app gets the bytes the command line read, never a path of the client's to open.
        QCOMPARE(handed, QList<QByteArray>{bytes});
        QCOMPARE(ok ? run.out : run.err,
                 ok ? "Imported 3 web sessions.\n" : "Backup has overlapping sessions. No time was imported.\n");
    } else {
        QVERIFY2(run.err.contains("does not take imports from the command line"), qPrintable(run.err));
    }
    // The app writes the ledger, never the command line.
    QVERIFY(!QFile::exists(m_cli->ledgerPath()));
}

void CliImportTest::readsWhatTheShellHandsIt_data()
{
    QTest::addColumn<QString>("command"); // run by bash, with the CLI as $0 and the backup's path as $1
    // The commands use exec, so bash is replaced by the CLI and the exit code is the CLI's own.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // standard output, or standard error when it fails

    QTest::newRow("process substitution") << R"(exec "$0" import <(cat "$1"))" << 0 << "Imported 1 web session.\n";
    // The pipe is open but empty for a second, which must not be taken for the end of the file.
    QTest::newRow("a pipe that takes its time")
        << R"(exec "$0" import <(sleep 1; cat "$1"))" << 0 << "Imported 1 web session.\n";
    QTest::newRow("standard input") << R"(exec "$0" import /dev/stdin < "$1")" << 0 << "Imported 1 web session.\n";
    // The writer runs in the background because opening a FIFO for reading waits until someone
    // opens it for writing.
    QTest::newRow("a FIFO")
        << R"(mkfifo "$1.fifo" && { (sleep 1; cat "$1" > "$1.fifo") & exec "$0" import "$1.fifo"; })" << 0
        << "Imported 1 web session.\n";
    // Read a megabyte at a time and given up past 64 MB, whatever the device has left to give.
    QTest::newRow("endless /dev/zero")
        << R"(exec "$0" import /dev/zero)" << 1
        << "/dev/zero is larger than 64 MB, which no Strevo web backup is. Nothing was imported.\n";
    // Descriptor 3 is opened before the CLI replaces bash and is inherited by it, so /dev/fd/3
    // names the pipe from yes.
    QTest::newRow("an endless pipe")
        << R"(exec 3< <(yes) && exec "$0" import /dev/fd/3)" << 1
        << "/dev/fd/3 is larger than 64 MB, which no Strevo web backup is. Nothing was imported.\n";
    // truncate grows the backup to 67108865 bytes, one more than 64 * 1024 * 1024.
    QTest::newRow("a file a byte too large")
        << R"(truncate -s $((64 * 1024 * 1024 + 1)) "$1" && exec "$0" import "$1")" << 1
        << "{backup} is larger than 64 MB, which no Strevo web backup is. Nothing was imported.\n";
    // The raw string needs the sh delimiter because the command itself contains a closing bracket
    // followed by a quote, which would end a plain one.
    QTest::newRow("a folder") << R"sh(exec "$0" import "$(dirname "$1")")sh" << 1
                              << "Cannot read {folder}: file to open is a directory. Nothing was imported.\n";
}

void CliImportTest::readsWhatTheShellHandsIt()
{
    QFETCH(QString, command);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    const QString file = m_cli->home.filePath("backup.json");
    m_cli->writeFile(file, backup({session("a", 9, 30)}));

    QProcess shell;
    shell.setProcessEnvironment(m_cli->environment());
    // After -c and its command, bash takes the next argument as $0 and the one after as $1.
    shell.start("bash", {"-c", command, QStringLiteral(HORAVEL_CLI), file});
    // Blocking is fine here, as no app in this process has to answer the command.
    QVERIFY(shell.waitForFinished(60000));
    QCOMPARE(shell.exitCode(), exitCode);
    // The temporary folder's path is not known when the rows are built, so they hold placeholders
    // that are filled in here.
    QCOMPARE(QString::fromUtf8(exitCode == 0 ? shell.readAllStandardOutput() : shell.readAllStandardError()),
             QString(output).replace("{backup}", file).replace("{folder}", m_cli->home.path()));
    if (exitCode != 0) {
        QVERIFY(!QFile::exists(m_cli->ledgerPath()));
        return;
    }
    const std::optional<Ledger> stored = read(m_cli->fileBytes(m_cli->ledgerPath()));
    QVERIFY(stored);
    QCOMPARE(stored->history.size(), std::size_t(1));
}

void CliImportTest::waitsForAStartingApp()
{
    // A copy is between its look for a running one and its listen: the import neither writes nor asks meanwhile,
    // and goes on once the copy lets go (here it never listens, so the import is written here).
    QLockFile starting(SingleInstance::startupLockPath(SingleInstance::socketPath(false)));
    QVERIFY(starting.lock());
    const QString file = m_cli->home.filePath("backup.json");
    m_cli->writeFile(file, backup({session("a", 9, 30)}));

    // Started by hand because CliFixture::run() returns only once the command has ended, and the
    // lock must be released while it is still waiting.
    QProcess import;
    import.setProcessEnvironment(m_cli->environment());
    import.start(QStringLiteral(HORAVEL_CLI), {"import", file});
    QVERIFY(import.waitForStarted(10000));
    // The command must still be running after three seconds; together with the missing ledger this
    // shows that it is held up by the lock.
    QVERIFY(!import.waitForFinished(3000));
    QVERIFY(!QFile::exists(m_cli->ledgerPath()));
    starting.unlock();
    QVERIFY(import.waitForFinished(20000));
    QCOMPARE(import.exitCode(), 0);
    QCOMPARE(import.readAllStandardOutput(), QByteArray("Imported 1 web session.\n"));
    QVERIFY(QFile::exists(m_cli->ledgerPath()));
}

// Gives the tests a QCoreApplication, whose event loop the socket hand-over needs, without asking
// for a display.
QTEST_GUILESS_MAIN(CliImportTest)
#include "CliImportTest.moc"
