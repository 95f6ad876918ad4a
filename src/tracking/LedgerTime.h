#pragma once

#include "ledger/Ledger.h"
#include "reports/ActivityIndex.h"
#include "reports/Calendar.h"
#include "reports/Report.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <optional>
#include <sys/stat.h>

namespace horavel {

// What the app's views and horavel-cli read from a ledger, through its history's index: one definition for both.
class LedgerTime final {
public:
    // The history and the open stretch over a range.
    static Report report(const Ledger& ledger, const ActivityIndex& index, DateInterval range);
    // Active seconds of the session since it started, up to now; 0 without a session start.
    static Duration sessionActive(const Ledger& ledger, const ActivityIndex& index, Instant now);
    // Active seconds recorded for the task, matched by its identifier, in the day or week containing now.
    static Duration currentHours(const Ledger& ledger, const ActivityIndex& index, const RecurringTask& task,
                                 Instant now, const Calendar& calendar);

    // The whole ledger file, read straight into a buffer with the spare room the ledger reader works in. status,
    // if given, is the file's as it was before reading (so that a change made while reading can be told later).
    static std::optional<QByteArray> readFile(QFile& file, QString* reason, struct stat* status = nullptr);
};

} // namespace horavel
