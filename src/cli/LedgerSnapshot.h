#pragma once

#include "ledger/Ledger.h"
#include "reports/ActivityIndex.h"
#include "reports/Calendar.h"
#include "reports/Report.h"

#include <QString>
#include <optional>

namespace horavel {

// The ledger as it is on disk (the file, then its journal's records), read once and never written: what the reading
// commands work on. While the app runs, the open session in the file is its live one, at most a checkpoint behind.
// While it does not, an open session there was left by a copy that ended, and the app closes it at that checkpoint when
// it next starts: until then its time counts up to the checkpoint, but it no longer runs.
class LedgerSnapshot final {
public:
    // Reads the ledger of the given mode. A missing file is an empty ledger, as it is for the app. With a range, the
    // history holds only the stretches that overlap it (the whole file is still checked): enough for reports within
    // the range, and a day's costs no more memory than the day.
    LedgerSnapshot(bool qa, bool appRunning, std::optional<DateInterval> range = std::nullopt);
    LedgerSnapshot(const LedgerSnapshot&) = delete;
    LedgerSnapshot& operator=(const LedgerSnapshot&) = delete;

    const QString& file() const { return m_file; }
    // The file exists but could not be read or is not a ledger; the ledger is then empty.
    bool unreadable() const { return !m_reason.isEmpty(); }
    // The text the app shows for such a file, and why it was refused.
    QString preservationText() const;
    const QString& reason() const { return m_reason; }

    const Ledger& ledger() const { return m_ledger; }
    bool running() const { return m_appRunning && m_ledger.current.has_value(); }
    bool paused() const { return running() && m_ledger.current->kind == Kind::pause; }

    // The history and the open stretch over a range, found through the index.
    Report report(DateInterval range) const;
    // Active seconds of the running session up to now; 0 when none runs.
    Duration sessionActive(Instant now) const;
    // Active seconds recorded for the task (by its identifier) in the day or week containing now.
    Duration currentHours(const RecurringTask& task, Instant now, const Calendar& calendar) const;

private:
    QString m_file;
    QString m_reason;
    QString m_refusal;
    bool m_appRunning = false;
    Ledger m_ledger;
    ActivityIndex m_index;
};

} // namespace horavel
