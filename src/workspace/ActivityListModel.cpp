/*
 * Feeds a list view from one of three sources: a single report, a merged report of several
 * computers, or ready-made texts. Each setter works out the new row count and whether the list
 * starts afresh, then gives replace() a lambda that installs its source and drops the others. On
 * the way out, row() and data() map a shown row through sourceRow() to the report's own row and
 * format its texts on demand. The reports point to activities kept elsewhere, so a setter or
 * clear() must run whenever those change.
 */
#include "ActivityListModel.h"

#include "reports/TimeTexts.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

namespace horavel {

ActivityListModel::ActivityListModel(QObject* parent) : QAbstractListModel(parent) {}

// swap has to leave exactly count rows behind, because the signals around it announce that number
// to the view.
template<typename Swap> void ActivityListModel::replace(int count, bool fresh, Swap&& swap)
{
    const int before = rowCount();
    // A reset makes attached views drop their scroll position and selection, so it is kept for
    // rows that do not continue the old ones.
    if (fresh) {
        beginResetModel();
        swap();
        endResetModel();
        return;
    }
    if (count > before) {
        // The last row is inclusive: with before at 10 and count at 12, rows 0 to 1 are announced
        // as new and the old ten move down by two.
        beginInsertRows(QModelIndex(), 0, count - before - 1);
        swap();
        endInsertRows();
    } else if (count < before) {
        beginRemoveRows(QModelIndex(), 0, before - count - 1);
        swap();
        endRemoveRows();
    } else {
        swap();
    }
    // Every row may have moved on (the running stretch grows); the view repaints only what is on screen.
    if (count > 0) emit dataChanged(index(0), index(count - 1));
}

// Task and project are optional, and one that is absent simply cannot match.
bool ActivityListModel::matches(const Activity& a, const QStringMatcher& matcher)
{
    return matcher.indexIn(a.name) >= 0 || (a.task && matcher.indexIn(*a.task) >= 0) ||
           (a.project && matcher.indexIn(*a.project) >= 0);
}

template<typename Rows, typename ActivityOf> void ActivityListModel::select(const Rows& rows, ActivityOf&& activityOf)
{
    m_shown.clear();
    if (m_filter.isEmpty()) return;
    // Made once for the text and not for each of a year's rows; its case-insensitive search compares by simple
    // case folding.
    const QStringMatcher matcher(m_filter, Qt::CaseInsensitive);
    // Stores positions in the report, in its order: if only rows 2 and 5 match, m_shown is {2, 5}
    // and sourceRow(1) gives 5.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (matches(*activityOf(rows[i]), matcher)) m_shown.push_back(i);
}

void ActivityListModel::setActivities(Report report, const Calendar& calendar)
{
    const DateInterval range = report.range();
    const bool fresh = !m_report || !m_rows.empty() || m_applied != m_filter ||
                       m_report->range().start != range.start || m_report->range().end != range.end;
    // Has to come before the lambda moves the report away. The positions it stores stay right
    // after the move, as pointers into the row list might not.
    select(report.rows(), [](const Activity* a) { return a; });
    const int count = int(m_filter.isEmpty() ? report.rows().size() : m_shown.size());
    replace(count, fresh, [&] {
        m_rows.clear();
        // The merged report goes before m_peers, which holds records it refers to.
        m_merged.reset();
        m_peers = {};
        m_report.emplace(std::move(report));
        m_dates.emplace(calendar);
        m_applied = m_filter;
    });
}

void ActivityListModel::setActivities(MergedReport report, Peers peers, const Calendar& calendar, bool nameComputers)
{
    const DateInterval range = report.range();
    // Switching the computers' names on or off changes the titles, so it also starts the list
    // afresh.
    const bool fresh = !m_merged || m_nameComputers != nameComputers || m_applied != m_filter ||
                       m_merged->range().start != range.start || m_merged->range().end != range.end;
    select(report.rows(), [](const MergedReport::Row& row) { return row.activity; });
    const int count = int(m_filter.isEmpty() ? report.rows().size() : m_shown.size());
    replace(count, fresh, [&] {
        m_rows.clear();
        m_report.reset();
        m_merged.emplace(std::move(report));
        m_peers = std::move(peers);
        m_nameComputers = nameComputers;
        m_dates.emplace(calendar);
        m_applied = m_filter;
    });
}

void ActivityListModel::setRows(std::vector<ReportRowText> rows)
{
    const int count = int(rows.size());
    // Ready texts following ready texts are updated in place; only coming from activities resets
    // the list. m_filter stays set for the next report but does not narrow these rows.
    replace(count, showsActivities(), [&] {
        m_report.reset();
        m_merged.reset();
        m_peers = {};
        m_shown.clear();
        m_applied.clear();
        m_rows = std::move(rows);
    });
}

void ActivityListModel::clear()
{
    // Clearing an already empty model sends no reset. A report without rows still counts as shown
    // and is dropped below.
    if (!showsActivities() && m_rows.empty()) return;
    beginResetModel();
    m_report.reset();
    m_merged.reset();
    m_peers = {};
    m_rows.clear();
    m_shown.clear();
    m_applied.clear();
    endResetModel();
}

int ActivityListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: only the invisible root has rows.
    if (parent.isValid()) return 0;
    if (showsActivities() && !m_applied.isEmpty()) return int(m_shown.size());
    return unfilteredCount();
}

int ActivityListModel::unfilteredCount() const
{
    if (m_report) return int(m_report->rows().size());
    if (m_merged) return int(m_merged->rows().size());
    return int(m_rows.size());
}

// Callers check showsActivities() and the row's bounds first; without m_report, m_merged is
// dereferenced unchecked. In a merged report the range is looked up for each row.
std::pair<const Activity*, DateInterval> ActivityListModel::activityAt(int i) const
{
    if (m_report) return {m_report->rows()[sourceRow(i)], m_report->range()};
    const MergedReport::Row& row = m_merged->rows()[sourceRow(i)];
    return {row.activity, m_merged->rangeOf(row)};
}

QString ActivityListModel::titleAt(int i) const
{
    if (!showsActivities()) return m_rows[std::size_t(i)].title;
    const Activity& a = *activityAt(i).first;
    if (!m_merged || !m_nameComputers) return a.name;
    return a.name + QStringLiteral(" \u00B7 ") + m_merged->computerOf(m_merged->rows()[sourceRow(i)]).name;
}

QString ActivityListModel::activityDetail(const Activity& activity, DateInterval range, const DateTexts& dates)
{
    QStringList parts;
    // An activity begun before the range shows the range's start: one from 23:50 the evening
    // before reads as midnight in a day's report.
    parts << dates.dateTime(std::max(activity.start, range.start));
    if (activity.task && !activity.task->isEmpty()) parts << *activity.task;
    if (activity.switched) parts << QCoreApplication::translate("ActivityListModel", "App switch");
    return parts.join(QStringLiteral(" \u00B7 "));
}

ReportRowText ActivityListModel::row(int i) const
{
    if (i < 0 || i >= rowCount()) return {};
    if (!showsActivities()) return m_rows[std::size_t(i)];
    const auto [a, range] = activityAt(i);
    // Activity rows carry no icon, and the share of -1 means no bar.
    return {titleAt(i), activityDetail(*a, range, *m_dates), duration(a->seconds(range)), QIcon(), -1};
}

QVariant ActivityListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    switch (role) {
    case Qt::DisplayRole:
        return titleAt(index.row());
    case DetailRole:
        if (showsActivities()) {
            const auto [a, range] = activityAt(index.row());
            return activityDetail(*a, range, *m_dates);
        }
        return m_rows[std::size_t(index.row())].detail;
    case ValueRole:
        if (showsActivities()) {
            const auto [a, range] = activityAt(index.row());
            return duration(a->seconds(range));
        }
        return m_rows[std::size_t(index.row())].value;
    case Qt::DecorationRole:
        if (showsActivities()) return {};
        return m_rows[std::size_t(index.row())].icon;
    case ShareRole:
        return showsActivities() ? -1.0 : m_rows[std::size_t(index.row())].share;
    case Qt::AccessibleDescriptionRole:
        // A negative share marks a row without a bar, so there is no percentage to read out.
        // Otherwise 0.256 is rounded to 26.
        if (showsActivities() || m_rows[std::size_t(index.row())].share < 0) return {};
        return QCoreApplication::translate("ActivityListModel", "%1 % of active time")
            .arg(std::lround(m_rows[std::size_t(index.row())].share * 100));
    case Qt::AccessibleTextRole: {
        // Joins the row's texts into one phrase for screen readers, leaving out an empty detail so
        // that no stray comma remains.
        const ReportRowText r = row(index.row());
        QStringList parts{r.title};
        if (!r.detail.isEmpty()) parts << r.detail;
        parts << r.value;
        return parts.join(QStringLiteral(", "));
    }
    default:
        return {};
    }
}

} // namespace horavel
