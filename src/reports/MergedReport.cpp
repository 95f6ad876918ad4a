#include "MergedReport.h"

#include <QHash>
#include <algorithm>

namespace horavel {

namespace {

using Span = std::pair<Instant, Instant>;

// Sorts the spans and merges those that overlap or touch: the union, as disjoint spans in time order.
std::vector<Span> unite(std::vector<Span> spans)
{
    std::sort(spans.begin(), spans.end());
    std::vector<Span> out;
    for (const Span& s : spans) {
        if (!out.empty() && s.first <= out.back().second)
            out.back().second = std::max(out.back().second, s.second);
        else
            out.push_back(s);
    }
    return out;
}

Duration length(const std::vector<Span>& disjoint)
{
    Duration sum = 0;
    for (const Span& s : disjoint)
        sum += s.second - s.first;
    return sum;
}

// The parts of the disjoint spans a that no span of the disjoint spans b covers.
std::vector<Span> subtract(const std::vector<Span>& a, const std::vector<Span>& b)
{
    std::vector<Span> out;
    auto j = b.begin();
    for (Span s : a) {
        while (j != b.end() && j->second <= s.first)
            ++j;
        for (auto k = j; k != b.end() && k->first < s.second; ++k) {
            if (k->first > s.first) out.push_back({s.first, k->first});
            s.first = std::max(s.first, k->second);
            if (s.first >= s.second) break;
        }
        if (s.first < s.second) out.push_back(s);
    }
    return out;
}

bool isActive(const Activity& a)
{
    return a.kind == Kind::app || a.kind == Kind::imported;
}

// The row's time inside the range as a span; none when it has none.
std::optional<Span> clipped(const Activity& a, DateInterval range)
{
    const Instant from = std::max(a.start, range.start), to = std::min(a.end, range.end);
    if (!(to > from)) return std::nullopt;
    return Span{from, to};
}

} // namespace

MergedReport::MergedReport(std::vector<Computer> computers, std::vector<Part> parts, DateInterval range)
    : m_computers(std::move(computers)), m_parts(std::move(parts)), m_range(range), m_timelineReport(m_timeline, range)
{
    std::vector<Span> activeSpans, idleSpans;
    for (std::size_t p = 0; p < m_parts.size(); ++p) {
        const Report& report = m_parts[p].report;
        for (const Activity* a : report.rows()) {
            m_rows.push_back({a, int(p)});
            if (!isActive(*a) && a->kind != Kind::idle) continue;
            if (const auto span = clipped(*a, report.range())) (isActive(*a) ? activeSpans : idleSpans).push_back(*span);
        }
    }
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [](const Row& a, const Row& b) { return a.activity->start > b.activity->start; });

    const std::vector<Span> activeUnion = unite(std::move(activeSpans));
    const std::vector<Span> idleOnly = subtract(unite(std::move(idleSpans)), activeUnion);
    m_active = length(activeUnion);
    m_idle = length(idleOnly);
    m_timeline.reserve(activeUnion.size() + idleOnly.size());
    for (const Span& s : activeUnion) {
        Activity a;
        a.start = s.first;
        a.end = s.second;
        m_timeline.push_back(std::move(a));
    }
    for (const Span& s : idleOnly) {
        Activity a;
        a.kind = Kind::idle;
        a.start = s.first;
        a.end = s.second;
        m_timeline.push_back(std::move(a));
    }
    m_timelineReport = Report(m_timeline, range);
}

qsizetype MergedReport::switches() const
{
    qsizetype sum = 0;
    for (const Part& p : m_parts)
        sum += p.report.switches();
    return sum;
}

std::vector<Report::AppTime> MergedReport::apps() const
{
    // Per group: the name of its newest row and every row's span.
    struct Group {
        QString name;
        Instant newest = 0;
        std::vector<Span> spans;
    };
    QHash<QStringView, Group> groups;
    for (const Part& p : m_parts) {
        for (const Activity* a : p.report.rows()) {
            if (a->kind != Kind::app) continue;
            const auto span = clipped(*a, p.report.range());
            if (!span) continue;
            Group& g = groups[a->appID ? QStringView(*a->appID) : QStringView(a->name)];
            if (g.spans.empty() || a->start > g.newest) {
                g.name = a->name;
                g.newest = a->start;
            }
            g.spans.push_back(*span);
        }
    }
    std::vector<Report::AppTime> result;
    result.reserve(std::size_t(groups.size()));
    for (auto it = groups.begin(); it != groups.end(); ++it)
        result.push_back({it->name, length(unite(std::move(it->spans)))});
    Report::sortApps(result);
    return result;
}

std::vector<Report::TaskTime> MergedReport::tasks() const
{
    QHash<Report::TaskKey, std::vector<Span>> groups;
    for (const Part& p : m_parts) {
        for (const Activity* a : p.report.rows()) {
            if (!isActive(*a)) continue;
            const auto span = clipped(*a, p.report.range());
            if (!span) continue;
            const auto booked = Report::taskOf(*a);
            groups[Report::TaskKey{booked.first, booked.second}].push_back(*span);
        }
    }
    std::vector<Report::TaskTime> result;
    result.reserve(std::size_t(groups.size()));
    for (auto it = groups.begin(); it != groups.end(); ++it)
        result.push_back({it.key(), length(unite(std::move(it.value())))});
    Report::sortTasks(result);
    return result;
}

std::vector<MergedReport::ComputerTime> MergedReport::computers() const
{
    std::vector<ComputerTime> result;
    for (const Computer& c : m_computers)
        result.push_back({c, 0});
    for (const Part& p : m_parts)
        result[std::size_t(p.computer)].active += p.report.active();
    return result;
}

QString MergedReport::csvHeader()
{
    return Report::csvHeader() + QStringLiteral(",Computer");
}

QString MergedReport::csv() const
{
    QString out;
    out.reserve(qsizetype(m_rows.size()) * 130 + 100);
    out += csvHeader();
    out += Report::csvLineEnd;
    for (auto it = m_rows.rbegin(); it != m_rows.rend(); ++it) {
        const Part& part = m_parts[std::size_t(it->part)];
        Report::appendCsvLine(out, *it->activity, part.report.range(),
                              m_computers[std::size_t(part.computer)].name);
    }
    return out;
}

} // namespace horavel
