#pragma once

#include "FileIdentity.h"
#include "LedgerJournal.h"
#include "ledger/LedgerReader.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/stat.h>

namespace horavel {

// What a reading command learns when it checks the ledger file whole, kept in the user's cache so that the next read
// of the same, unchanged file need not check it again: the file's identity as stat gives it, the identity a journal
// names (size and checksum), the number of stretches, and where the history's runs lie and what time each covers. A
// period's read then takes the rest of the ledger and only the runs that touch the period, whatever the history's
// length.
//
// A map holds only for the file it names, unchanged since: same device and inode, size, modification and change
// times, and mode (FileIdentity). Any write, replacement, restore or touch changes one of them (on a file system
// that cannot vouch for change times, the file's checksum must match the one the map names as well), and the next
// read checks the file again, past the runs it still begins with unchanged (each run's checksum tells). A map is made
// only of a file whose change time lies a few seconds back, so that a write in the same tick of the file system's clock
// as the check cannot go unseen. A map that is damaged, of another version or not consistent with its file is ignored.
struct LedgerMap {
    FileIdentity file;
    LedgerJournal::Base base;
    quint64 length = 0; // stretches in the history
    HistoryLayout layout;

    // Where the map of the ledger at this path is kept: in the cache, at the ledger's place under the data folder;
    // empty (no map) for a ledger outside it.
    static QString pathFor(const QString& ledgerPath);
    // Whether a file with this change time may be mapped at `now` (nanoseconds since the Unix epoch).
    static bool settled(const struct stat& status, qint64 now);
    static qint64 now();

    static std::optional<LedgerMap> load(const QString& path);
    // Replaces the map at path (never a file of another kind: only this name), making its folder when needed; false
    // when it cannot be written, which costs only the next read its speed.
    bool save(const QString& path) const;

    QByteArray encode() const;
    static std::optional<LedgerMap> decode(QByteArrayView bytes);
};

} // namespace horavel
