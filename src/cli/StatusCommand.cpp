#include "StatusCommand.h"

#include "reports/Period.h"
#include "reports/TimeTexts.h"

namespace horavel {

QString StatusCommand::title(const LedgerSnapshot& ledger)
{
    if (!ledger.running()) return tr("Ready to track");
    return ledger.ledger().task.value_or(tr("General tracking"));
}

QString StatusCommand::stateText(const LedgerSnapshot& ledger)
{
    if (ledger.paused()) return tr("Paused");
    if (const auto& current = ledger.ledger().current) {
        if (current->kind == Kind::idle) return tr("Idle");
        if (current->kind == Kind::sleep) return tr("Mac unavailable");
    }
    return tr("Recording");
}

QString StatusCommand::subtitle(const LedgerSnapshot& ledger)
{
    if (!ledger.running()) return {};
    return ledger.ledger().project.value_or(tr("General")) + QStringLiteral("  /  ") + stateText(ledger);
}

QString StatusCommand::text(const LedgerSnapshot& ledger, Instant now, const Calendar& calendar)
{
    QString out = title(ledger) + u'\n';
    if (ledger.running()) out += subtitle(ledger) + u'\n';
    out += tr("Session active time  %1").arg(clock(ledger.sessionActive(now))) + u'\n';
    out += tr("Worked today  %1").arg(clock(ledger.report(range(Period::day, now, calendar)).active())) + u'\n';
    return out;
}

} // namespace horavel
