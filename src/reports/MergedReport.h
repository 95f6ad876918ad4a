#pragma once

#include "ChartBins.h"
#include "Report.h"
#include "StretchTable.h"

#include <QString>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

namespace horavel {

// A computer whose time a report of several computers shows.
struct Computer {
    QString id;
    QString name;
    bool thisComputer = false;
};

// The report of several computers over one range: each computer's own reports (a computer may bring several, one
// per file of its record), merged by these rules:
// - active time counts once where computers overlap: it is the length of the union of every computer's active rows;
// - idle time counts only where no computer was active; asleep, paused and switched-away time counts nowhere, so
//   that one computer's sleep never hides another's work;
// - applications and tasks are grouped across computers (applications by identifier, else name; tasks by project
//   and task name), and a group's time is the union of its rows on every computer, so the same task timed on two
//   computers at once counts once;
// - each computer's active time is its own report's.
// The rows refer into the parts' reports, whose activities must outlive this report.
class MergedReport final {
public:
    // A computer's report (this computer's).
    struct Part {
        int computer = 0; // index into the computers
        Report report;
        // The open stretch among the report's rows, whose end follow() moves on (none: nothing to follow).
        const Activity* open = nullptr;
    };
    // A computer's stretches over a range (another computer's record, a table per file).
    struct TablePart {
        int computer = 0;
        const StretchTable* table = nullptr;
        DateInterval range;
    };
    struct Row {
        const Activity* activity = nullptr;
        int part = 0; // the parts, then the table parts
    };
    struct ComputerTime {
        Computer computer;
        Duration active = 0;
    };

    // range is the report's; a part's own range may end sooner (another computer's time is counted up to this
    // computer's present only, so a clock that runs ahead adds nothing yet).
    // The tables must outlive the report.
    MergedReport(std::vector<Computer> computers, std::vector<Part> parts, DateInterval range,
                 std::vector<TablePart> tables = {});
    // This computer's own report as a report of it alone, which follows its open stretch (none: nothing to follow) as
    // every other does; it shows what the report itself does. The computer is unnamed: a view of one computer lists
    // no computers.
    static MergedReport ofThisComputer(Report own, const Activity* open);
    // Its rows refer to the activities it made: it moves, it is not copied.
    MergedReport(MergedReport&&) = default;
    MergedReport& operator=(MergedReport&&) = default;
    MergedReport(const MergedReport&) = delete;
    MergedReport& operator=(const MergedReport&) = delete;

    DateInterval range() const { return m_range; }
    const std::vector<Computer>& computerList() const { return m_computers; }
    // The range a row is counted in (its part's), and its computer.
    DateInterval rangeOf(const Row& row) const;
    const Computer& computerOf(const Row& row) const;

    Duration active() const { return m_active; }
    Duration idle() const { return m_idle; }
    qsizetype switches() const { return m_switches; }
    // Every part's rows, latest first (equal starts in part order). Made on first use: another computer's rows are
    // made into activities then, and held as long as the report.
    const std::vector<Row>& rows() const;
    // How many rows there are, without making them.
    qsizetype rowCount() const { return m_rowCount; }
    std::vector<Report::AppTime> apps() const;
    std::vector<Report::TaskTime> tasks() const;
    // Every computer in the list's order, with its active time.
    std::vector<ComputerTime> computers() const;

    // The hours chart of the merged time: the union of active time, and the idle time no computer was active in.
    // Kept once made: a report that follows its open stretch is drawn every second.
    const std::vector<Bin>& chart(Period period, const Calendar& calendar = Calendar::current()) const;

    // Follows the open stretch of this computer's part (given at construction) to its new end, and another
    // computer's time up to now, without building the report again: the result equals a report built anew. Only
    // when nothing but the open stretch grows: false (the report unchanged) when another row or computer could
    // meet the added time, which a new report must then count.
    bool follow(Instant now);

    // The rows as CSV, as Report::csv() with a last column naming each row's computer.
    QString csv() const;
    static QString csvHeader();

private:
    // An active or idle row's time inside its part's range, with the groups an active row counts in.
    struct Span {
        Instant start = 0;
        Instant end = 0;
        int app = -1; // application group (application rows only)
        int task = -1;
    };
    using Runs = std::vector<std::vector<Span>>; // one run per computer, each by start
    // Each computer's active and idle rows, clipped, as runs by start.
    void scan(Runs& active, Runs& idle);
    int computerOfPart(int part) const;
    bool addToChart(Instant from, Instant to, bool active) const;

    std::vector<Computer> m_computers;
    std::vector<Part> m_parts;
    std::vector<TablePart> m_tables;
    qsizetype m_rowCount = 0;
    mutable std::deque<Activity> m_made; // another computer's rows, made for rows()
    DateInterval m_range;
    // Per application group: the start and name of its latest row, which names it.
    std::vector<std::pair<Instant, const QString*>> m_appNewest;
    std::vector<Report::TaskKey> m_taskGroups;
    std::vector<Duration> m_appSeconds; // per group, the union of its rows
    std::vector<Duration> m_taskSeconds;
    std::vector<Duration> m_computerActive;
    qsizetype m_switches = 0;
    mutable std::optional<std::vector<Row>> m_rows;
    Duration m_active = 0;
    Duration m_idle = 0;
    std::vector<ChartSpan> m_timeline; // the union of active time by start, then the idle time outside it
    std::size_t m_activeSpans = 0;     // how many of the timeline's spans are active

    // What follow() needs of the open stretch, told by the scan: the span it counts in (none: it counts nowhere,
    // or there is no open stretch), and the latest end of every other row (what could meet its added time).
    struct Open {
        const Activity* activity = nullptr;
        int computer = 0;
        DateInterval range; // its part's
        Kind kind = Kind::app;
        Instant end = 0; // its end as counted so far, inside its part's range
        std::optional<Span> span;
    };
    std::optional<Open> m_open;
    Instant m_othersEnd = -std::numeric_limits<Instant>::infinity();
    std::vector<std::size_t> m_tableRows; // per table part, its candidates over its range

    struct Chart {
        Period period;
        Calendar calendar;
        std::vector<Bin> bins;
    };
    mutable std::optional<Chart> m_chart;
};

} // namespace horavel
