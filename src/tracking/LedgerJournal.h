#pragma once

#include "ledger/Ledger.h"
#include "ledger/LedgerReader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace horavel {

// The journal beside the ledger file: checkpoints between whole writes append what changed to it instead of
// rewriting the whole history, and readers replay it onto the file. It is named ".ledger.json.horavel-journal",
// a name only this program makes, and lives only until the ledger is next written whole.
//
// Every entry is framed as its length (4 bytes, little-endian), a CRC-32 of its bytes (4 bytes) and the bytes. The
// first entry names the ledger file the journal extends: its size and the checksum of the whole file
// (FileChecksum), so a file written whole after the journal began, or another ledger of the same size, no longer
// matches and the journal is recognised as stale. (Journals of earlier versions named the CRC-32 of the file's last
// 64 KB instead; they are still replayed.) Each later entry is a record: the history's length it follows, a line
// break, and the change as a part of a ledger in the file's JSON (LedgerEncoder::encodePart).
class LedgerJournal final {
public:
    // What identifies the ledger file a journal extends.
    struct Base {
        qint64 size = -1;
        quint32 sum = 0;  // FileChecksum of the whole file
        quint32 tail = 0; // CRC-32 of the last 64 KB, which journals of earlier versions name
    };

    static QString pathFor(const QString& ledgerPath);
    static Base baseOf(QByteArrayView file);

    static QByteArray header(const Base& base);
    // A record of the change after the history's first `follows` stretches.
    static QByteArray record(std::size_t follows, const QByteArray& part);

    enum class Outcome {
        applied,   // every valid record was replayed (a last record cut off by a crash is not valid, and ignored)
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
    // The same onto a ledger read through the window: the records follow the whole history, which the window counts,
    // and only their stretches in the window are kept.
    static Replay replay(QByteArrayView journal, const Base& file, Ledger& ledger, HistoryWindow* window);

    static quint32 checksum(QByteArrayView bytes);
};

// The ledger as stored: the file read whole, then the journal's valid records replayed onto it. What the app and
// horavel-cli read.
//
// The journal is opened before the file is read: a whole write that replaces the file and removes the journal in
// between then gives either the old file with its journal or the new file (with the old journal recognised as
// stale), never the old file without the journal's records.
struct StoredLedger {
    std::optional<Ledger> ledger; // none when the file is missing or unreadable
    bool missing = false;         // no ledger file: a new ledger
    QString reason;               // why the file or its journal cannot be read
    QString dangling;             // the file a link at the ledger's place leads to, where there is none
    QByteArray bytes;             // the file's bytes, when it was read
    struct stat status {};        // the file's, as it was before it was read
    quint32 sum = 0;              // FileChecksum of the file's bytes, when it was read
    int fd = -1;                  // the file, still open for reading, with keepOpen; the caller closes it
    bool journal = false;         // a journal was found beside the file
    bool mapped = false;          // the file was read through its map, without checking it again
    qint64 unchanged = 0;         // or its first bytes were found as an earlier map of the place had them checked
    LedgerJournal::Replay replay;

    // With keepOpen, fd stays open (when the ledger was read).
    static StoredLedger read(const QString& path, bool keepOpen);
    // The same with only the stretches of the window's range in the history (the rest checked and left), the bytes
    // not kept: what a reading command needs for one period. The file is read a piece at a time, so that memory
    // follows the window rather than the file; an unusual file (a refused one included) is read whole instead.
    // With a map path (LedgerMap::pathFor), a file unchanged since its map was made is not checked again: only the
    // runs of stretches the range needs are read, with the rest of the ledger; a file read in pieces is mapped there.
    // A changed file that still begins with the mapped runs, byte for byte (one written again whole with more
    // history), has only the rest checked.
    static StoredLedger read(const QString& path, HistoryWindow* window, const QString& mapPath = {});
    // What the person is told when the ledger at path cannot be opened (it is then left exactly as it is).
    QString refusal(const QString& path) const;
    // For tests: called by read() on its thread once the file's bytes are read, before the journal's are.
    static void afterFileRead(std::function<void(const QString& path)> observer);

private:
    // Replays the journal opened before the file was read (when it was there) onto the ledger read from the file;
    // false (reason set) when the journal cannot be read.
    bool replayJournal(QFile& file, bool opened, bool there, const LedgerJournal::Base& base, Ledger& ledger,
                       HistoryWindow* window);
};

} // namespace horavel
