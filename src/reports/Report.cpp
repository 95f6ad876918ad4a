#include "Report.h"

#include "CountedOnce.h"
#include "GroupFinder.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <limits>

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
        countOverlapsOnce();
        return;
    }
    m_rows.reserve(index.candidateCount(range));
    // Whether application or idle rows overlap (CountedOnce), told on the way: a row that ends after a later row's
    // start. Only then are the rows walked once more.
    bool overlap = false;
    Instant laterStart = std::numeric_limits<Instant>::infinity(), latestEnd = -laterStart;
    const auto note = [&](const Activity& a) {
        if (a.kind != Kind::app && a.kind != Kind::idle) return;
        overlap = overlap || a.end > laterStart;
        laterStart = std::min(laterStart, a.start);
        latestEnd = std::max(latestEnd, a.end);
    };
    index.visitCandidates(range, [&](std::size_t position) {
        const Activity& a = history[position];
        if (a.seconds(range) > 0) {
            m_rows.push_back(&a);
            note(a);
        }
    });
    if (current && current->seconds(range) > 0) {
        // The open stretch is put among the rows by its start: it may begin before a row ends (also when it does
        // not overlap it, which only costs the walk).
        if ((current->kind == Kind::app || current->kind == Kind::idle) && current->start < latestEnd) overlap = true;
        // The open stretch comes last in the entries, so it follows every row with the same start.
        const auto at = std::partition_point(m_rows.begin(), m_rows.end(),
                                             [&](const Activity* a) { return !(a->start < current->start); });
        m_rows.insert(at, current);
    }
    if (overlap) countOverlapsOnce();
}

void Report::sortNewestFirst()
{
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [](const Activity* a, const Activity* b) { return a->start > b->start; });
}

// The rows come latest first, equal starts in list order: walked backwards, a run of equal starts is walked
// forwards, so that the stretches meet CountedOnce by start and in list order. Nothing is kept without an overlap.
void Report::countOverlapsOnce()
{
    CountedOnce sweep;
    for (std::size_t end = m_rows.size(); end > 0;) {
        std::size_t first = end - 1;
        while (first > 0 && m_rows[first - 1]->start == m_rows[first]->start)
            --first;
        for (std::size_t i = first; i < end; ++i) {
            const Activity& a = *m_rows[i];
            const Instant from = sweep.from(a.start, a.end, a.kind);
            if (!m_countsFrom.empty()) {
                m_countsFrom[i] = from;
            } else if (from != a.start) {
                // The first row that counts less: the rows walked so far count from their starts, the rest are
                // written as they are walked.
                m_countsFrom.resize(m_rows.size());
                for (std::size_t k = first; k < m_rows.size(); ++k)
                    m_countsFrom[k] = m_rows[k]->start;
                m_countsFrom[i] = from;
            }
        }
        end = first;
    }
}

Duration Report::seconds(std::size_t row) const
{
    const Activity& a = *m_rows[row];
    return m_countsFrom.empty() ? a.seconds(m_range)
                                : a.seconds({std::max(m_range.start, m_countsFrom[row]), m_range.end});
}

const Report::Totals& Report::totals() const
{
    if (!m_totals) {
        Totals t;
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            const Activity* a = m_rows[i];
            if (const auto k = std::size_t(a->kind); k < t.seconds.size()) t.seconds[k] += seconds(i);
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
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const Activity* a = m_rows[i];
        const Duration counted = seconds(i);
        if (a->kind != Kind::app || !(counted > 0)) continue;
        const QString& key = a->appID ? *a->appID : a->name;
        const int group = finder.find({key.constData(), key.size()}, [&] {
            auto it = groups.constFind(key);
            if (it == groups.constEnd()) {
                it = groups.insert(key, int(result.size()));
                result.push_back({a->name, 0, key});
            }
            return it.value();
        });
        result[std::size_t(group)].seconds += counted;
    }
    sortApps(result);
    return result;
}

std::vector<Report::TaskTime> Report::tasks() const
{
    std::vector<TaskTime> result;
    QHash<std::pair<QStringView, QStringView>, int> groups;
    GroupFinder finder;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const Activity* a = m_rows[i];
        const Duration counted = seconds(i);
        if ((a->kind != Kind::app && a->kind != Kind::imported) || !(counted > 0)) continue;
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
        result[std::size_t(group)].seconds += counted;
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
