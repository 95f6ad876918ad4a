#include "LedgerStore.h"

#include "DurableFile.h"

#include <QFile>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace horavel {

std::unique_ptr<LedgerStore::Loaded> LedgerStore::Loaded::read(const QString& file)
{
    auto loaded = std::make_unique<Loaded>();
    loaded->file = file;
    loaded->stored = StoredLedger::read(file, true);
    if (const std::optional<Ledger>& ledger = loaded->stored.ledger) {
        loaded->held = loaded->encoder.adopt(*ledger, loaded->stored.bytes);
        loaded->index.update(ledger->history);
    }
    // Not needed any more: where the file holds the encoding, writes copy it from the open file.
    loaded->stored.bytes = QByteArray();
    return loaded;
}

LedgerStore::LedgerStore(QString file, std::function<void()> wake) : m_file(std::move(file)), m_writer(std::move(wake))
{
}

bool LedgerStore::adopt(Loaded& loaded, const Ledger& ledger)
{
    StoredLedger& stored = loaded.stored;
    // Only now: while the ledger is unreadable, its folder is left exactly as it was found.
    DurableFile::removeStrayTemporaries(m_file);
    DurableFile::removeStrayTemporaries(LedgerJournal::pathFor(m_file));
    m_encoder = std::move(loaded.encoder);
    // Without the file kept open, nothing can be copied from it: the next text is whole.
    const int fd = std::exchange(stored.fd, -1);
    m_wholeNext = fd < 0;
    m_writer.adopt(fd, m_file, m_encoder.epoch(), fd >= 0 ? loaded.held : 0, stored.status, stored.sum);
    m_journaledHistory = ledger.history.size();
    m_journalBytes = 0;
    m_journaledFields = LedgerEncoder::encodeFields(ledger);
    if (!stored.journal) return false;
    if (stored.replay.outcome == LedgerJournal::Outcome::stale) {
        // The file was written whole after this journal began: it holds everything the journal did.
        qInfo("Removed the journal %s of an earlier ledger file", qPrintable(LedgerJournal::pathFor(m_file)));
        QFile::remove(LedgerJournal::pathFor(m_file));
        return false;
    }
    // The file is brought up to date with the journal (and the journal removed) before anything else.
    m_wholeNext = true;
    return true;
}

void LedgerStore::expectMissing()
{
    m_writer.expectMissing(m_file);
    m_wholeNext = true;
}

bool LedgerStore::write(const Ledger& ledger, quint64 revision, Write how, QString* error)
{
    const bool whole = how == Write::whole || m_wholeNext || m_journalBytes >= m_journalBound;
    if (whole) {
        LedgerBytes bytes = m_encoder.encode(ledger);
        if (!bytes.ok()) {
            *error = bytes.error;
            return false;
        }
        m_askedRevision = revision;
        m_askedTicket = m_writer.submit(m_file, std::move(bytes));
        m_journaledHistory = ledger.history.size();
        m_journalBytes = 0;
        m_journaledFields = LedgerEncoder::encodeFields(ledger);
        m_wholeNext = false; // until its outcome says otherwise
        return true;
    }

    // What changed since the last record: the new stretches, the current one, and the other fields if they did.
    const QByteArray fields = LedgerEncoder::encodeFields(ledger);
    const bool fieldsChanged = fields != m_journaledFields;
    const QByteArray part =
        LedgerEncoder::encodePart(ledger, m_journaledHistory, fieldsChanged ? fields : QByteArray());
    if (fields.isEmpty() || part.isEmpty()) {
        *error = QStringLiteral("the ledger holds a number that is not finite");
        return false;
    }
    QByteArray record = LedgerJournal::record(m_journaledHistory, part);
    m_journalBytes += record.size();
    m_journaledHistory = ledger.history.size();
    if (fieldsChanged) m_journaledFields = fields;
    m_askedRevision = revision;
    m_askedTicket = m_writer.append(m_file, std::move(record));
    return true;
}

bool LedgerStore::keepAside(const Ledger& ledger, const QString& path, QString* error)
{
    // Whole, from the ledger in memory: the file the cached start was copied from may be the one that changed.
    m_encoder.reset();
    LedgerBytes bytes = m_encoder.encode(ledger);
    if (!bytes.ok()) {
        *error = bytes.error;
        return false;
    }
    m_askedTicket = m_writer.keepAside(path, m_file, bytes.joined());
    return true;
}

LedgerStore::Collected LedgerStore::collect(quint64 revision)
{
    Collected result;
    bool again = false;
    qsizetype released = 0;
    for (const LedgerWriter::Outcome& outcome : m_writer.takeOutcomes()) {
        result.any = true;
        if (outcome.conflict) {
            result.conflict = true;
            result.change = outcome.error;
            continue;
        }
        if (outcome.path != m_file) { // a text kept aside
            if (outcome.ok)
                result.aside = outcome.path;
            else
                result.asideError = outcome.error;
            continue;
        }
        if (outcome.rewrite) {
            again = true;
            continue;
        }
        if (!outcome.ok) {
            result.error = outcome.error;
            // The writer takes no record after a failed write: the retry writes the whole ledger.
            m_wholeNext = true;
            continue;
        }
        // The file on disk now holds the start of every later text: the encoded history need not stay in memory.
        released += m_encoder.written(outcome.epoch, outcome.stable);
        // Only the newest write, holding every change made so far, makes the ledger clean.
        if (outcome.ticket == m_askedTicket && m_askedRevision == revision) result.clean = true;
        result.error.clear();
    }
#ifdef __GLIBC__
    // Hand the freed history bytes back to the system instead of keeping them in the heap for reuse.
    if (released >= 4 * 1024 * 1024) ::malloc_trim(0);
#endif
    if (again && !result.conflict) {
        // The start of the file last written could not be copied: the text is written again, whole, from memory.
        m_encoder.reset();
        m_wholeNext = true;
        result.rewrite = true;
    }
    return result;
}

} // namespace horavel
