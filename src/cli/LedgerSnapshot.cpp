#include "LedgerSnapshot.h"

#include "ledger/LedgerReader.h"
#include "reports/Period.h"
#include "tracking/LedgerTime.h"
#include "tracking/Tracker.h"

#include <QCoreApplication>
#include <QFile>

namespace horavel {

LedgerSnapshot::LedgerSnapshot(bool qa, bool appRunning) : m_file(Tracker::ledgerPath(qa)), m_appRunning(appRunning)
{
    if (!QFile::exists(m_file)) return;
    std::optional<Ledger> loaded;
    QFile file(m_file);
    if (std::optional<QByteArray> bytes = LedgerTime::readFile(file, &m_reason)) loaded = readLedger(*bytes, &m_reason);
    if (!loaded) {
        if (m_reason.isEmpty()) m_reason = QStringLiteral("not a ledger");
        return;
    }
    m_ledger = std::move(*loaded);
    m_index.update(m_ledger.history);
}

QString LedgerSnapshot::preservationText() const
{
    return QCoreApplication::translate("Tracker", "Cannot open the ledger. Your original file is preserved at %1.")
        .arg(m_file);
}

Report LedgerSnapshot::report(DateInterval range) const
{
    return LedgerTime::report(m_ledger, m_index, range);
}

Duration LedgerSnapshot::sessionActive(Instant now) const
{
    return running() ? LedgerTime::sessionActive(m_ledger, m_index, now) : 0;
}

Duration LedgerSnapshot::currentHours(const RecurringTask& task, Instant now, const Calendar& calendar) const
{
    return LedgerTime::currentHours(m_ledger, m_index, task, now, calendar);
}

} // namespace horavel
