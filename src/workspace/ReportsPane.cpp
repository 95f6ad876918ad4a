#include "ReportsPane.h"

#include "ActivityListModel.h"
#include "DateTexts.h"
#include "DayTurn.h"
#include "HoursChart.h"
#include "HoursView.h"
#include "MetricTile.h"
#include "PaneKit.h"
#include "ReportList.h"
#include "computers/Computers.h"
#include "platform/Clock.h"
#include "reports/TimeTexts.h"
#include "tracking/Tracker.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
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

// Assistive technology chooses from a combo box by selecting its item in the closed list (the toggle of a list
// item); with the list open, selection follows the pointer and the keys, and only a click or Return chooses.
void chooseBySelection(QComboBox* picker)
{
    QObject::connect(picker->view()->selectionModel(), &QItemSelectionModel::selectionChanged, picker, [picker] {
        if (picker->view()->isVisible()) return;
        const QModelIndexList selected = picker->view()->selectionModel()->selectedRows();
        if (selected.size() == 1 && selected.first().row() != picker->currentIndex())
            picker->setCurrentIndex(selected.first().row());
    });
    // The closed list's selection follows a choice made otherwise (a chart bar opening its day): else choosing the
    // item selected before would only deselect it.
    QObject::connect(picker, &QComboBox::currentIndexChanged, picker, [picker](int index) {
        if (picker->view()->isVisible() || index < 0) return;
        QItemSelectionModel* selection = picker->view()->selectionModel();
        const QModelIndex item = picker->model()->index(index, picker->modelColumn(), picker->rootModelIndex());
        if (!selection->isSelected(item)) selection->select(item, QItemSelectionModel::ClearAndSelect);
    });
}

// A combo box names itself by its value on Linux; its label, found through the label's buddy, says what it is. The
// header shows no such label, so it stays hidden.
void nameByHiddenLabel(QComboBox* picker, const QString& name, QWidget* parent)
{
    picker->setAccessibleName(name);
    auto* label = new QLabel(name, parent);
    label->setObjectName(picker->objectName() + QStringLiteral("Label"));
    label->setBuddy(picker);
    label->hide();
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
    m_dayTurn = new DayTurn(
        [this] {
            m_merged.reset(); // a new day is built anew, whatever the period
            refresh();
        },
        this);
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

    // Filled and shown once there are computers to choose from.
    m_computerPicker = new QComboBox(this);
    m_computerPicker->setObjectName(QStringLiteral("computerPicker"));
    m_computerPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_computerPicker->hide();
    connect(m_computerPicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_syncingComputerPicker || index < 0) return;
        setComputer(m_computerPicker->itemData(index).toString());
    });
    chooseBySelection(m_computerPicker);
    nameByHiddenLabel(m_computerPicker, tr("Report computers"), this);
    header->addWidget(m_computerPicker);

    m_picker = new QComboBox(this);
    m_picker->setObjectName(QStringLiteral("periodPicker"));
    for (Period p : allPeriods)
        m_picker->addItem(periodTitle(p), int(p));
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_picker->setCurrentIndex(int(m_period));
    connect(m_picker, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_syncingPicker || index < 0) return;
        setPeriod(Period(m_picker->itemData(index).toInt()));
    });
    chooseBySelection(m_picker);
    nameByHiddenLabel(m_picker, tr("Report period"), this);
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
    m_apps->view()->setAccessibleDescription(tr("Enter or a click on an application lists its activity"));
    m_apps->view()->viewport()->setCursor(Qt::PointingHandCursor);
    // Both, for Enter and for a single click: opening the same application twice changes nothing.
    connect(m_apps->view(), &QAbstractItemView::clicked, this, &ReportsPane::openApp);
    connect(m_apps->view(), &QAbstractItemView::activated, this, &ReportsPane::openApp);
    connect(m_hours->chart(), &HoursChart::barActivated, this, &ReportsPane::openBar);

    m_activityPage = new QWidget(m_content);
    auto* activityColumn = new QVBoxLayout(m_activityPage);
    activityColumn->setContentsMargins(0, 0, 0, 0);
    activityColumn->setSpacing(8);
    m_search = new QLineEdit(m_activityPage);
    m_search->setObjectName(QStringLiteral("activitySearch"));
    m_search->setPlaceholderText(tr("Search application, task or project"));
    m_search->setAccessibleName(tr("Search activity"));
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        if (isVisible()) refresh();
    });
    activityColumn->addWidget(m_search);
    m_activity = new ReportList(tr("No recorded activity in this period"), m_activityPage);
    m_activity->setObjectName(QStringLiteral("activityList"));
    m_activity->view()->setAccessibleName(title(WorkspaceTab::activity));
    activityColumn->addWidget(m_activity, 1);
    m_content->addWidget(m_hours);
    m_content->addWidget(m_apps);
    m_content->addWidget(m_activityPage);
    // Shown in place of every tab's content while the tracker reads the history: the period is not known to be empty.
    m_loading = new pane::EmptyState(pane::readingHistoryText(), QString(), m_content);
    m_loading->setObjectName(QStringLiteral("reportsLoading"));
    m_content->addWidget(m_loading);
    column->addWidget(m_content, 1);

    m_footnote = pane::label(QString(), pane::font(pane::TextStyle::caption), pane::secondary(), this);
    m_footnote->setObjectName(QStringLiteral("footnote"));
    m_footnote->setWordWrap(true);
    column->addWidget(m_footnote);
}

void ReportsPane::setComputers(Computers* computers)
{
    if (m_computers) disconnect(m_computers, nullptr, this, nullptr);
    m_computers = computers;
    if (m_computers) connect(m_computers, &Computers::changed, this, &ReportsPane::computersChanged);
    computersChanged();
}

bool ReportsPane::offersComputers() const
{
    return m_computers && (m_computers->sharing() || m_computers->list().size() > 1);
}

void ReportsPane::setComputer(const QString& key)
{
    m_chosenComputer = key;
    syncComputerPicker();
    if (isVisible()) refresh();
}

QString ReportsPane::computer() const
{
    if (!offersComputers()) return thisComputerKey;
    const QString chosen = m_chosenComputer.value_or(allComputersKey);
    if (chosen == thisComputerKey || chosen == allComputersKey) return chosen;
    for (const Computer& c : m_computers->list())
        if (!c.thisComputer && c.id == chosen) return chosen;
    // A computer no longer known (or a choice the picker never had).
    return allComputersKey;
}

void ReportsPane::syncComputerPicker()
{
    const bool offered = offersComputers();
    QStringList items;
    if (offered) {
        items << thisComputerKey << tr("This computer") << allComputersKey << tr("All computers");
        for (const Computer& c : m_computers->list())
            if (!c.thisComputer) items << c.id << c.name;
    }
    m_syncingComputerPicker = true;
    // Filled again only when the computers or their names change: the readings every half minute leave an open
    // list alone.
    if (items != m_pickerItems) {
        m_computerPicker->clear();
        for (qsizetype i = 0; i + 1 < items.size(); i += 2)
            m_computerPicker->addItem(items[i + 1], items[i]);
        m_pickerItems = items;
    }
    m_computerPicker->setCurrentIndex(m_computerPicker->findData(computer()));
    m_syncingComputerPicker = false;
    m_computerPicker->setVisible(offered);
    m_pickerSynced = m_computerChanges;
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

void ReportsPane::open(Period period, Instant anchor)
{
    m_period = period;
    m_anchor = anchor;
    if (m_picker->currentIndex() != int(period)) {
        m_syncingPicker = true;
        m_picker->setCurrentIndex(int(period));
        m_syncingPicker = false;
    }
    if (isVisible()) refresh();
}

void ReportsPane::setActivityFilter(const QString& text)
{
    // The field's own change refreshes the pane.
    m_search->setText(text);
}

QString ReportsPane::activityFilter() const
{
    return m_search->text().trimmed();
}

void ReportsPane::openApp(const QModelIndex& row)
{
    if (!row.isValid()) return;
    setActivityFilter(row.data(Qt::DisplayRole).toString());
    setTab(WorkspaceTab::activity);
    emit tabRequested(WorkspaceTab::activity);
}

void ReportsPane::openBar(int bin)
{
    const std::vector<Bin>& bins = m_hours->chart()->bins();
    if (bin < 0 || std::size_t(bin) >= bins.size()) return;
    const Bin& b = bins[std::size_t(bin)];
    // A month's bar opens its month; an hour's or a day's opens its day.
    open(b.unit == CalendarUnit::month ? Period::month : Period::day, b.start);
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

    if (m_pickerSynced != m_computerChanges) syncComputerPicker();

    if (m_tracker.loading()) {
        // Nothing is built from a history not read yet; the tracker's change when it is in builds everything.
        m_built = false;
        m_merged.reset();
        m_activity->model().clear();
        m_activity->sync();
        m_export->setEnabled(false);
        m_content->setCurrentWidget(m_loading);
        return;
    }

    // Without a change of the tracker, the range, the tab or the computer shown, the report would come out the same;
    // nor, for this computer's own, without a change of the tracker.
    const QString computer = this->computer();
    const QString filter = activityFilter();
    const bool current = m_built && m_builtChanges == m_changes && m_builtTab == m_tab &&
                         (m_tab != WorkspaceTab::activity || m_builtFilter == filter) &&
                         m_builtRange.start == shown.start && m_builtRange.end == shown.end &&
                         m_builtComputer == computer &&
                         (computer == thisComputerKey || m_builtComputerChanges == m_computerChanges);
    if (!current) {
        // While only the open stretch's end moved, the report last built follows it.
        const bool followed = m_merged && m_builtTab == m_tab && m_builtRange.start == shown.start &&
                              m_builtRange.end == shown.end && m_builtComputer == computer &&
                              (computer == thisComputerKey || m_builtComputerChanges == m_computerChanges) &&
                              m_mergedHistory == m_tracker.historyRevision() &&
                              m_merged->follow(m_tracker.clock().now());
        if (followed)
            showMerged(*m_merged, calendar, computer == allComputersKey);
        else if (computer == thisComputerKey)
            rebuildContent(shown, calendar);
        else
            rebuildMerged(shown, calendar, computer);
        m_built = true;
        m_builtChanges = m_changes;
        m_builtRange = shown;
        m_builtTab = m_tab;
        m_builtComputer = computer;
        m_builtFilter = filter;
        m_builtComputerChanges = m_computerChanges;
    }
}

void ReportsPane::rebuildMerged(DateInterval shown, const Calendar& calendar, const QString& computer)
{
    const bool all = computer == allComputersKey;
    m_merged.reset();
    MergedReport report = m_computers->report(shown, all ? std::nullopt : std::optional<QString>(computer));
    if (m_tab == WorkspaceTab::activity) {
        showMergedFigures(report);
        m_activity->model().setFilter(activityFilter());
        m_activity->model().setActivities(std::move(report), m_computers->peers(), calendar, all);
        showActivity();
        return;
    }
    // Kept, so that the next second's report only adds the open stretch's time to it.
    m_merged.emplace(std::move(report));
    m_mergedHistory = m_tracker.historyRevision();
    showMerged(*m_merged, calendar, all);
}

void ReportsPane::showMergedFigures(const MergedReport& report)
{
    m_export->setEnabled(report.rowCount() > 0);
    m_active->setValue(duration(report.active()));
    m_idle->setValue(duration(report.idle()));
    m_switches->setValue(QString::number(report.switches()));
}

void ReportsPane::showMerged(const MergedReport& report, const Calendar& calendar, bool all)
{
    showMergedFigures(report);
    if (m_tab == WorkspaceTab::apps) {
        showApps(report.apps(), report.active());
        return;
    }
    m_activity->model().clear();
    m_hours->showReport(report, m_period, calendar, all);
    m_content->setCurrentWidget(m_hours);
}

void ReportsPane::showApps(const std::vector<Report::AppTime>& apps, Duration active)
{
    m_activity->model().clear();
    std::vector<ReportRowText> rows;
    rows.reserve(apps.size());
    // Icons are found once per application and kept: this runs every second while a session records.
    for (const Report::AppTime& app : apps)
        rows.push_back({app.name, QString(), duration(app.seconds),
                        m_icons.icon(app.appID.isEmpty() ? app.name : app.appID),
                        active > 0 ? app.seconds / active : 0.0});
    m_apps->model().setRows(std::move(rows));
    m_apps->sync();
    m_content->setCurrentWidget(m_apps);
}

void ReportsPane::showActivity()
{
    m_activity->sync();
    // With a search, the list says what it holds: a reader hears what is left of the period.
    const QString& filter = m_activity->model().filter();
    const ActivityListModel& model = m_activity->model();
    const QString name = filter.isEmpty() ? title(WorkspaceTab::activity)
                                          : tr("Activity matching \u201C%1\u201D: %2 of %3")
                                                .arg(filter, QString::number(model.rowCount()),
                                                     QString::number(model.unfilteredCount()));
    if (m_activity->view()->accessibleName() != name) m_activity->view()->setAccessibleName(name);
    // The period may hold activity that the search leaves out: the empty state says which it is.
    m_activity->setEmptyDetail(filter.isEmpty() || model.rowCount() > 0 || model.unfilteredCount() == 0
                                   ? QString()
                                   : tr("Nothing matches \u201C%1\u201D.").arg(filter));
    m_content->setCurrentWidget(m_activityPage);
}

void ReportsPane::rebuildContent(DateInterval shown, const Calendar& calendar)
{
    m_merged.reset();
    Report report = m_tracker.report(shown);
    if (m_tab != WorkspaceTab::activity) {
        // Kept as the report of this computer alone, which shows the same: the next second's only adds the open
        // stretch's time to it, as for several computers.
        const auto& open = m_tracker.ledger().current;
        m_merged.emplace(MergedReport::ofThisComputer(std::move(report), open ? &*open : nullptr));
        m_mergedHistory = m_tracker.historyRevision();
        showMerged(*m_merged, calendar, false);
        return;
    }
    m_export->setEnabled(!report.rows().empty());
    m_active->setValue(duration(report.active()));
    m_idle->setValue(duration(report.idle()));
    m_switches->setValue(QString::number(report.switches()));
    m_activity->model().setFilter(activityFilter());
    m_activity->model().setActivities(std::move(report), calendar);
    showActivity();
}

void ReportsPane::trackerChanged()
{
    ++m_changes;
    // The activity list refers to the tracker's activities, which may just have moved: rebuild it before anything
    // can paint from it.
    if (isVisible()) refresh();
}

void ReportsPane::computersChanged()
{
    ++m_computerChanges;
    // It refers to records that may be gone; this computer's own refers to the tracker's alone.
    if (m_builtComputer != thisComputerKey) m_merged.reset();
    // A report of several computers refers to their records, which a new reading may just have replaced.
    if (isVisible()) refresh();
}

void ReportsPane::exportRows()
{
    if (const QString computer = this->computer(); computer != thisComputerKey) {
        // The text is made before the save panel opens: the file holds the period as it was shown.
        const MergedReport merged =
            m_computers->report(range(), computer == allComputersKey ? std::nullopt : std::optional<QString>(computer));
        if (merged.rowCount() == 0) return;
        m_tracker.exportCsv(merged.csv().toUtf8(), m_period);
        return;
    }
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
    m_merged.reset();
}

} // namespace horavel
