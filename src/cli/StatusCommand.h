#pragma once

#include "LedgerSnapshot.h"
#include "ledger/Time.h"
#include "reports/Calendar.h"

#include <QCoreApplication>
#include <QString>

namespace horavel {

// What the timer header and the strip say about the session, as lines of text: the title, the project and
// state while a session runs, the session's active time and the day's.
class StatusCommand final {
    Q_DECLARE_TR_FUNCTIONS(StatusCommand)

public:
    static QString text(const LedgerSnapshot& ledger, Instant now, const Calendar& calendar);
};

} // namespace horavel
