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
    m_rowLayout = new QVBoxLayout;
    m_rowLayout->setSpacing(0);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_rowLayout);
    column->addStretch(1);
    scroll->setWidget(content);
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
    if (active == 0 && idle == 0) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    m_chart->setBins(chartBins(report, period, calendar), calendar);

    const std::vector<Report::TaskTime> tasks = report.tasks();
    while (m_rows.size() > tasks.size()) {
        delete m_rows.back();
        m_rows.pop_back();
    }
    while (m_rows.size() < tasks.size()) {
        auto* row = new ReportRow(m_rowLayout->parentWidget());
        row->setObjectName(QStringLiteral("taskTimeRow"));
        m_rowLayout->addWidget(row);
        row->show();
        m_rows.push_back(row);
    }
    for (std::size_t i = 0; i < tasks.size(); ++i)
        m_rows[i]->setText({tasks[i].key.task, tasks[i].key.project, duration(tasks[i].seconds)});
    m_stack->setCurrentWidget(m_panel);
}

} // namespace horavel
