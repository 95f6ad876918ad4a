#include "MergedReport.h"

#include "GroupFinder.h"

#include <QHash>
#include <algorithm>
#include <limits>

namespace horavel {

namespace {

// Calls visit for every span of the runs (each sorted by start) in the order of their starts, equal starts in run
// order: the runs are merged as they are read, never copied.
template<typename Span, typename Visit> void byStart(const std::vector<std::vector<Span>>& runs, Visit&& visit)
{
    std::vector<std::pair<const Span*, const Span*>> heads;
    for (const auto& run : runs)
        if (!run.empty()) heads.emplace_back(run.data(), run.data() + run.size());
    while (heads.size() > 1) {
        std::size_t least = 0;
        for (std::size_t i = 1; i < heads.size(); ++i)
            if (heads[i].first->start < heads[least].first->start) least = i;
        visit(*heads[least].first++);
        if (heads[least].first == heads[least].second) heads.erase(heads.begin() + qsizetype(least));
    }
    if (!heads.empty())
        for (const Span* s = heads.front().first; s != heads.front().second; ++s)
            visit(*s);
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
// time, the switches and the number of rows. A report's rows come latest first, so it gives a sorted run read
// backwards, a table's come by start; a computer's parts (its files, in the order it recorded them) mostly follow
// each other, and the computers' runs are merged, not sorted.
void MergedReport::scan(Runs& active, Runs& idle)
{
    const auto earlier = [](const Span& x, const Span& y) { return x.start < y.start; };
    active.assign(m_computers.size(), {});
    idle.assign(m_computers.size(), {});
    std::vector<bool> sorted(m_computers.size(), true);
    m_computerActive.assign(m_computers.size(), 0);
    QHash<QStringView, int> apps;
    QHash<Report::TaskKey, int> tasks;
    GroupFinder appFinder, taskFinder;

    // One row: its times, kind, whether it began with a switch, the texts it is grouped by.
    // Another computer's record comes in files, and a clock set back can leave its stretches overlapping across
    // two of them: what began strictly earlier in the parts met so far covers a stretch too (CountedOnce's rule, as
    // far as the parts come in time order; the record's own CountedOnce settles equal starts).
    struct Covered {
        Instant start = -std::numeric_limits<Instant>::infinity();  // the latest start met
        Instant before = -std::numeric_limits<Instant>::infinity(); // the latest end of what began before it
        Instant at = -std::numeric_limits<Instant>::infinity();     // the latest end of what began at it
    };
    std::vector<Covered> covered(m_computers.size());

    // countsFrom: where the row counts from (CountedOnce), for a computer's own stretches that overlap.
    const auto add = [&](int computer, DateInterval range, Instant start, Instant countsFrom, Instant end, Kind kind,
                         bool switched, const QString& appKey, const QString& name, const QString& project,
                         const QString& task) -> std::optional<Span> {
        const Instant to = std::min(end, range.end);
        if (!(to > std::max(start, range.start))) return std::nullopt;
        ++m_rowCount;
        if (switched && start >= range.start && start < range.end) ++m_switches;
        const bool counts = kind == Kind::app || kind == Kind::imported;
        if (!counts && kind != Kind::idle) return std::nullopt;
        if (kind != Kind::imported) {
            Covered& c = covered[std::size_t(computer)];
            if (start > c.start) {
                c.before = std::max(c.before, c.at);
                c.at = -std::numeric_limits<Instant>::infinity();
                c.start = start;
            }
            if (start == c.start) {
                countsFrom = std::max(countsFrom, c.before);
                c.at = std::max(c.at, end);
            } else {
                c.before = std::max(c.before, end); // began before every stretch since: it may cover the next ones
            }
        }
        const Instant from = std::max(countsFrom, range.start);
        if (!(to > from)) return std::nullopt; // covered by a stretch of the same computer that began before it
        Span span{from, to};
        if (counts) {
            m_computerActive[std::size_t(computer)] += to - from;
            if (kind == Kind::app) {
                span.app = appFinder.find({appKey.constData(), appKey.size()}, [&] {
                    auto found = apps.constFind(appKey);
                    if (found == apps.constEnd()) {
                        found = apps.insert(appKey, int(m_appNewest.size()));
                        m_appNewest.emplace_back(start, &name);
                    }
                    return found.value();
                });
                auto& newest = m_appNewest[std::size_t(span.app)];
                if (start > newest.first) newest = {start, &name};
            }
            span.task = taskFinder.find({project.constData(), project.size(), task.constData(), task.size()}, [&] {
                const Report::TaskKey key{project, task};
                auto found = tasks.constFind(key);
                if (found == tasks.constEnd()) {
                    found = tasks.insert(key, int(m_taskGroups.size()));
                    m_taskGroups.push_back(key);
                }
                return found.value();
            });
        }
        std::vector<Span>& into = (counts ? active : idle)[std::size_t(computer)];
        if (!into.empty() && from < into.back().start) sorted[std::size_t(computer)] = false;
        into.push_back(span);
        return span;
    };

    // Room for every row of each computer, so that no run is copied as it grows.
    std::vector<std::size_t> rows(m_computers.size());
    for (const Part& part : m_parts)
        rows[std::size_t(part.computer)] += part.report.rows().size();
    for (const TablePart& part : m_tables) {
        const auto [first, last] = part.table->candidates(part.range);
        rows[std::size_t(part.computer)] += last - first;
    }
    for (std::size_t c = 0; c < rows.size(); ++c) {
        active[c].reserve(rows[c]);
        idle[c].reserve(rows[c] / 3);
    }

    for (const Part& part : m_parts) {
        const DateInterval range = part.report.range();
        const auto& rows = part.report.rows();
        for (std::size_t i = rows.size(); i-- > 0;) {
            const Activity& a = *rows[i];
            const auto booked = Report::taskOf(a);
            const auto span = add(part.computer, range, a.start, part.report.countsFrom(i), a.end, a.kind, a.switched,
                                  a.appID ? *a.appID : a.name, a.name, booked.first, booked.second);
            if (&a != part.open) {
                m_othersEnd = std::max(m_othersEnd, a.end);
            } else if (span || (a.kind != Kind::app && a.kind != Kind::imported && a.kind != Kind::idle)) {
                // An open stretch that a row of its own computer covers whole is left to a new report.
                m_open = Open{&a, part.computer, range, a.kind, std::min(a.end, range.end), span};
            }
        }
    }
    for (const TablePart& part : m_tables) {
        const StretchTable& t = *part.table;
        const auto [first, last] = t.candidates(part.range);
        m_tableRows.push_back(last - first);
        for (std::size_t i = first; i < last; ++i) {
            const StretchTable::Stretch& s = t[i];
            m_othersEnd = std::max(m_othersEnd, s.end);
            const QString& project = s.project     ? t.text(s.project)
                                     : s.recurring ? Report::recurringTasks
                                                   : Report::generalTracking;
            const QString& task = s.task ? t.text(s.task) : Report::generalTracking;
            add(part.computer, part.range, s.start, t.countsFrom(i), s.end, s.kind, s.switched,
                t.text(s.appID ? s.appID : s.name), t.text(s.name), project, task);
        }
    }
    for (std::size_t c = 0; c < sorted.size(); ++c) {
        if (sorted[c]) continue;
        std::stable_sort(active[c].begin(), active[c].end(), earlier);
        std::stable_sort(idle[c].begin(), idle[c].end(), earlier);
    }
}

MergedReport::MergedReport(std::vector<Computer> computers, std::vector<Part> parts, DateInterval range,
                           std::vector<TablePart> tables)
    : m_computers(std::move(computers)), m_parts(std::move(parts)), m_tables(std::move(tables)), m_range(range)
{
    Runs activeRuns, idleRuns;
    scan(activeRuns, idleRuns);

    // The union of active time as disjoint spans, then the idle time outside it.
    std::vector<std::pair<Instant, Instant>> active, idleOnly;
    // One sweep by start gives the union and each group's: a group's union grows by what a row adds beyond the
    // group's latest end.
    std::vector<Coverage> apps(m_appNewest.size()), tasks(m_taskGroups.size());
    byStart(activeRuns, [&](const Span& s) {
        if (!active.empty() && s.start <= active.back().second)
            active.back().second = std::max(active.back().second, s.end);
        else
            active.emplace_back(s.start, s.end);
        if (s.app >= 0) apps[std::size_t(s.app)].add(s.start, s.end);
        tasks[std::size_t(s.task)].add(s.start, s.end);
    });
    for (const Coverage& c : apps)
        m_appSeconds.push_back(c.seconds);
    for (const Coverage& c : tasks)
        m_taskSeconds.push_back(c.seconds);
    auto cover = active.begin();
    Instant idleUntil = -std::numeric_limits<Instant>::infinity();
    byStart(idleRuns, [&](const Span& s) {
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
    });

    m_timeline.reserve(active.size() + idleOnly.size());
    for (const auto& [from, to] : active) {
        m_active += to - from;
        m_timeline.push_back({from, to, Kind::app});
    }
    m_activeSpans = m_timeline.size();
    for (const auto& [from, to] : idleOnly) {
        m_idle += to - from;
        m_timeline.push_back({from, to, Kind::idle});
    }
}

const std::vector<Bin>& MergedReport::chart(Period period, const Calendar& calendar) const
{
    if (!m_chart || m_chart->period != period || m_chart->calendar.timeZone() != calendar.timeZone() ||
        m_chart->calendar.locale() != calendar.locale())
        m_chart = Chart{period, calendar, chartBins(m_timeline, m_range, period, calendar)};
    return m_chart->bins;
}

MergedReport MergedReport::ofThisComputer(Report own, const Activity* open)
{
    const DateInterval range = own.range();
    std::vector<Part> parts;
    parts.push_back({0, std::move(own), open});
    return MergedReport({Computer{QString(), QString(), true}}, std::move(parts), range);
}

bool MergedReport::follow(Instant now)
{
    if (!m_open) return false;
    Open& open = *m_open;
    const Instant to = std::min(open.activity->end, open.range.end);
    // Anything that ends after what was counted of the open stretch could meet its added time (be covered by it,
    // or cover it, or be active where it is idle): only a new report counts that right.
    if (open.activity->kind != open.kind || to < open.end || m_othersEnd > open.end) return false;
    // Another computer's time is counted up to now: none of its stretches may begin in what now comes in, and
    // none was cut at the last count.
    std::vector<DateInterval> upToNow;
    upToNow.reserve(m_tables.size());
    for (std::size_t p = 0; p < m_tables.size(); ++p) {
        const TablePart& part = m_tables[p];
        const DateInterval range{part.range.start, std::max(part.range.start, std::min(m_range.end, now))};
        const auto [first, last] = part.table->candidates(range);
        if (range.end < part.range.end || m_othersEnd > part.range.end || last - first != m_tableRows[p]) return false;
        upToNow.push_back(range);
    }
    for (std::size_t p = 0; p < m_tables.size(); ++p)
        m_tables[p].range = upToNow[p];

    const Instant from = open.end;
    const Duration added = to - from;
    open.end = to;
    if (!(added > 0) || !open.span) return true;
    const Span& span = *open.span;
    const bool active = open.kind != Kind::idle;
    if (active) {
        m_active += added;
        m_computerActive[std::size_t(open.computer)] += added;
        if (span.app >= 0) m_appSeconds[std::size_t(span.app)] += added;
        m_taskSeconds[std::size_t(span.task)] += added;
        // Nothing ends later: the last span of the union is the open stretch's, unless something ended where it
        // did and its own was left in the middle.
        if (m_activeSpans > 0 && m_timeline[m_activeSpans - 1].end == from) {
            m_timeline[m_activeSpans - 1].end = to;
        } else {
            m_timeline.insert(m_timeline.begin() + qsizetype(m_activeSpans), ChartSpan{from, to, Kind::app});
            ++m_activeSpans;
        }
    } else {
        m_idle += added;
        if (m_timeline.size() > m_activeSpans && m_timeline.back().end == from)
            m_timeline.back().end = to;
        else
            m_timeline.push_back({from, to, Kind::idle});
    }
    if (m_chart && !addToChart(from, to, active)) m_chart.reset();
    return true;
}

// The added time of the open stretch into the chart last made, while it stays within the chart's bins and the
// bins stay the same; false when the chart must be made again.
bool MergedReport::addToChart(Instant from, Instant to, bool active) const
{
    std::vector<Bin>& bins = m_chart->bins;
    if (bins.empty()) return false;
    const Calendar& calendar = m_chart->calendar;
    const auto last = calendar.interval(bins.back().unit, bins.back().start);
    if (!last || to > last->end) return false;
    if (m_chart->period == Period::all) {
        // All time shows at most the latest months up to the last recorded instant: its first bin may move on.
        Instant first = m_timeline.front().start;
        if (m_timeline.size() > m_activeSpans) first = std::min(first, m_timeline[m_activeSpans].start);
        const auto back = calendar.adding(CalendarUnit::month, -23, to);
        const auto firstBin = calendar.interval(bins.front().unit, back ? std::max(*back, first) : first);
        if (!firstBin || firstBin->start != bins.front().start) return false;
    }
    auto i = std::size_t(
        std::upper_bound(bins.begin(), bins.end(), from, [](Instant at, const Bin& bin) { return at < bin.start; }) -
        bins.begin());
    if (i == 0) return false;
    for (--i; i < bins.size() && bins[i].start < to; ++i) {
        const Instant end = i + 1 < bins.size() ? bins[i + 1].start : last->end;
        const Duration seconds = std::min(to, end) - std::max(from, bins[i].start);
        if (seconds > 0) (active ? bins[i].active : bins[i].idle) += seconds;
    }
    return true;
}

const std::vector<MergedReport::Row>& MergedReport::rows() const
{
    if (!m_rows) {
        // Each part's rows come latest first (a table's, read backwards); the parts' runs are merged, equal starts
        // in part order.
        const auto later = [](const Row& a, const Row& b) { return a.activity->start > b.activity->start; };
        std::vector<Row> rows, run, both;
        rows.reserve(std::size_t(m_rowCount));
        const auto add = [&] {
            if (std::is_sorted(run.begin(), run.end(), later) == false) std::stable_sort(run.begin(), run.end(), later);
            both.resize(rows.size() + run.size());
            std::merge(rows.begin(), rows.end(), run.begin(), run.end(), both.begin(), later);
            std::swap(rows, both);
            run.clear();
        };
        for (std::size_t p = 0; p < m_parts.size(); ++p) {
            for (const Activity* a : m_parts[p].report.rows())
                run.push_back({a, int(p)});
            add();
        }
        for (std::size_t p = 0; p < m_tables.size(); ++p) {
            const TablePart& part = m_tables[p];
            const auto [first, last] = part.table->candidates(part.range);
            for (std::size_t i = last; i-- > first;) {
                if (!((*part.table)[i].seconds(part.range) > 0)) continue;
                m_made.push_back(part.table->activity(i));
                run.push_back({&m_made.back(), int(m_parts.size() + p)});
            }
            // A computer's files follow each other: merged once per computer.
            if (p + 1 == m_tables.size() || m_tables[p + 1].computer != part.computer) add();
        }
        m_rows = std::move(rows);
    }
    return *m_rows;
}

int MergedReport::computerOfPart(int part) const
{
    const auto p = std::size_t(part);
    return p < m_parts.size() ? m_parts[p].computer : m_tables[p - m_parts.size()].computer;
}

DateInterval MergedReport::rangeOf(const Row& row) const
{
    const auto p = std::size_t(row.part);
    return p < m_parts.size() ? m_parts[p].report.range() : m_tables[p - m_parts.size()].range;
}

const Computer& MergedReport::computerOf(const Row& row) const
{
    return m_computers[std::size_t(computerOfPart(row.part))];
}

std::vector<Report::AppTime> MergedReport::apps() const
{
    std::vector<Report::AppTime> result;
    result.reserve(m_appNewest.size());
    for (std::size_t g = 0; g < m_appNewest.size(); ++g)
        result.push_back({*m_appNewest[g].second, m_appSeconds[g], QString()});
    Report::sortApps(result);
    return result;
}

std::vector<Report::TaskTime> MergedReport::tasks() const
{
    std::vector<Report::TaskTime> result;
    result.reserve(m_taskGroups.size());
    for (std::size_t g = 0; g < m_taskGroups.size(); ++g)
        result.push_back({m_taskGroups[g], m_taskSeconds[g]});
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
    out.reserve(m_rowCount * 130 + 100);
    out += csvHeader();
    out += Report::csvLineEnd;
    for (auto it = rows().rbegin(); it != rows().rend(); ++it)
        Report::appendCsvLine(out, *it->activity, rangeOf(*it), computerOf(*it).name);
    return out;
}

} // namespace horavel
