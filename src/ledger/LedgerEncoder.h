#pragma once

#include "JsonWriter.h"
#include "Ledger.h"

#include <QByteArray>
#include <QString>
#include <vector>

class QIODevice;

namespace horavel {

// The compact JSON text of a ledger, held as consecutive parts so that history bytes encoded earlier are shared
// with the encoder's cache instead of copied. Copying a LedgerBytes is cheap.
struct LedgerBytes {
    std::vector<QByteArray> parts;
    // Empty when the text is valid; otherwise why no text could be made (a number that JSON cannot hold).
    QString error;

    bool ok() const { return error.isEmpty(); }
    qsizetype size() const;
    QByteArray joined() const;
    // Writes every part in order; false when the device refused any of it.
    bool writeTo(QIODevice& device) const;
};

// Encodes ledgers to the file's compact JSON. It keeps the bytes of the history it has already encoded, so that
// during steady recording each checkpoint encodes only what was appended since the last one. History is only
// ever appended to; anything else (another ledger, a history that shrank or whose encoded stretches changed
// identity) is detected and the cache is rebuilt.
class LedgerEncoder final {
public:
    LedgerBytes encode(const Ledger& ledger);
    // Drops the cached history bytes; the next encode starts over.
    void reset();
    // Bytes held for the cache.
    qsizetype cachedBytes() const;

    // One-off encoding without a cache.
    static QByteArray encodeWhole(const Ledger& ledger);

private:
    bool cacheMatches(const std::vector<Activity>& history) const;

    std::vector<QByteArray> m_sealed;
    JsonWriter m_open;
    std::size_t m_count = 0;
    QUuid m_first;
    QUuid m_last;
};

} // namespace horavel
