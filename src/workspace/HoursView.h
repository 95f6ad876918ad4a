#pragma once

#include "reports/ChartBins.h"
#include "reports/MergedReport.h"
#include "reports/Period.h"
#include "reports/Report.h"

#include <QWidget>
#include <vector>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace horavel {

class HoursChart;
class ReportRow;
struct ReportRowText;
namespace pane {
class EmptyState;
}

// The content of the Hours tab: the chart of active and idle hours and the time by task (and, for a report of every
// computer, the time by computer), on a scrolling panel; or, when the period holds no active or idle time, the empty
// state.
class HoursView final : public QWidget {
    Q_OBJECT

public:
    explicit HoursView(QWidget* parent = nullptr);

    // active and idle are the report's own totals, which the caller has already read.
    void showReport(const Report& report, Period period, const Calendar& calendar, Duration active, Duration idle);
    // The same for several computers: the merged time in the chart, the tasks across computers and, with
    // listComputers, each computer's own active time.
    void showReport(const MergedReport& report, Period period, const Calendar& calendar, bool listComputers);

    HoursChart* chart() const { return m_chart; }
    bool showsEmptyState() const;
    const std::vector<ReportRow*>& taskRows() const { return m_rows; }
    // Empty unless the time by computer is shown.
    const std::vector<ReportRow*>& computerRows() const { return m_computerRows; }

private:
    void show(std::vector<Bin> bins, const Calendar& calendar, const std::vector<Report::TaskTime>& tasks,
              const std::vector<MergedReport::ComputerTime>& computers);
    static void fill(std::vector<ReportRow*>& rows, QVBoxLayout* layout, const QString& name,
                     const std::vector<ReportRowText>& texts);

    QStackedLayout* m_stack;
    pane::EmptyState* m_empty;
    QWidget* m_panel;
    HoursChart* m_chart;
    QVBoxLayout* m_rowLayout;
    std::vector<ReportRow*> m_rows;
    QLabel* m_computerHeading;
    QVBoxLayout* m_computerLayout;
    std::vector<ReportRow*> m_computerRows;
};

} // namespace horavel
