#pragma once

#include "Ledger.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace horavel {

// Spare bytes the reader needs after the text. Bytes handed over with this much spare capacity are read in place;
// others are copied once.
inline constexpr qsizetype ledgerReadPadding = 64;

// Reads the ledger file's JSON, strictly and all or nothing. On failure returns none and, when error is given,
// sets it to a short reason naming what was wrong and where (for example `history[12].kind: unknown kind "Idle"`).
// Unknown keys are ignored, null optional keys read as absent, and identical texts share one storage.
std::optional<Ledger> readLedger(const QByteArray& bytes, QString* error = nullptr);

// Reads a part of a ledger in the same JSON (a journal record): "history" is required, every other key may be
// missing. *fields tells whether the record carries the ledger's other fields (its "importedIDs" and
// "idleThreshold" are then required, and a null or missing optional key means the field is absent).
std::optional<Ledger> readLedgerPart(const QByteArray& bytes, bool* fields, QString* error = nullptr);

} // namespace horavel
