#include "StatusCommand.h"

#include "reports/Period.h"
#include "reports/TimeTexts.h"
#include "tracking/SessionTexts.h"

namespace horavel {

QString StatusCommand::text(const LedgerSnapshot& ledger, Instant now, const Calendar& calendar)
{
    QString out = SessionTexts::title(ledger.ledger(), ledger.running()) + u'\n';
    if (ledger.running()) out += SessionTexts::subtitle(ledger.ledger(), true) + u'\n';
    out += tr("Session active time  %1").arg(clock(ledger.sessionActive(now))) + u'\n';
    out += tr("Worked today  %1").arg(clock(ledger.report(range(Period::day, now, calendar)).active())) + u'\n';
    return out;
}

} // namespace horavel
