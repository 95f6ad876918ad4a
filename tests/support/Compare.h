/*
 * Finds the first difference between two ledgers and returns it as text, so that a failing test
 * shows where they part and not just that they do. The ledger comparison hands activities and task
 * lists to their own functions and puts the place in front of the answer, as in "history[3].kind".
 * An empty string means equal at every level. Instants are compared by their bits, other fields
 * with their own operators.
 */
#pragma once

#include "ledger/Ledger.h"
#include "ledger/Uuid.h"

#include <QString>
#include <bit>
#include <cstdint>

namespace horavel::testing {

// Comparing bits catches the smallest rounding loss. Unlike ==, it tells 0.0 from -0.0 and accepts
// a NaN with the same bits.
inline bool sameInstant(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The quotes keep an empty text, shown as "", apart from a missing one, shown as absent.
inline QString show(const std::optional<QString>& s)
{
    return s ? QStringLiteral("\"%1\"").arg(*s) : "absent";
}
inline QString show(const std::optional<QUuid>& s)
{
    return s ? uuidText(*s) : "absent";
}

// The first field in which two activities differ, or "" when they agree in every field, instants bit for bit.
inline QString activityDifference(const Activity& a, const Activity& b)
{
    if (a.id != b.id) return "id";
    // Seventeen significant digits are enough to print two different finite doubles differently,
    // so the message can't show the same number twice.
    if (!sameInstant(a.start, b.start))
        return QStringLiteral("start %1 vs %2").arg(a.start, 0, 'g', 17).arg(b.start, 0, 'g', 17);
    if (!sameInstant(a.end, b.end)) return QStringLiteral("end %1 vs %2").arg(a.end, 0, 'g', 17).arg(b.end, 0, 'g', 17);
    if (a.kind != b.kind) return "kind";
    if (a.name != b.name) return QStringLiteral("name \"%1\" vs \"%2\"").arg(a.name, b.name);
    if (a.appID != b.appID) return QStringLiteral("appID %1 vs %2").arg(show(a.appID), show(b.appID));
    if (a.switched != b.switched) return "switched";
    if (a.project != b.project) return QStringLiteral("project %1 vs %2").arg(show(a.project), show(b.project));
    if (a.task != b.task) return QStringLiteral("task %1 vs %2").arg(show(a.task), show(b.task));
    if (a.recurringTaskID != b.recurringTaskID)
        return QStringLiteral("recurringTaskID %1 vs %2").arg(show(a.recurringTaskID), show(b.recurringTaskID));
    return {};
}

inline QString tasksDifference(const std::optional<std::vector<RecurringTask>>& a,
                               const std::optional<std::vector<RecurringTask>>& b)
{
    // A missing list and an empty list count as different. Once presence agrees, looking at one
    // side is enough before both are dereferenced.
    if (a.has_value() != b.has_value()) return "presence";
    if (!a) return {};
    if (a->size() != b->size()) return QStringLiteral("size %1 vs %2").arg(a->size()).arg(b->size());
    for (std::size_t i = 0; i < a->size(); ++i) {
        const RecurringTask &x = (*a)[i], &y = (*b)[i];
        // The answer gives the position but not the field: a changed name in the third task reads
        // "[2]".
        if (x.id != y.id || x.name != y.name || x.cadence != y.cadence || x.project != y.project)
            return QStringLiteral("[%1]").arg(i);
    }
    return {};
}

// The first difference between two ledgers, or "" when they are equal in every field with lists in order.
inline QString ledgerDifference(const Ledger& a, const Ledger& b)
{
    // The sizes must agree before the loop, which uses one index for both lists.
    if (a.history.size() != b.history.size())
        return QStringLiteral("history size %1 vs %2").arg(a.history.size()).arg(b.history.size());
    for (std::size_t i = 0; i < a.history.size(); ++i)
        if (QString d = activityDifference(a.history[i], b.history[i]); !d.isEmpty())
            return QStringLiteral("history[%1].%2").arg(i).arg(d);
    if (a.current.has_value() != b.current.has_value()) return "current presence";
    if (a.current)
        if (QString d = activityDifference(*a.current, *b.current); !d.isEmpty()) return "current." + d;
    if (a.importedIDs != b.importedIDs) return "importedIDs";
    if (a.idleThreshold != b.idleThreshold) return "idleThreshold";
    if (a.project != b.project) return "project";
    if (a.task != b.task) return "task";
    // The order matters: the values are read only after presence is known to agree and the first
    // is known to be set.
    if (a.startedAt.has_value() != b.startedAt.has_value() || (a.startedAt && !sameInstant(*a.startedAt, *b.startedAt)))
        return "startedAt";
    if (QString d = tasksDifference(a.recurringTasks, b.recurringTasks); !d.isEmpty()) return "recurringTasks " + d;
    if (QString d = tasksDifference(a.deletedTasks, b.deletedTasks); !d.isEmpty()) return "deletedTasks " + d;
    if (a.recurringTaskID != b.recurringTaskID) return "recurringTaskID";
    return {};
}

} // namespace horavel::testing
