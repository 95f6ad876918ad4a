#pragma once

#include "reports/Period.h"
#include "reports/Report.h"

#include <QWidget>
#include <vector>

class QStackedLayout;
class QVBoxLayout;

namespace horavel {

class HoursChart;
class ReportRow;
namespace pane {
class EmptyState;
}

// The content of the Hours tab: the chart of active and idle hours and the time by task, on a scrolling panel; or,
// when the period holds no active or idle time, the empty state.
class HoursView final : public QWidget {
    Q_OBJECT

public:
    explicit HoursView(QWidget* parent = nullptr);

    // active and idle are the report's own totals, which the caller has already read.
    void showReport(const Report& report, Period period, const Calendar& calendar, Duration active, Duration idle);

    HoursChart* chart() const { return m_chart; }
    bool showsEmptyState() const;
    const std::vector<ReportRow*>& taskRows() const { return m_rows; }

private:
    QStackedLayout* m_stack;
    pane::EmptyState* m_empty;
    QWidget* m_panel;
    HoursChart* m_chart;
    QVBoxLayout* m_rowLayout;
    std::vector<ReportRow*> m_rows;
};

} // namespace horavel
