#pragma once

#include "ledger/Activity.h"
#include "reports/Calendar.h"
#include "reports/ChartBins.h"
#include "reports/Period.h"

#include <QString>
#include <algorithm>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace horavel::testing {

// Reports by their plain definition, written out step by step with copies and ordered maps: every activity
// filtered, a stable sort, one report per chart bin. The fast paths are checked and measured against it.
struct PlainReport {
    std::vector<Activity> rows;
    std::vector<Instant> from; // per row: where it counts from
    DateInterval range;

    static bool countedOnce(const Activity& a) { return a.kind == Kind::app || a.kind == Kind::idle; }

    template<typename Activities> PlainReport(const Activities& activities, DateInterval r) : range(r)
    {
        std::vector<std::pair<Activity, std::size_t>> kept; // with its position in the list
        for (const Activity& a : activities) {
            if (a.seconds(range) > 0) kept.emplace_back(a, kept.size());
        }
        std::stable_sort(kept.begin(), kept.end(),
                         [](const auto& a, const auto& b) { return a.first.start > b.first.start; });
        // An application or idle row counts from the latest end of the application and idle rows that began before
        // it, or at the same instant and earlier in the list. (A stretch that is no row ends before the range.)
        std::map<std::pair<Instant, std::size_t>, Instant> byStart; // (start, position) -> end
        for (const auto& [a, position] : kept)
            if (countedOnce(a)) byStart.emplace(std::pair(a.start, position), a.end);
        std::map<std::size_t, Instant> countsFrom; // position -> where it counts from
        Instant latest = -std::numeric_limits<Instant>::infinity();
        for (const auto& [key, end] : byStart) {
            countsFrom[key.second] = std::max(key.first, latest);
            latest = std::max(latest, end);
        }
        for (const auto& [a, position] : kept) {
            rows.push_back(a);
            from.push_back(countedOnce(a) ? countsFrom.at(position) : a.start);
        }
    }

    // What the row counts inside the range.
    Duration seconds(std::size_t row) const { return rows[row].seconds({std::max(range.start, from[row]), range.end}); }

    Duration total(Kind kind) const
    {
        Duration sum = 0;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].kind == kind) sum += seconds(i);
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
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Activity& a = rows[i];
            if (a.kind != Kind::app || !(seconds(i) > 0)) continue; // a row that counts nothing names nothing
            const QString key = a.appID.value_or(a.name);
            auto [it, added] = index.emplace(key, groups.size());
            if (added) groups.emplace_back(a.name, 0);
            groups[it->second].second += seconds(i);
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
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Activity& a = rows[i];
            if ((a.kind != Kind::app && a.kind != Kind::imported) || !(seconds(i) > 0)) continue;
            const QString project = a.project ? *a.project : a.recurringTaskID ? "Recurring tasks" : "General tracking";
            const QString task = a.task.value_or("General tracking");
            auto [it, added] = index.emplace(std::pair(project, task), groups.size());
            if (added) groups.emplace_back(project, task, 0);
            std::get<2>(groups[it->second]) += seconds(i);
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
