#pragma once

#include "fakes/FakeClock.h"
#include "fakes/FakeFilePicker.h"
#include "fakes/FakeMachine.h"
#include "ledger/LedgerEncoder.h"
#include "ledger/LedgerReader.h"
#include "tracking/LedgerJournal.h"
#include "tracking/Tracker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace horavel::testing {

// A tracker on a fake clock and a fake desktop, with its ledger file in a data folder of its own (XDG_DATA_HOME
// points into a fresh temporary folder for every test).
struct TrackerFixture {
    static constexpr Instant t0 = 725796000.0; // 2024-01-01T10:00:00Z

    QTemporaryDir home;
    FakeClock clock{t0};
    FakeMachine machine;
    FakeFilePicker files;
    std::unique_ptr<Tracker> tracker;

    TrackerFixture()
    {
        qputenv("XDG_DATA_HOME", dataHome().toUtf8());
        machine.bringToFront("X");
    }

    QString dataHome() const { return home.filePath("data"); }
    QString ledgerPath(bool qa = false) const
    {
        return dataHome() + (qa ? "/Horavel QA/ledger.json" : "/Strevo/ledger.json");
    }

    Tracker& start(bool qa = false)
    {
        tracker = std::make_unique<Tracker>(qa, Tracker::Machine{clock, machine, machine, files});
        return *tracker;
    }

    // Seconds after t0.
    void at(Duration seconds) { clock.set(t0 + seconds); }

    void writeLedgerFile(const QByteArray& bytes, bool qa = false) const
    {
        const QString path = ledgerPath(qa);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    void writeLedgerFile(const Ledger& ledger, bool qa = false) const
    {
        writeLedgerFile(LedgerEncoder::encodeWhole(ledger), qa);
    }

    QByteArray fileBytes(bool qa = false) const
    {
        QFile f(ledgerPath(qa));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The ledger as the disk has it (the file, then its journal) once every asked write has finished.
    std::optional<Ledger> onDisk(bool qa = false)
    {
        if (tracker) tracker->waitForWrites();
        return StoredLedger::read(ledgerPath(qa), false).ledger;
    }
    // The files in the ledger's folder.
    QStringList folderFiles(bool qa = false) const
    {
        QStringList names = QFileInfo(ledgerPath(qa)).dir().entryList(QDir::Files | QDir::Hidden);
        names.sort();
        return names;
    }
};

} // namespace horavel::testing
