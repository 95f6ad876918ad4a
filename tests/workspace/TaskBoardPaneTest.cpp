/*
 * Drives the task board through its real widgets and checks the outcome in the labels it shows, in
 * its project filter and in the tracker behind it. A board test starts a tracker from a prepared
 * ledger, builds the board on it, shows it, then clicks, types or calls the board and reads back
 * what changed. The helpers find widgets by object name, so renaming one in the pane or the editor
 * breaks these tests. The helpers that list or look up rows and projects settle pending events
 * first, because the board may replace its widgets after a change. One test uses the editor sheet
 * alone to probe its length limits.
 */
#include "workspace/TaskBoardPane.h"
#include "PaneFixture.h"
#include "gui/ElidedLabel.h"
#include "gui/RoundButton.h"
#include "workspace/PaneKit.h"
#include "workspace/TaskEditor.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace horavel;
using namespace horavel::testing;

namespace {

// Leaving out the project gives a task with none at all, which differs in the ledger from one
// whose project is the text General, although the board lists both under General.
RecurringTask task(const QString& name, std::optional<QString> project = std::nullopt,
                   RepeatCadence cadence = RepeatCadence::daily)
{
    return RecurringTask::make(name, cadence, std::move(project));
}

// Fills in just the task list; the rest of the ledger keeps its default values, so a test that
// needs recorded time has to add the history itself.
Ledger withTasks(std::vector<RecurringTask> tasks)
{
    Ledger l;
    l.recurringTasks = std::move(tasks);
    return l;
}

// Settles layouts and drops the widgets that were replaced.
void settle()
{
    // This has to be asked for explicitly: processEvents does not deliver deferred deletions.
    // Without it, rows passed to deleteLater could still be found by name next to their
    // replacements.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

QString labelText(const QWidget* row, const char* name)
{
    const auto* label = row->findChild<ElidedLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
}

// Keeps the order in which the rows are found, so callers can check the order as well as the
// names. Rows hidden from view are not listed.
QStringList rowNames(const TaskBoardPane& board)
{
    settle();
    QStringList names;
    for (QWidget* row : visibleChildren<QWidget>(&board, "taskRow"))
        names << labelText(row, "taskName");
    return names;
}

// Gives null when no visible row has the name, which includes a task that the current filter
// leaves out. Fetch the row again after anything that changes the board, since the old widget may
// have been replaced.
QWidget* rowOf(const TaskBoardPane& board, const QString& name)
{
    settle();
    for (QWidget* row : visibleChildren<QWidget>(&board, "taskRow"))
        if (labelText(row, "taskName") == name) return row;
    return nullptr;
}

// The projects column top to bottom, the selected entry marked with a star.
QStringList projectColumn(const TaskBoardPane& board)
{
    settle();
    QStringList entries;
    auto* all = board.findChild<QAbstractButton*>("allProjectsButton");
    entries << all->text() + (all->isChecked() ? "*" : "");
    for (QAbstractButton* b : visibleChildren<QAbstractButton>(&board, "projectButton"))
        entries << b->text() + (b->isChecked() ? "*" : "");
    return entries;
}

// Clicks the button as a user would, so the board's own handling sets the filter. The entry for
// all projects has a different object name and cannot be chosen here; tests click it directly.
void chooseProject(const TaskBoardPane& board, const QString& label)
{
    settle();
    for (QAbstractButton* b : visibleChildren<QAbstractButton>(&board, "projectButton"))
        if (b->text() == label) return b->click();
    QFAIL(qPrintable("no project button " + label));
}

bool emptyStateShown(const TaskBoardPane& board)
{
    // Asks whether the widget would show if the board did, so the answer does not depend on the
    // board's window being on screen. It does not settle events first.
    return board.findChild<QWidget*>("tasksEmpty")->isVisibleTo(&board);
}

// Sending the signal refreshes the items without opening a popup, which would get in the way of
// the test. The actions outlive the call: tests keep the pointer and call this again just to bring
// texts and enabled states up to date.
QAction* option(const TaskBoardPane& board, const char* name)
{
    auto* menu = board.findChild<QToolButton*>("taskOptionsButton")->menu();
    emit menu->aboutToShow(); // the menu settles its items as it opens
    return menu->findChild<QAction*>(QString::fromLatin1(name));
}

} // namespace

// Each test slot builds its own objects, so no state passes from one to the next and they can run
// alone or in any order. In the board tests the fixture is declared before the board, so the board
// is destroyed first. A slot ending in _data supplies the table of rows for the slot of the same
// name.
class TaskBoardPaneTest final : public QObject {
    Q_OBJECT

private slots:
    void noTasksShowsAllProjectsAndTheEmptyState()
    {
        PaneFixture f;
        Tracker& tracker = f.startWith(Ledger());
        TaskBoardPane board(tracker);
        board.show();

        // General is missing too: it is listed when some task falls under it, not as a fixed
        // entry.
        QCOMPARE(projectColumn(board), QStringList{"All projects*"});
        QVERIFY(emptyStateShown(board));
        auto* empty = board.findChild<pane::EmptyState*>("tasksEmpty");
        QCOMPARE(empty->title(), QString("No tasks yet"));
        QCOMPARE(empty->detail(), QString("Add a recurring task or start general tracking."));
        QVERIFY(rowNames(board).isEmpty());
    }

    // Five tasks give three labels, since design occurs twice and Email joins Standup under
    // General. By code point C (67) and G (71) come before d (100); a sort that ignored case would
    // put design between Client and General.
    void projectLabelsSortByCodePointWithGeneral()
    {
        PaneFixture f;
        Tracker& tracker = f.startWith(withTasks({task("Sketch", "design"), task("Email"), task("Invoice", "Client"),
                                                  task("Standup", "General"), task("Review", "design")}));
        TaskBoardPane board(tracker);
        board.show();

        QCOMPARE(projectColumn(board), (QStringList{"All projects*", "Client", "General", "design"}));
        // Only the labels are sorted. The rows keep the order of the ledger's task list, with and
        // without a filter.
        QCOMPARE(rowNames(board), (QStringList{"Sketch", "Email", "Invoice", "Standup", "Review"}));

        // A task without a project and one of the project General fall under the one label.
        chooseProject(board, "General");
        QCOMPARE(projectColumn(board), (QStringList{"All projects", "Client", "General*", "design"}));
        QCOMPARE(board.projectFilter(), std::optional<QString>("General"));
        QCOMPARE(rowNames(board), (QStringList{"Email", "Standup"}));
        QCOMPARE(labelText(rowOf(board, "Email"), "taskProject"), QString("General"));

        board.findChild<QAbstractButton*>("allProjectsButton")->click();
        // No value means all projects, which keeps that state distinct from a filter on General.
        QCOMPARE(board.projectFilter(), std::nullopt);
        QCOMPARE(rowNames(board).size(), 5);
    }

    // Whitespace alone counts as no name, and names that differ only in case count as the same, so
    // "write REPORT" clashes with the stored "Write report". The message for a duplicate also
    // mentions the ledger because the same text covers a failed save.
    void refusedNamesKeepTheSheetOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::newRow("blank") << " \n\t "
                               << "Enter a task name.";
        QTest::newRow("empty") << ""
                               << "Enter a task name.";
        QTest::newRow("duplicate, other case") << "write REPORT"
                                               << "Choose a unique task name and check that your ledger is writable.";
    }
    void refusedNamesKeepTheSheetOpen()
    {
        QFETCH(QString, name);
        QFETCH(QString, error);
        PaneFixture f;
        Tracker& tracker = f.startWith(withTasks({task("Write report")}));
        TaskBoardPane board(tracker);
        board.show();

        board.findChild<QPushButton*>("addTaskButton")->click();
        TaskEditor* editor = board.editor();
        QVERIFY(editor->isVisible());
        editor->setTaskName(name);
        editor->setProjectName("Acme");
        editor->setCadence(RepeatCadence::weekly);
        // Return in the name field submits the sheet, so this takes the path of a user who never
        // touches the save button.
        QTest::keyClick(editor->findChild<QLineEdit*>("taskNameField"), Qt::Key_Return);

        QVERIFY(editor->isVisible());
        QCOMPARE(editor->error(), error);
        QVERIFY(editor->findChild<QWidget*>("taskError")->isVisibleTo(editor));
        // A refusal must not cost the user any input: the name comes back exactly as typed,
        // untrimmed, with the project and cadence beside it.
        QCOMPARE(editor->taskName(), name);
        QCOMPARE(editor->projectName(), QString("Acme"));
        QCOMPARE(editor->cadence(), RepeatCadence::weekly);
        QCOMPARE(tracker.tasks().size(), std::size_t(1));
        // The error belongs to the sheet alone; the tracker's message stays empty, so the refusal
        // is not reported twice.
        QCOMPARE(tracker.message(), QString());
    }

    // The limits, 80 for a task and 60 for a project, count characters as a reader sees them, not
    // UTF-16 units. The accented e takes two units, so 80 of them make a string of length 160 that
    // still fits. The note appears on reaching the limit, not on passing it: 79 letters show none,
    // 80 do.
    void reachedLimitsSaySo_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<bool>("noteShown");
        const QString e = QStringLiteral("e\u0301"); // e and a combining accent: one character
        // Three emoji held together by two joiners: eight UTF-16 units that must be kept or
        // dropped as one. Cutting inside the sequence would leave a different picture or half a
        // surrogate pair.
        const QString family = QStringLiteral("\U0001F469\u200D\U0001F467\u200D\U0001F466"); // one emoji
        QTest::newRow("task one below") << "task" << QString(79, u'a') << QString(79, u'a') << false;
        QTest::newRow("task at the limit") << "task" << QString(80, u'a') << QString(80, u'a') << true;
        QTest::newRow("task pasted beyond") << "task" << QString(95, u'a') << QString(80, u'a') << true;
        QTest::newRow("task accents at the limit") << "task" << e.repeated(80) << e.repeated(80) << true;
        QTest::newRow("task accents beyond") << "task" << e.repeated(81) << e.repeated(80) << true;
        QTest::newRow("task emoji beyond") << "task" << family.repeated(90) << family.repeated(80) << true;
        QTest::newRow("project one below") << "project" << QString(59, u'p') << QString(59, u'p') << false;
        QTest::newRow("project at the limit") << "project" << QString(60, u'p') << QString(60, u'p') << true;
        // 58 letters leave room for two of the five emoji, so 63 characters are cut to 60. A limit
        // counted in UTF-16 units would have no room for even one of them.
        QTest::newRow("project emoji beyond")
            << "project" << QString(58, u'p') + family.repeated(5) << QString(58, u'p') + family.repeated(2) << true;
    }

    void reachedLimitsSaySo()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(bool, noteShown);
        TaskEditor editor;
        editor.start(QString());
        // The checks on isVisible and the key presses further down need a window that is really on
        // screen, so the test waits for it.
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        const bool task = field == QLatin1String("task");
        auto* edit = editor.findChild<QLineEdit*>(task ? "taskNameField" : "projectNameField");
        auto* note = editor.findChild<QLabel*>(task ? "taskNameLimit" : "projectNameLimit");
        QVERIFY(edit && note);
        const QString said = task ? QStringLiteral("Task names have at most 80 characters")
                                  : QStringLiteral("Project names have at most 60 characters");
        QCOMPARE(note->text(), said);
        QVERIFY(note->isHidden());

        edit->setFocus();
        // Selecting everything first makes the insertion replace the field's content, so the
        // result depends on the typed text alone.
        edit->selectAll();
        edit->insert(typed); // as a paste does
        QCOMPARE(edit->text(), kept);
        QCOMPARE(note->isVisible(), noteShown);
        // The note is also the field's accessible description, so a screen reader can announce it.
        // Both have to come and go together.
        QCOMPARE(edit->accessibleDescription(), noteShown ? said : QString());
        QCOMPARE(task ? editor.taskName() : editor.projectName(), kept);

        // A key typed at the limit adds nothing; the note goes once the text is under the limit again.
        if (noteShown) {
            QTest::keyClick(edit, Qt::Key_End);
            QTest::keyClick(edit, Qt::Key_X);
            QCOMPARE(edit->text(), kept);
            // Backspace takes a code point, which can leave the character a letter; a selected character goes whole.
            QTest::keyClick(edit, Qt::Key_Left, Qt::ShiftModifier);
            // With the selected character gone the text is one under the limit, for example 79 of
            // 80, and the note and the description must both clear.
            QTest::keyClick(edit, Qt::Key_Backspace);
            QVERIFY(note->isHidden());
            QCOMPARE(edit->accessibleDescription(), QString());
        }
    }

    // Covers both ways out of the sheet with the same input. Escape leaves the tracker untouched,
    // while saving closes the sheet and adds the task.
    void addSavesAndEscapeCancels()
    {
        PaneFixture f;
        Tracker& tracker = f.startWith(Ledger());
        TaskBoardPane board(tracker);
        board.show();

        board.addTask();
        TaskEditor* editor = board.editor();
        editor->setTaskName("  Plan week ");
        editor->setProjectName("Ops");
        editor->setCadence(RepeatCadence::weekly);
        QTest::keyClick(editor->findChild<QLineEdit*>("projectNameField"), Qt::Key_Escape);
        QVERIFY(!editor->isVisible());
        QVERIFY(tracker.tasks().empty());
        QCOMPARE(editor->taskName(), QString("  Plan week ")); // kept until the sheet opens again

        board.addTask();
        // Opening the sheet resets every field, so input from a cancelled attempt cannot slip into
        // the next task.
        QCOMPARE(editor->taskName(), QString());
        QCOMPARE(editor->projectName(), QString());
        QCOMPARE(editor->cadence(), RepeatCadence::daily);
        QCOMPARE(editor->error(), QString());
        editor->setTaskName("  Plan week ");
        editor->setProjectName("Ops");
        editor->setCadence(RepeatCadence::weekly);
        editor->findChild<QPushButton*>("saveTaskButton")->click();

        QVERIFY(!editor->isVisible());
        QCOMPARE(tracker.tasks().size(), std::size_t(1));
        // The spaces around the name are removed on saving, not while typing: the field held "
        // Plan week " and the task is stored as "Plan week".
        QCOMPARE(tracker.tasks()[0].name, QString("Plan week"));
        QCOMPARE(tracker.tasks()[0].project, std::optional<QString>("Ops"));
        QCOMPARE(rowNames(board), QStringList{"Plan week"});
        QCOMPARE(projectColumn(board), (QStringList{"All projects*", "Ops"}));
        QVERIFY(!emptyStateShown(board));
    }

    // A new task starts in the project being looked at. After saving, an active filter moves to
    // the new task's label, since otherwise the row just added could be hidden by it.
    void addTakesTheFilterAndSavingFollowsTheNewTask()
    {
        PaneFixture f;
        Tracker& tracker = f.startWith(withTasks({task("Email"), task("Invoice", "Client")}));
        TaskBoardPane board(tracker);
        board.show();

        chooseProject(board, "General");
        board.addTask();
        // The filter's label is copied into the field as text, so under General the sheet opens
        // with the word General and not with an empty project.
        QCOMPARE(board.editor()->projectName(), QString("General"));
        board.editor()->reject();

        // With Client chosen and the project field cleared, the new task lands under General and the board follows.
        chooseProject(board, "Client");
        board.addTask();
        QCOMPARE(board.editor()->projectName(), QString("Client"));
        board.editor()->setTaskName("Call");
        board.editor()->setProjectName("");
        board.editor()->findChild<QPushButton*>("saveTaskButton")->click();
        QCOMPARE(board.projectFilter(), std::optional<QString>("General"));
        QCOMPARE(rowNames(board), (QStringList{"Email", "Call"}));

        // Without a filter, saving leaves the board on all projects.
        board.findChild<QAbstractButton*>("allProjectsButton")->click();
        board.addTask();
        board.editor()->setTaskName("Design");
        board.editor()->setProjectName("Studio");
        board.editor()->findChild<QPushButton*>("saveTaskButton")->click();
        QCOMPARE(board.projectFilter(), std::nullopt);
        QCOMPARE(rowNames(board), (QStringList{"Email", "Invoice", "Call", "Design"}));
    }

    // Walks through cancel, Escape and confirm in turn. The task waits in pendingDelete while the
    // question is open, and each of the three answers must clear it.
    void deleteAsksFirst()
    {
        PaneFixture f;
        Tracker& tracker = f.startWith(withTasks({task("Email"), task("Invoice", "Client")}));
        TaskBoardPane board(tracker);
        board.show();

        auto* deleteButton = rowOf(board, "Invoice")->findChild<QPushButton*>("deleteTaskButton");
        // The accessible name includes the task, because a screen reader user would otherwise hear
        // the same words for each row's button.
        QCOMPARE(deleteButton->accessibleName(), QString("Delete Invoice"));
        QCOMPARE(deleteButton->toolTip(), QString("Delete task"));
        deleteButton->click();
        QMessageBox* box = board.deleteConfirmation();
        // The click has to return while the box is still open, so the box must not block in a
        // nested event loop; if it did, the test would never get this far.
        QVERIFY(box && box->isVisible());
        QCOMPARE(board.pendingDelete()->name, QString("Invoice"));
        QCOMPARE(box->text(), QString("Delete task?"));
        QCOMPARE(box->informativeText(),
                 QString("Remove \u201CInvoice\u201D from the task list? Its recorded time stays "
                         "in your reports. You can restore it from the task options."));
        QCOMPARE(box->findChild<QPushButton*>("confirmDeleteButton")->text(), QString("Delete task"));
        QCOMPARE(box->buttonRole(box->findChild<QPushButton*>("confirmDeleteButton")), QMessageBox::DestructiveRole);

        // Dismissing it by Cancel, or by Escape, deletes nothing and leaves nothing pending.
        box->findChild<QPushButton*>("cancelDeleteButton")->click();
        QCOMPARE(board.pendingDelete(), std::nullopt);
        QCOMPARE(tracker.tasks().size(), std::size_t(2));
        rowOf(board, "Invoice")->findChild<QPushButton*>("deleteTaskButton")->click();
        QTest::keyClick(board.deleteConfirmation(), Qt::Key_Escape);
        QCOMPARE(board.pendingDelete(), std::nullopt);
        QCOMPARE(tracker.tasks().size(), std::size_t(2));

        rowOf(board, "Invoice")->findChild<QPushButton*>("deleteTaskButton")->click();
        board.deleteConfirmation()->findChild<QPushButton*>("confirmDeleteButton")->click();
        QCOMPARE(board.pendingDelete(), std::nullopt);
        QCOMPARE(rowNames(board), QStringList{"Email"});
        QCOMPARE(tracker.message(), QString("Task removed. Its recorded time is still in your reports."));
    }

    // The filter falls back to all projects only when its last task goes. Deleting Invoice empties
    // Client; deleting Email leaves Standup under General, so that filter stays, as it does when
    // the deleted task belongs elsewhere.
    void deletingTheFilteredProjectsLastTaskShowsAllProjects_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<std::optional<QString>>("filterAfter");
        QTest::newRow("last of the project") << "Client"
                                             << "Invoice" << std::optional<QString>();
        QTest::newRow("one of two") << "General"
                                    << "Email" << std::optional<QString>("General");
        QTest::newRow("of another project") << "General"
                                            << "Invoice" << std::optional<QString>("General");
    }
    void deletingTheFilteredProjectsLastTaskShowsAllProjects()
    {
        QFETCH(QString, filter);
        QFETCH(QString, deleted);
        QFETCH(std::optional<QString>, filterAfter);
        PaneFixture f;
        Tracker& tracker = f.startWith(withTasks({task("Email"), task("Standup"), task("Invoice", "Client")}));
        TaskBoardPane board(tracker);
        board.show();
        chooseProject(board, filter);

        const auto& tasks = tracker.tasks();
        // This is a copy, not a reference into the tracker's list, because confirming the deletion
        // changes that list while the task is still in use.
        const auto victim =
            *std::find_if(tasks.begin(), tasks.end(), [&](const RecurringTask& t) { return t.name == deleted; });
        // Opens the question directly instead of through the row's button: in the last case
        // Invoice has no visible row while General is chosen.
        board.confirmDelete(victim);
        board.deleteConfirmation()->findChild<QPushButton*>("confirmDeleteButton")->click();
        QCOMPARE(board.projectFilter(), filterAfter);
        QVERIFY(!rowNames(board).contains(deleted));
    }

    // One session runs at a time, so starting a task first closes whatever is running. The row of
    // the running task is set apart by a heavier name and by disabled start and delete buttons.
    void startingATaskStopsTheRunningSessionAndMarksItsRow()
    {
        PaneFixture f;
        Tracker& tracker = f.startWith(withTasks({task("Email"), task("Invoice", "Client", RepeatCadence::weekly)}));
        TaskBoardPane board(tracker);
        board.show();
        tracker.toggle(); // general tracking
        f.at(60);
        tracker.tick();

        auto* invoiceStart = rowOf(board, "Invoice")->findChild<RoundButton*>("startTaskButton");
        QCOMPARE(invoiceStart->accessibleName(), QString("Start Invoice"));
        QCOMPARE(invoiceStart->toolTip(), QString("Start Invoice"));
        invoiceStart->click();
        QVERIFY(tracker.running());
        QCOMPARE(tracker.ledger().task, std::optional<QString>("Invoice"));
        // The task's session begins at the moment of the click, 60 after the general one; that
        // earlier stretch goes to the history without a task.
        QCOMPARE(tracker.ledger().startedAt, std::optional<Instant>(PaneFixture::t0 + 60));
        // The general session was closed, not carried into the task.
        QCOMPARE(tracker.ledger().history.back().task, std::nullopt);

        QWidget* active = rowOf(board, "Invoice");
        QWidget* other = rowOf(board, "Email");
        auto* activeStart = active->findChild<RoundButton*>("startTaskButton");
        QVERIFY(!activeStart->isEnabled());
        QVERIFY(!activeStart->lookEnabled());
        // A running task cannot be deleted from its row; the button becomes available again once
        // another task takes over.
        QVERIFY(!active->findChild<QPushButton*>("deleteTaskButton")->isEnabled());
        QCOMPARE(active->findChild<ElidedLabel*>("taskName")->font().weight(), QFont::DemiBold);
        QVERIFY(other->findChild<RoundButton*>("startTaskButton")->isEnabled());
        QVERIFY(other->findChild<RoundButton*>("startTaskButton")->lookEnabled());
        QVERIFY(other->findChild<QPushButton*>("deleteTaskButton")->isEnabled());
        QCOMPARE(other->findChild<ElidedLabel*>("taskName")->font().weight(), QFont::Medium);

        // Starting the other task moves the mark.
        other->findChild<RoundButton*>("startTaskButton")->click();
        QCOMPARE(tracker.ledger().task, std::optional<QString>("Email"));
        QVERIFY(rowOf(board, "Invoice")->findChild<RoundButton*>("startTaskButton")->isEnabled());
        QVERIFY(!rowOf(board, "Email")->findChild<RoundButton*>("startTaskButton")->isEnabled());
    }

    // Today is a Monday here, so yesterday lies in the previous week and the week's total starts
    // with today. Email counts 20 minutes and leaves out yesterday's 30; Invoice counts 45 and
    // leaves out Saturday's hour.
    void trackedColumnCountsTheCadencesPeriod()
    {
        PaneFixture f;
        // Both tasks are made before the ledger so that the sessions can carry the same ids as the
        // tasks in it.
        const RecurringTask daily = task("Email");
        const RecurringTask weekly = task("Invoice", "Client", RepeatCadence::weekly);
        Ledger l = withTasks({daily, weekly});
        auto add = [&](Instant start, Instant end, const RecurringTask& t) {
            Activity a = PaneFixture::stretch(start, end);
            a.task = t.name;
            a.project = t.project;
            a.recurringTaskID = t.id;
            l.history.push_back(a);
        };
        add(PaneFixture::on(8), PaneFixture::on(8, 20), daily);              // today
        add(PaneFixture::on(23, 0, -1), PaneFixture::on(23, 30, -1), daily); // yesterday, last week
        add(PaneFixture::on(9), PaneFixture::on(9, 45), weekly);             // today, this week
        add(PaneFixture::on(9, 0, -2), PaneFixture::on(10, 0, -2), weekly);  // Saturday: last week
        Tracker& tracker = f.startWith(l);
        f.clock.set(PaneFixture::on(0, 0, 1) - 1); // a second before midnight
        TaskBoardPane board(tracker);
        board.show();

        QCOMPARE(labelText(rowOf(board, "Email"), "taskTracked"), QString("20m 0s"));
        QCOMPARE(labelText(rowOf(board, "Email"), "taskPeriod"), QString("today"));
        QCOMPARE(labelText(rowOf(board, "Email"), "taskCadence"), QString("Daily"));
        QCOMPARE(labelText(rowOf(board, "Invoice"), "taskTracked"), QString("45m 0s"));
        QCOMPARE(labelText(rowOf(board, "Invoice"), "taskPeriod"), QString("this week"));
        QCOMPARE(labelText(rowOf(board, "Invoice"), "taskCadence"), QString("Weekly"));
        QCOMPARE(labelText(rowOf(board, "Invoice"), "taskProject"), QString("Client"));

        // At midnight the day's time starts again without any change of the tracker.
        f.clock.set(PaneFixture::on(0, 0, 1) + 1);
        // Nothing calls the tracker here, so the board has to notice the new day by itself. The
        // macro keeps the event loop running and retries until the text changes or its time runs
        // out.
        QTRY_COMPARE(labelText(rowOf(board, "Email"), "taskTracked"), QString("0s"));
        // The new day is still in the same week, so the weekly total must survive midnight.
        QCOMPARE(labelText(rowOf(board, "Invoice"), "taskTracked"), QString("45m 0s"));
    }

    // The menu items depend on state that changes while the menu is closed, so option is called
    // again after each change, before an item's state or tooltip is read.
    void optionsFollowTheDeletedListAndTheSession()
    {
        PaneFixture f;
        Tracker& tracker = f.startWith(withTasks({task("Email"), task("Invoice")}));
        TaskBoardPane board(tracker);
        board.show();

        QAction* restore = option(board, "restoreTaskAction");
        QAction* import = option(board, "importBackupAction");
        QCOMPARE(restore->text(), QString("Restore last deleted task"));
        QCOMPARE(import->text(), QString("Import Strevo backup\u2026"));
        QVERIFY(!restore->isEnabled());
        QVERIFY(import->isEnabled());
        // An item that is off says why in its tooltip; one that is on shows none beyond its text.
        QVERIFY(board.findChild<QToolButton*>("taskOptionsButton")->menu()->toolTipsVisible());
        QCOMPARE(restore->toolTip(), QString("No deleted task to restore"));
        QCOMPARE(import->toolTip(), import->text());

        board.confirmDelete(tracker.tasks()[0]);
        board.deleteConfirmation()->findChild<QPushButton*>("confirmDeleteButton")->click();
        QVERIFY(option(board, "restoreTaskAction")->isEnabled());
        QCOMPARE(restore->toolTip(), restore->text());
        restore->trigger();
        QCOMPARE(tracker.message(), QString("Task restored."));
        // A restored task goes to the end of the list rather than back to its old place: Email was
        // first and now follows Invoice.
        QCOMPARE(rowNames(board), (QStringList{"Invoice", "Email"}));
        // Restoring uses up the deleted entry, so with nothing else deleted the item turns off
        // again.
        QVERIFY(!option(board, "restoreTaskAction")->isEnabled());

        tracker.toggle();
        QVERIFY(!option(board, "importBackupAction")->isEnabled());
        QCOMPARE(import->toolTip(), QString("Stop the session to import a backup"));
        tracker.stop();
        QVERIFY(option(board, "importBackupAction")->isEnabled());

        // The import asks for a file through the platform's panel; a cancelled panel changes nothing.
        import->trigger();
        QCOMPARE(f.files.requests.size(), std::size_t(1));
        QCOMPARE(f.files.requests[0].title, QString("Import Strevo web backup"));
        // The message is still the one left by stopping the session, which shows that the
        // cancelled import reported nothing.
        QCOMPARE(tracker.message(), QString("Session stopped."));
    }

    // A board out of sight does no work on tracker changes but must catch up when shown, or it
    // would display an old list.
    void hiddenBoardDoesNothing()
    {
        PaneFixture f;
        Tracker& tracker = f.startWith(withTasks({task("Email")}));
        TaskBoardPane board(tracker);
        board.show();
        QCOMPARE(rowNames(board), QStringList{"Email"});
        board.hide();

        tracker.addTask("Invoice", RepeatCadence::daily, "");
        // Counts the row widgets directly, visible or not, because rowNames looks only at visible
        // ones and could not tell a skipped rebuild from hidden rows.
        QCOMPARE(board.findChildren<QWidget*>("taskRow").size(), 1); // not rebuilt while hidden
        board.show();
        QCOMPARE(rowNames(board), (QStringList{"Email", "Invoice"}));
    }
};

// Creates the application object, runs the slots and returns the result as the exit code. The moc
// include below it is needed because the Q_OBJECT class is defined in a source file, not in a
// header.
QTEST_MAIN(TaskBoardPaneTest)
#include "TaskBoardPaneTest.moc"
