#include "Report.h"

#include "GroupFinder.h"

#include <QHash>
#include <algorithm>
#include <array>

namespace horavel {

const QString Report::generalTracking = QStringLiteral("General tracking");
const QString Report::recurringTasks = QStringLiteral("Recurring tasks");

bool ordinalLess(QStringView a, QStringView b)
{
    // UTF-16 code units order surrogates (U+D800..U+DFFF) before U+E000..U+FFFF; code points order them after.
    const auto fixup = [](char16_t u) -> std::uint32_t {
        if (u >= 0xD800) return u >= 0xE000 ? u - 0x800u : u + 0x2000u;
        return u;
    };
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x != y) return fixup(x) < fixup(y);
    }
    return a.size() < b.size();
}

Report::Report(const ActivityIndex& index, const std::vector<Activity>& history, const Activity* current,
               DateInterval range)
    : m_range(range)
{
    if (!index.matches(history)) {
        for (const Activity& a : history)
            if (a.seconds(range) > 0) m_rows.push_back(&a);
        if (current && current->seconds(range) > 0) m_rows.push_back(current);
        sortNewestFirst();
        return;
    }
    m_rows.reserve(index.candidateCount(range));
    index.visitCandidates(range, [&](std::size_t position) {
        const Activity& a = history[position];
        if (a.seconds(range) > 0) m_rows.push_back(&a);
    });
    if (current && current->seconds(range) > 0) {
        // The open stretch comes last in the entries, so it follows every row with the same start.
        const auto at = std::partition_point(m_rows.begin(), m_rows.end(),
                                             [&](const Activity* a) { return !(a->start < current->start); });
        m_rows.insert(at, current);
    }
}

void Report::sortNewestFirst()
{
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [](const Activity* a, const Activity* b) { return a->start > b->start; });
}

const Report::Totals& Report::totals() const
{
    if (!m_totals) {
        Totals t;
        for (const Activity* a : m_rows) {
            if (const auto k = std::size_t(a->kind); k < t.seconds.size()) t.seconds[k] += a->seconds(m_range);
            if (switchedInRange(*a)) ++t.switches;
        }
        m_totals = t;
    }
    return *m_totals;
}

Duration Report::total(Kind kind) const
{
    const auto i = std::size_t(kind);
    return i < Totals().seconds.size() ? totals().seconds[i] : 0;
}

Duration Report::active() const
{
    return total(Kind::app) + total(Kind::imported);
}

Duration Report::idle() const
{
    return total(Kind::idle);
}

bool Report::switchedIn(const Activity& row, DateInterval range)
{
    return row.switched && row.start >= range.start && row.start < range.end;
}

bool Report::switchedInRange(const Activity& row) const
{
    return switchedIn(row, m_range);
}

qsizetype Report::switches() const
{
    return totals().switches;
}

std::vector<Report::AppTime> Report::apps() const
{
    std::vector<AppTime> result;
    QHash<QStringView, int> groups;
    GroupFinder finder;
    for (const Activity* a : m_rows) {
        if (a->kind != Kind::app) continue;
        const QString& key = a->appID ? *a->appID : a->name;
        const int group = finder.find({key.constData(), key.size()}, [&] {
            auto it = groups.constFind(key);
            if (it == groups.constEnd()) {
                it = groups.insert(key, int(result.size()));
                result.push_back({a->name, 0, key});
            }
            return it.value();
        });
        result[std::size_t(group)].seconds += a->seconds(m_range);
    }
    sortApps(result);
    return result;
}

std::vector<Report::TaskTime> Report::tasks() const
{
    std::vector<TaskTime> result;
    QHash<std::pair<QStringView, QStringView>, int> groups;
    GroupFinder finder;
    for (const Activity* a : m_rows) {
        if (a->kind != Kind::app && a->kind != Kind::imported) continue;
        const auto booked = taskOf(*a);
        const QString& project = booked.first;
        const QString& task = booked.second;
        const int group = finder.find({project.constData(), project.size(), task.constData(), task.size()}, [&] {
            const std::pair<QStringView, QStringView> key{project, task};
            auto it = groups.constFind(key);
            if (it == groups.constEnd()) {
                it = groups.insert(key, int(result.size()));
                result.push_back({{project, task}, 0});
            }
            return it.value();
        });
        result[std::size_t(group)].seconds += a->seconds(m_range);
    }
    sortTasks(result);
    return result;
}

std::pair<const QString&, const QString&> Report::taskOf(const Activity& a)
{
    return {a.project ? *a.project : a.recurringTaskID ? recurringTasks : generalTracking,
            a.task ? *a.task : generalTracking};
}

void Report::sortApps(std::vector<AppTime>& apps)
{
    std::sort(apps.begin(), apps.end(), [](const AppTime& x, const AppTime& y) {
        if (x.seconds != y.seconds) return x.seconds > y.seconds;
        return ordinalLess(x.name, y.name);
    });
}

void Report::sortTasks(std::vector<TaskTime>& tasks)
{
    std::sort(tasks.begin(), tasks.end(), [](const TaskTime& x, const TaskTime& y) {
        if (x.key.project != y.key.project) return ordinalLess(x.key.project, y.key.project);
        if (x.seconds != y.seconds) return x.seconds > y.seconds;
        return ordinalLess(x.key.task, y.key.task);
    });
}

} // namespace horavel
