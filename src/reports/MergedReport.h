#pragma once

#include "ChartBins.h"
#include "Report.h"

#include <QString>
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
    struct Part {
        int computer = 0; // index into the computers
        Report report;
    };
    struct Row {
        const Activity* activity = nullptr;
        int part = 0;
    };
    struct ComputerTime {
        Computer computer;
        Duration active = 0;
    };

    // range is the report's; a part's own range may end sooner (another computer's time is counted up to this
    // computer's present only, so a clock that runs ahead adds nothing yet).
    MergedReport(std::vector<Computer> computers, std::vector<Part> parts, DateInterval range);

    DateInterval range() const { return m_range; }
    const std::vector<Computer>& computerList() const { return m_computers; }
    const std::vector<Part>& parts() const { return m_parts; }
    const Computer& computerOf(const Row& row) const { return m_computers[std::size_t(m_parts[std::size_t(row.part)].computer)]; }

    Duration active() const { return m_active; }
    Duration idle() const { return m_idle; }
    qsizetype switches() const { return m_switches; }
    // Every part's rows, latest first (equal starts in part order). Sorted on first use.
    const std::vector<Row>& rows() const;
    std::vector<Report::AppTime> apps() const;
    std::vector<Report::TaskTime> tasks() const;
    // Every computer in the list's order, with its active time.
    std::vector<ComputerTime> computers() const;

    // The hours chart of the merged time: the union of active time, and the idle time no computer was active in.
    std::vector<Bin> chart(Period period, const Calendar& calendar = Calendar::current()) const
    {
        return chartBins(m_timeline, m_range, period, calendar);
    }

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
    void scan(std::vector<Span>& idle);
    std::vector<Computer> m_computers;
    std::vector<Part> m_parts;
    DateInterval m_range;
    std::vector<Span> m_activeSpans; // every part's active rows, by start
    std::vector<const Activity*> m_appNewest; // per application group: its latest row, which names it
    std::vector<Report::TaskKey> m_taskGroups;
    std::vector<Duration> m_computerActive;
    qsizetype m_switches = 0;
    mutable std::optional<std::vector<Row>> m_rows;
    Duration m_active = 0;
    Duration m_idle = 0;
    std::vector<ChartSpan> m_timeline;
};

} // namespace horavel
