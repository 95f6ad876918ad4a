#include "ActivityListModel.h"

#include "reports/TimeTexts.h"

#include <QCoreApplication>
#include <algorithm>

namespace horavel {

ActivityListModel::ActivityListModel(QObject* parent) : QAbstractListModel(parent) {}

template<typename Swap> void ActivityListModel::replace(int count, bool fresh, Swap&& swap)
{
    const int before = rowCount();
    if (fresh) {
        beginResetModel();
        swap();
        endResetModel();
        return;
    }
    if (count > before) {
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

void ActivityListModel::setActivities(Report report, const Calendar& calendar)
{
    const DateInterval range = report.range();
    const bool fresh =
        !m_report || !m_rows.empty() || m_report->range().start != range.start || m_report->range().end != range.end;
    const int count = int(report.rows().size());
    replace(count, fresh, [&] {
        m_rows.clear();
        m_report.emplace(std::move(report));
        m_dates.emplace(calendar);
    });
}

void ActivityListModel::setRows(std::vector<ReportRowText> rows)
{
    const int count = int(rows.size());
    replace(count, m_report.has_value(), [&] {
        m_report.reset();
        m_rows = std::move(rows);
    });
}

void ActivityListModel::clear()
{
    if (!m_report && m_rows.empty()) return;
    beginResetModel();
    m_report.reset();
    m_rows.clear();
    endResetModel();
}

int ActivityListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) return 0;
    return m_report ? int(m_report->rows().size()) : int(m_rows.size());
}

QString ActivityListModel::activityDetail(const Activity& activity, DateInterval range, const DateTexts& dates)
{
    QStringList parts;
    parts << dates.dateTime(std::max(activity.start, range.start));
    if (activity.task && !activity.task->isEmpty()) parts << *activity.task;
    if (activity.switched) parts << QCoreApplication::translate("ActivityListModel", "App switch");
    return parts.join(QStringLiteral(" \u00B7 "));
}

ReportRowText ActivityListModel::row(int i) const
{
    if (i < 0 || i >= rowCount()) return {};
    if (!m_report) return m_rows[std::size_t(i)];
    const Activity& a = *m_report->rows()[std::size_t(i)];
    const DateInterval range = m_report->range();
    return {a.name, activityDetail(a, range, *m_dates), duration(a.seconds(range))};
}

QVariant ActivityListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_report ? m_report->rows()[std::size_t(index.row())]->name : m_rows[std::size_t(index.row())].title;
    case DetailRole:
        if (m_report) return activityDetail(*m_report->rows()[std::size_t(index.row())], m_report->range(), *m_dates);
        return m_rows[std::size_t(index.row())].detail;
    case ValueRole:
        if (m_report) {
            const Activity& a = *m_report->rows()[std::size_t(index.row())];
            return duration(a.seconds(m_report->range()));
        }
        return m_rows[std::size_t(index.row())].value;
    case Qt::AccessibleTextRole: {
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
