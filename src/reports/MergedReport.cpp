#include "MergedReport.h"

#include "GroupFinder.h"

#include <QHash>
#include <algorithm>
#include <limits>

namespace horavel {

namespace {

bool isActive(const Activity& a)
{
    return a.kind == Kind::app || a.kind == Kind::imported;
}

// The length of a union of spans met in the order of their starts: what each adds beyond the latest end so far.
struct Coverage {
    Instant until = -std::numeric_limits<Instant>::infinity();
    Duration seconds = 0;
    void add(Instant start, Instant end)
    {
        const Duration more = end - std::max(start, until);
        if (more > 0) seconds += more;
        until = std::max(until, end);
    }
};

} // namespace

// One pass over every part's rows, which are far more than fit in the processor's caches: the active and the idle
// rows each clipped to its part's range, in the order of their starts, with their groups; each computer's active
// time and the switches. A part's rows come latest first, so each part gives a sorted run read backwards; a
// computer's parts (its files, in the order it recorded them) follow each other, and the computers' runs are merged
// in one pass, not sorted.
void MergedReport::scan(std::vector<Span>& idle)
{
    const auto byStart = [](const Span& x, const Span& y) { return x.start < y.start; };
    struct Runs {
        std::vector<Span> active, idle;
    };
    std::vector<Runs> computers;
    std::size_t activeCount = 0, idleCount = 0;
    m_computerActive.assign(m_computers.size(), 0);
    QHash<QStringView, int> apps;
    QHash<Report::TaskKey, int> tasks;
    GroupFinder appFinder, taskFinder;
    for (std::size_t p = 0; p < m_parts.size();) {
        const int computer = m_parts[p].computer;
        std::size_t rows = 0, q = p;
        for (; q < m_parts.size() && m_parts[q].computer == computer; ++q)
            rows += m_parts[q].report.rows().size();
        Runs& runs = computers.emplace_back();
        runs.active.reserve(rows);
        bool sorted = true;
        for (; p < q; ++p) {
            const DateInterval range = m_parts[p].report.range();
            const auto& list = m_parts[p].report.rows();
            for (auto it = list.rbegin(); it != list.rend(); ++it) {
                const Activity& a = **it;
                if (Report::switchedIn(a, range)) ++m_switches;
                const bool counts = isActive(a);
                if (!counts && a.kind != Kind::idle) continue;
                const Instant from = std::max(a.start, range.start), to = std::min(a.end, range.end);
                if (!(to > from)) continue;
                Span span{from, to};
                if (counts) {
                    m_computerActive[std::size_t(computer)] += to - from;
                    if (a.kind == Kind::app) {
                        const QString& key = a.appID ? *a.appID : a.name;
                        span.app = appFinder.find({key.constData(), key.size()}, [&] {
                            auto found = apps.constFind(key);
                            if (found == apps.constEnd()) {
                                found = apps.insert(key, int(m_appNewest.size()));
                                m_appNewest.push_back(&a);
                            }
                            return found.value();
                        });
                        const Activity*& newest = m_appNewest[std::size_t(span.app)];
                        if (a.start > newest->start) newest = &a;
                    }
                    const auto booked = Report::taskOf(a);
                    const QString& project = booked.first;
                    const QString& task = booked.second;
                    span.task = taskFinder.find({project.constData(), project.size(), task.constData(), task.size()},
                                                [&] {
                                                    const Report::TaskKey key{project, task};
                                                    auto found = tasks.constFind(key);
                                                    if (found == tasks.constEnd()) {
                                                        found = tasks.insert(key, int(m_taskGroups.size()));
                                                        m_taskGroups.push_back(key);
                                                    }
                                                    return found.value();
                                                });
                }
                std::vector<Span>& into = counts ? runs.active : runs.idle;
                if (!into.empty() && from < into.back().start) sorted = false;
                into.push_back(span);
            }
        }
        if (!sorted) {
            std::stable_sort(runs.active.begin(), runs.active.end(), byStart);
            std::stable_sort(runs.idle.begin(), runs.idle.end(), byStart);
        }
        activeCount += runs.active.size();
        idleCount += runs.idle.size();
    }
    // Merged two at a time: each merge is one pass of predictable copying.
    const auto merge = [&](std::vector<Span>& out, std::size_t, std::vector<Span> Runs::*of) {
        out = std::move(computers.front().*of);
        std::vector<Span> both;
        for (std::size_t c = 1; c < computers.size(); ++c) {
            const std::vector<Span>& next = computers[c].*of;
            if (next.empty()) continue;
            both.resize(out.size() + next.size());
            std::merge(out.begin(), out.end(), next.begin(), next.end(), both.begin(), byStart);
            std::swap(out, both);
        }
    };
    merge(m_activeSpans, activeCount, &Runs::active);
    merge(idle, idleCount, &Runs::idle);
}

MergedReport::MergedReport(std::vector<Computer> computers, std::vector<Part> parts, DateInterval range)
    : m_computers(std::move(computers)), m_parts(std::move(parts)), m_range(range)
{
    std::vector<Span> idle;
    scan(idle);

    // The union of active time as disjoint spans, then the idle time outside it.
    std::vector<std::pair<Instant, Instant>> active, idleOnly;
    for (const Span& s : m_activeSpans) {
        if (!active.empty() && s.start <= active.back().second)
            active.back().second = std::max(active.back().second, s.end);
        else
            active.emplace_back(s.start, s.end);
    }
    auto cover = active.begin();
    Instant idleUntil = -std::numeric_limits<Instant>::infinity();
    for (const Span& s : idle) {
        Instant from = std::max(s.start, idleUntil);
        const Instant to = s.end;
        idleUntil = std::max(idleUntil, to);
        while (cover != active.end() && cover->second <= from)
            ++cover;
        for (auto c = cover; from < to; ++c) {
            if (c == active.end() || c->first >= to) {
                idleOnly.emplace_back(from, to);
                break;
            }
            if (c->first > from) idleOnly.emplace_back(from, c->first);
            from = std::max(from, c->second);
        }
    }

    m_timeline.reserve(active.size() + idleOnly.size());
    for (const auto& [from, to] : active) {
        m_active += to - from;
        m_timeline.push_back({from, to, Kind::app});
    }
    for (const auto& [from, to] : idleOnly) {
        m_idle += to - from;
        m_timeline.push_back({from, to, Kind::idle});
    }
}

const std::vector<MergedReport::Row>& MergedReport::rows() const
{
    if (!m_rows) {
        std::vector<Row> rows;
        for (std::size_t p = 0; p < m_parts.size(); ++p)
            for (const Activity* a : m_parts[p].report.rows())
                rows.push_back({a, int(p)});
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Row& a, const Row& b) { return a.activity->start > b.activity->start; });
        m_rows = std::move(rows);
    }
    return *m_rows;
}

std::vector<Report::AppTime> MergedReport::apps() const
{
    // One sweep by start: each group's union grows by what a row adds beyond the group's latest end.
    std::vector<Coverage> time(m_appNewest.size());
    for (const Span& s : m_activeSpans)
        if (s.app >= 0) time[std::size_t(s.app)].add(s.start, s.end);
    std::vector<Report::AppTime> result;
    result.reserve(m_appNewest.size());
    for (std::size_t g = 0; g < m_appNewest.size(); ++g)
        result.push_back({m_appNewest[g]->name, time[g].seconds});
    Report::sortApps(result);
    return result;
}

std::vector<Report::TaskTime> MergedReport::tasks() const
{
    std::vector<Coverage> time(m_taskGroups.size());
    for (const Span& s : m_activeSpans)
        time[std::size_t(s.task)].add(s.start, s.end);
    std::vector<Report::TaskTime> result;
    result.reserve(m_taskGroups.size());
    for (std::size_t g = 0; g < m_taskGroups.size(); ++g)
        result.push_back({m_taskGroups[g], time[g].seconds});
    Report::sortTasks(result);
    return result;
}

std::vector<MergedReport::ComputerTime> MergedReport::computers() const
{
    std::vector<ComputerTime> result;
    for (std::size_t c = 0; c < m_computers.size(); ++c)
        result.push_back({m_computers[c], m_computerActive[c]});
    return result;
}

QString MergedReport::csvHeader()
{
    return Report::csvHeader() + QStringLiteral(",Computer");
}

QString MergedReport::csv() const
{
    QString out;
    out.reserve(qsizetype(rows().size()) * 130 + 100);
    out += csvHeader();
    out += Report::csvLineEnd;
    for (auto it = rows().rbegin(); it != rows().rend(); ++it) {
        const Part& part = m_parts[std::size_t(it->part)];
        Report::appendCsvLine(out, *it->activity, part.report.range(), m_computers[std::size_t(part.computer)].name);
    }
    return out;
}

} // namespace horavel
