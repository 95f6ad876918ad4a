#pragma once

#include "Activity.h"
#include "RecurringTask.h"

#include <QString>
#include <QUuid>
#include <optional>
#include <set>
#include <vector>

namespace horavel {

// The whole recorded state: the closed stretches, the open one, the task list, the idle threshold and the running
// session's context. A plain value: its operations never read the clock or the machine, they change the ledger
// in place and never fail.
struct Ledger {
    static constexpr qint64 defaultIdleThreshold = 300;

    // Closed and imported stretches in the order they were added (not sorted by time). Only ever appended to.
    std::vector<Activity> history;
    // The open stretch; present exactly while a session runs.
    std::optional<Activity> current;
    // Identifiers of web-backup sessions already imported.
    std::set<QString> importedIDs;
    // Whole seconds without input after which the user counts as idle.
    qint64 idleThreshold = defaultIdleThreshold;
    // The running session's task context, copied into every new stretch.
    std::optional<QString> project;
    std::optional<QString> task;
    std::optional<Instant> startedAt;
    std::optional<std::vector<RecurringTask>> recurringTasks;
    std::optional<std::vector<RecurringTask>> deletedTasks; // oldest deletion first
    std::optional<QUuid> recurringTaskID;

    // Ends the open stretch at t: stored when t is after its start (even when t is before its end so far),
    // discarded otherwise.
    void close(Instant at);

    // A commanded change of state. Keeps the current stretch when it already has this kind and application
    // identifier; otherwise closes it at t and begins a new one.
    void transition(Instant at, Kind kind, const QString& name, const std::optional<QString>& appID,
                    bool switched = false);

    // One heartbeat observation. Constant time: it looks only at the open stretch.
    void sample(Instant at, Duration idleFor, const QString& appName, const QString& appID);

    // The new task, or none when the trimmed name is empty or another task has it (letter case ignored).
    std::optional<RecurringTask> addRecurringTask(const QString& name, RepeatCadence cadence,
                                                  const std::optional<QString>& project);
    // Moves the task to the end of the deleted tasks; an unknown id changes nothing.
    void deleteTask(const QUuid& id);
    // Brings back the most recently deleted task unless its name clashes with a task in the list.
    bool restoreLastTask();

private:
    void begin(Instant at, Kind kind, const QString& name, const std::optional<QString>& appID, bool switched);
};

} // namespace horavel
