#pragma once

#include "Ledger.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <optional>

namespace horavel {

// Spare bytes the reader needs after the text. Bytes handed over with this much spare capacity are read in place;
// others are copied once.
inline constexpr qsizetype ledgerReadPadding = 64;

// A read that keeps only part of the history: the stretches that overlap the range by more than zero seconds (those
// a report of the range shows). Every stretch is still checked as strictly as by a whole read, so a file is refused
// exactly when a whole read refuses it; the others are walked past without being made into records. `length`
// counts every stretch read, kept or not.
struct HistoryWindow {
    DateInterval range;
    std::size_t length = 0;
};

// Reads the ledger file's JSON, strictly and all or nothing. On failure returns none and, when error is given,
// sets it to a short reason naming what was wrong and where (for example `history[12].kind: unknown kind "Idle"`).
// Unknown keys are ignored, null optional keys read as absent, and identical texts share one storage.
std::optional<Ledger> readLedger(const QByteArray& bytes, QString* error = nullptr);

// The same read of a file that arrives in pieces, for a window: memory follows the pieces, not the file. Only an
// ordinary ledger is read this way; for anything else (a refusal included) finish() gives none, and the caller reads
// the file whole, which says why.
class WindowedLedgerReader final {
public:
    // The stretches are read in runs of about runBytes bytes.
    explicit WindowedLedgerReader(HistoryWindow& window, qsizetype runBytes = defaultRunBytes);
    ~WindowedLedgerReader();
    WindowedLedgerReader(const WindowedLedgerReader&) = delete;
    WindowedLedgerReader& operator=(const WindowedLedgerReader&) = delete;

    // The next bytes of the file; false once the reader has given up.
    bool feed(QByteArrayView bytes);
    // The ledger, with the window's stretches, after the last piece; none when the file must be read whole.
    std::optional<Ledger> finish();

    static constexpr qsizetype defaultRunBytes = 1024 * 1024;

private:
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
