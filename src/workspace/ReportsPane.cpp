#include "ReportsPane.h"

#include "ActivityListModel.h"
#include "DateTexts.h"
#include "DayTurn.h"
#include "HoursView.h"
#include "MetricTile.h"
#include "PaneKit.h"
#include "ReportList.h"
#include "platform/Clock.h"
#include "reports/TimeTexts.h"
#include "tracking/Tracker.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace horavel {

namespace {

QString periodTitle(Period period)
{
    switch (period) {
    case Period::day:
        return ReportsPane::tr("Day");
    case Period::week:
        return ReportsPane::tr("Week");
    case Period::month:
        return ReportsPane::tr("Month");
    case Period::year:
        return ReportsPane::tr("Year");
    case Period::all:
        return ReportsPane::tr("All time");
    }
    return {};
}

QToolButton* stepButton(pane::Glyph glyph, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(pane::icon(glyph, Palette::accent, 14));
    button->setIconSize(QSize(14, 14));
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setFixedSize(28, 26);
    return button;
}

} // namespace

ReportsPane::ReportsPane(Tracker& tracker, QWidget* parent)
    : QWidget(parent), m_tracker(tracker), m_clock(&pane::systemClock()), m_anchor(m_clock->now())
{
    build();
    connect(&m_tracker, &Tracker::changed, this, &ReportsPane::trackerChanged);
    m_dayTurn = new DayTurn([this] { refresh(); }, this);
}

void ReportsPane::build()
{
    pane::applyDarkPalette(this);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(13);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_title = pane::label(QString(), pane::font(pane::TextStyle::title2, QFont::DemiBold), Palette::titleColor, this);
    m_title->setObjectName(QStringLiteral("reportsTitle"));
    pane::markAsHeading(m_title);
    header->addWidget(m_title);
    header->addStretch(1);

    m_picker = new QComboBox(this);
    m_picker->setObjectName(QStringLiteral("periodPicker"));
    m_picker->setAccessibleName(tr("Report period"));
    for (Period p : allPeriods)
        m_picker->addItem(periodTitle(p), int(p));
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_picker->setCurrentIndex(int(m_period));
    connect(m_picker, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_syncingPicker || index < 0) return;
        setPeriod(Period(m_picker->itemData(index).toInt()));
    });
    // Assistive technology chooses a period by selecting its item in the closed list (the toggle of a list item);
    // with the list open, selection follows the pointer and the keys, and only a click or Return chooses.
    connect(m_picker->view()->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_picker->view()->isVisible()) return;
        const QModelIndexList selected = m_picker->view()->selectionModel()->selectedRows();
        if (selected.size() == 1 && selected.first().row() != m_picker->currentIndex())
            m_picker->setCurrentIndex(selected.first().row());
    });
    // A combo box names itself by its value on Linux; its label, found through the label's buddy, says what it is.
    // The header shows no such label, so it stays hidden.
    auto* pickerLabel = new QLabel(tr("Report period"), this);
    pickerLabel->setObjectName(QStringLiteral("periodPickerLabel"));
    pickerLabel->setBuddy(m_picker);
    pickerLabel->hide();
    header->addWidget(m_picker);

    m_previous = stepButton(pane::Glyph::chevronLeft, tr("Previous period"), this);
    m_previous->setObjectName(QStringLiteral("previousPeriodButton"));
    connect(m_previous, &QToolButton::clicked, this, [this] { shift(-1); });
    header->addWidget(m_previous);
    m_next = stepButton(pane::Glyph::chevronRight, tr("Next period"), this);
    m_next->setObjectName(QStringLiteral("nextPeriodButton"));
    connect(m_next, &QToolButton::clicked, this, [this] { shift(1); });
    header->addWidget(m_next);

    m_export = new QPushButton(tr("Export CSV\u2026"), this);
    m_export->setObjectName(QStringLiteral("exportButton"));
    m_export->setToolTip(tr("Export the activity rows in the selected date range"));
    connect(m_export, &QPushButton::clicked, this, &ReportsPane::exportRows);
    header->addWidget(m_export);
    column->addLayout(header);

    m_range = pane::label(QString(), pane::font(pane::TextStyle::callout), pane::secondary(), this);
    m_range->setObjectName(QStringLiteral("rangeLabel"));
    column->addWidget(m_range);

    auto* metrics = new QHBoxLayout;
    metrics->setSpacing(10);
    m_active = new MetricTile(tr("Active"), this);
    m_active->setObjectName(QStringLiteral("activeMetric"));
    m_idle = new MetricTile(tr("Idle"), this);
    m_idle->setObjectName(QStringLiteral("idleMetric"));
    m_switches = new MetricTile(tr("App switches"), this);
    m_switches->setObjectName(QStringLiteral("switchesMetric"));
    for (MetricTile* tile : {m_active, m_idle, m_switches})
        metrics->addWidget(tile, 1);
    column->addLayout(metrics);

    m_content = new QStackedWidget(this);
    m_hours = new HoursView(m_content);
    m_hours->setObjectName(QStringLiteral("hoursView"));
    m_apps = new ReportList(tr("No app usage in this period"), m_content);
    m_apps->setObjectName(QStringLiteral("appsList"));
    m_apps->view()->setAccessibleName(title(WorkspaceTab::apps));
    m_activity = new ReportList(tr("No recorded activity in this period"), m_content);
    m_activity->setObjectName(QStringLiteral("activityList"));
    m_activity->view()->setAccessibleName(title(WorkspaceTab::activity));
    m_content->addWidget(m_hours);
    m_content->addWidget(m_apps);
    m_content->addWidget(m_activity);
    column->addWidget(m_content, 1);

    m_footnote = pane::label(QString(), pane::font(pane::TextStyle::caption), pane::secondary(), this);
    m_footnote->setObjectName(QStringLiteral("footnote"));
    m_footnote->setWordWrap(true);
    column->addWidget(m_footnote);
}

void ReportsPane::setClock(const Clock& clock)
{
    m_clock = &clock;
    m_anchor = m_clock->now();
    if (m_dayTurn->armed()) m_dayTurn->arm(*m_clock, m_tracker.calendar());
    if (isVisible()) refresh();
}

void ReportsPane::setTab(WorkspaceTab tab)
{
    if (!isReportTab(tab) || tab == m_tab) return;
    m_tab = tab;
    if (isVisible()) refresh();
}

void ReportsPane::setPeriod(Period period)
{
    // A newly chosen period opens on the period containing now, whatever was shown before.
    m_period = period;
    m_anchor = m_clock->now();
    if (m_picker->currentIndex() != int(period)) {
        m_syncingPicker = true;
        m_picker->setCurrentIndex(int(period));
        m_syncingPicker = false;
    }
    if (isVisible()) refresh();
}

void ReportsPane::shift(int periods)
{
    const Calendar calendar = m_tracker.calendar();
    const DateInterval shown = horavel::range(m_period, m_anchor, calendar);
    if (const auto moved = calendar.adding(component(m_period), periods, shown.start)) m_anchor = *moved;
    if (isVisible()) refresh();
}

DateInterval ReportsPane::range() const
{
    return horavel::range(m_period, m_anchor, m_tracker.calendar());
}

QString ReportsPane::rangeLabel(DateInterval range) const
{
    if (m_period == Period::all) return tr("All recorded dates \u00B7 Chart shows up to the latest 24 months");
    const DateTexts dates(m_tracker.calendar());
    if (m_period == Period::day) return dates.date(range.start);
    // Both ends inclusive: the last day is the one holding the last second of the range.
    return dates.date(range.start) + QStringLiteral(" \u2013 ") + dates.date(range.end - 1);
}

void ReportsPane::refresh()
{
    const Calendar calendar = m_tracker.calendar();
    const DateInterval shown = horavel::range(m_period, m_anchor, calendar);
    const Instant now = m_clock->now();

    m_title->setText(title(m_tab));
    m_previous->setEnabled(m_period != Period::all);
    m_next->setEnabled(m_period != Period::all && !(shown.end > now));
    const bool sameCalendar = m_labelledCalendar && m_labelledCalendar->timeZone() == calendar.timeZone() &&
                              m_labelledCalendar->locale() == calendar.locale();
    if (!sameCalendar || !m_labelledRange || m_labelledRange->start != shown.start ||
        m_labelledRange->end != shown.end || m_labelledPeriod != m_period) {
        m_range->setText(rangeLabel(shown));
        m_labelledRange = shown;
        m_labelledPeriod = m_period;
        m_labelledCalendar = calendar;
    }
    if (const qint64 threshold = m_tracker.ledger().idleThreshold; m_notedThreshold != threshold) {
        m_footnote->setText(tr("Active counts tracked time outside idle, pauses, and sleep. Idle starts after %1.")
                                .arg(duration(Duration(threshold))));
        m_notedThreshold = threshold;
    }

    // Without a change of the tracker, the range or the tab, the report would come out the same.
    const bool current = m_built && m_builtChanges == m_changes && m_builtTab == m_tab &&
                         m_builtRange.start == shown.start && m_builtRange.end == shown.end;
    if (!current) rebuildContent(shown, calendar);
}

void ReportsPane::rebuildContent(DateInterval shown, const Calendar& calendar)
{
    Report report = m_tracker.report(shown);
    m_export->setEnabled(!report.rows().empty());
    const Duration active = report.active();
    const Duration idle = report.idle();
    m_active->setValue(duration(active));
    m_idle->setValue(duration(idle));
    m_switches->setValue(QString::number(report.switches()));

    switch (m_tab) {
    case WorkspaceTab::tasks:
    case WorkspaceTab::hours:
        m_activity->model().clear();
        m_hours->showReport(report, m_period, calendar, active, idle);
        m_content->setCurrentWidget(m_hours);
        break;
    case WorkspaceTab::apps: {
        m_activity->model().clear();
        std::vector<ReportRowText> rows;
        for (const Report::AppTime& app : report.apps())
            rows.push_back({app.name, QString(), duration(app.seconds)});
        m_apps->model().setRows(std::move(rows));
        m_apps->sync();
        m_content->setCurrentWidget(m_apps);
        break;
    }
    case WorkspaceTab::activity:
        m_activity->model().setActivities(std::move(report), calendar);
        m_activity->sync();
        m_content->setCurrentWidget(m_activity);
        break;
    }

    m_built = true;
    m_builtChanges = m_changes;
    m_builtRange = shown;
    m_builtTab = m_tab;
}

void ReportsPane::trackerChanged()
{
    ++m_changes;
    // The activity list refers to the tracker's activities, which may just have moved: rebuild it before anything
    // can paint from it.
    if (isVisible()) refresh();
}

void ReportsPane::exportRows()
{
    const Report live = m_tracker.report(range());
    if (live.rows().empty()) return;
    // The save panel runs an event loop of its own, in which heartbeats go on recording and may move the tracker's
    // activities; the export works on a copy of the rows taken now, so the file holds the period as it was shown.
    std::vector<Activity> rows;
    rows.reserve(live.rows().size());
    for (const Activity* a : live.rows())
        rows.push_back(*a);
    const Report frozen(rows, live.range());
    m_tracker.exportReport(frozen, m_period);
}

void ReportsPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
    m_dayTurn->arm(*m_clock, m_tracker.calendar());
}

void ReportsPane::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_dayTurn->stop();
    m_activity->model().clear();
    m_activity->sync();
    m_built = false;
}

} // namespace horavel
