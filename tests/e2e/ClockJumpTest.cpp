// The wall clock of the real program is set back or forward while it records (libfaketime, with the file that it
// reads on every call, so the running program's clock moves; the clocks that nobody sets stay true). Nothing
// recorded before the jump is lost, the jump is counted nowhere, and checkpoints go on after it: a process killed
// after the jump leaves at most one checkpoint interval unwritten.
#include "QaApp.h"
#include "ledger/Activity.h"
#include "ledger/LedgerReader.h"
#include "tracking/LedgerJournal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace horavel;
using namespace horavel::e2e;

namespace {

// What libfaketime reads: an offset from the true time, such as "-3600" (an hour back). Replaced whole, so that the
// program never reads half of it.
bool setOffset(const QString& file, const QByteArray& offset)
{
    QFile next(file + ".next");
    if (!next.open(QIODevice::WriteOnly) || next.write(offset + "\n") != offset.size() + 1) return false;
    next.close();
    return ::rename(QFile::encodeName(next.fileName()).constData(), QFile::encodeName(file).constData()) == 0;
}

QString describe(const Ledger& ledger)
{
    QStringList parts;
    for (const Activity& a : ledger.history)
        parts << QStringLiteral("%1 %2+%3").arg(a.name).arg(a.start, 0, 'f', 1).arg(a.end - a.start);
    if (ledger.current)
        parts << QStringLiteral("open %1 %2+%3")
                     .arg(ledger.current->name)
                     .arg(ledger.current->start, 0, 'f', 1)
                     .arg(ledger.current->end - ledger.current->start);
    return parts.join(", ");
}

} // namespace

class ClockJumpTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void wallClockSetWhileRecording_data();
    void wallClockSetWhileRecording();
};

void ClockJumpTest::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/with-desktop");
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QVERIFY2(QFile::exists(FAKETIME_LIBRARY), "libfaketime is missing: scripts/deps installs it (faketime)");
}

void ClockJumpTest::wallClockSetWhileRecording_data()
{
    QTest::addColumn<QByteArray>("offset");
    QTest::addColumn<bool>("killed");
    QTest::newRow("set back an hour, then stopped") << QByteArray("-3600") << false;
    QTest::newRow("set back an hour, then killed") << QByteArray("-3600") << true;
    QTest::newRow("set forward an hour, then stopped") << QByteArray("+3600") << false;
}

void ClockJumpTest::wallClockSetWhileRecording()
{
    QFETCH(QByteArray, offset);
    QFETCH(bool, killed);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Horavel QA";
    const QString ledgerPath = folder + "/ledger.json";
    QDir(folder).removeRecursively();
    QTemporaryDir clock;
    const QString offsetFile = clock.filePath("offset");
    QVERIFY(setOffset(offsetFile, "+0"));

    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", FAKETIME_LIBRARY);
    environment.insert("FAKETIME_TIMESTAMP_FILE", offsetFile);
    environment.insert("FAKETIME_NO_CACHE", "1");
    // Only the wall clock is set: the monotonic and boot-time clocks stay true, as they do when a person sets it.
    environment.insert("FAKETIME_DONT_FAKE_MONOTONIC", "1");
    // In the sanitizer build the preloaded library comes before the sanitizer's runtime, which is harmless here.
    const QString asan = environment.value("ASAN_OPTIONS");
    environment.insert("ASAN_OPTIONS", (asan.isEmpty() ? "" : asan + ":") + "verify_asan_link_order=0");
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(HORAVEL_APP, {"--qa"});
    QVERIFY(app.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(qaAppOnBus(), 15000);
    const QDBusMessage started = callApp("Start");
    QVERIFY2(started.type() == QDBusMessage::ReplyMessage, qPrintable(started.errorMessage()));

    // Real time, as the program records it, from the moment it started: a slow machine may take longer than asked.
    QElapsedTimer recording;
    recording.start();
    constexpr Duration before = 7, after = 8; // seconds recorded on each side of the jump
    QTest::qWait(int(before * 1000));
    const Duration jumpedAt = Duration(recording.elapsed()) / 1000;
    QVERIFY(setOffset(offsetFile, offset));
    QTest::qWait(int(after * 1000));

    std::optional<Ledger> recorded;
    Duration elapsed = 0;
    if (killed) {
        app.kill();
        QVERIFY(app.waitForFinished(10000));
        elapsed = Duration(recording.elapsed()) / 1000;
        recorded = StoredLedger::read(ledgerPath, false).ledger; // the file and its journal, as the next start reads
    } else {
        const QDBusMessage stopped = callApp("Stop");
        elapsed = Duration(recording.elapsed()) / 1000;
        QVERIFY2(stopped.type() == QDBusMessage::ReplyMessage, qPrintable(stopped.errorMessage()));
        app.terminate();
        QVERIFY(app.waitForFinished(15000));
        QCOMPARE(app.exitCode(), 0);
        recorded = StoredLedger::read(ledgerPath, false).ledger;
        QVERIFY(recorded && !recorded->current);
    }
    QVERIFY(recorded);
    const QString what = describe(*recorded);

    // The stretches of one session follow each other without a gap: a chain per session.
    std::vector<Activity> stretches = recorded->history;
    if (recorded->current) stretches.push_back(*recorded->current);
    std::vector<Duration> sessions;
    Duration seconds = 0;
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        const Duration length = stretches[i].end - stretches[i].start;
        QVERIFY2(length < 60, qPrintable("the jump was counted: " + what));
        if (i == 0 || stretches[i].start != stretches[i - 1].end) sessions.push_back(0);
        sessions.back() += length;
        seconds += length;
    }
    // Two sessions, the one before the jump whole up to its last heartbeat or two.
    QVERIFY2(sessions.size() == 2 && sessions[0] >= jumpedAt - 3, qPrintable(what));
    // Around the jump and the stop a heartbeat or two goes; a kill loses at most one checkpoint interval more.
    const Duration lost = killed ? 3 + 5 : 3;
    QVERIFY2(seconds >= before + after - lost && seconds <= elapsed + 1,
             qPrintable(QStringLiteral("%1 s recorded in %2 s: %3").arg(seconds).arg(elapsed).arg(what)));
    QDir(folder).removeRecursively();
}

QTEST_GUILESS_MAIN(ClockJumpTest)
#include "ClockJumpTest.moc"
