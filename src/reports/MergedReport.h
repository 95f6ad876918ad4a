#pragma once

#include "Report.h"

#include <QString>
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
    MergedReport(MergedReport&&) = default;
    MergedReport& operator=(MergedReport&&) = default;
    MergedReport(const MergedReport&) = delete;
    MergedReport& operator=(const MergedReport&) = delete;

    DateInterval range() const { return m_range; }
    const std::vector<Computer>& computerList() const { return m_computers; }
    const std::vector<Part>& parts() const { return m_parts; }
    const Computer& computerOf(const Row& row) const { return m_computers[std::size_t(m_parts[std::size_t(row.part)].computer)]; }

    Duration active() const { return m_active; }
    Duration idle() const { return m_idle; }
    qsizetype switches() const;
    // Every part's rows, latest first (equal starts in part order).
    const std::vector<Row>& rows() const { return m_rows; }
    std::vector<Report::AppTime> apps() const;
    std::vector<Report::TaskTime> tasks() const;
    // Every computer in the list's order, with its active time.
    std::vector<ComputerTime> computers() const;

    // The merged time as rows of a report of the same range: the union of active time as application rows, the
    // idle time no computer was active in as idle rows. What the hours chart shows.
    const Report& timeline() const { return m_timelineReport; }

    // The rows as CSV, as Report::csv() with a last column naming each row's computer.
    QString csv() const;
    static QString csvHeader();

private:
    std::vector<Computer> m_computers;
    std::vector<Part> m_parts;
    DateInterval m_range;
    std::vector<Row> m_rows;
    Duration m_active = 0;
    Duration m_idle = 0;
    std::vector<Activity> m_timeline;
    Report m_timelineReport;
};

} // namespace horavel
