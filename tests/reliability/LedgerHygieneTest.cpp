/*
 * Starts a Tracker on fake hardware over a temporary data folder and then looks at the disk, to
 * see which files its start removes and which permissions its new folders get. XDG_DATA_HOME is
 * set before the Tracker is built, so that it works in the temporary folder and not in the user's.
 * The first test seeds files from a table of names; the second lets the Tracker create its folders
 * and ledger itself.
 */
#include "fakes/FakeClock.h"
#include "fakes/FakeFilePicker.h"
#include "fakes/FakeMachine.h"
#include "ledger/LedgerEncoder.h"
#include "tracking/Tracker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace horavel;

namespace {

int modeOf(const QString& path)
{
    // The mask drops the file type bits, and -1 can't be mistaken for a mode, so a missing path
    // fails the comparison.
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // QFile closes when it goes out of scope, so the bytes are written out before a Tracker looks
    // at the folder.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The tests declare this before the Tracker, so the fakes are destroyed after it. The one desktop
// fake fills two of the four parts.
struct Machine {
    testing::FakeClock clock;
    testing::FakeMachine desktop;
    testing::FakeFilePicker files;
    Tracker::Machine parts() { return {clock, desktop, desktop, files}; }
};

} // namespace

class LedgerHygieneTest final : public QObject {
    Q_OBJECT

private slots:
    // Only our own marked temporary files are removed at start, and none while the ledger cannot be read: the
    // user's copies beside the ledger are never taken for leftovers.
    void onlyOurTemporariesAreRemovedAtStart_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ours");
        QTest::newRow("our temporary file") << ".ledger.json.horavel-a1B2c3" << true;
        QTest::newRow("a backup") << "ledger.json.backup" << false;
        QTest::newRow("a broken copy") << "ledger.json.broken" << false;
        QTest::newRow("a dated copy") << "ledger.json.241215" << false;
        QTest::newRow("six letters and digits") << "ledger.json.a1B2c3" << false;
        QTest::newRow("hidden, without our mark") << ".ledger.json.a1B2c3" << false;
        // Differs from the first row by one character: six after the mark are ours, seven are not.
        QTest::newRow("our mark, seven characters") << ".ledger.json.horavel-a1B2c3d" << false;
        QTest::newRow("our mark on another file") << ".notes.txt.horavel-a1B2c3" << false;
        QTest::newRow("another file") << "notes.txt" << false;
    }

    void onlyOurTemporariesAreRemovedAtStart()
    {
        QFETCH(QString, name);
        QFETCH(bool, ours);
        for (const bool readable : {true, false}) {
            QTemporaryDir data;
            qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
            const QString folder = data.path() + "/Strevo";
            QVERIFY(QDir().mkpath(folder));
            // The second text is cut off inside its array, which makes the ledger unreadable and
            // the tracker blocked.
            writeFile(folder + "/ledger.json", readable ? LedgerEncoder::encodeWhole(Ledger{}) : "{\"history\":[");
            writeFile(folder + "/" + name, "{\"history\":[");

            Machine m;
            Tracker tracker(false, m.parts());
            QCOMPARE(tracker.blocked(), !readable);
            // The file may be gone in one case of four: ours, beside a readable ledger.
            QVERIFY2(
                QFile::exists(folder + "/" + name) == !(ours && readable),
                qPrintable(QStringLiteral("%1 with a%2 ledger").arg(name, readable ? " readable" : "n unreadable")));
            QVERIFY(QFile::exists(folder + "/ledger.json"));
        }
    }

    void missingDataFoldersArePrivate()
    {
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.path() + "/shared"));
        // Set explicitly, because the mode mkpath gives depends on the umask, and 0755 is compared
        // below.
        QVERIFY(QFile::setPermissions(root.path() + "/shared", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                                   QFile::ReadGroup | QFile::ExeGroup |
                                                                   QFile::ReadOther | QFile::ExeOther));
        const QString dataHome = root.path() + "/shared/new/data";
        qputenv("XDG_DATA_HOME", dataHome.toLocal8Bit());

        Machine m;
        Tracker tracker(false, m.parts());
        tracker.toggle();
        // The write has to be finished before the file and folder modes are checked.
        tracker.waitForWrites();
        QCOMPARE(tracker.storageError(), QString());
        QVERIFY(QFile::exists(dataHome + "/Strevo/ledger.json"));
        QCOMPARE(modeOf(root.path() + "/shared"), 0755); // existing folders keep their modes
        QCOMPARE(modeOf(root.path() + "/shared/new"), 0700);
        QCOMPARE(modeOf(dataHome), 0700);
        QCOMPARE(modeOf(dataHome + "/Strevo"), 0700);
    }
};

QTEST_GUILESS_MAIN(LedgerHygieneTest)
#include "LedgerHygieneTest.moc"
