/*
 * Draws the recurring task board: a header with the options menu and the add button, a column of
 * project filters, and the list of tasks with their current time. The tracker holds the tasks and
 * the pane holds only the filter and the pending questions, so data flows one way: refresh reads
 * the tracker and rewrites the buttons, rows and menu items. User actions go back through tracker
 * calls. Refreshes come from the tracker's change signal while the pane is visible, from being
 * shown, from the turn of the day and from the pane's own filter, save and delete steps. The
 * widgets are built once in the constructor, and refresh relies on them being there.
 */
#include "TaskBoardPane.h"

#include "DayTurn.h"
#include "PaneKit.h"
#include "TaskEditor.h"
#include "TimerHeader.h"
#include "gui/AccessibleValue.h"
#include "gui/ElidedLabel.h"
#include "gui/FocusRing.h"
#include "gui/PlainText.h"
#include "gui/RoundButton.h"
#include "reports/Report.h"
#include "reports/TimeTexts.h"
#include "tracking/Tracker.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace horavel {

// A task's project is data, so its label is never translated: a project literally called General shares it.
const QString TaskBoardPane::generalLabel = QStringLiteral("General");

namespace {

// The headings and the task rows are separate layouts that line up only because both take their
// column widths and spacing from these constants. Change a width here rather than in one of the
// two places.
constexpr int projectWidth = 95;
constexpr int trackedWidth = 90;
constexpr int buttonsWidth = 67; // the start and delete buttons with the space before them
constexpr int rowSpacing = 8;

// The content follows the viewport's width and there is no horizontal scroll bar, so whatever is
// placed inside must be able to shrink. The elided labels and the small minimum widths below serve
// that.
QScrollArea* transparentScrollArea(QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not a stop of its own in the Tab chain: it scrolls to whichever of its controls takes the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    pane::makeSeeThrough(scroll);
    return scroll;
}

QLabel* columnHeading(const QString& text, QWidget* parent)
{
    return pane::label(text, pane::spaced(pane::systemFont(10, QFont::DemiBold), 0.8), pane::secondary(), parent);
}

} // namespace

// One entry of the projects column: its title across the column, tinted while it is the filter.
class TaskBoardPane::ProjectButton final : public QAbstractButton {
public:
    // The value is what choosing the entry filters by, with none standing for all projects. It is
    // kept apart from the title so that a project that happens to be called "All projects" is
    // still a filter of its own.
    ProjectButton(const QString& title, std::optional<QString> value, QWidget* parent)
        : QAbstractButton(parent), m_value(std::move(value))
    {
        setText(title);
        setCheckable(true); // the checked state is the selected trait for assistive technology
        setFont(pane::font(pane::TextStyle::body));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        setToolTip(PlainText::forToolTip(title));
        // One choice among several: a radio button, whose press chooses it.
        setAccessibleRole(this, QAccessible::RadioButton);
    }

    const std::optional<QString>& value() const { return m_value; }

    // The 16 pixels are the 8 pixels of padding on each side that paintEvent takes off again
    // before it draws the text. Change both together, or the title is cut short.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 16};
    }
    // A long title may be squeezed to its padding and elided, where the default minimum could
    // force the content wider than the column. The height stays fixed, as squeezing it would clip
    // the text.
    QSize minimumSizeHint() const override { return {16, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (isChecked()) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(Palette::withOpacity(Palette::accent, 0.12));
            p.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        p.setPen(Palette::titleColor);
        const QRect inner = rect().adjusted(8, 8, -8, -8);
        p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(font()).elidedText(text(), Qt::ElideRight, inner.width()));
        if (showsFocusRing(this)) {
            p.setPen(QPen(Palette::accent, 1));
            p.setBrush(Qt::NoBrush);
            // Half a pixel in on each side keeps the one-pixel outline within the widget, where
            // its outer half would otherwise be clipped.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }
    }
    // A click selects; it never unselects, as the filter always has one value.
    void nextCheckState() override {}

private:
    std::optional<QString> m_value;
};

// One task: its name and cadence, its project, its time in the current day or week, and its two buttons.
class TaskBoardPane::TaskRow final : public QWidget {
public:
    // Only lays the row out; it shows no task until showTask fills it. Rows are reused for
    // different tasks, so the click handlers read m_task when the click comes rather than
    // capturing a task here.
    TaskRow(TaskBoardPane* board, QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("taskRow"));
        setAccessibleRole(this, QAccessible::ListItem);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(15, 10, 15, 11); // the last pixel is the divider
        row->setSpacing(rowSpacing);

        auto* names = new QVBoxLayout;
        names->setSpacing(4);
        m_name =
            new ElidedLabel(pane::font(pane::TextStyle::body, QFont::Medium), Palette::titleColor, Qt::AlignLeft, this);
        m_name->setObjectName(QStringLiteral("taskName"));
        // The text's own width is ignored, so the name takes what the fixed columns leave and is
        // elided, and a long name cannot push those columns out of line with the headings.
        m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        names->addWidget(m_name);
        m_cadence = new ElidedLabel(pane::font(pane::TextStyle::caption), pane::secondary(), Qt::AlignLeft, this);
        m_cadence->setObjectName(QStringLiteral("taskCadence"));
        m_cadence->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        names->addWidget(m_cadence);
        row->addLayout(names, 1);

        m_project = new ElidedLabel(pane::font(pane::TextStyle::body), pane::secondary(), Qt::AlignLeft, this);
        m_project->setObjectName(QStringLiteral("taskProject"));
        m_project->setFixedWidth(projectWidth);
        row->addWidget(m_project);

        auto* times = new QVBoxLayout;
        times->setSpacing(4);
        // Digits of equal width keep the time from shifting sideways as it counts.
        m_tracked = new ElidedLabel(pane::tabularDigits(pane::font(pane::TextStyle::body)), Palette::titleColor,
                                    Qt::AlignRight, this);
        m_tracked->setObjectName(QStringLiteral("taskTracked"));
        m_tracked->setFixedWidth(trackedWidth);
        times->addWidget(m_tracked);
        m_period = new ElidedLabel(pane::font(pane::TextStyle::caption), pane::secondary(), Qt::AlignRight, this);
        m_period->setObjectName(QStringLiteral("taskPeriod"));
        m_period->setFixedWidth(trackedWidth);
        times->addWidget(m_period);
        row->addLayout(times);

        m_start = TimerHeader::timerButton(QStringLiteral("play"), Palette::playGreen, 29, true, this);
        m_start->setObjectName(QStringLiteral("startTaskButton"));
        QObject::connect(m_start, &QAbstractButton::clicked, board, [this, board] { board->startTask(m_task); });
        row->addWidget(m_start);

        m_delete = new QPushButton(this);
        m_delete->setObjectName(QStringLiteral("deleteTaskButton"));
        m_delete->setIcon(pane::icon(pane::Glyph::trash, Palette::titleColor, 14));
        m_delete->setIconSize(QSize(14, 14));
        // What is left of the buttons' share of the row: 67 less two gaps of 8 and the start
        // button's 29 gives 22 pixels. A start button of another size needs the 29 changed here as
        // well.
        m_delete->setFixedSize(buttonsWidth - rowSpacing * 2 - 29, 24);
        m_delete->setToolTip(TaskBoardPane::tr("Delete task"));
        QObject::connect(m_delete, &QPushButton::clicked, board, [this, board] { board->confirmDelete(m_task); });
        row->addWidget(m_delete);
    }

    const RecurringTask& task() const { return m_task; }
    bool active() const { return m_active; }

    // Called for each visible row at every refresh, with the task that now belongs at this
    // position, which may differ from the one shown before. The labels are always written, while
    // the accessible names and the active look change only when they have to.
    void showTask(const RecurringTask& task, bool active, Duration tracked)
    {
        m_task = task;
        m_name->setText(task.name);
        m_cadence->setText(task.cadence == RepeatCadence::daily ? TaskBoardPane::tr("Daily")
                                                                : TaskBoardPane::tr("Weekly"));
        m_project->setText(projectLabel(task));
        m_tracked->setText(duration(tracked));
        m_period->setText(currentLabel(task.cadence));

        // Names are set only when they change: every setting is announced, and this runs every second.
        const QString start = TaskBoardPane::tr("Start %1").arg(task.name);
        if (m_start->accessibleName() != start) {
            m_start->setAccessibleName(start);
            m_start->setToolTip(PlainText::forToolTip(start));
        }
        updateAccessibleName(m_delete, TaskBoardPane::tr("Delete %1").arg(task.name));
        // Reads like "Write notes, Daily, General". The tracked time is left out, since with it
        // the name would change, and be announced, as the time counts.
        updateAccessibleName(this, QStringList{task.name, m_cadence->text(), m_project->text()}.join(u", "));

        // m_active starts out false, so without m_shown a new row whose first task is not running
        // would skip this block and never have its buttons and font set.
        if (active != m_active || !m_shown) {
            m_active = active;
            m_name->setFont(pane::font(pane::TextStyle::body, active ? QFont::DemiBold : QFont::Medium));
            // The running task can be neither started again nor deleted.
            m_start->setEnabled(!active);
            m_start->setLookEnabled(!active);
            m_delete->setEnabled(!active);
            // The label's font change does not repaint the row itself, whose tint paintEvent draws
            // from m_active.
            update();
        }
        m_shown = true;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The tint stops one pixel short of the bottom, because that pixel belongs to the divider
        // drawn next.
        if (m_active) p.fillRect(rect().adjusted(0, 0, 0, -1), Palette::withOpacity(Palette::accent, 0.1));
        p.fillRect(QRect(0, height() - 1, width(), 1), pane::dividerColour());
    }

private:
    // A copy rather than a pointer into the tracker's list, which may change between two refreshes
    // while the buttons still need a task to act on.
    RecurringTask m_task;
    bool m_active = false;
    bool m_shown = false;
    ElidedLabel* m_name;
    ElidedLabel* m_cadence;
    ElidedLabel* m_project;
    ElidedLabel* m_tracked;
    ElidedLabel* m_period;
    RoundButton* m_start;
    QPushButton* m_delete;
};

// The tracker is held by reference and must outlive the pane. Its changes are ignored while the
// pane is hidden, and showEvent catches up on them. The widgets are built before the signal is
// connected, as refresh uses them without checking.
TaskBoardPane::TaskBoardPane(Tracker& tracker, QWidget* parent) : QWidget(parent), m_tracker(tracker)
{
    build();
    connect(&m_tracker, &Tracker::changed, this, [this] {
        if (isVisible()) refresh();
    });
    // A day's or a week's time starts again at midnight, with or without a session; otherwise only the tracker's
    // changes move what the board shows.
    m_dayTurn = new DayTurn([this] { refresh(); }, this);
}

// The one place where a task's project becomes the text that is shown, sorted and filtered by.
// Tasks without a project and tasks whose project is literally "General" therefore share one entry
// and one filter.
QString TaskBoardPane::projectLabel(const RecurringTask& task)
{
    return task.project ? *task.project : generalLabel;
}

void TaskBoardPane::build()
{
    pane::applyDarkPalette(this);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(new pane::Divider(Qt::Horizontal, this));

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    body->addWidget(buildProjectsColumn());
    body->addWidget(new pane::Divider(Qt::Vertical, this));
    body->addWidget(buildTaskColumn(), 1);
    column->addLayout(body, 1);

    // One editor serves each new task: addTask opens it, and save closes it only once the task has
    // been accepted.
    m_editor = new TaskEditor(this);
    connect(m_editor, &TaskEditor::saveRequested, this, &TaskBoardPane::save);
}

QWidget* TaskBoardPane::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(22, 15, 22, 15);
    row->setSpacing(10);

    auto* title =
        pane::label(tr("Tasks"), pane::font(pane::TextStyle::title2, QFont::DemiBold), Palette::titleColor, header);
    title->setObjectName(QStringLiteral("tasksTitle"));
    pane::markAsHeading(title);
    row->addWidget(title);
    row->addStretch(1);

    m_options = pane::menuButton(tr("Task options"), Palette::accent, header);
    m_options->setObjectName(QStringLiteral("taskOptionsButton"));
    // Without a parent widget, so that assistive technology finds the open menu under the application, as it finds
    // every other menu of the program; the pane owns it.
    m_optionsMenu.reset(new QMenu);
    QMenu* menu = m_optionsMenu.get();
    menu->setObjectName(QStringLiteral("taskOptionsMenu"));
    menu->setAccessibleName(tr("Task options"));
    pane::applyDarkPalette(menu);
    menu->setToolTipsVisible(true); // why an item is off
    m_restore = menu->addAction(tr("Restore last deleted task"));
    m_restore->setObjectName(QStringLiteral("restoreTaskAction"));
    connect(m_restore, &QAction::triggered, this, [this] { m_tracker.restoreTask(); });
    m_import = menu->addAction(tr("Import Strevo backup\u2026"));
    m_import->setObjectName(QStringLiteral("importBackupAction"));
    connect(m_import, &QAction::triggered, this, [this] { m_tracker.importBackup(); });
    // Brings the two items up to date just before they are seen, as a hidden pane skips the
    // tracker's changes and the state may have moved since the last refresh.
    connect(menu, &QMenu::aboutToShow, this, &TaskBoardPane::refreshOptions);
    m_options->setMenu(menu);
    row->addWidget(m_options);

    auto* add = new QPushButton(pane::icon(pane::Glyph::plus, Palette::canvas, 12), tr("Add task"), header);
    add->setObjectName(QStringLiteral("addTaskButton"));
    add->setIconSize(QSize(12, 12));
    add->setCursor(Qt::PointingHandCursor);
    add->setFont(pane::systemFont(12, QFont::DemiBold));
    add->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 6px;"
                                      " padding: 8px 11px; }"
                                      "QPushButton:pressed { background: %3; }")
                           .arg(Palette::canvas.name(), Palette::accent.name(), Palette::accent.darker(115).name()));
    connect(add, &QPushButton::clicked, this, &TaskBoardPane::addTask);
    row->addWidget(add);
    return header;
}

// Creates only the fixed parts: the heading, "All projects" and the closing stretch. The project
// buttons themselves come and go in refreshProjects, which finds their place by the position of
// m_allProjects.
QWidget* TaskBoardPane::buildProjectsColumn()
{
    auto* column = new pane::Backdrop(Palette::panel, 0, this);
    column->setObjectName(QStringLiteral("projectsColumn"));
    column->setFixedWidth(162);
    auto* outer = new QVBoxLayout(column);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = transparentScrollArea(column);
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    m_projectLayout = new QVBoxLayout(content);
    m_projectLayout->setContentsMargins(14, 14, 14, 14);
    m_projectLayout->setSpacing(5);
    auto* heading = columnHeading(tr("PROJECTS"), content);
    heading->setFont(pane::spaced(pane::systemFont(10, QFont::DemiBold), 1));
    m_projectLayout->addWidget(heading);
    m_projectLayout->addSpacing(5);
    m_allProjects = new ProjectButton(tr("All projects"), std::nullopt, content);
    m_allProjects->setObjectName(QStringLiteral("allProjectsButton"));
    connect(m_allProjects, &QAbstractButton::clicked, this, [this] { setProjectFilter(std::nullopt); });
    m_projectLayout->addWidget(m_allProjects);
    m_projectLayout->addStretch(1);
    scroll->setWidget(content);
    // Repeated after setWidget, which turns on background filling for the widget it is given; the
    // call made when the scroll area was created came before there was any content.
    pane::makeSeeThrough(scroll);
    return column;
}

// Below the headings lies a stack of three pages: no tasks, history still loading, and the list.
// refreshRows picks the page, and also creates the rows.
QWidget* TaskBoardPane::buildTaskColumn()
{
    auto* column = new pane::Backdrop(Palette::panel, 0, this);
    column->setObjectName(QStringLiteral("taskColumn"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* headings = new QHBoxLayout;
    headings->setContentsMargins(15, 12, 15, 12);
    headings->setSpacing(rowSpacing);
    headings->addWidget(columnHeading(tr("TASK"), column), 1);
    auto* project = columnHeading(tr("PROJECT"), column);
    project->setFixedWidth(projectWidth);
    headings->addWidget(project);
    auto* tracked = columnHeading(tr("TRACKED"), column);
    tracked->setFixedWidth(trackedWidth);
    tracked->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    headings->addWidget(tracked);
    // Lines up with the row buttons; nothing to say to assistive technology.
    headings->addSpacing(buttonsWidth);
    layout->addLayout(headings);
    layout->addWidget(new pane::Divider(Qt::Horizontal, column));

    m_taskStack = new QStackedLayout;
    m_empty = new pane::EmptyState(tr("No tasks yet"), tr("Add a recurring task or start general tracking."), column);
    m_empty->setObjectName(QStringLiteral("tasksEmpty"));
    m_taskStack->addWidget(m_empty);
    // Until the history is in, the ledger reads as empty: saying so would not be true.
    m_loading = new pane::EmptyState(pane::readingHistoryText(), QString(), column);
    m_loading->setObjectName(QStringLiteral("tasksLoading"));
    m_taskStack->addWidget(m_loading);
    m_taskScroll = transparentScrollArea(column);
    m_taskScroll->setObjectName(QStringLiteral("taskList"));
    auto* rows = new QWidget(m_taskScroll);
    rows->setAccessibleName(tr("Tasks"));
    setAccessibleRole(rows, QAccessible::List);
    m_rowLayout = new QVBoxLayout(rows);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(0);
    // Keeps a short list at the top. It must stay the last item, since refreshRows inserts each
    // new row just before it.
    m_rowLayout->addStretch(1);
    m_taskScroll->setWidget(rows);
    pane::makeSeeThrough(m_taskScroll);
    m_taskStack->addWidget(m_taskScroll);
    layout->addLayout(m_taskStack, 1);
    return column;
}

// Takes a label as projectLabel gives it, or none for all projects. The refresh is also what moves
// the checked mark, because a click on a button does not change its own checked state.
void TaskBoardPane::setProjectFilter(const std::optional<QString>& label)
{
    m_projectFilter = label;
    refresh();
}

// Reads all tasks, not just the filtered ones, so the other projects can still be chosen while a
// filter is on. Sorting comes first because std::unique drops only neighbouring duplicates: Web,
// none, Web, Api becomes Api, General, Web.
std::vector<QString> TaskBoardPane::projectLabels() const
{
    std::vector<QString> labels;
    for (const RecurringTask& task : m_tracker.tasks())
        labels.push_back(projectLabel(task));
    std::sort(labels.begin(), labels.end(), [](const QString& a, const QString& b) { return ordinalLess(a, b); });
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    return labels;
}

// Compares IDs rather than names, and counts a match only while a session is running. This decides
// which row is tinted and has its buttons off.
bool TaskBoardPane::isActive(const RecurringTask& task) const
{
    return m_tracker.running() && m_tracker.ledger().recurringTaskID == task.id;
}

// May be called at any time after construction and as often as needed: buttons and rows that still
// fit are kept and updated in place, so a tick of the clock does not rebuild the board.
void TaskBoardPane::refresh()
{
    refreshProjects(projectLabels());
    refreshRows();
    refreshOptions();
}

// Runs with each refresh and again when the menu is about to open. A missing list of deleted tasks
// and an empty one both mean there is nothing to restore.
void TaskBoardPane::refreshOptions()
{
    const auto& deleted = m_tracker.ledger().deletedTasks;
    const bool restorable = deleted && !deleted->empty();
    m_restore->setEnabled(restorable);
    // An empty tooltip falls back to the item's text, which the menu does not show again.
    m_restore->setToolTip(restorable ? QString() : tr("No deleted task to restore"));
    m_import->setEnabled(!m_tracker.running());
    m_import->setToolTip(m_tracker.running() ? tr("Stop the session to import a backup") : QString());
}

// Expects the sorted, distinct labels of projectLabels. The buttons are replaced only when the
// labels differ; otherwise just the checked marks are updated, which keeps the keyboard focus and
// a press in progress.
void TaskBoardPane::refreshProjects(const std::vector<QString>& labels)
{
    // The sizes are compared first because this form of std::equal reads as many buttons as there
    // are labels and would run past the end of a shorter list.
    const bool same = labels.size() == m_projectButtons.size() &&
                      std::equal(labels.begin(), labels.end(), m_projectButtons.begin(),
                                 [](const QString& l, const ProjectButton* b) { return b->text() == l; });
    if (!same) {
        // Hidden at once and deleted later, as a click of one of them may be what is being handled.
        for (ProjectButton* b : m_projectButtons) {
            b->hide();
            b->deleteLater();
        }
        m_projectButtons.clear();
        QWidget* content = m_allProjects->parentWidget();
        // After the heading, its spacing and "All projects"; before the closing stretch.
        int position = m_projectLayout->indexOf(m_allProjects) + 1;
        for (const QString& label : labels) {
            auto* button = new ProjectButton(label, label, content);
            button->setObjectName(QStringLiteral("projectButton"));
            connect(button, &QAbstractButton::clicked, this, [this, label] { setProjectFilter(label); });
            // The first new button goes directly after "All projects" and the rest follow in
            // order. Old buttons awaiting deletion are still in the layout, but they end up behind
            // the new ones and, being hidden, take no room.
            m_projectLayout->insertWidget(position++, button);
            button->show(); // at once, not at the next turn of the event loop
            m_projectButtons.push_back(button);
        }
    }
    m_allProjects->setChecked(!m_projectFilter);
    for (ProjectButton* b : m_projectButtons)
        b->setChecked(m_projectFilter && b->value() == m_projectFilter);
}

// Matches rows to tasks by position, not by identity. With five rows and a filter that leaves two
// tasks, the last three rows go and the first two are rewritten. The pointers collected here lead
// into the tracker's own list, so nothing may change that list before the rows are filled.
void TaskBoardPane::refreshRows()
{
    std::vector<const RecurringTask*> visible;
    for (const RecurringTask& task : m_tracker.tasks())
        if (!m_projectFilter || projectLabel(task) == *m_projectFilter) visible.push_back(&task);

    while (m_rows.size() > visible.size()) {
        // Taken out of the layout at once, unlike the project buttons, because the insertion below
        // uses the number of rows as a layout index and leftover rows would throw it off. Deletion
        // waits, as a click inside the row may still be being handled.
        m_rowLayout->removeWidget(m_rows.back());
        m_rows.back()->hide();
        m_rows.back()->deleteLater();
        m_rows.pop_back();
    }
    while (m_rows.size() < visible.size()) {
        auto* row = new TaskRow(this, m_rowLayout->parentWidget());
        // With two rows present the stretch is at index 2, so the new row goes in at 2 and moves
        // the stretch to 3.
        m_rowLayout->insertWidget(int(m_rows.size()), row);
        row->show();
        m_rows.push_back(row);
    }
    for (std::size_t i = 0; i < visible.size(); ++i)
        m_rows[i]->showTask(*visible[i], isActive(*visible[i]), m_tracker.currentHours(*visible[i]));
    // Loading is tested before emptiness, or the board would claim there are no tasks while the
    // history is still being read. The casts give the branches one common type.
    m_taskStack->setCurrentWidget(m_tracker.loading() ? static_cast<QWidget*>(m_loading)
                                  : visible.empty()   ? static_cast<QWidget*>(m_empty)
                                                      : m_taskScroll);
}

// Hands the editor the current filter's label as the project, or an empty text when all projects
// are shown.
void TaskBoardPane::addTask()
{
    m_editor->start(m_projectFilter.value_or(QString()));
}

// Answers the editor's save request. On either failure the editor gets a message and is not
// accepted, so the input can be corrected. A name of blanks alone is caught here, before the
// tracker is asked, to give it a clearer message.
void TaskBoardPane::save()
{
    if (m_editor->taskName().trimmed().isEmpty()) {
        m_editor->setError(tr("Enter a task name."));
        return;
    }
    // The name and project go as typed: the ledger's rules trim them and decide what an empty project means.
    const std::optional<RecurringTask> added =
        m_tracker.addTask(m_editor->taskName(), m_editor->cadence(), m_editor->projectName());
    if (!added) {
        m_editor->setError(tr("Choose a unique task name and check that your ledger is writable."));
        return;
    }
    // A narrowed list moves to the new task's project, so that the new task is in view.
    if (m_projectFilter) m_projectFilter = projectLabel(*added);
    m_editor->accept();
    // The filter may have moved after any refresh that the tracker's own change set off, so the
    // board is drawn once more with the final filter.
    refresh();
}

// Comes from a row's start button, which is off while that row's task is running, so a session
// found running here normally belongs to something else and is ended in favour of this task.
void TaskBoardPane::startTask(const RecurringTask& task)
{
    // Toggling only stops a running session, so it is stopped first and the task started after.
    if (m_tracker.running()) m_tracker.stop();
    m_tracker.toggle(task);
}

// Only asks; it returns while the question is still open, and the answer arrives through the box's
// finished signal. The task is copied into m_pendingDelete because the row that asked may show
// another task, or be gone, by then.
void TaskBoardPane::confirmDelete(const RecurringTask& task)
{
    // Closing an earlier question runs its finished handler, which clears m_pendingDelete. It
    // therefore has to happen before the new task is stored, or that task would be lost.
    if (m_confirmation) m_confirmation->close();
    m_pendingDelete = task;

    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("deleteConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::NoIcon);
    // The task's name is the user's text, never markup.
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(tr("Delete task?"));
    box->setText(tr("Delete task?"));
    box->setInformativeText(tr("Remove \u201C%1\u201D from the task list? Its recorded time stays in your reports. "
                               "You can restore it from the task options.")
                                .arg(task.name));
    QPushButton* remove = box->addButton(tr("Delete task"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("confirmDeleteButton"));
    QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelDeleteButton"));
    // Both Enter and Escape leave the task in place at first: deleting takes a deliberate move to
    // the other button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    pane::applyDarkPalette(box);
    // The question reads as a title above its explanation, and the explanation keeps to a few lines.
    if (auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        message->setTextFormat(Qt::PlainText);
    // This is Qt's internal name for the label, so the lookup is allowed to fail, in which case
    // the title just keeps its usual font.
    if (auto* title = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        title->setFont(pane::font(pane::TextStyle::headline));
    // An item 340 pixels wide and of no height, spanning the columns in a new last row, widens the
    // box through its layout, which otherwise sets the size itself.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(340, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        // However the question goes away, nothing stays pending.
        const std::optional<RecurringTask> task = std::exchange(m_pendingDelete, std::nullopt);
        // The clicked button is compared, as the result code of a box with custom buttons is not
        // meant to be interpreted. Cancel, Escape and closing the box all end here without
        // deleting.
        if (task && box->clickedButton() == remove) deleteConfirmed(*task);
    });
    m_confirmation = box;
    box->open();
}

// The task has to be deleted before the filter is checked, as the check looks at what is left.
// Deleting the last task of Web while filtered to Web returns to all projects; with another Web
// task left, the filter stays.
void TaskBoardPane::deleteConfirmed(const RecurringTask& task)
{
    m_tracker.deleteTask(task);
    // The board never stays narrowed to a project that no longer has a task.
    if (m_projectFilter) {
        const auto& tasks = m_tracker.tasks();
        const bool left = std::any_of(tasks.begin(), tasks.end(),
                                      [&](const RecurringTask& t) { return projectLabel(t) == *m_projectFilter; });
        if (!left) m_projectFilter.reset();
    }
    refresh();
}

// Makes up for the changes skipped while hidden, then arms the day timer with the tracker's
// present clock and calendar.
void TaskBoardPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
    m_dayTurn->arm(m_tracker.clock(), m_tracker.calendar());
}

// The day timer's callback refreshes without asking whether the pane is visible, so it is stopped
// here to keep a hidden board idle.
void TaskBoardPane::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_dayTurn->stop();
}

} // namespace horavel
