#pragma once

#include "ledger/RecurringTask.h"

#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QAction;

class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace horavel {

class DayTurn;

class TaskEditor;
class Tracker;
namespace pane {
class EmptyState;
}

// The pane of the Tasks tab: the user's recurring tasks with the time tracked for each in its current day or week,
// a column of projects to narrow the list, a start and a delete button per task, the task options (restore the last
// deleted task, import a web backup) and the sheet that adds a task.
//
// While visible it follows the tracker at once and every second (a day's time starts again at midnight); hidden,
// it does nothing. Its filter and editor fields live as long as the pane.
class TaskBoardPane final : public QWidget {
    Q_OBJECT

public:
    // The label that tasks without a project are listed under, together with any project of that name.
    static const QString generalLabel;

    TaskBoardPane(Tracker& tracker, QWidget* parent = nullptr);

    // The project the list is narrowed to; none for all projects.
    const std::optional<QString>& projectFilter() const { return m_projectFilter; }
    void setProjectFilter(const std::optional<QString>& label);
    // The distinct project labels of all tasks, in code-point order.
    std::vector<QString> projectLabels() const;
    static QString projectLabel(const RecurringTask& task);

    // Opens the editor for a new task, its project field holding the filter's project.
    void addTask();
    // Starts the task's timer, stopping whatever runs.
    void startTask(const RecurringTask& task);
    // Asks whether to delete the task; the task stays pending until the question is answered or dismissed.
    void confirmDelete(const RecurringTask& task);
    const std::optional<RecurringTask>& pendingDelete() const { return m_pendingDelete; }

    TaskEditor* editor() const { return m_editor; }
    QMessageBox* deleteConfirmation() const { return m_confirmation; }

    // Brings everything shown up to date with the tracker.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class ProjectButton;
    class TaskRow;

    void build();
    QWidget* buildHeader();
    QWidget* buildProjectsColumn();
    QWidget* buildTaskColumn();
    void save();
    void deleteConfirmed(const RecurringTask& task);
    void refreshProjects(const std::vector<QString>& labels);
    void refreshRows();
    void refreshOptions();
    bool isActive(const RecurringTask& task) const;

    Tracker& m_tracker;
    std::optional<QString> m_projectFilter;
    std::optional<RecurringTask> m_pendingDelete;

    std::unique_ptr<QMenu> m_optionsMenu;
    QToolButton* m_options = nullptr;
    QAction* m_restore = nullptr;
    QAction* m_import = nullptr;
    QVBoxLayout* m_projectLayout = nullptr;
    ProjectButton* m_allProjects = nullptr;
    std::vector<ProjectButton*> m_projectButtons;
    QStackedLayout* m_taskStack = nullptr;
    pane::EmptyState* m_empty = nullptr;
    pane::EmptyState* m_loading = nullptr; // shown instead of the empty state while the history is read
    QScrollArea* m_taskScroll = nullptr;
    QVBoxLayout* m_rowLayout = nullptr;
    std::vector<TaskRow*> m_rows;
    TaskEditor* m_editor = nullptr;
    QPointer<QMessageBox> m_confirmation;
    DayTurn* m_dayTurn = nullptr;
};

} // namespace horavel
