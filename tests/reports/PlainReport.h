#pragma once

#include "ledger/Activity.h"
#include "reports/Calendar.h"
#include "reports/ChartBins.h"
#include "reports/Period.h"

#include <QString>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace horavel::testing {

// Reports by their plain definition, written out step by step with copies and ordered maps: every activity
// filtered, a stable sort, one report per chart bin. The fast paths are checked and measured against it.
struct PlainReport {
    std::vector<Activity> rows;
    DateInterval range;

    template<typename Activities> PlainReport(const Activities& activities, DateInterval r) : range(r)
    {
        for (const Activity& a : activities)
            if (a.seconds(range) > 0) rows.push_back(a);
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Activity& a, const Activity& b) { return a.start > b.start; });
    }

    Duration total(Kind kind) const
    {
        Duration sum = 0;
        for (const Activity& a : rows)
            if (a.kind == kind) sum += a.seconds(range);
        return sum;
    }
    Duration active() const { return total(Kind::app) + total(Kind::imported); }
    Duration idle() const { return total(Kind::idle); }

    qsizetype switches() const
    {
        qsizetype n = 0;
        for (const Activity& a : rows)
            if (a.switched && a.start >= range.start && a.start < range.end) ++n;
        return n;
    }

    static std::u32string codePoints(const QString& s)
    {
        std::u32string out;
        for (char32_t c : s.toUcs4())
            out.push_back(c);
        return out;
    }

    std::vector<std::pair<QString, Duration>> apps() const
    {
        std::map<QString, std::size_t> index;
        std::vector<std::pair<QString, Duration>> groups;
        for (const Activity& a : rows) {
            if (a.kind != Kind::app) continue;
            const QString key = a.appID.value_or(a.name);
            auto [it, added] = index.emplace(key, groups.size());
            if (added) groups.emplace_back(a.name, 0);
            groups[it->second].second += a.seconds(range);
        }
        std::sort(groups.begin(), groups.end(), [](const auto& x, const auto& y) {
            if (x.second != y.second) return x.second > y.second;
            return codePoints(x.first) < codePoints(y.first);
        });
        return groups;
    }

    // (project, task, seconds)
    std::vector<std::tuple<QString, QString, Duration>> tasks() const
    {
        std::map<std::pair<QString, QString>, std::size_t> index;
        std::vector<std::tuple<QString, QString, Duration>> groups;
        for (const Activity& a : rows) {
            if (a.kind != Kind::app && a.kind != Kind::imported) continue;
            const QString project = a.project ? *a.project : a.recurringTaskID ? "Recurring tasks" : "General tracking";
            const QString task = a.task.value_or("General tracking");
            auto [it, added] = index.emplace(std::pair(project, task), groups.size());
            if (added) groups.emplace_back(project, task, 0);
            std::get<2>(groups[it->second]) += a.seconds(range);
        }
        std::sort(groups.begin(), groups.end(), [](const auto& x, const auto& y) {
            if (std::get<0>(x) != std::get<0>(y)) return codePoints(std::get<0>(x)) < codePoints(std::get<0>(y));
            if (std::get<2>(x) != std::get<2>(y)) return std::get<2>(x) > std::get<2>(y);
            return codePoints(std::get<1>(x)) < codePoints(std::get<1>(y));
        });
        return groups;
    }
};

// The chart as first written: the calendar steps one unit at a time, and each bin is a report of its own.
inline std::vector<Bin> plainChartBins(const PlainReport& report, Period period, const Calendar& calendar)
{
    const CalendarUnit unit = binUnit(period);
    Instant from = report.range.start, to = report.range.end;
    if (period == Period::all) {
        Instant first = 0, last = 0;
        for (std::size_t i = 0; i < report.rows.size(); ++i) {
            first = i == 0 ? report.rows[i].start : std::min(first, report.rows[i].start);
            last = i == 0 ? report.rows[i].end : std::max(last, report.rows[i].end);
        }
        const auto back = calendar.adding(CalendarUnit::month, -23, last);
        from = back ? std::max(*back, first) : first;
        to = last;
    }
    std::vector<Bin> bins;
    const auto interval = calendar.interval(unit, from);
    if (!interval) return bins;
    for (Instant cursor = interval->start; cursor < to;) {
        const auto next = calendar.adding(unit, 1, cursor);
        if (!next) break;
        const PlainReport bin(report.rows, {cursor, *next});
        bins.push_back({cursor, unit, bin.active(), bin.idle()});
        cursor = *next;
    }
    return bins;
}

} // namespace horavel::testing
