/*
 * Shows a report either as a scrolling panel or as an empty state, by switching the current page
 * of a stacked layout. Both showReport() overloads test the totals first, then reduce their report
 * to the same bins, tasks and computers for show(). From there the bins go to the chart and the
 * row texts to fill(), which reuses the row widgets left by the previous report. The constructor
 * builds everything except those rows.
 */
#include "HoursView.h"

#include "HoursChart.h"
#include "PaneKit.h"
#include "ReportRowDelegate.h"
#include "reports/ChartBins.h"
#include "reports/TimeTexts.h"

#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace horavel {

HoursView::HoursView(QWidget* parent) : QWidget(parent)
{
    m_stack = new QStackedLayout(this);
    m_empty = new pane::EmptyState(tr("No hours in this period"), tr("Tracked sessions will appear here."), this);
    m_empty->setObjectName(QStringLiteral("hoursEmpty"));
    // The first page added to a stacked layout becomes the current one, so a new view shows the
    // empty state until a report with time in it arrives.
    m_stack->addWidget(m_empty);

    m_panel = new pane::Backdrop(Palette::panel, 8, this);
    m_panel->setObjectName(QStringLiteral("hoursPanel"));
    auto* panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(m_panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Nothing in it takes the focus; the wheel scrolls it.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    panelLayout->addWidget(scroll);

    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(13, 13, 13, 13);
    column->setSpacing(13);
    auto* chartHeading =
        pane::label(tr("Active and idle hours"), pane::font(pane::TextStyle::headline), Palette::titleColor, content);
    pane::markAsHeading(chartHeading);
    column->addWidget(chartHeading);
    m_chart = new HoursChart(content);
    m_chart->setObjectName(QStringLiteral("hoursChart"));
    column->addWidget(m_chart);
    auto* taskHeading =
        pane::label(tr("Time by task"), pane::font(pane::TextStyle::headline), Palette::titleColor, content);
    taskHeading->setObjectName(QStringLiteral("timeByTaskHeading"));
    pane::markAsHeading(taskHeading);
    column->addWidget(taskHeading);
    // Made without a parent: addLayout() below puts it under the content's layout, and fill()
    // relies on that nesting to find the widget its rows belong to.
    m_rowLayout = new QVBoxLayout;
    m_rowLayout->setSpacing(0);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_rowLayout);
    m_computerHeading =
        pane::label(tr("Time by computer"), pane::font(pane::TextStyle::headline), Palette::titleColor, content);
    m_computerHeading->setObjectName(QStringLiteral("timeByComputerHeading"));
    pane::markAsHeading(m_computerHeading);
    m_computerHeading->hide();
    column->addWidget(m_computerHeading);
    m_computerLayout = new QVBoxLayout;
    m_computerLayout->setSpacing(0);
    m_computerLayout->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_computerLayout);
    // Takes up the spare height, so a short report stays at the top of the panel instead of
    // spreading out.
    column->addStretch(1);
    scroll->setWidget(content);
    // Has to follow setWidget(), which turns the content's background fill on again.
    pane::makeSeeThrough(scroll);
    m_stack->addWidget(m_panel);
}

bool HoursView::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

void HoursView::showReport(const Report& report, Period period, const Calendar& calendar, Duration active,
                           Duration idle)
{
    // Returning here leaves the chart and the rows as the previous report set them. They are
    // merely out of sight, so chart() and taskRows() may still hold that older content.
    if (active == 0 && idle == 0) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    // The empty list of computers makes show() remove computer rows left by a merged report and
    // hide their heading.
    show(chartBins(report, period, calendar), calendar, report.tasks(), {});
}

void HoursView::showReport(const MergedReport& report, Period period, const Calendar& calendar, bool listComputers)
{
    if (report.active() == 0 && report.idle() == 0) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    show(report.chart(period, calendar), calendar, report.tasks(),
         listComputers ? report.computers() : std::vector<MergedReport::ComputerTime>{});
}

void HoursView::show(std::vector<Bin> bins, const Calendar& calendar, const std::vector<Report::TaskTime>& tasks,
                     const std::vector<MergedReport::ComputerTime>& computers)
{
    m_chart->setBins(std::move(bins), calendar);

    std::vector<ReportRowText> taskTexts;
    taskTexts.reserve(tasks.size());
    for (const Report::TaskTime& task : tasks)
        taskTexts.push_back({task.key.task, task.key.project, duration(task.seconds), QIcon(), -1});
    fill(m_rows, m_rowLayout, QStringLiteral("taskTimeRow"), taskTexts);

    std::vector<ReportRowText> computerTexts;
    computerTexts.reserve(computers.size());
    for (const MergedReport::ComputerTime& c : computers)
        computerTexts.push_back({c.computer.name, c.computer.thisComputer ? tr("This computer") : QString(),
                                 duration(c.active), QIcon(), -1});
    fill(m_computerRows, m_computerLayout, QStringLiteral("computerTimeRow"), computerTexts);
    // The heading follows the list, so it does not stand over an empty section.
    m_computerHeading->setVisible(!computers.empty());
    m_stack->setCurrentWidget(m_panel);
}

// Brings the number of rows to the number of texts, then sets every text in order. With 5 rows and
// 3 texts, the last 2 rows are deleted and the first 3 rewritten; with 3 rows and 5 texts, 2 are
// added.
void HoursView::fill(std::vector<ReportRow*>& rows, QVBoxLayout* layout, const QString& name,
                     const std::vector<ReportRowText>& texts)
{
    while (rows.size() > texts.size()) {
        // Deleting a widget also takes it out of its layout. The pointer is dropped straight
        // after, so the vector holds live rows only.
        delete rows.back();
        rows.pop_back();
    }
    while (rows.size() < texts.size()) {
        auto* row = new ReportRow(layout->parentWidget());
        row->setObjectName(name);
        layout->addWidget(row);
        // A child made while its parent is already on screen starts out hidden.
        row->show();
        rows.push_back(row);
    }
    for (std::size_t i = 0; i < texts.size(); ++i)
        rows[i]->setText(texts[i]);
}

} // namespace horavel
