#pragma once

#include "Ledger.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <vector>
#include <optional>

namespace horavel {

// Spare bytes the reader needs after the text. Bytes handed over with this much spare capacity are read in place;
// others are copied once.
inline constexpr qsizetype ledgerReadPadding = 64;

// A read that keeps only part of the history: the stretches that overlap the range by more than zero seconds (those
// a report of the range shows). Every stretch is still checked as strictly as by a whole read, so a file is refused
// exactly when a whole read refuses it; the others are walked past without being made into records. `length`
// counts every stretch read, kept or not.
//
// A windowed read can also map where the history lies in the file (see HistoryLayout), so that a later read of the
// same, unchanged file can take only the runs a range needs.
struct HistoryLayout;
struct HistoryWindow {
    DateInterval range;
    std::size_t length = 0;
    HistoryLayout* layout = nullptr; // filled by a windowed read when given
    // The earliest start and the latest end of the stretches read (kept or not), as far as the reader tracks them.
    Instant earliest = std::numeric_limits<Instant>::infinity();
    Instant latest = -std::numeric_limits<Instant>::infinity();
};

// A run of whole stretches, contiguous in the file: its bytes, from its first stretch's first byte to its last
// stretch's last, hold the elements of a JSON array; runs are separated by one comma.
struct HistoryRun {
    qint64 offset = 0;
    qint64 bytes = 0;
    std::size_t count = 0;
    Instant earliest = 0; // of its stretches' starts
    Instant latest = 0;   // of their ends
    quint32 sum = 0;      // FileChecksum of the file's bytes from its start to the run's end

    // Whether a stretch of the run may overlap the range by more than zero seconds.
    bool mayOverlap(const DateInterval& range) const { return earliest < range.end && latest > range.start; }
};

// Where a ledger file's history lies: the file's bytes before `open` (up to and including the history's "["), the
// runs of its stretches, and the bytes from `close` (its "]") on. The file without the runs is the rest of the ledger.
struct HistoryLayout {
    qint64 open = 0;
    qint64 close = 0;
    std::vector<HistoryRun> runs;
};

// Reads the ledger file's JSON, strictly and all or nothing. On failure returns none and, when error is given,
// sets it to a short reason naming what was wrong and where (for example `history[12].kind: unknown kind "Idle"`).
// Unknown keys are ignored, null optional keys read as absent, and identical texts share one storage.
std::optional<Ledger> readLedger(const QByteArray& bytes, QString* error = nullptr);

// The same read through a window: only the stretches in its range become records; window.length counts them all.
std::optional<Ledger> readLedger(const QByteArray& bytes, HistoryWindow& window, QString* error = nullptr);

// The text of the ledger a layout maps (of a file of `size` bytes), with only the runs that may overlap the range, in
// their order: what a read of the range through a window needs, and no more. fetch(offset, length, into) copies the
// file's bytes; none when it fails. The text has the reader's padding.
std::optional<QByteArray> mappedText(const HistoryLayout& layout, qint64 size, const DateInterval& range,
                                     const std::function<bool(qint64 offset, qint64 length, char* into)>& fetch);

// The same read of a file that arrives in pieces, for a window: memory follows the pieces, not the file. Only an
// ordinary ledger is read this way; for anything else (a refusal included) finish() gives none, and the caller reads
// the file whole, which says why. With window.layout, it also maps the history's runs as it checks them.
class WindowedLedgerReader final {
public:
    // The stretches are read in runs of about runBytes bytes.
    explicit WindowedLedgerReader(HistoryWindow& window, qsizetype runBytes = defaultRunBytes);
    ~WindowedLedgerReader();
    WindowedLedgerReader(const WindowedLedgerReader&) = delete;
    WindowedLedgerReader& operator=(const WindowedLedgerReader&) = delete;

    // The next bytes of the file; false once the reader has given up.
    bool feed(QByteArrayView bytes);
    // Begins past a start of the file that was checked before and is known unchanged, instead of at its first byte:
    // head is the file's bytes up to and including the history's "[", then come the runs `checked` (as a layout
    // mapped them), each followed by a comma; the bytes fed next are those after the last one's comma. Of those
    // runs, the ones that may overlap the window's range are read again from their bytes, which bytesOf gives.
    // False (the reader has given up) when those bytes do not read as the runs they should be.
    bool resume(QByteArrayView head, std::span<const HistoryRun> checked,
                const std::function<std::optional<QByteArray>(const HistoryRun&)>& bytesOf);
    // The ledger, with the window's stretches, after the last piece; none when the file must be read whole.
    std::optional<Ledger> finish();

    static constexpr qsizetype defaultRunBytes = 1024 * 1024;

private:
    bool feedAt(QByteArrayView bytes, qint64 origin);
    bool readRun(qsizetype bytes);
    bool cut();
    bool quickCuts();
    struct State;
    std::unique_ptr<State> m_state;
};

// Reads a part of a ledger in the same JSON (a journal record): "history" is required, every other key may be
// missing. *fields tells whether the record carries the ledger's other fields (its "importedIDs" and
// "idleThreshold" are then required, and a null or missing optional key means the field is absent).
std::optional<Ledger> readLedgerPart(const QByteArray& bytes, bool* fields, QString* error = nullptr);

} // namespace horavel
