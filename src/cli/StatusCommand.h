#pragma once

#include "LedgerSnapshot.h"
#include "ledger/Time.h"
#include "reports/Calendar.h"
#include "tracking/SessionStatus.h"

#include <QCoreApplication>
#include <QString>

namespace horavel {

// What the timer header and the strip say about the session, as text for people and as JSON for status bars and
// scripts.
class StatusCommand final {
    Q_DECLARE_TR_FUNCTIONS(StatusCommand)

public:
    // The session as the ledger file holds it, for when the app does not run (and cannot be asked).
    static SessionStatus fromFile(const LedgerSnapshot& ledger, Instant now, const Calendar& calendar);

    // Lines: the title, the project and state while a session runs, the session's active time and the day's.
    static QString text(const SessionStatus& status);
    // One line for a status bar: the title, and while a session runs its state and active time.
    static QString line(const SessionStatus& status);
    // One compact JSON object and a line end: waybar's "text", "tooltip", "class" and "alt" (the line, the text,
    // the state twice), then every value by itself ("state", "title", "project", "task", "application",
    // "activeSeconds", "workedTodaySeconds").
    static QByteArray json(const SessionStatus& status);
    // The same two forms while Horavel does not run (status --follow --wait): an empty line, which status bars
    // hide, and an object of class "not-running".
    static QByteArray absentJson();
};

} // namespace horavel
