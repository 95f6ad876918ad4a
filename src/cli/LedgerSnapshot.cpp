/*
 * Reads the ledger once, in the constructor, and answers questions about it from memory. The
 * queries hand the stored ledger and the index built over its history to LedgerTime, so they do
 * not go back to the file.
 */
#include "LedgerSnapshot.h"

#include "reports/Period.h"
#include "tracking/LedgerJournal.h"
#include "tracking/LedgerMap.h"
#include "tracking/LedgerTime.h"
#include "tracking/Tracker.h"

namespace horavel {

LedgerSnapshot::LedgerSnapshot(bool qa, bool appRunning, std::optional<DateInterval> range)
    : m_file(Tracker::ledgerPath(qa)), m_appRunning(appRunning)
{
    HistoryWindow window{range.value_or(DateInterval{}), 0};
    StoredLedger stored =
        range ? StoredLedger::read(m_file, &window, LedgerMap::pathFor(m_file)) : StoredLedger::read(m_file, false);
    if (stored.missing) return;
    if (!stored.ledger) {
        // unreadable() only tests whether this text is empty, so a refusal that came without a
        // reason still needs one.
        m_reason = stored.reason.isEmpty() ? QStringLiteral("not a ledger") : stored.reason;
        m_refusal = stored.refusal(m_file);
        return;
    }
    m_ledger = std::move(*stored.ledger);
    m_index.update(m_ledger.history);
}

QString LedgerSnapshot::preservationText() const
{
    return m_refusal;
}

Report LedgerSnapshot::report(DateInterval range) const
{
    return LedgerTime::report(m_ledger, m_index, range);
}

Duration LedgerSnapshot::sessionActive(Instant now) const
{
    // With the app not running, an open session in the file gives 0 here, though report() still
    // passes it on within the ledger.
    return running() ? LedgerTime::sessionActive(m_ledger, m_index, now) : 0;
}

Duration LedgerSnapshot::currentHours(const RecurringTask& task, Instant now, const Calendar& calendar) const
{
    return LedgerTime::currentHours(m_ledger, m_index, task, now, calendar);
}

} // namespace horavel
