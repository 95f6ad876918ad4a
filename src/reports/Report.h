#pragma once

#include "ActivityIndex.h"
#include "ledger/Activity.h"

#include <QHashFunctions>
#include <QString>
#include <array>
#include <concepts>
#include <optional>
#include <ranges>
#include <type_traits>
#include <vector>

namespace horavel {

// Anything that lists activities by reference: a vector, a span, the tracker's entries.
template<typename T>
concept ActivityList =
    std::ranges::input_range<const T> && std::is_same_v<std::ranges::range_value_t<const T>, Activity> &&
    std::is_lvalue_reference_v<std::ranges::range_reference_t<const T>>;

// The activities that overlap a date range, newest first, with the totals, counts and breakdowns the views show.
// Computed on demand and never stored. The rows refer to the activities the report was built from, which must
// outlive it and stay unchanged while it is used: it copies none of them.
class Report final {
public:
    // What a stretch of active time is booked to.
    struct TaskKey {
        QString project;
        QString task;
        bool operator==(const TaskKey&) const = default;
    };
    struct AppTime {
        QString name;
        Duration seconds = 0;
        // What the group is known by: the identifier of its rows, else their name (empty where not known).
        QString appID;
    };
    struct TaskTime {
        TaskKey key;
        Duration seconds = 0;
    };

    // The labels of time booked to no project or task.
    static const QString generalTracking;
    static const QString recurringTasks;

    // What an active row is booked to: its project and task, or the labels above. Refers to the row's texts.
    static std::pair<const QString&, const QString&> taskOf(const Activity& row);
    // The orders apps() and tasks() give.
    static void sortApps(std::vector<AppTime>& apps);
    static void sortTasks(std::vector<TaskTime>& tasks);

    // From any list of activities, in its order: the activities that overlap the range by more than zero seconds,
    // sorted by start, latest first, equal starts in list order. A scan of the whole list.
    template<ActivityList Activities> Report(const Activities& activities, DateInterval range) : m_range(range)
    {
        for (const Activity& a : activities)
            if (a.seconds(range) > 0) m_rows.push_back(&a);
        sortNewestFirst();
        countOverlapsOnce();
    }

    // The same report from the history followed by the open stretch (none: no open stretch), found through the
    // history's index; the cost grows with the rows in the range, not with the history. With an index that does
    // not match the history it scans instead.
    Report(const ActivityIndex& index, const std::vector<Activity>& history, const Activity* current,
           DateInterval range);

    const std::vector<const Activity*>& rows() const { return m_rows; }
    DateInterval range() const { return m_range; }

    // Whether rows overlap each other (CountedOnce): then a row may count less than its time in the range.
    bool overlaps() const { return !m_countsFrom.empty(); }
    // The instant from which the row at this position of rows() counts: its start, unless an earlier row covers it.
    Instant countsFrom(std::size_t row) const { return m_countsFrom.empty() ? m_rows[row]->start : m_countsFrom[row]; }
    // The seconds it counts inside the range: what the totals, applications, tasks and chart add up.
    Duration seconds(std::size_t row) const;

    // Seconds of the rows of this kind inside the range.
    Duration total(Kind kind) const;
    // Application and imported time.
    Duration active() const;
    Duration idle() const;
    // Application switches that happened inside the range: a switch on a row that began before it is not counted.
    qsizetype switches() const;
    // Whether this row's switch happened inside the range.
    bool switchedInRange(const Activity& row) const;
    static bool switchedIn(const Activity& row, DateInterval range);

    // Application time per application (grouped by identifier, else by name, named after its newest row), largest
    // first, equal times by name in code-point order.
    std::vector<AppTime> apps() const;
    // Active time per project and task, by project in code-point order, then largest first, then by task.
    std::vector<TaskTime> tasks() const;

    // The rows as CSV for spreadsheets: a header, then one line per row, oldest first, times clipped to the range.
    QString csv() const;
    // The CSV's parts, for a writer that sends the rows a few at a time: the header (without its line break, which
    // is "\r\n"), and one row's line clipped to the range, line break included.
    static QLatin1StringView csvHeader();
    static constexpr QLatin1StringView csvLineEnd{"\r\n"};
    static void appendCsvLine(QString& out, const Activity& row, DateInterval range);
    // The same line with one more field before the line break (the computer of a report of several computers).
    static void appendCsvLine(QString& out, const Activity& row, DateInterval range, QStringView extra);

    // The report over the same range made of only the rows that keep accepts, in the same order. The same as a
    // report built from only the activities that keep accepts, without the scan.
    template<typename Keep> Report filtered(Keep&& keep) const
    {
        Report result(m_range);
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            if (!keep(*m_rows[i])) continue;
            result.m_rows.push_back(m_rows[i]);
            // A kept row still counts only what the rows left out did not cover.
            if (overlaps()) result.m_countsFrom.push_back(m_countsFrom[i]);
        }
        return result;
    }

private:
    explicit Report(DateInterval range) : m_range(range) {}
    void sortNewestFirst();
    void countOverlapsOnce();

    // The totals of every kind and the switches, added up in row order on first use: one pass over the rows instead
    // of one per figure a view reads.
    struct Totals {
        std::array<Duration, 5> seconds{};
        qsizetype switches = 0;
    };
    const Totals& totals() const;

    std::vector<const Activity*> m_rows;
    std::vector<Instant> m_countsFrom; // per row, only while rows overlap: CountedOnce's instant
    DateInterval m_range;
    mutable std::optional<Totals> m_totals;
};

inline size_t qHash(const Report::TaskKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.project, key.task);
}

// Unicode code-point order of two texts (not UTF-16 code-unit order, not locale collation).
bool ordinalLess(QStringView a, QStringView b);

} // namespace horavel
