// Pictures of the panes with a generated month of data, for a person to look at: set HORAVEL_SCREENSHOTS to a
// folder to write them there; without it the test is skipped.
#include "PaneFixture.h"
#include "support/LedgerGenerator.h"
#include "workspace/PaneKit.h"
#include "workspace/ReportsPane.h"
#include "workspace/TaskBoardPane.h"
#include "workspace/TaskEditor.h"

#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QTest>

using namespace horavel;
using namespace horavel::testing;

// One long slot, because the pictures build on each other: the panes share a tracker, and each
// step leaves the state that the next one starts from.
class PaneScreenshots final : public QObject {
    Q_OBJECT

private slots:
    void eachTab()
    {
        const QString folder = qEnvironmentVariable("HORAVEL_SCREENSHOTS");
        // An unset variable and an empty one read the same here. QSKIP returns from the slot, so
        // nothing below runs.
        if (folder.isEmpty()) QSKIP("HORAVEL_SCREENSHOTS names no folder");
        QVERIFY(QDir().mkpath(folder));
        // Without a font the pictures would show no readable text, so the run stops here.
        QVERIFY(!QFontInfo(QApplication::font()).family().isEmpty());

        pane::applyDarkTheme(); // as the program does at start
        PaneFixture f;
        Ledger month = generateLedger(20000);
        // Now is put one minute after the end of the ledger's current stretch, before the tracker
        // starts, so the generated data lies just behind the clock. The ledger has to have a
        // current stretch for this.
        f.clock.set(month.current->end + 60);
        Tracker& tracker = f.startWith(month);
        const QSize size(820, 540);

        TaskBoardPane board(tracker);
        board.resize(size);
        board.show();
        // grab() paints at once, so the event loop gets a moment first for pending layout and
        // updates. The later waits do the same.
        QTest::qWait(50);
        QVERIFY(board.grab().save(folder + "/tasks.png"));
        // The first task runs for 90 seconds of fake time, and the tick makes the tracker take
        // note of them before the second picture.
        tracker.toggle(tracker.tasks().front());
        f.clock.advance(90);
        tracker.tick();
        QTest::qWait(50);
        QVERIFY(board.grab().save(folder + "/tasks-running.png"));
        tracker.stop();

        board.addTask();
        // A name of blanks is sent off through the editor's own signal, which brings up the error
        // for the picture.
        board.editor()->setTaskName("   ");
        board.editor()->setProjectName("Acme");
        emit board.editor()->saveRequested();
        QTest::qWait(50);
        QVERIFY(board.editor()->grab().save(folder + "/task-editor-error.png"));
        // The error is cleared so that the next picture shows only the long names, of 90 and 60
        // characters.
        board.editor()->setError(QString());
        board.editor()->setTaskName(QString(90, u'n'));
        board.editor()->setProjectName(QString(60, u'p'));
        QTest::qWait(50);
        QVERIFY(board.editor()->grab().save(folder + "/task-editor-limits.png"));
        board.editor()->reject();
        board.confirmDelete(tracker.tasks().back());
        QTest::qWait(50);
        QVERIFY(board.deleteConfirmation()->grab().save(folder + "/delete-confirmation.png"));
        // Turned down rather than accepted, so the picture costs no task.
        board.deleteConfirmation()->reject();
        board.hide();

        ReportsPane reports(tracker);
        reports.setClock(f.clock);
        reports.resize(size);
        const std::pair<WorkspaceTab, const char*> tabs[] = {
            {WorkspaceTab::hours, "hours"}, {WorkspaceTab::apps, "apps"}, {WorkspaceTab::activity, "activity"}};
        for (const auto& [tab, name] : tabs) {
            reports.setTab(tab);
            reports.show();
            QTest::qWait(50);
            QVERIFY(reports.grab().save(folder + "/" + name + "-week.png"));
        }
        // Week is left out, since the loop above took it. That loop ended on the activity tab,
        // hence the return to hours.
        for (const auto& [period, name] :
             {std::pair{Period::day, "day"}, std::pair{Period::month, "month"}, std::pair{Period::all, "all"}}) {
            reports.setTab(WorkspaceTab::hours);
            reports.setPeriod(period);
            QTest::qWait(50);
            QVERIFY(reports.grab().save(folder + "/hours-" + name + ".png"));
        }
        auto* periods = reports.findChild<QComboBox*>("periodPicker");
        periods->showPopup();
        QTest::qWait(50);
        // The popup is a window of its own, so a grab of the pane would not contain it.
        QVERIFY(periods->view()->window()->grab().save(folder + "/period-popup.png"));
        periods->hidePopup();
        // App usage with icons and shares, the activity search, and the keyboard on a bar: at the sizes the pane has
        // in a workspace of 1280×800 and of 1024×600.
        reports.setPeriod(Period::week);
        for (const QSize& pane : {QSize(1040, 740), QSize(790, 540)}) {
            const QString suffix = QStringLiteral("-%1x%2.png").arg(pane.width()).arg(pane.height());
            reports.resize(pane);
            reports.setTab(WorkspaceTab::apps);
            QTest::qWait(50);
            QVERIFY(reports.grab().save(folder + "/apps" + suffix));
            auto* apps = reports.findChild<QWidget*>("appsList")->findChild<QListView*>("reportListView");
            const QModelIndex first = apps->model()->index(0, 0);
            // Without an app row there is nothing to click, and this picture is left out.
            if (first.isValid()) {
                QTest::mouseClick(apps->viewport(), Qt::LeftButton, {}, apps->visualRect(first).center());
                QTest::qWait(50);
                QVERIFY(reports.grab().save(folder + "/activity-of-an-app" + suffix));
            }
            // The click on the app left its name as the filter, which would otherwise still be set
            // in the next round.
            reports.setActivityFilter(QString());
            reports.setTab(WorkspaceTab::hours);
            auto* chart = reports.findChild<QWidget*>("hoursChart");
            chart->setFocus();
            // A key press, not only focus, puts the keyboard on a bar.
            QTest::keyClick(chart, Qt::Key_Left);
            QTest::qWait(50);
            QVERIFY(reports.grab().save(folder + "/hours-bar-focused" + suffix));
        }
        reports.resize(size);
        // The period is still the week, so this goes six weeks ahead, past the generated data.
        for (int i = 0; i < 6; ++i)
            reports.shift(1);
        QTest::qWait(50);
        QVERIFY(reports.grab().save(folder + "/hours-empty.png"));
    }
};

QTEST_MAIN(PaneScreenshots)
#include "PaneScreenshots.moc"
