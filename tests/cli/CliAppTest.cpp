#include "CliFixture.h"
#include "ledger/Ledger.h"
#include "ledger/LedgerReader.h"
#include "platform/SingleInstance.h"

#include <QScopeGuard>
#include <algorithm>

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

} // namespace

// The real app in a private desktop, and horavel-cli beside it: while the app runs, the import is the app's.
class CliAppTest final : public QObject {
    Q_OBJECT

private slots:
    void importGoesThroughTheRunningApp();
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

QTEST_GUILESS_MAIN(CliAppTest)
#include "CliAppTest.moc"
