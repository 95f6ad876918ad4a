#include "SessionTexts.h"

namespace horavel {

QString SessionTexts::title(const Ledger& ledger, bool running)
{
    if (!running) return tr("Ready to track");
    return ledger.task.value_or(tr("General tracking"));
}

QString SessionTexts::state(const Ledger& ledger)
{
    if (const auto& current = ledger.current) {
        if (current->kind == Kind::pause) return tr("Paused");
        if (current->kind == Kind::idle) return tr("Idle");
        if (current->kind == Kind::sleep) return tr("Computer unavailable");
    }
    return tr("Recording");
}

QString SessionTexts::subtitle(const Ledger& ledger, bool running)
{
    if (!running) return {};
    return ledger.project.value_or(tr("General")) + QStringLiteral("  /  ") + state(ledger);
}

} // namespace horavel
