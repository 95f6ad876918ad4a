// The program on a Wayland desktop that tells other programs nothing about which window has focus (bare mutter,
// run by scripts/with-wayland): it records "Unknown app", never an application it saw elsewhere, and says why in
// horavel-cli's status and on the bus.
#include "WaylandApp.h"
#include "tracking/LedgerJournal.h"

#include <QScopeGuard>

#include <QJsonDocument>
#include <QJsonObject>

using namespace horavel;
using namespace horavel::testing;

class WaylandFallbackTest final : public QObject {
    Q_OBJECT

private slots:
    void recordsUnknownAppAndSaysWhy();
};

void WaylandFallbackTest::recordsUnknownAppAndSaysWhy()
{
    WaylandApp app;
    QVERIFY(app.process.waitForStarted(10000));
    const CliFixture& cli = app.cli;

    QJsonObject status;
    const bool answered = QTest::qWaitFor(
        [&] {
            const CliRun run = cli.run(
                {QStringLiteral("--qa"), QStringLiteral("status"), QStringLiteral("--format"), QStringLiteral("json")});
            status = QJsonDocument::fromJson(run.outBytes).object();
            // Until the app answers on the bus, the status comes from the file, which knows no desktop.
            return run.exitCode == 0 && !status.value(QStringLiteral("limitation")).toString().isEmpty();
        },
        30000);
    QVERIFY2(answered, QJsonDocument(status).toJson().constData());
    QCOMPARE(status.value(QStringLiteral("state")).toString(), QStringLiteral("stopped"));
    const QString limitation = status.value(QStringLiteral("limitation")).toString();
    QVERIFY2(limitation.contains(QStringLiteral("cannot see which application is in front")), qPrintable(limitation));
    QVERIFY(limitation.contains(QStringLiteral("“Unknown app”")));
    const CliRun text = cli.run({QStringLiteral("--qa"), QStringLiteral("status")});
    QVERIFY2(text.out.contains(limitation), qPrintable(text.out));

    QCOMPARE(cli.run({QStringLiteral("--qa"), QStringLiteral("start")}).exitCode, 0);
    QTest::qWait(2500);
    const std::optional<Ledger> ledger = app.stopAndRead();
    QVERIFY(ledger);
    QVERIFY(!ledger->history.empty());
    for (const Activity& stretch : ledger->history) {
        QCOMPARE(stretch.kind, Kind::app);
        QCOMPARE(stretch.name, QStringLiteral("Unknown app"));
    }
}

QTEST_GUILESS_MAIN(WaylandFallbackTest)
#include "WaylandFallbackTest.moc"
