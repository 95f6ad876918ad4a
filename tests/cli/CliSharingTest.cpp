// The real app sharing a folder in which another computer's manifest is a FIFO that nobody writes (a sync tool
// carries one): the app still publishes this computer's record, horavel-cli's status is answered at once after
// sharing stops, and the app ends when the desktop session ends it.
#include "CliFixture.h"
#include "computers/Manifest.h"
#include "platform/SingleInstance.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace horavel;
using namespace horavel::testing;

class CliSharingTest final : public QObject {
    Q_OBJECT

private slots:
    void aPeerThatDoesNotAnswerHoldsBackNothing()
    {
        CliFixture cli;
        QVERIFY(cli.home.isValid());
        cli.sessionBus = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(cli.runtimeDir()));
        QProcessEnvironment env = cli.environment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), cli.home.filePath("config"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(cli.home.filePath("config")));

        Ledger ledger;
        ledger.history.push_back(activity({localInstant("UTC", 2024, 1, 1, 9), 1800}));
        cli.writeLedger(ledger);
        const QString shared = cli.home.filePath("Sync");
        const QString peer = SharedFolder::computerFolder(shared, QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"));
        QVERIFY(QDir().mkpath(peer));
        const QByteArray fifo = QFile::encodeName(QDir(peer).filePath(SharedFolder::manifestName));
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
        // Whatever happens, a reader still waiting on the FIFO is let go at the end.
        const auto release = qScopeGuard([&] {
            const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        });
        const auto runCli = [&](const QStringList& arguments) {
            QProcess process;
            process.setProcessEnvironment(env);
            process.start(QStringLiteral(HORAVEL_CLI), arguments);
            process.waitForFinished(30000);
            return std::pair{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
        };
        QCOMPARE(runCli({"computers", "share", shared}).first, 0);

        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(HORAVEL_APP), {});
        QVERIFY(app.waitForStarted(10000));
        const auto stop = qScopeGuard([&] {
            app.kill();
            app.waitForFinished(5000);
        });
        QTRY_VERIFY_WITH_TIMEOUT(SingleInstance::isRunning(SingleInstance::socketPath(false)), 30000);

        // This computer's record is published beside the folder that does not answer.
        const auto ownManifest = [&] {
            for (const QString& id : QDir(SharedFolder::root(shared)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                if (!peer.endsWith(id) && QFile::exists(SharedFolder::manifestPath(shared, id))) return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(ownManifest(), 20000);

        // Sharing stops, and the app answers at once.
        QCOMPARE(runCli({"computers", "share", "--off"}).first, 0);
        QElapsedTimer timer;
        timer.start();
        const auto status = runCli({"status"});
        QCOMPARE(status.first, 0);
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));

        // The end of the session ends it within a bounded time.
        app.terminate();
        QVERIFY(app.waitForFinished(15000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(CliSharingTest)
#include "CliSharingTest.moc"
