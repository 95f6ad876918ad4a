#pragma once

#include "ledger/Ledger.h"
#include "ledger/Time.h"

#include <QString>
#include <QVariantMap>
#include <optional>

namespace horavel {

// The session as the desktop outside the program sees it (the D-Bus interface, horavel-cli's status, status bars):
// the same values whether the running app answers or horavel-cli reads the ledger file itself.
struct SessionStatus {
    enum class State { stopped, recording, paused, idle, unavailable };

    State state = State::stopped;
    QString title;       // "Ready to track", the task's name or "General tracking"
    QString project;     // empty without one (or while stopped)
    QString task;        // empty for general tracking (or while stopped)
    QString application; // the application being credited while one is recorded, else empty
    qint64 activeSeconds = 0;
    qint64 workedTodaySeconds = 0;
    QString limitation; // why the application in front cannot be known on this desktop; empty when it can

    bool operator==(const SessionStatus&) const = default;

    // running says whether a session runs now (a ledger read from disk may hold a stretch that no longer runs);
    // the two times are in seconds, cut to whole ones.
    static SessionStatus of(const Ledger& ledger, bool running, Duration active, Duration workedToday);

    // "stopped", "recording", "paused", "idle" or "unavailable": the names the interface and the status bars use.
    static QString stateName(State state);
    static std::optional<State> stateNamed(const QString& name);

    // The values by the names of the app's D-Bus properties ("State", "Title", "ActiveSeconds", …), and back: what
    // is missing or of another type keeps its default.
    QVariantMap properties() const;
    static SessionStatus fromProperties(const QVariantMap& properties);
};

} // namespace horavel
