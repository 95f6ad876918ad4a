#pragma once

#include "LedgerJournal.h"
#include "LedgerWriter.h"
#include "ledger/Ledger.h"
#include "ledger/LedgerEncoder.h"
#include "reports/ActivityIndex.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace horavel {

// The ledger as stored on disk, for the one tracker that records into it: the read at start-up, the journal that
// checkpoints append to, the whole writes that fold it in, and the rule that no file is written over unless it is
// still the one this process last wrote or read. Writes run on the writer's thread; their outcomes come back
// through collect() on the owner's thread, after wake (called on the writer's thread) has asked for it.
class LedgerStore final {
public:
    // The ledger file as read and prepared for recording: the stored ledger, and, made from it before the tracker
    // records, the history's encoding (as far as the file holds it byte for byte, it is left out: held) and index.
    struct Loaded {
        QString file;
        StoredLedger stored;
        LedgerEncoder encoder;
        qsizetype held = 0;
        ActivityIndex index;

        static std::unique_ptr<Loaded> read(const QString& file);
    };

    // How a write goes: a checkpoint appends what changed to the journal beside the file (or writes the file whole
    // when there is no file to extend, or the journal has grown past its bound); whole writes the file whole, which
    // removes the journal.
    enum class Write { checkpoint, whole };
    // The journal's size past which a checkpoint writes the ledger whole: a few megabytes replay in milliseconds.
    static constexpr qsizetype journalBound = 4 * 1024 * 1024;

    // What the writes finished since the last collect() came to.
    struct Collected {
        bool any = false;      // some write finished
        bool clean = false;    // the newest write asked for is on disk, holding the revision it was asked with
        QString error;         // the last failure, empty when the last write succeeded
        bool rewrite = false;  // the ledger must be written again, whole
        bool conflict = false; // the file on disk is not ours any more (change says how): nothing was written
        QString change;
        QString aside;      // a text kept aside was written under this name
        QString asideError; // or failed
    };

    LedgerStore(QString file, std::function<void()> wake);
    LedgerStore(const LedgerStore&) = delete;
    LedgerStore& operator=(const LedgerStore&) = delete;

    const QString& file() const { return m_file; }

    // The ledger just read (loaded->stored.ledger, already taken into ledger) becomes the stored one: its file
    // serves as the one last written. Returns whether the file must be written whole before anything else (the
    // journal held records).
    bool adopt(Loaded& loaded, const Ledger& ledger);
    // No file was there when the ledger was read.
    void expectMissing();

    // Asks for the ledger to be written; revision is the tracker's count of changes, reported back by collect().
    // False, with *error set, when the ledger holds what cannot be written (a number that is not finite).
    bool write(const Ledger& ledger, quint64 revision, Write how, QString* error);
    // Asks for the ledger to be written whole into a new file beside the ledger, never over one (see LedgerWriter).
    bool keepAside(const Ledger& ledger, const QString& path, QString* error);
    // Whether the journal holds records that the file does not.
    bool journalHolds() const { return m_journalBytes > 0; }
    void setJournalBound(qsizetype bytes) { m_journalBound = bytes; }

    Collected collect(quint64 revision);
    // Blocks until nothing is running or waiting (false when the deadline came first).
    bool waitUntilIdle(std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max())
    {
        return m_writer.waitUntilIdle(deadline);
    }
    // The newest write asked for.
    quint64 askedTicket() const { return m_askedTicket; }

private:
    QString m_file;
    LedgerEncoder m_encoder;
    quint64 m_askedTicket = 0;   // the newest write asked of the writer
    quint64 m_askedRevision = 0; // the ledger revision that write holds
    // The journal as asked of the writer: the history's length its records reach, their bytes since the file was
    // last written whole, and the fields as its records last had them.
    std::size_t m_journaledHistory = 0;
    qsizetype m_journalBytes = 0;
    QByteArray m_journaledFields;
    bool m_wholeNext = true; // no file to extend, or an earlier write failed
    qsizetype m_journalBound = journalBound;
    LedgerWriter m_writer; // last: its thread stops before anything it reports to goes away
};

} // namespace horavel
