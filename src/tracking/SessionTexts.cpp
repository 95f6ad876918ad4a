/*
 * Turns a ledger or a SessionStatus into the translated words that name a session. stateOf() maps
 * the kind of the open stretch to a state and state() gives its word. Both public subtitle()
 * overloads end in the private one, so the two sources share one format.
 */
#include "SessionTexts.h"

namespace horavel {

QString SessionTexts::title(const Ledger& ledger, bool running)
{
    if (!running) return tr("Ready to track");
    return ledger.task.value_or(tr("General tracking"));
}

SessionStatus::State SessionTexts::stateOf(const Ledger& ledger)
{
    if (!ledger.current) return SessionStatus::State::stopped;
    switch (ledger.current->kind) {
    case Kind::pause:
        return SessionStatus::State::paused;
    case Kind::idle:
        return SessionStatus::State::idle;
    case Kind::sleep:
        return SessionStatus::State::unavailable;
    case Kind::app:
    case Kind::imported:
        break;
    }
    // App and imported stretches both count as recording.
    return SessionStatus::State::recording;
}

QString SessionTexts::state(SessionStatus::State state)
{
    switch (state) {
    case SessionStatus::State::stopped:
        return tr("Stopped");
    case SessionStatus::State::paused:
        return tr("Paused");
    case SessionStatus::State::idle:
        return tr("Idle");
    case SessionStatus::State::unavailable:
        return tr("Computer unavailable");
    case SessionStatus::State::recording:
        break;
    }
    return tr("Recording");
}

QString SessionTexts::subtitle(const Ledger& ledger, bool running)
{
    if (!running) return {};
    return subtitle(ledger.project.value_or(QString()), stateOf(ledger));
}

QString SessionTexts::subtitle(const SessionStatus& status)
{
    // A status carries no running flag; SessionStatus::of leaves the state at stopped when no
    // session runs, so that stands for it.
    if (status.state == SessionStatus::State::stopped) return {};
    return subtitle(status.project, status.state);
}

QString SessionTexts::subtitle(const QString& project, SessionStatus::State state)
{
    // An empty project counts as none: with paused it gives "General  /  Paused".
    return (project.isEmpty() ? tr("General") : project) + QStringLiteral("  /  ") + SessionTexts::state(state);
}

} // namespace horavel
