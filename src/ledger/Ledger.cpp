/*
 * Turns heartbeats and commands into consecutive stretches of time, and edits the task lists.
 * sample and transition decide whether the open stretch goes on; when it does not, begin closes it
 * and opens the next at the same instant. sample does nothing until a transition has opened a
 * stretch.
 */
#include "Ledger.h"

#include "TaskName.h"

#include <algorithm>
#include <cmath>

namespace horavel {

namespace {
const QString idleName = QStringLiteral("Idle");
}

void Ledger::close(Instant at)
{
    if (!current) return;
    if (at > current->start) {
        current->end = at;
        history.push_back(std::move(*current));
    }
    // Moving out of current leaves the optional engaged, so it is emptied here whether or not the
    // stretch was stored.
    current.reset();
}

void Ledger::begin(Instant at, Kind kind, const QString& name, const std::optional<QString>& appID, bool switched)
{
    close(at);
    current = Activity{QUuid::createUuid(), at, at, kind, switched, name, appID, project, task, recurringTaskID};
}

void Ledger::transition(Instant at, Kind kind, const QString& name, const std::optional<QString>& appID, bool switched)
{
    if (current && current->kind == kind && current->appID == appID) return;
    begin(at, kind, name, appID, switched);
}

void Ledger::sample(Instant at, Duration idleFor, const QString& appName, const QString& appID)
{
    // Heartbeats neither end nor lengthen sleep and pause; only a transition or close does.
    if (!current || current->kind == Kind::sleep || current->kind == Kind::pause) return;
    const auto threshold = static_cast<Duration>(idleThreshold);
    const bool idle = std::isfinite(idleFor) && idleFor >= threshold;

    if (idle) {
        // Idle counts from the moment the threshold was passed, not from the last input.
        const Instant idleSince = std::max(at + (threshold - idleFor), current->start);
        // With a threshold of 300, idleFor 420 and a heartbeat at 1000, idle begins at 880, or at
        // the open stretch's start if that is later.
        if (!(current->kind == Kind::idle && !current->appID))
            begin(idleSince, Kind::idle, idleName, std::nullopt, false);
    } else if (current->kind == Kind::idle) {
        // The user is back: the new stretch begins at their first new input.
        const Instant back = std::max(idleFor >= 0 ? at - idleFor : at, current->start);
        transition(back, Kind::app, appName, appID, false);
    } else if (current->appID != appID) {
        transition(at, Kind::app, appName, appID, true);
    }

    // Also moves the end of a stretch begun back in time above up to this heartbeat.
    if (current) current->end = at;
}

std::optional<RecurringTask> Ledger::addRecurringTask(const QString& name, RepeatCadence cadence,
                                                      const std::optional<QString>& project)
{
    // Names are compared after cutting, so two that differ only beyond the limit clash.
    const QString cut = trimmedAndCut(name, maxTaskNameLength);
    if (cut.isEmpty()) return std::nullopt;
    if (recurringTasks) {
        for (const RecurringTask& existing : *recurringTasks)
            if (sameNameIgnoringCase(existing.name, cut)) return std::nullopt;
    }
    std::optional<QString> projectName;
    if (project) {
        QString p = trimmedAndCut(*project, maxProjectNameLength);
        if (!p.isEmpty()) projectName = std::move(p);
    }
    if (!recurringTasks) recurringTasks.emplace();
    recurringTasks->push_back(RecurringTask::make(cut, cadence, std::move(projectName)));
    return recurringTasks->back();
}

void Ledger::deleteTask(const QUuid& id)
{
    if (!recurringTasks) return;
    auto& tasks = *recurringTasks;
    const auto found = std::find_if(tasks.begin(), tasks.end(), [&](const RecurringTask& t) { return t.id == id; });
    if (found == tasks.end()) return;
    // Copied first, because erasing invalidates found.
    RecurringTask removed = *found;
    std::erase_if(tasks, [&](const RecurringTask& t) { return t.id == id; });
    if (!deletedTasks) deletedTasks.emplace();
    deletedTasks->push_back(std::move(removed));
}

bool Ledger::restoreLastTask()
{
    // On a clash the task stays last among the deleted ones, so the next call tries the same one
    // again.
    if (!deletedTasks || deletedTasks->empty()) return false;
    const RecurringTask& last = deletedTasks->back();
    if (recurringTasks) {
        for (const RecurringTask& existing : *recurringTasks)
            if (sameNameIgnoringCase(existing.name, last.name)) return false;
    }
    if (!recurringTasks) recurringTasks.emplace();
    recurringTasks->push_back(std::move(deletedTasks->back()));
    deletedTasks->pop_back();
    return true;
}

} // namespace horavel
