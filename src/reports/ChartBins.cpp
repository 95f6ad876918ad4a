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
std::optional<DateInterval> span(const Report& report, Period period, const Calendar& calendar)
{
    if (period != Period::all) return report.range();
    const auto& rows = report.rows();
    Instant first, last;
    if (rows.empty()) {
        first = last = currentInstant();
    } else {
        first = rows.front()->start;
        last = rows.front()->end;
        for (const Activity* a : rows) {
            first = std::min(first, a->start);
            last = std::max(last, a->end);
        }
    }
    const auto back = calendar.adding(CalendarUnit::month, -23, last);
    return DateInterval{back ? std::max(*back, first) : first, last};
}

} // namespace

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
    const CalendarUnit unit = binUnit(period);
    const auto covered = span(report, period, calendar);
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
    for (const Activity* a : report.rows()) {
        if (a->kind != Kind::app && a->kind != Kind::imported && a->kind != Kind::idle) continue;
        // The first bin that ends after the row starts.
        auto i = std::size_t(std::upper_bound(edges.begin() + 1, edges.end(), a->start) - (edges.begin() + 1));
        for (; i < count && edges[i] < a->end; ++i) {
            const Duration seconds = a->seconds({edges[i], edges[i + 1]});
            if (!(seconds > 0)) continue;
            Sums& s = sums[i];
            (a->kind == Kind::app ? s.app : a->kind == Kind::imported ? s.imported : s.idle) += seconds;
        }
    }

    std::vector<Bin> bins(count);
    for (std::size_t i = 0; i < count; ++i)
        bins[i] = {edges[i], unit, sums[i].app + sums[i].imported, sums[i].idle};
    return bins;
}

} // namespace horavel
