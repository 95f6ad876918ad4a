#include "LedgerTime.h"

#include "ledger/LedgerReader.h"
#include "reports/Period.h"

#include <algorithm>

namespace horavel {

Report LedgerTime::report(const Ledger& ledger, const ActivityIndex& index, DateInterval range)
{
    return Report(index, ledger.history, ledger.current ? &*ledger.current : nullptr, range);
}

Duration LedgerTime::sessionActive(const Ledger& ledger, const ActivityIndex& index, Instant now)
{
    if (!ledger.startedAt) return 0;
    const Instant start = *ledger.startedAt;
    // A start in the future (the clock was set back) gives an empty interval.
    return report(ledger, index, {start, start < now ? now : start}).active();
}

Duration LedgerTime::currentHours(const Ledger& ledger, const ActivityIndex& index, const RecurringTask& task,
                                  Instant now, const Calendar& calendar)
{
    const DateInterval current = range(period(task.cadence), now, calendar);
    // Matched by identifier only: another task of the same name, or general tracking, never counts.
    return report(ledger, index, current)
        .filtered([&](const Activity& a) { return a.recurringTaskID == task.id; })
        .active();
}

std::optional<QByteArray> LedgerTime::readFile(QFile& file, QString* reason, struct stat* status)
{
    if (!file.isOpen() && !file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return std::nullopt;
    }
    if (status && ::fstat(file.handle(), status) != 0) *status = {};
    QByteArray bytes;
    qint64 length = 0;
    qint64 room = std::max<qint64>(file.size(), 0) + 1; // one byte more, so that the end of the file is seen
    for (;;) {
        bytes.reserve(room + ledgerReadPadding);
        bytes.resize(room);
        const qint64 got = file.read(bytes.data() + length, room - length);
        if (got < 0) {
            *reason = file.errorString();
            return std::nullopt;
        }
        length += got;
        if (got == 0 || length < room) break;
        room *= 2; // the file grew while being read
    }
    bytes.resize(length);
    return bytes;
}

} // namespace horavel
