#pragma once

#include "ledger/Activity.h"
#include "ledger/Time.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QUuid>
#include <optional>
#include <span>
#include <vector>

namespace horavel {

// The layout of a shared folder: every computer writes below Horavel/<computer-id>/ and nowhere else.
//
//   Horavel/<id>/manifest.json   what this computer published: its name, its files in order, the copy that wrote it
//   Horavel/<id>/2026-11.json    stretches sealed as a month ended (2026-11.2.json when a name repeats)
//   Horavel/<id>/2026-12-16.json stretches sealed as a day ended
//   Horavel/<id>/2026-12-17.json the current day's stretches and the open one, replaced as they change
//
// Each record file is a ledger file of its own (the ledger's encoding, read by the ledger's reader) holding a run of
// the computer's history in its order. A sealed file never changes again; at the turn of a month the month's day
// files are replaced by one month file, then removed.
namespace SharedFolder {

// The folder the computers' folders are in, inside the folder the user chose.
inline constexpr QLatin1StringView rootName{"Horavel"};
QString root(const QString& folder);
QString computerFolder(const QString& folder, const QString& id);
QString manifestPath(const QString& folder, const QString& id);
inline constexpr QLatin1StringView manifestName{"manifest.json"};

// A computer id: 32 lowercase hexadecimal digits, random.
QString newComputerId();
bool isComputerId(const QString& text);
// Whether the name is one a record file of this layout can have (no other name is ever read).
bool isRecordName(const QString& name);
// The names of a day's and a month's file (UTC).
QString dayName(QDate day);
QString monthName(int year, int month);

} // namespace SharedFolder

// One record file as the manifest lists it.
struct PublishedFile {
    QString name;
    qint64 stretches = 0; // of the history, in order after the files before it (the open stretch not counted)
    qint64 size = 0;
    quint32 checksum = 0; // CRC-32C of every byte
    QUuid last;           // the last of its history stretches (none when it holds none)
    bool sealed = false;
    // The earliest start and the latest end of its stretches, the open one included: a reader that wants a period
    // reads only the files that can touch it. A file's name cannot say that (a day's file holds what was closed
    // since the last one was sealed, which can reach back days). Absent in a manifest of an earlier version, and
    // when the file holds no stretch.
    std::optional<Instant> from;
    std::optional<Instant> to;

    // Whether its stretches can touch the range; a file that does not say when its stretches are always can.
    bool canTouch(DateInterval range) const { return !from || !to || (*from <= range.end && *to >= range.start); }
    // Sets from and to to the reach of these stretches (and the open one).
    void noteTimes(std::span<const Activity> run, const Activity* open = nullptr);
};

// What a computer published, as manifest.json holds it.
struct Manifest {
    static constexpr int currentFormat = 1;
    // Far beyond what a computer publishes (a month file a month for decades is about a thousand files, a manifest
    // of them a few hundred kilobytes), so that a manifest past them is not a record and costs nothing to refuse.
    static constexpr qsizetype fileLimit = 5000;
    static constexpr qint64 sizeLimit = 4 * 1024 * 1024;
    // The instants a manifest may name: 2001-01-01 to the end of 9999 (a clock far off is that computer's problem).
    static constexpr Instant earliest = 0;
    static constexpr Instant latest = 252423993599.0;

    int format = currentFormat;
    QString computer;
    QString name;
    QString nonce;         // the running copy that wrote it: another copy with the same id writes another
    Instant published = 0; // when, by the publishing computer's clock
    Instant lastEnd = 0;   // the end of its last stretch published
    std::vector<PublishedFile> files;

    QByteArray encode() const;
    // Strict: a manifest of an unknown format gives none with a reason that says so, and so does anything that is
    // not this shape.
    static std::optional<Manifest> decode(const QByteArray& bytes, QString* error = nullptr);
};

} // namespace horavel
