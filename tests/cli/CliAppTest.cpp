#include "CliFixture.h"
#include "ledger/Ledger.h"
#include "ledger/LedgerReader.h"
#include "platform/SingleInstance.h"

#include <QScopeGuard>
#include <algorithm>
#include <sys/stat.h>

using namespace horavel;
using namespace horavel::testing;

namespace {

// Sessions of 2024-01-01, in milliseconds since 1970 as the backup holds them.
QByteArray backup(const QList<std::pair<const char*, double>>& sessions)
{
    QByteArrayList items;
    for (const auto& [id, startHours] : sessions)
        items << QStringLiteral(R"({"id":"%1","task":"Design","start":%2,"duration":1800000})")
                     .arg(id)
                     .arg(1704067200000.0 + startHours * 3600000.0, 0, 'f', 0)
                     .toUtf8();
    return R"({"sessions":[)" + items.join(',') + "]}";
}

qsizetype importedOnDisk(const CliFixture& cli)
{
    QByteArray bytes = cli.fileBytes(cli.ledgerPath());
    bytes.reserve(bytes.size() + ledgerReadPadding);
    const std::optional<Ledger> ledger = readLedger(bytes);
    if (!ledger) return -1;
    return std::count_if(ledger->history.begin(), ledger->history.end(),
                         [](const Activity& a) { return a.kind == Kind::imported; });
}

// A command line run by bash, with horavel-cli as $0 and the given arguments as $1…, in the fixture's environment.
void startShell(QProcess& shell, const CliFixture& cli, const QString& command, const QStringList& arguments)
{
    shell.setProcessEnvironment(cli.environment());
    shell.start(QStringLiteral("bash"), QStringList{"-c", command, QStringLiteral(HORAVEL_CLI)} + arguments);
}

// Whether the app answers on the bus as a status bar asks it, within its time.
bool answersOnTheBus(const CliFixture& cli)
{
    const CliRun status = cli.run({"status"});
    return status.exitCode == 0 && status.out.startsWith("Ready to track\n");
}

} // namespace

// The real app in a private desktop, and horavel-cli beside it: while the app runs, the import is the app's.
class CliAppTest final : public QObject {
    Q_OBJECT

private slots:
    void importGoesThroughTheRunningApp();
    void theAppNeverReadsTheClientsFile_data();
    void theAppNeverReadsTheClientsFile();
    void anImportRacingTheAppsStartIsKept();
};

void CliAppTest::importGoesThroughTheRunningApp()
{
    CliFixture cli;
    QVERIFY(cli.home.isValid());
    cli.sessionBus = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(cli.runtimeDir()));
    cli.writeFile(cli.home.filePath("backup.json"), backup({{"a", 9}, {"b", 11}}));
    cli.writeFile(cli.home.filePath("overlapping.json"), backup({{"c", 14}, {"d", 14.25}}));

    QProcess app;
    app.setProcessEnvironment(cli.environment());
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(HORAVEL_APP), {});
    QVERIFY(app.waitForStarted(10000));
    // Ended the way a desktop session ends it, also when a check fails half-way.
    const auto stop = qScopeGuard([&] {
        app.terminate();
        app.waitForFinished(15000);
    });
    const QString socket = SingleInstance::socketPath(false);
    QTRY_VERIFY_WITH_TIMEOUT(SingleInstance::isRunning(socket), 30000);

    CliRun status = cli.run({"status"});
    QCOMPARE(status.exitCode, 0);
    QVERIFY2(status.out.startsWith("Ready to track\n"), qPrintable(status.out));

    const CliRun imported = cli.run({"import", "backup.json"}, cli.home.path());
    QCOMPARE(imported.exitCode, 0);
    QCOMPARE(imported.err, QString());
    QCOMPARE(imported.out, QString("Imported 2 web sessions.\n"));
    // The app writes its ledger in the background.
    QTRY_COMPARE_WITH_TIMEOUT(importedOnDisk(cli), qsizetype(2), 10000);

    const CliRun again = cli.run({"import", "backup.json"}, cli.home.path());
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.out, QString("No new sessions in this backup.\n"));

    const CliRun refused = cli.run({"import", "overlapping.json"}, cli.home.path());
    QCOMPARE(refused.exitCode, 1);
    QCOMPARE(refused.err, QString("Backup has overlapping sessions. No time was imported.\n"));

    // The imported time is in the app's reports at once.
    const CliRun report = cli.run({"report", "--period", "day", "--date", "2024-01-01", "--format", "json"});
    QVERIFY2(report.out.contains(R"("active":3600,)"), qPrintable(report.out));

    app.terminate();
    QVERIFY(app.waitForFinished(15000));
    QCOMPARE(importedOnDisk(cli), qsizetype(2));
    QVERIFY(!SingleInstance::isRunning(socket));
}

void CliAppTest::theAppNeverReadsTheClientsFile_data()
{
    QTest::addColumn<QString>("command"); // bash, $0 the CLI, $1 the backup, $2 a FIFO
    QTest::addColumn<bool>("feedsTheFifo");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // standard output, or standard error when it fails

    const QString imported = "Imported 2 web sessions.\n";
    // A FIFO that no one writes yet: only the command line waits on it.
    QTest::newRow("a FIFO") << R"(exec "$0" import "$2")" << true << 0 << imported;
    // The app would open its own /dev/fd/63.
    QTest::newRow("process substitution") << R"(exec "$0" import <(cat "$1"))" << false << 0 << imported;
    QTest::newRow("endless /dev/zero")
        << R"(exec "$0" import /dev/zero)" << false << 1
        << "/dev/zero is larger than 64 MB, which no Strevo web backup is. Nothing was imported.\n";
}

void CliAppTest::theAppNeverReadsTheClientsFile()
{
    QFETCH(QString, command);
    QFETCH(bool, feedsTheFifo);
    QFETCH(int, exitCode);
    QFETCH(QString, output);

    CliFixture cli;
    QVERIFY(cli.home.isValid());
    cli.sessionBus = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(cli.runtimeDir()));
    const QString file = cli.home.filePath("backup.json");
    const QString fifo = cli.home.filePath("backup.fifo");
    cli.writeFile(file, backup({{"a", 9}, {"b", 11}}));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    QProcess app;
    app.setProcessEnvironment(cli.environment());
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(HORAVEL_APP), {});
    QVERIFY(app.waitForStarted(10000));
    const auto stop = qScopeGuard([&] {
        app.terminate();
        app.waitForFinished(15000);
    });
    QTRY_VERIFY_WITH_TIMEOUT(SingleInstance::isRunning(SingleInstance::socketPath(false)), 30000);

    QProcess import;
    startShell(import, cli, command, {file, fifo});
    QVERIFY(import.waitForStarted(10000));
    if (feedsTheFifo) {
        // The command waits for a writer; the app goes on answering meanwhile.
        QTest::qWait(1000);
        QCOMPARE(import.state(), QProcess::Running);
        QVERIFY(answersOnTheBus(cli));
        QFile writer(fifo);
        QVERIFY(writer.open(QIODevice::WriteOnly));
        writer.write(cli.fileBytes(file));
    }
    QTRY_COMPARE_WITH_TIMEOUT(import.state(), QProcess::NotRunning, 30000);
    QCOMPARE(import.exitCode(), exitCode);
    QCOMPARE(QString::fromUtf8(exitCode == 0 ? import.readAllStandardOutput() : import.readAllStandardError()), output);
    QVERIFY(answersOnTheBus(cli));
    if (exitCode == 0) QTRY_COMPARE_WITH_TIMEOUT(importedOnDisk(cli), qsizetype(2), 10000);
    QCOMPARE(app.state(), QProcess::Running);
}

void CliAppTest::anImportRacingTheAppsStartIsKept()
{
    CliFixture cli;
    QVERIFY(cli.home.isValid());
    cli.sessionBus = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(cli.runtimeDir()));
    const QString file = cli.home.filePath("backup.json");
    cli.writeFile(file, backup({{"a", 9}}));

    // The backup comes slowly through a pipe (a download, a decompression), and Horavel starts meanwhile. The
    // pipe takes longer than a starting app ever waited for the start-up lock.
    QProcess import;
    startShell(import, cli, R"(exec "$0" import <(sleep 8; cat "$1"))", {file});
    QVERIFY(import.waitForStarted(10000));
    QTest::qWait(1000);
    QProcess app;
    app.setProcessEnvironment(cli.environment());
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(HORAVEL_APP), {});
    QVERIFY(app.waitForStarted(10000));
    const auto stop = qScopeGuard([&] {
        app.terminate();
        app.waitForFinished(15000);
    });

    QTRY_COMPARE_WITH_TIMEOUT(import.state(), QProcess::NotRunning, 30000);
    QCOMPARE(import.readAllStandardError(), QByteArray());
    QCOMPARE(import.readAllStandardOutput(), QByteArray("Imported 1 web session.\n"));
    QCOMPARE(import.exitCode(), 0);

    // A session recorded and stopped afterwards writes the ledger whole: the import is in it.
    QTRY_VERIFY_WITH_TIMEOUT(answersOnTheBus(cli), 30000);
    QCOMPARE(cli.run({"start"}).exitCode, 0);
    QTest::qWait(1500);
    QCOMPARE(cli.run({"stop"}).exitCode, 0);
    app.terminate();
    QVERIFY(app.waitForFinished(15000));
    QCOMPARE(importedOnDisk(cli), qsizetype(1));
}

QTEST_GUILESS_MAIN(CliAppTest)
#include "CliAppTest.moc"
