#pragma once

#include "ledger/Ledger.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <sys/stat.h>

namespace horavel {

// The journal beside the ledger file: checkpoints between whole writes append what changed to it instead of
// rewriting the whole history, and readers replay it onto the file. It is named ".ledger.json.horavel-journal",
// a name only this program makes, and lives only until the ledger is next written whole.
//
// Every entry is framed as its length (4 bytes, little-endian), a CRC-32 of its bytes (4 bytes) and the bytes. The
// first entry names the ledger file the journal extends: its size and a CRC-32 of its last 64 KB, which hold the
// current stretch and the end of the history, so a file written whole after the journal began no longer matches
// and the journal is recognised as stale. Each later entry is a record: the history's length it follows, a line
// break, and the change as a part of a ledger in the file's JSON (LedgerEncoder::encodePart).
class LedgerJournal final {
public:
    // What identifies the ledger file a journal extends.
    struct Base {
        qint64 size = -1;
        quint32 tail = 0;
        bool operator==(const Base&) const = default;
    };

    static QString pathFor(const QString& ledgerPath);
    static Base baseOf(QByteArrayView file);
    // The same, of an open file; none (errno set) when it cannot be read.
    static std::optional<Base> baseOf(int fd);

    static QByteArray header(const Base& base);
    // A record of the change after the history's first `follows` stretches.
    static QByteArray record(std::size_t follows, const QByteArray& part);

    enum class Outcome {
        applied,   // every valid record was replayed (a record cut off at the end by a crash is not valid)
        stale,     // the journal extends another ledger file: nothing was replayed
        unreadable // damaged or not a journal: the ledger must be left alone as if it were unreadable
    };
    struct Replay {
        Outcome outcome = Outcome::applied;
        int records = 0;
        bool torn = false; // the last record was cut off
        QString reason;    // why it is unreadable
    };
    // Replays the journal's records onto the ledger read from the file whose base is given. When the outcome is
    // unreadable, the ledger may hold part of the records.
    static Replay replay(QByteArrayView journal, const Base& file, Ledger& ledger);

    static quint32 checksum(QByteArrayView bytes);
};

// The ledger as stored: the file read whole, then the journal's valid records replayed onto it. What the app and
// horavel-cli read.
struct StoredLedger {
    std::optional<Ledger> ledger; // none when the file is missing or unreadable
    bool missing = false;         // no ledger file: a new ledger
    QString reason;               // why the file or its journal cannot be read
    QByteArray bytes;             // the file's bytes, when it was read
    struct stat status {};        // the file's, as it was before it was read
    int fd = -1;                  // the file, still open for reading, with keepOpen; the caller closes it
    bool journal = false;         // a journal was found beside the file
    LedgerJournal::Replay replay;

    // With keepOpen, fd stays open (when the ledger was read).
    static StoredLedger read(const QString& path, bool keepOpen);
};

} // namespace horavel
