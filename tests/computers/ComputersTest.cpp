// The running app's side of sharing, with a real tracker and real folders: publishing runs on a thread of its own
// that the main thread never waits on without a bound, that stops between files when sharing stops, and that a
// folder of another computer that does not answer never holds back.
#include "computers/Computers.h"
#include "SharedFolderSupport.h"
#include "platform/SettingsFile.h"
#include "tracking/DurableFile.h"
#include "tracking/TrackerFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QThread>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace horavel;
using namespace horavel::testing;

namespace {

// Forty months of work before the fixture's day: a first publication of forty month files.
Ledger fortyMonths()
{
    Ledger ledger;
    for (int month = 0; month < 40; ++month)
        record(ledger, utc(2020 + (8 + month) / 12, (8 + month) % 12 + 1, 3), 2);
    return ledger;
}

// Every file written below the folder takes this long, as on a slow share; writes counts them.
struct SlowShare {
    std::atomic<int> writes{0};

    SlowShare(const QString& folder, int milliseconds)
    {
        DurableFile::observe([this, folder, milliseconds](DurableFile::Step step, const QString& path, const QString&) {
            if (step == DurableFile::Step::wrote && path.startsWith(folder)) {
                ++writes;
                QThread::msleep(milliseconds);
            }
            return true;
        });
    }
    ~SlowShare() { DurableFile::observe({}); }
};

struct Sharing : TrackerFixture {
    QTemporaryDir shared;
    std::unique_ptr<Computers> computers;

    Tracker& startTracker(const Ledger& ledger)
    {
        writeLedgerFile(ledger);
        Tracker& t = start();
        [&] { QTRY_VERIFY(!t.loading()); }();
        return t;
    }
    Computers& share(const Ledger& ledger)
    {
        Tracker& t = startTracker(ledger);
        computers = std::make_unique<Computers>(false, t);
        computers->setFolder(shared.path());
        return *computers;
    }
    QString ownManifest() const { return SharedFolder::manifestPath(shared.path(), computers->thisComputer().id); }
    // A session of a minute, stopped: a session's edge publishes at once.
    void recordASession()
    {
        tracker->toggle();
        at(60);
        tracker->tick();
        tracker->toggle();
    }
};

qint64 elapsed(const std::function<void()>& action)
{
    QElapsedTimer timer;
    timer.start();
    action();
    return timer.elapsed();
}

} // namespace

class ComputersTest final : public QObject {
    Q_OBJECT

private slots:
    void init() { QSettings(SettingsFile::organization(), SettingsFile::application(false)).clear(); }

    // "Stop sharing" during a first publication on a slow share returns at once, and the publication stops at the
    // file it is at.
    void stoppingSharingWaitsForNoPublication()
    {
        Sharing f;
        SlowShare slow(f.shared.path(), 200);
        Computers& computers = f.share(fortyMonths());
        QTRY_VERIFY(slow.writes >= 2);
        QVERIFY(computers.sharing());
        const qint64 took = elapsed([&] { computers.setFolder(QString()); });
        QVERIFY2(took < 1000, qPrintable(QString::number(took)));
        const int atStop = slow.writes;
        QTest::qWait(1500);
        QVERIFY2(slow.writes - atStop <= 1, qPrintable(QStringLiteral("%1 after %2").arg(slow.writes).arg(atStop)));
        f.computers.reset();
    }

    // The end of the program waits a bounded time for a publication on a slow share (here, one that would take 16 s),
    // then stops it between files.
    void quittingWaitsABoundedTime()
    {
        Sharing f;
        SlowShare slow(f.shared.path(), 400);
        f.share(fortyMonths());
        QTRY_VERIFY(slow.writes >= 1);
        const qint64 took = elapsed([&] { f.computers.reset(); });
        QVERIFY2(took < 8000, qPrintable(QString::number(took)));
        const int atEnd = slow.writes;
        QTest::qWait(1000);
        QCOMPARE(slow.writes.load(), atEnd);
    }

    // Another computer's folder whose manifest is a FIFO nobody writes (a sync tool carries one): this computer
    // still publishes, and the end of the program does not wait for the reading of it.
    void aPeerThatDoesNotAnswerHoldsBackNoPublication()
    {
        Sharing f;
        const QString peer = SharedFolder::computerFolder(f.shared.path(), idB);
        QVERIFY(QDir().mkpath(peer));
        const QByteArray fifo = QFile::encodeName(QDir(peer).filePath(SharedFolder::manifestName));
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
        f.share(fortyMonths());
        f.recordASession();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(f.ownManifest()), 10000);
        const qint64 took = elapsed([&] { f.computers.reset(); });
        QVERIFY2(took < 5000, qPrintable(QString::number(took)));
        // A reader still waiting on it is let go.
        const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }

    // The folder the person chose is gone (a share's mount point removed): it is not made again, and this computer
    // names the problem.
    void aChosenFolderThatIsGoneIsNamed()
    {
        Sharing f;
        Computers& computers = f.share(fortyMonths());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(f.ownManifest()), 10000);
        QVERIFY(f.shared.remove());
        f.recordASession();
        QTRY_VERIFY_WITH_TIMEOUT(computers.problems().join(u'\n').contains("is not there"), 10000);
        QVERIFY2(computers.ownProblem().contains(f.shared.path()), qPrintable(computers.ownProblem()));
        QTest::qWait(200);
        QVERIFY(!QFileInfo::exists(f.shared.path()));
    }
};

int main(int argc, char** argv)
{
    // This computer's settings live in a folder of the test's own.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.filePath("config").toUtf8());
    QCoreApplication app(argc, argv);
    ComputersTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ComputersTest.moc"
