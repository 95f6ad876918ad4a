// Crash consistency of the ledger's writes, step by step: a recording session's every write, flush, rename and
// removal is recorded as it happens, and for every point in that sequence the disk a crash would leave is built
// (what was flushed, plus any part of what was appended but not yet flushed, with the folder's entries as last
// flushed or as last changed) and started from.
#include "fakes/FakeClock.h"
#include "fakes/FakeFilePicker.h"
#include "fakes/FakeMachine.h"
#include "ledger/LedgerEncoder.h"
#include "ledger/LedgerReader.h"
#include "support/Compare.h"
#include "support/LedgerGenerator.h"
#include "tracking/DurableFile.h"
#include "tracking/LedgerJournal.h"
#include "tracking/Tracker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <map>
#include <mutex>

using namespace horavel;
using namespace horavel::testing;

namespace {

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The folder as a file system keeps it through a crash: each file's bytes as written and as flushed, and the
// folder's entries as changed and as flushed.
struct Disk {
    struct File {
        QByteArray written;
        QByteArray flushed;
    };
    std::vector<File> files;
    std::map<QString, std::size_t> entries; // name in the folder -> file
    std::map<QString, std::size_t> flushedEntries;

    std::size_t fileNamed(const QString& name)
    {
        auto found = entries.find(name);
        if (found != entries.end()) return found->second;
        files.push_back({});
        entries[name] = files.size() - 1;
        return files.size() - 1;
    }

    // What a crash now leaves: the entries as flushed, or all of them (file systems that keep the folder's changes
    // in order); each file as flushed, plus the share (0 to 1) of bytes appended since that was not flushed yet.
    std::map<QString, QByteArray> crash(bool allEntries, double unflushedShare) const
    {
        std::map<QString, QByteArray> left;
        for (const auto& [name, index] : allEntries ? entries : flushedEntries) {
            const File& f = files[index];
            QByteArray bytes = f.flushed;
            if (f.written.startsWith(f.flushed) && f.written.size() > f.flushed.size()) {
                const qsizetype extra = qsizetype((f.written.size() - f.flushed.size()) * unflushedShare);
                bytes = f.written.first(f.flushed.size() + extra);
            }
            left[name] = bytes;
        }
        return left;
    }
};

struct Step {
    DurableFile::Step step;
    QString name;
    QString to;
    QByteArray bytes; // for wrote
};

} // namespace

class JournalCrashTest final : public QObject {
    Q_OBJECT

private slots:
    void everyCrashPointStartsWithEveryCheckpoint();
};

void JournalCrashTest::everyCrashPointStartsWithEveryCheckpoint()
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    const QString folder = home.filePath("data/Strevo");
    QVERIFY(QDir().mkpath(folder));
    Ledger initial = generateLedger(300, 17);
    initial.current.reset();
    initial.startedAt.reset();
    const QByteArray initialBytes = LedgerEncoder::encodeWhole(initial);
    {
        QFile f(folder + "/ledger.json");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(initialBytes);
    }

    std::mutex mutex;
    std::vector<Step> steps;
    DurableFile::observe([&](DurableFile::Step step, const QString& path, const QString& to) {
        std::lock_guard lock(mutex);
        const QString name = QFileInfo(path).fileName();
        steps.push_back(
            {step, name, QFileInfo(to).fileName(), step == DurableFile::Step::wrote ? readBytes(path) : QByteArray()});
        return true;
    });

    // A session with every kind of write: records, a task (the other fields), a pause, the bound, sleep, a stop.
    std::vector<std::pair<std::size_t, Ledger>> checkpoints{{0, initial}};
    {
        FakeClock clock(initial.history.back().end + 60);
        FakeMachine machine;
        FakeFilePicker files;
        Tracker t(false, {clock, machine, machine, files});
        t.setJournalBound(6000);
        auto settle = [&] {
            t.waitForWrites();
            if (!t.dirty() && t.storageError().isEmpty()) {
                std::lock_guard lock(mutex);
                checkpoints.emplace_back(steps.size(), t.ledger());
            }
        };
        auto record = [&](int seconds) {
            for (int i = 0; i < seconds; ++i) {
                clock.advance(1);
                machine.bringToFront(i % 4 ? "Y" : "Z");
                t.tick();
                settle();
            }
        };
        t.toggle();
        settle();
        record(12);
        QVERIFY(t.addTask("Write", RepeatCadence::daily, "Book"));
        settle();
        t.pauseOrResume();
        settle();
        clock.advance(30);
        t.pauseOrResume();
        settle();
        record(40); // past the bound: a whole write, then a new journal
        t.availability("sleep", false);
        settle();
        clock.advance(600);
        t.availability("sleep", true);
        settle();
        record(8);
        t.stop();
        settle();
        t.toggle();
        settle();
        record(6);
    }
    DurableFile::observe({});

    Disk disk;
    disk.files.push_back({initialBytes, initialBytes});
    disk.entries["ledger.json"] = 0;
    disk.flushedEntries = disk.entries;
    int starts = 0;
    for (std::size_t cut = 0; cut <= steps.size(); ++cut) {
        if (cut > 0) {
            const Step& s = steps[cut - 1];
            switch (s.step) {
            case DurableFile::Step::wrote:
                disk.files[disk.fileNamed(s.name)].written = s.bytes;
                break;
            case DurableFile::Step::synced: {
                Disk::File& f = disk.files[disk.fileNamed(s.name)];
                f.flushed = f.written;
                break;
            }
            case DurableFile::Step::renamed:
                disk.entries[s.to] = disk.fileNamed(s.name);
                disk.entries.erase(s.name);
                break;
            case DurableFile::Step::removed:
                disk.entries.erase(s.name);
                break;
            case DurableFile::Step::syncedFolder:
                disk.flushedEntries = disk.entries;
                break;
            }
        }
        // The last checkpoint that had completed when the crash came.
        const Ledger* expected = &checkpoints.front().second;
        for (const auto& [at, ledger] : checkpoints)
            if (at <= cut) expected = &ledger;

        for (const bool allEntries : {false, true}) {
            for (const double share : {0.0, 0.5, 1.0}) {
                const QString where =
                    QStringLiteral("crash after step %1 of %2 (%3 entries, %4 of the unflushed bytes)")
                        .arg(cut)
                        .arg(steps.size())
                        .arg(allEntries ? "all" : "flushed")
                        .arg(share);
                QTemporaryDir after;
                qputenv("XDG_DATA_HOME", after.filePath("data").toUtf8());
                const QString left = after.filePath("data/Strevo");
                QVERIFY(QDir().mkpath(left));
                for (const auto& [name, bytes] : disk.crash(allEntries, share)) {
                    QFile f(left + "/" + name);
                    QVERIFY(f.open(QIODevice::WriteOnly));
                    f.write(bytes);
                }
                // The file itself reads at every moment, for any program.
                QByteArray file = readBytes(left + "/ledger.json");
                file.reserve(file.size() + ledgerReadPadding);
                QVERIFY2(readLedger(file), qPrintable(where));

                FakeClock clock(expected->history.back().end + 86400);
                FakeMachine machine;
                FakeFilePicker files;
                Tracker t(false, {clock, machine, machine, files});
                ++starts;
                QVERIFY2(!t.blocked(), qPrintable(where + ": " + t.storageError()));
                const Ledger& l = t.ledger();
                QVERIFY2(l.history.size() >= expected->history.size(), qPrintable(where));
                for (std::size_t i = 0; i < expected->history.size(); ++i)
                    QVERIFY2(activityDifference(l.history[i], expected->history[i]).isEmpty(),
                             qPrintable(where + QStringLiteral(": stretch %1").arg(i)));
                if (expected->current && expected->current->end > expected->current->start) {
                    const auto kept = std::find_if(l.history.begin(), l.history.end(),
                                                   [&](const Activity& a) { return a.id == expected->current->id; });
                    QVERIFY2(kept != l.history.end() && kept->end >= expected->current->end,
                             qPrintable(where + ": the open stretch lost its checkpoint"));
                }
                const auto taskCount = [](const Ledger& x) { return x.recurringTasks ? x.recurringTasks->size() : 0; };
                QVERIFY2(taskCount(l) >= taskCount(*expected), qPrintable(where));

                // And the next write succeeds, on whatever the crash left.
                t.toggle();
                clock.advance(5);
                t.tick();
                t.waitForWrites();
                QVERIFY2(t.storageError().isEmpty() && !t.dirty(), qPrintable(where));
                const std::optional<Ledger> stored = StoredLedger::read(left + "/ledger.json", false).ledger;
                QVERIFY2(stored && ledgerDifference(*stored, l).isEmpty(), qPrintable(where));
            }
        }
    }
    qInfo("%zu write steps, %zu checkpoints, %d starts", steps.size(), checkpoints.size(), starts);
}

QTEST_GUILESS_MAIN(JournalCrashTest)
#include "JournalCrashTest.moc"
