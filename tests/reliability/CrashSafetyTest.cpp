#include "fakes/FakeClock.h"
#include "fakes/FakeFilePicker.h"
#include "fakes/FakeMachine.h"
#include "ledger/LedgerEncoder.h"
#include "ledger/LedgerReader.h"
#include "ledger/Uuid.h"
#include "support/LedgerGenerator.h"
#include "tracking/LedgerJournal.h"
#include "tracking/Tracker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace horavel;

namespace {

// What the writer last reported as durably on disk.
struct Durable {
    std::size_t historySize = 0;
    QString lastHistoryID;
    QString currentID;
    double currentEnd = 0;
};

std::optional<Durable> lastDurable(const QByteArray& output)
{
    std::optional<Durable> last;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() != 5 || f[0] != "durable") continue; // the last line may be cut off by the kill
        last = Durable{f[1].toULongLong(), f[2], f[3], f[4].toDouble()};
    }
    return last;
}

// The ledger as any reader finds it: the file, then its journal's records.
std::optional<Ledger> readFile(const QString& path, QString* error)
{
    StoredLedger stored = StoredLedger::read(path, false);
    *error = stored.reason;
    return std::move(stored.ledger);
}

bool historyHas(const Ledger& ledger, const QString& id, double endAtLeast)
{
    for (auto a = ledger.history.rbegin(); a != ledger.history.rend(); ++a)
        if (uuidText(a->id) == id) return a->end >= endAtLeast;
    return false;
}

} // namespace

class CrashSafetyTest final : public QObject {
    Q_OBJECT

private slots:
    // A recording process killed at random moments, over and over: every time, the ledger (the file and the
    // journal its checkpoints append to) reads, holds every stretch the process knew to be on disk, and the next
    // start closes the open session at its checkpoint.
    void killedWriterLosesNothingDurable()
    {
        QTemporaryDir data;
        QVERIFY(data.isValid());
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        const QString folder = data.path() + "/Strevo";
        const QString path = folder + "/ledger.json";
        QVERIFY(QDir().mkpath(folder));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(LedgerEncoder::encodeWhole(testing::generateLedger(20000, 5)));
        }

        const int kills = qEnvironmentVariableIntValue("HORAVEL_CRASH_KILLS") > 0
                              ? qEnvironmentVariableIntValue("HORAVEL_CRASH_KILLS")
                              : 200;
        QRandomGenerator random(20261215);
        int killedAfterADurableWrite = 0;
        for (int k = 0; k < kills; ++k) {
            QProcess writer;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("XDG_DATA_HOME", data.path());
            writer.setProcessEnvironment(env);
            writer.start(QStringLiteral(CRASH_WRITER), {});
            QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));
            QByteArray output;
            if (k % 2 == 0) {
                // Half the kills land while the writer records: after its first durable write, at a random moment.
                // Waiting for it keeps this half meaningful on a slow (sanitizer, busy) machine.
                QElapsedTimer started;
                started.start();
                while (!output.contains("durable") && started.elapsed() < 60000 &&
                       writer.state() == QProcess::Running) {
                    writer.waitForReadyRead(50);
                    output += writer.readAllStandardOutput();
                }
                QTest::qWait(int(random.bounded(0, 300)));
            } else {
                // The other half anywhere from start-up (loading, recovering) on.
                QTest::qWait(int(random.bounded(5, 600)));
            }
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished());
            QVERIFY2(writer.exitStatus() == QProcess::CrashExit,
                     qPrintable(QStringLiteral("writer ended on its own with %1").arg(writer.exitCode())));
            output += writer.readAllStandardOutput();

            QString error;
            const std::optional<Ledger> onDisk = readFile(path, &error);
            QVERIFY2(onDisk, qPrintable(QStringLiteral("kill %1: unreadable ledger: %2").arg(k).arg(error)));

            if (const auto durable = lastDurable(output)) {
                ++killedAfterADurableWrite;
                QVERIFY2(onDisk->history.size() >= durable->historySize, qPrintable(QString::number(k)));
                if (durable->historySize > 0)
                    QCOMPARE(uuidText(onDisk->history[durable->historySize - 1].id), durable->lastHistoryID);
                if (durable->currentID != "-") {
                    const bool stillOpen = onDisk->current && uuidText(onDisk->current->id) == durable->currentID;
                    QVERIFY2(stillOpen ? onDisk->current->end >= durable->currentEnd
                                       : historyHas(*onDisk, durable->currentID, durable->currentEnd),
                             qPrintable(QStringLiteral("kill %1: the open stretch lost its checkpoint").arg(k)));
                }
            }

            if (k % 20 == 0 && onDisk->current) {
                // Recovery: the open stretch is closed where the disk last saw it.
                testing::FakeClock clock(onDisk->current->end + 3600);
                testing::FakeMachine machine;
                testing::FakeFilePicker files;
                Tracker tracker(false, {clock, machine, machine, files});
                QVERIFY(!tracker.blocked());
                QVERIFY(!tracker.running());
                if (onDisk->current->end > onDisk->current->start) {
                    QCOMPARE(tracker.ledger().history.back().id, onDisk->current->id);
                    QCOMPARE(tracker.ledger().history.back().end, onDisk->current->end);
                }
                tracker.waitForWrites();
            }
        }
        qInfo("%d of %d kills came after a durable write", killedAfterADurableWrite, kills);
        QVERIFY2(killedAfterADurableWrite > kills / 3, "most kills should land after at least one durable write");
    }
};

QTEST_GUILESS_MAIN(CrashSafetyTest)
#include "CrashSafetyTest.moc"
