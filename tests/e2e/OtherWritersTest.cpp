// Another program changes the ledger while the real program records on a real desktop (scripts/with-desktop):
// a restore that renames a file over it, an editor that rewrites it in place, a truncation, a change of its
// permissions, its removal. Whatever the next write is (a checkpoint, a stop, a quit, sleep, a switch to another
// user), the program writes nothing over the other file, stops recording, keeps its own history whole in a new file
// beside it, and says so naming both files.
#include "QaApp.h"
#include "ledger/LedgerEncoder.h"
#include "ledger/LedgerReader.h"
#include "support/LedgerGenerator.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <memory>
#include <unistd.h>

using namespace horavel;
using namespace horavel::e2e;

namespace {

// Tells the stand-in logind on the private system bus to do what a real one does on its own.
void logind(const QString& method, bool value)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                       QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.horavel.test.LogindControl"), method);
    call << value;
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 5000);
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
}

} // namespace

class OtherWritersTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void otherProgramsFileIsKept_data();
    void otherProgramsFileIsKept();
};

void OtherWritersTest::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/with-desktop");
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QVERIFY(QDBusConnection::systemBus().isConnected());
}

void OtherWritersTest::otherProgramsFileIsKept_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("moment");
    // Each change once, and each moment at which the program writes.
    QTest::newRow("replaced by rename, at a checkpoint") << "replace"
                                                         << "checkpoint";
    QTest::newRow("rewritten in place, at Stop") << "rewrite"
                                                 << "stop";
    QTest::newRow("truncated, at Quit") << "truncate"
                                        << "quit";
    QTest::newRow("made unreadable, before sleep") << "unreadable"
                                                   << "sleep";
    QTest::newRow("removed, at a switch to another user") << "remove"
                                                          << "switch";
}

void OtherWritersTest::otherProgramsFileIsKept()
{
    QFETCH(QString, change);
    QFETCH(QString, moment);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Horavel QA";
    const QString ledgerPath = folder + "/ledger.json";
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    Ledger stored = testing::generateLedger(500, 3);
    stored.current.reset();
    stored.startedAt.reset();
    {
        QFile file(ledgerPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(LedgerEncoder::encodeWhole(stored));
    }

    QProcess app;
    app.setProcessChannelMode(QProcess::SeparateChannels);
    app.start(HORAVEL_APP, {"--qa"});
    QVERIFY(app.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(qaAppOnBus(), 15000);
    const QDBusMessage started = callApp("Start");
    QVERIFY2(started.type() == QDBusMessage::ReplyMessage, qPrintable(started.errorMessage()));
    QTest::qWait(6500); // a checkpoint or more: the journal holds the session now

    // The other program's change.
    if (change == "replace") {
        Ledger other = testing::generateLedger(40, 8);
        other.current.reset();
        other.startedAt.reset();
        QFile file(ledgerPath + ".restored");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(LedgerEncoder::encodeWhole(other));
        file.close();
        QVERIFY(::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(ledgerPath).constData()) ==
                0);
    } else if (change == "rewrite") { // an editor saving in place, with a typo
        QFile file(ledgerPath);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(1));
        QVERIFY(file.putChar('x'));
    } else if (change == "truncate") {
        QVERIFY(QFile::resize(ledgerPath, 0));
    } else if (change == "unreadable") {
        QVERIFY(QFile::setPermissions(ledgerPath, QFileDevice::Permissions()));
    } else {
        QVERIFY(QFile::remove(ledgerPath));
    }
    const bool present = QFile::exists(ledgerPath);
    const QByteArray theirs = [&] {
        QFile file(ledgerPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const QFile::Permissions theirMode = QFile::permissions(ledgerPath);

    // The moment of the next write.
    if (moment == "checkpoint") {
        QTest::qWait(6500);
    } else if (moment == "stop") {
        callApp("Stop");
    } else if (moment == "quit") {
        app.terminate();
        QVERIFY(app.waitForFinished(15000));
        QCOMPARE(app.exitCode(), 0);
    } else if (moment == "sleep") {
        logind("Sleep", true);
        QTest::qWait(1500);
        logind("Sleep", false);
    } else {
        logind("SetActive", false);
        QTest::qWait(1500);
        logind("SetActive", true);
    }

    // Their file, exactly as they left it.
    const auto asideFile = [&] {
        const QStringList kept = QDir(folder).entryList({"ledger (this computer, *).json"}, QDir::Files);
        return kept.size() == 1 ? QDir(folder).filePath(kept.first()) : QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!asideFile().isEmpty(), 10000);
    QCOMPARE(QFile::exists(ledgerPath), present);
    QFile file(ledgerPath);
    const bool readable = present && (::geteuid() == 0 || change != "unreadable");
    if (present) QCOMPARE(QFile::permissions(ledgerPath), theirMode);
    if (readable) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), theirs);
    }
    // Its own history, whole: the stored history and the session that was recording.
    const std::optional<Ledger> kept = readLedgerFile(asideFile());
    QVERIFY(kept);
    QVERIFY(!kept->current);
    QVERIFY2(kept->history.size() > stored.history.size(), qPrintable(QString::number(kept->history.size())));
    QCOMPARE(kept->history.front().id, stored.history.front().id);
    QVERIFY(kept->history.back().end - kept->history[stored.history.size()].start >= 6);

    // And it says so, naming both files: in the workspace's message (which a refused command returns) and the log.
    if (moment != "quit") {
        // The file is on disk a moment before the writer's outcome reaches the app's main thread, and until then
        // the message says the history is still being saved.
        QDBusMessage refused;
        QTRY_VERIFY2_WITH_TIMEOUT((refused = callApp("Start")).type() == QDBusMessage::ErrorMessage &&
                                      refused.errorMessage().contains(ledgerPath) &&
                                      refused.errorMessage().contains(asideFile()),
                                  qPrintable(refused.errorMessage()), 5000);
        app.terminate();
        QVERIFY(app.waitForFinished(15000));
    }
    const QString log = QString::fromLocal8Bit(app.readAllStandardError());
    QVERIFY2(log.contains("history is kept in " + asideFile()), qPrintable(log));
    // Nothing was written over their file after all, on the way out either.
    QCOMPARE(QFile::exists(ledgerPath), present);
    if (readable) {
        QFile again(ledgerPath);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), theirs);
    }
    QDir(folder).removeRecursively();
}

QTEST_GUILESS_MAIN(OtherWritersTest)
#include "OtherWritersTest.moc"
