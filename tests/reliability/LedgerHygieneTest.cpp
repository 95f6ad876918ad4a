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
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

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
    void strayTemporariesAreRemovedAtStart()
    {
        QTemporaryDir data;
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        const QString folder = data.path() + "/Strevo";
        QVERIFY(QDir().mkpath(folder));
        writeFile(folder + "/ledger.json", LedgerEncoder::encodeWhole(Ledger{}));
        writeFile(folder + "/ledger.json.a1B2c3", "{\"history\":[");
        writeFile(folder + "/ledger.json.bak", "kept: not ours");
        writeFile(folder + "/ledger.json.a1B2c3d", "kept: not our pattern");
        writeFile(folder + "/notes.txt", "kept");

        Machine m;
        Tracker tracker(false, m.parts());
        QVERIFY(!tracker.blocked());
        QStringList left = QDir(folder).entryList(QDir::Files);
        left.sort();
        QCOMPARE(left, (QStringList{"ledger.json", "ledger.json.a1B2c3d", "ledger.json.bak", "notes.txt"}));
    }

    void missingDataFoldersArePrivate()
    {
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.path() + "/shared"));
        QVERIFY(QFile::setPermissions(root.path() + "/shared", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                                   QFile::ReadGroup | QFile::ExeGroup |
                                                                   QFile::ReadOther | QFile::ExeOther));
        const QString dataHome = root.path() + "/shared/new/data";
        qputenv("XDG_DATA_HOME", dataHome.toLocal8Bit());

        Machine m;
        Tracker tracker(false, m.parts());
        tracker.toggle();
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
