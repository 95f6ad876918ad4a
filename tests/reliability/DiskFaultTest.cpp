/*
 * Records with a real Tracker onto a small tmpfs that is made to fail under it, then checks what
 * survives on disk and in memory. Before each test a fresh file system is mounted and seeded with
 * a closed ledger, and a Recording then loads it through XDG_DATA_HOME, so that order matters.
 * Both tests follow one path: record, break the disk, keep recording, repair the disk, move the
 * clock on by a checkpoint interval, and compare the disk with the tracker's ledger. Without root
 * the tests are skipped.
 */
#include "fakes/FakeClock.h"
#include "fakes/FakeFilePicker.h"
#include "fakes/FakeMachine.h"
#include "ledger/LedgerEncoder.h"
#include "ledger/LedgerReader.h"
#include "support/Compare.h"
#include "support/LedgerGenerator.h"
#include "tracking/LedgerJournal.h"
#include "tracking/Tracker.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using namespace horavel;

namespace {

// Blocks until the program exits. One that cannot be started or that crashes yields a negative
// code, so it counts as a failure too.
bool run(const QString& program, const QStringList& arguments)
{
    return QProcess::execute(program, arguments) == 0;
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A small file system of its own as the data folder, so that it can run full or turn read-only.
class SmallDisk {
public:
    explicit SmallDisk(const QString& mountPoint) : m_mountPoint(mountPoint)
    {
        // The user check comes first, so mount is not even tried without root. The mount point
        // must already exist.
        m_mounted = ::geteuid() == 0 && run("mount", {"-t", "tmpfs", "-o", "size=2m,mode=0700", "tmpfs", mountPoint});
    }
    ~SmallDisk()
    {
        // The contents vanish with the mount. A file still open there would make umount fail, so
        // whatever uses the disk must be gone first.
        if (m_mounted) run("umount", {m_mountPoint});
    }
    bool mounted() const { return m_mounted; }
    bool setReadOnly(bool readOnly)
    {
        // A remount changes the flag in place and keeps the files. Turning read-only is refused
        // while a file there is open for writing, so pending writes must have finished.
        return run("mount", {"-o", readOnly ? "remount,ro" : "remount,rw", m_mountPoint});
    }

private:
    QString m_mountPoint;
    bool m_mounted = false;
};

struct Recording {
    testing::FakeClock clock{900000000.0};
    testing::FakeMachine machine;
    testing::FakeFilePicker files;
    // Declared last because it is given the fakes above: they are built before it and destroyed
    // after it.
    Tracker tracker{false, {clock, machine, machine, files}};

    // One second of recording in another application: a new stretch, written at once.
    void switchApp(int i)
    {
        clock.advance(1);
        // Neighbouring values of i differ modulo 4, so successive calls bring another application
        // to the front; 4 after 3 gives App 0 after App 3.
        machine.front = RunningApp{QStringLiteral("App %1").arg(i % 4), QStringLiteral("app%1").arg(i % 4), 10, false};
        tracker.tick();
        // Without this wait, storageError() and the files could still show the state before this
        // second's write.
        tracker.waitForWrites();
    }
};

// What is left beside the ledger and its journal.
QStringList strayFiles(const QString& folder)
{
    // Hidden files are listed as well: the journal's name starts with a dot, and a leftover with
    // such a name would otherwise go unnoticed.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.removeAll("ledger.json");
    names.removeAll(".ledger.json.horavel-journal");
    return names;
}

std::optional<Ledger> stored(const QString& folder)
{
    return StoredLedger::read(folder + "/ledger.json", false).ledger;
}

} // namespace

class DiskFaultTest final : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_root.isValid());
        // Mounted before the folder and the ledger are made, since a mount hides what its
        // directory held before.
        m_disk.emplace(m_root.path());
        if (!m_disk->mounted()) QSKIP("needs root to mount a small file system");
        qputenv("XDG_DATA_HOME", m_root.path().toLocal8Bit());
        m_folder = m_root.path() + "/Strevo";
        QVERIFY(QDir().mkpath(m_folder));
        QFile file(m_folder + "/ledger.json");
        QVERIFY(file.open(QIODevice::WriteOnly));
        Ledger start = testing::generateLedger(1500, 3); // about 300 KB
        // With no open session in the file, the tracker has nothing to recover and toggle() starts
        // a new one.
        start.current.reset();
        start.startedAt.reset();
        file.write(LedgerEncoder::encodeWhole(start));
    }

    // Runs after the test function has returned, so its Recording is already destroyed when the
    // disk is unmounted.
    void cleanup() { m_disk.reset(); }

    // A full disk while recording: the failure shows, the old ledger stays whole, nothing half-written is left,
    // recording goes on, and once there is room again the next retry writes everything.
    void fullDisk()
    {
        Recording r;
        r.tracker.toggle();
        r.switchApp(1);
        QCOMPARE(r.tracker.storageError(), QString());
        const QByteArray lastGood = fileBytes(m_folder + "/ledger.json");

        QFile filler(m_root.path() + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'x');
        // The flush matters: QFile may accept a block into its buffer and report success although
        // the disk has no room for it.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();

        for (int i = 2; i < 30; ++i)
            r.switchApp(i);
        QVERIFY(!r.tracker.storageError().isEmpty());
        QVERIFY(r.tracker.dirty());
        QCOMPARE(fileBytes(m_folder + "/ledger.json"), lastGood);
        QVERIFY(stored(m_folder)); // with what the journal took before the disk filled: a reader is never blocked
        QCOMPARE(strayFiles(m_folder), QStringList());
        const std::size_t recorded = r.tracker.ledger().history.size();
        // The loop makes 28 switches, from 2 to 29, and each one ends the stretch before it, so
        // none was lost in memory while writes failed.
        QVERIFY(recorded >= 1500 + 28);

        QVERIFY(QFile::remove(m_root.path() + "/filler"));
        // The retry is tied to the clock, so a tick a full interval later brings it without a real
        // wait.
        r.clock.advance(Tracker::checkpointInterval);
        r.tracker.tick();
        r.tracker.waitForWrites();
        QCOMPARE(r.tracker.storageError(), QString());
        QVERIFY(!r.tracker.dirty());
        const auto onDisk = stored(m_folder);
        QVERIFY(onDisk);
        QCOMPARE(testing::ledgerDifference(*onDisk, r.tracker.ledger()), QString());
    }

    void readOnlyFolder()
    {
        Recording r;
        r.tracker.toggle();
        r.switchApp(1);
        const QByteArray lastGood = fileBytes(m_folder + "/ledger.json");

        // Unlike on a full disk, even bytes that would fit into existing files are refused from
        // here on.
        QVERIFY(m_disk->setReadOnly(true));
        for (int i = 2; i < 10; ++i)
            r.switchApp(i);
        QVERIFY(!r.tracker.storageError().isEmpty());
        QCOMPARE(fileBytes(m_folder + "/ledger.json"), lastGood);
        QVERIFY(stored(m_folder));

        QVERIFY(m_disk->setReadOnly(false));
        r.clock.advance(Tracker::checkpointInterval);
        r.tracker.tick();
        r.tracker.waitForWrites();
        QCOMPARE(r.tracker.storageError(), QString());
        const auto onDisk = stored(m_folder);
        QVERIFY(onDisk);
        QCOMPARE(testing::ledgerDifference(*onDisk, r.tracker.ledger()), QString());
        QCOMPARE(strayFiles(m_folder), QStringList());
    }

private:
    // Declared before the disk, so that at destruction the unmount comes before the directory's
    // removal.
    QTemporaryDir m_root;
    std::optional<SmallDisk> m_disk;
    QString m_folder;
};

QTEST_GUILESS_MAIN(DiskFaultTest)
#include "DiskFaultTest.moc"
