#pragma once

#include "DateTexts.h"
#include "computers/PeerReader.h"
#include "reports/MergedReport.h"
#include "reports/Report.h"

#include <QAbstractListModel>
#include <QIcon>
#include <QString>
#include <QStringMatcher>
#include <optional>
#include <vector>

namespace horavel {

// One row of a report list: a title, a detail (empty: none) and a value; an application's row also has its icon and
// its share of the period's active time (0 to 1; negative: no share bar).
struct ReportRowText {
    QString title;
    QString detail;
    QString value;
    QIcon icon;
    double share = -1;
};

// The rows of a report list for a list view, which asks only for the rows on screen: a period's activities (newest
// first, each formatted when it is shown, so that years of rows cost nothing until scrolled to), the same of several
// computers, or a short list of ready texts such as the time per application.
class ActivityListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { DetailRole = Qt::UserRole + 1, ValueRole, ShareRole };

    explicit ActivityListModel(QObject* parent = nullptr);

    // Shows the report's rows. The report refers to the tracker's activities: call this again, or clear(), whenever
    // they change. A report over the range already shown updates the rows in place (new rows arrive at the top), so
    // the list keeps its scroll position; another range starts the list afresh.
    void setActivities(Report report, const Calendar& calendar);
    // The same for a report of several computers, which refers to the tracker's activities and to the other
    // computers' records: peers are those records, kept here so that they outlive the rows however soon the next
    // reading replaces them. With nameComputers, each row's title ends with its computer's name.
    void setActivities(MergedReport report, Peers peers, const Calendar& calendar, bool nameComputers);
    void setRows(std::vector<ReportRowText> rows);
    // Shows only the activities whose application name, task or project holds the text, letter case folded; an
    // empty text shows all. Applies from the next setActivities(), which then starts the list afresh.
    void setFilter(const QString& text) { m_filter = text; }
    const QString& filter() const { return m_filter; }
    // The rows of the report shown, the filter aside.
    int unfilteredCount() const;
    // Whether an activity is one the filter lets through: the matcher searches for the filter's text, letter case
    // aside.
    static bool matches(const Activity& activity, const QStringMatcher& matcher);
    // Drops every row and every reference to activities.
    void clear();

    ReportRowText row(int index) const;
    // The detail of an activity row: its start inside the range, its task and whether it began with an app switch.
    static QString activityDetail(const Activity& activity, DateInterval range, const DateTexts& dates);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    template<typename Swap> void replace(int count, bool fresh, Swap&& swap);
    bool showsActivities() const { return m_report || m_merged; }
    // An activity row: the activity and the range its time is counted in.
    std::pair<const Activity*, DateInterval> activityAt(int index) const;
    QString titleAt(int index) const;
    // The position among all the report's rows of a row shown.
    std::size_t sourceRow(int index) const
    {
        return m_applied.isEmpty() ? std::size_t(index) : m_shown[std::size_t(index)];
    }
    template<typename Rows, typename ActivityOf> void select(const Rows& rows, ActivityOf&& activityOf);

    std::optional<Report> m_report;
    std::optional<MergedReport> m_merged;
    Peers m_peers;
    bool m_nameComputers = false;
    std::optional<DateTexts> m_dates;
    std::vector<ReportRowText> m_rows;
    QString m_filter;
    QString m_applied;                // the filter the rows shown were selected with
    std::vector<std::size_t> m_shown; // with a filter: the rows it lets through, in order
};

} // namespace horavel
