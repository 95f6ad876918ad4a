#pragma once

#include "SessionStatus.h"
#include "ledger/Ledger.h"

#include <QCoreApplication>
#include <QString>

namespace horavel {

// How the header, the strip and horavel-cli name the session: one wording everywhere. running says whether a
// session runs now (a ledger read from disk while the app is not running may hold an open stretch that no longer
// runs).
class SessionTexts final {
    Q_DECLARE_TR_FUNCTIONS(SessionTexts)

public:
    // "Ready to track", or the running session's task ("General tracking" without one).
    static QString title(const Ledger& ledger, bool running);
    // What the open stretch makes of the session (stopped without one).
    static SessionStatus::State stateOf(const Ledger& ledger);
    // "Paused", "Idle", "Computer unavailable", "Recording" or "Stopped".
    static QString state(SessionStatus::State state);
    static QString state(const Ledger& ledger) { return state(stateOf(ledger)); }
    // The project ("General" without one), "  /  " and the state; empty when no session runs.
    static QString subtitle(const Ledger& ledger, bool running);
    static QString subtitle(const SessionStatus& status);

private:
    static QString subtitle(const QString& project, SessionStatus::State state);
};

} // namespace horavel
