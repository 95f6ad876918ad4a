#include "ChartBins.h"

#include <QDateTime>
#include <algorithm>

namespace horavel {

namespace {

Instant currentInstant()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - unixEpochToReference;
}

// The span the chart covers.
template<typename Rows, typename Of>
std::optional<DateInterval> span(const Rows& rows, Of&& of, DateInterval range, Period period, const Calendar& calendar)
{
    if (period != Period::all) return range;
    Instant first, last;
    if (rows.empty()) {
        first = last = currentInstant();
    } else {
        first = of(rows.front()).start;
        last = of(rows.front()).end;
        for (const auto& row : rows) {
            first = std::min(first, of(row).start);
            last = std::max(last, of(row).end);
        }
    }
    const auto back = calendar.adding(CalendarUnit::month, -23, last);
    return DateInterval{back ? std::max(*back, first) : first, last};
}

// The bins of the rows: of(row) gives its start, end and kind; only application, imported and idle time counts.
template<typename Rows, typename Of>
std::vector<Bin> binsOf(const Rows& rows, Of&& of, DateInterval range, Period period, const Calendar& calendar)
{
    const CalendarUnit unit = binUnit(period);
    const auto covered = span(rows, of, range, period, calendar);
    if (!covered) return {};
    const auto firstBin = calendar.interval(unit, covered->start);
    if (!firstBin) return {};

    // Each bin ends where the calendar's next unit begins, so a day whose midnight a daylight-saving change
    // skipped still starts its own bin, and no later bin drifts off its midnight.
    std::vector<Instant> edges{firstBin->start};
    while (edges.back() < covered->end) {
        const auto bin = calendar.interval(unit, edges.back());
        if (!bin || !(bin->end > edges.back())) break;
        edges.push_back(bin->end);
    }
    const std::size_t count = edges.size() - 1;

    // Per bin in row order, as a report of the bin would add them: app, imported, idle.
    struct Sums {
        Duration app = 0, imported = 0, idle = 0;
    };
    std::vector<Sums> sums(count);
    for (const auto& row : rows) {
        const auto& a = of(row);
        if (a.kind != Kind::app && a.kind != Kind::imported && a.kind != Kind::idle) continue;
        // The first bin that ends after the row starts.
        auto i = std::size_t(std::upper_bound(edges.begin() + 1, edges.end(), a.start) - (edges.begin() + 1));
        for (; i < count && edges[i] < a.end; ++i) {
            const Duration seconds = a.seconds({edges[i], edges[i + 1]});
            if (!(seconds > 0)) continue;
            Sums& s = sums[i];
            (a.kind == Kind::app ? s.app : a.kind == Kind::imported ? s.imported : s.idle) += seconds;
        }
    }

    std::vector<Bin> bins(count);
    for (std::size_t i = 0; i < count; ++i)
        bins[i] = {edges[i], unit, sums[i].app + sums[i].imported, sums[i].idle};
    return bins;
}

} // namespace

Duration ChartSpan::seconds(const DateInterval& interval) const
{
    const Duration overlap = std::min(end, interval.end) - std::max(start, interval.start);
    return overlap > 0 ? overlap : 0;
}

CalendarUnit binUnit(Period period)
{
    switch (period) {
    case Period::day:
        return CalendarUnit::hour;
    case Period::week:
    case Period::month:
        return CalendarUnit::day;
    case Period::year:
    case Period::all:
        break;
    }
    return CalendarUnit::month;
}

std::vector<Bin> chartBins(const Report& report, Period period, const Calendar& calendar)
{
    if (report.overlaps()) {
        // Each row from where it counts, so that the bars add up to the report's totals.
        std::vector<ChartSpan> spans;
        spans.reserve(report.rows().size());
        for (std::size_t i = 0; i < report.rows().size(); ++i) {
            const Activity& a = *report.rows()[i];
            spans.push_back({std::min(report.countsFrom(i), a.end), a.end, a.kind});
        }
        return chartBins(spans, report.range(), period, calendar);
    }
    return binsOf(
        report.rows(), [](const Activity* a) -> const Activity& { return *a; }, report.range(), period, calendar);
}

std::vector<Bin> chartBins(const std::vector<ChartSpan>& spans, DateInterval range, Period period,
                           const Calendar& calendar)
{
    return binsOf(
        spans, [](const ChartSpan& s) -> const ChartSpan& { return s; }, range, period, calendar);
}

} // namespace horavel
