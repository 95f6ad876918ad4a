#include "LedgerSnapshot.h"

#include "ledger/LedgerReader.h"
#include "reports/Period.h"
#include "tracking/Tracker.h"

#include <QCoreApplication>
#include <QFile>

namespace horavel {

namespace {

// The whole file, with the spare room the reader works in. The app replaces the file by renaming a new one over
// it, so the file opened here keeps its length while it is read.
std::optional<QByteArray> readWhole(const QString& path, QString* reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return std::nullopt;
    }
    const qint64 size = file.size();
    QByteArray bytes;
    bytes.reserve(size + ledgerReadPadding);
    bytes.resize(size);
    qint64 done = 0;
    while (done < size) {
        const qint64 got = file.read(bytes.data() + done, size - done);
        if (got <= 0) {
            *reason = got < 0 ? file.errorString() : QStringLiteral("the file ended early");
            return std::nullopt;
        }
        done += got;
    }
    return bytes;
}

} // namespace

LedgerSnapshot::LedgerSnapshot(bool qa, bool appRunning) : m_file(Tracker::ledgerPath(qa)), m_appRunning(appRunning)
{
    if (!QFile::exists(m_file)) return;
    std::optional<Ledger> loaded;
    if (std::optional<QByteArray> bytes = readWhole(m_file, &m_reason)) loaded = readLedger(*bytes, &m_reason);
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
    return Report(m_index, m_ledger.history, m_ledger.current ? &*m_ledger.current : nullptr, range);
}

Duration LedgerSnapshot::sessionActive(Instant now) const
{
    if (!running() || !m_ledger.startedAt) return 0;
    const Instant start = *m_ledger.startedAt;
    // A start in the future (the clock was set back) gives an empty interval.
    return report({start, start < now ? now : start}).active();
}

Duration LedgerSnapshot::currentHours(const RecurringTask& task, Instant now, const Calendar& calendar) const
{
    const DateInterval current = range(period(task.cadence), now, calendar);
    return report(current).filtered([&](const Activity& a) { return a.recurringTaskID == task.id; }).active();
}

} // namespace horavel
