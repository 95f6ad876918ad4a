#pragma once

#include "JsonWriter.h"
#include "Ledger.h"

#include <QByteArray>
#include <QString>
#include <span>
#include <vector>

class QIODevice;

namespace horavel {

// The compact JSON text of a ledger, held as consecutive parts so that history bytes encoded earlier are shared
// with the encoder's cache instead of copied. Copying a LedgerBytes is cheap.
//
// The text may leave out its first `omitted` bytes: those are the first bytes of a file already written from an
// earlier text of the same encoder and epoch (see LedgerEncoder::written), and are copied from that file.
struct LedgerBytes {
    std::vector<QByteArray> parts; // the text after the omitted bytes
    qsizetype omitted = 0;
    // Which cache the text came from, and how many of its first bytes every later text of that epoch repeats.
    quint64 epoch = 0;
    qsizetype stable = 0;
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
    // Drops the cached history bytes; the next encode starts over, in a new epoch.
    void reset();
    // Bytes held in memory for the cache.
    qsizetype cachedBytes() const;
    // A file now holds a text of this encoder whose stable bytes begin it: from now on those bytes are left out
    // of the texts of the same epoch (and freed here), to be copied from that file. Returns the bytes freed.
    qsizetype written(quint64 epoch, qsizetype stable);
    // Starts over (a new epoch) from a ledger just read from file, whose bytes are given: the longest stable start
    // of the encoding that the file's bytes begin with is not kept in memory but left out, as after written().
    // Returns its length (0 when the file starts differently); the file must then serve as the written one.
    qsizetype adopt(const Ledger& ledger, QByteArrayView file);
    quint64 epoch() const { return m_epoch; }

    // One-off encoding without a cache.
    static QByteArray encodeWhole(const Ledger& ledger);
    // A ledger file of only these stretches and the open one (none: no open stretch), every other field at its
    // default: part of a record, in the ledger's own form. Empty when a number cannot be written.
    static QByteArray encodeStretches(std::span<const Activity> history, const std::optional<Activity>& current);
    // The ledger's fields other than the history and the current stretch, as a journal record holds them (null
    // where absent, so that they replace what the ledger had). Empty when a number cannot be written.
    static QByteArray encodeFields(const Ledger& ledger);
    // A part of the ledger in the same JSON, as a journal record holds it (see readLedgerPart): the history's
    // stretches from the index from on, the current stretch (null when there is none) and the fields as
    // encodeFields gave them, or none. Empty when a number cannot be written.
    static QByteArray encodePart(const Ledger& ledger, std::size_t from, QByteArrayView fields);

private:
    bool cacheMatches(const std::vector<Activity>& history) const;

    std::vector<QByteArray> m_sealed; // after the omitted ones
    qsizetype m_omitted = 0;          // the head and the sealed chunks already in the written file
    qsizetype m_sealedBytes = 0;      // the head and every sealed chunk, omitted or not
    quint64 m_epoch = 1;
    QByteArrayView m_adopting; // during adopt(): the file, whose matching chunks are not kept
    JsonWriter m_open;
    std::size_t m_count = 0;
    QUuid m_first;
    QUuid m_last;
};

} // namespace horavel
