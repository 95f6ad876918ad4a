#pragma once

#include "ledger/Ledger.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <cstdint>

namespace horavel {

enum class ImportOutcome : std::uint8_t {
    added,           // the new sessions were added (possibly none)
    overlappingTime, // new sessions overlap each other or recorded application or imported time
    invalid,         // not a web backup, or a session with impossible values
};

struct ImportResult {
    ImportOutcome outcome = ImportOutcome::invalid;
    // Activities added; 0 also when every session was imported before or had no length.
    qsizetype added = 0;
    // Identifiers remembered for the first time, those of sessions without length included: the ledger changed
    // when this is above 0 even if nothing was added.
    qsizetype remembered = 0;
    // Why the import failed, for logs and the command line (not for the user); "" when it did not.
    QString error;

    bool ok() const { return outcome == ImportOutcome::added; }
};

// Adds the sessions of a Strevo web backup (JSON: "sessions", optional "projects") that were not imported before as
// imported activities, appended to the history in file order, and remembers their identifiers. All or nothing: a
// file that is not a backup, a session with impossible values (empty id, blank task, a start before 1970, a
// negative length, an end more than a minute after now) or any overlap leaves the ledger exactly as it was.
ImportResult importBrowser(Ledger& ledger, const QByteArray& bytes, Instant now);

// A backup holds a few hundred kilobytes for a year of sessions; anything past this is not one, and no reader of a
// backup holds more of it than this.
constexpr qint64 maxBackupBytes = qint64(64) << 20;

struct BackupRead {
    enum class Outcome : std::uint8_t {
        read,
        unreadable, // the device failed (why in error)
        tooLarge,   // more than maxBackupBytes: nothing is kept
    };
    Outcome outcome = Outcome::unreadable;
    QByteArray bytes;
    QString error;

    bool ok() const { return outcome == Outcome::read; }
};

// All of a backup from a device open for reading that blocks until it has data or reaches its end (a file, a pipe,
// a terminal). Read in steps of a megabyte and given up one byte past maxBackupBytes, so that a device without end
// (/dev/zero) is refused without taking more than the limit.
BackupRead readBackup(QIODevice& device);

} // namespace horavel
