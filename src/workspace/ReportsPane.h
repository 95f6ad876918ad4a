#pragma once

#include "AppIcons.h"
#include "WorkspaceTab.h"
#include "reports/Calendar.h"
#include "reports/MergedReport.h"
#include "reports/Period.h"
#include "reports/Report.h"

#include <QWidget>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace horavel {

class Clock;
class Computers;
class DayTurn;
class HoursView;
class MetricTile;
class ReportList;
class Tracker;

namespace pane {
class EmptyState;
}

// The pane of the Hours, App usage and Activity tabs: a period picker with steps back and forth, the CSV export,
// the period's range, its active and idle time and app switches, then the tab's own content (the hours chart with
// the time by task, the time per application, or the list of activities).
//
// While this computer shares its time with others (or others are known), a computer picker beside the period picker
// chooses whose time is shown: this computer's (the tracker's own report, as without sharing), every computer's
// (the default) or one other computer's, the latter two merged by the computers' report.
//
// Everything shown is rebuilt from the tracker (and the computers) while the pane is visible: at once when they
// change, and when the day turns for what depends on the clock alone. A hidden pane does no work and holds no reference
// into the tracker's activities. The period and the anchor date live as long as the pane, across hiding and showing.
// One pane serves all three report tabs (the window shows it for each and sets its tab), so switching tabs keeps them
// too.
class ReportsPane final : public QWidget {
    Q_OBJECT

public:
    // Reads the time from the system clock.
    ReportsPane(Tracker& tracker, QWidget* parent = nullptr);

    // The computers sharing their time (they must outlive the pane); without them the pane shows this computer's.
    void setComputers(Computers* computers);

    // The clock the pane reads "now" from (it must outlive the pane); the anchor moves to its present.
    void setClock(const Clock& clock);

    // Which report the pane shows; the task board's tab is not one of them and is ignored.
    void setTab(WorkspaceTab tab);
    WorkspaceTab tab() const { return m_tab; }

    // The chosen period; choosing one opens it on the period containing now.
    void setPeriod(Period period);
    Period period() const { return m_period; }
    // A date inside the period shown.
    Instant anchor() const { return m_anchor; }
    // Shows the period of this kind that holds the instant (a bar of the hours chart opens its day or month).
    void open(Period period, Instant anchor);
    // Moves the anchor by whole periods (negative: back), from the first instant of the period shown.
    void shift(int periods);
    DateInterval range() const;
    // The text under the header for a range of the chosen period.
    QString rangeLabel(DateInterval range) const;

    // Whose time is shown, as the computer picker's items name it: thisComputerKey, allComputersKey or another
    // computer's id. Choosing one the picker does not offer shows every computer's.
    static inline const QString thisComputerKey = QStringLiteral("this");
    static inline const QString allComputersKey = QStringLiteral("all");
    void setComputer(const QString& key);
    // What is shown now: this computer's while the picker is not offered.
    QString computer() const;

    // The Activity tab's search: only the activities whose application, task or project holds the text are listed.
    void setActivityFilter(const QString& text);
    QString activityFilter() const;

    // Brings everything shown up to date with the tracker.
    void refresh();

signals:
    // The pane moved to another of its tabs on its own (an application's row opens its activity): the window
    // follows, so that its tab buttons say what is shown.
    void tabRequested(WorkspaceTab tab);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void trackerChanged();
    void computersChanged();
    bool offersComputers() const;
    void syncComputerPicker();
    void exportRows();
    void rebuildContent(DateInterval range, const Calendar& calendar);
    // The App usage tab's list.
    void showApps(const std::vector<Report::AppTime>& apps, Duration active);
    void showActivity();
    void openApp(const QModelIndex& row);
    void openBar(int bin);
    void rebuildMerged(DateInterval range, const Calendar& calendar, const QString& computer);
    void showMerged(const MergedReport& report, const Calendar& calendar, bool all);
    void showMergedFigures(const MergedReport& report);

    Tracker& m_tracker;
    Computers* m_computers = nullptr;
    AppIcons m_icons;
    const Clock* m_clock;
    WorkspaceTab m_tab = WorkspaceTab::hours;
    Period m_period = Period::week;
    Instant m_anchor;

    // What the content was last built from: a change of the tracker, the range or the tab builds it again.
    quint64 m_changes = 0;
    quint64 m_builtChanges = 0;
    bool m_built = false;
    DateInterval m_builtRange;
    WorkspaceTab m_builtTab = WorkspaceTab::hours;
    // The computers' changes count apart: this computer's own report does not depend on them.
    quint64 m_computerChanges = 0;
    quint64 m_builtComputerChanges = 0;
    QString m_builtComputer;
    QString m_builtFilter;
    // The report last shown (of this computer alone, or of several; but in the activity list, which takes it), and
    // the tracker's history it was built from.
    std::optional<MergedReport> m_merged;
    quint64 m_mergedHistory = 0;
    std::optional<QString> m_chosenComputer; // none: the default, every computer
    QStringList m_pickerItems;               // what the computer picker was last filled with
    quint64 m_pickerSynced = 0;
    bool m_syncingComputerPicker = false;
    // What the texts around the content were last made for; formatting dates every second adds up.
    std::optional<DateInterval> m_labelledRange;
    Period m_labelledPeriod = Period::week;
    std::optional<Calendar> m_labelledCalendar;
    std::optional<qint64> m_notedThreshold;
    bool m_syncingPicker = false;

    QLabel* m_title = nullptr;
    QComboBox* m_computerPicker = nullptr;
    QComboBox* m_picker = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QPushButton* m_export = nullptr;
    QLabel* m_range = nullptr;
    MetricTile* m_active = nullptr;
    MetricTile* m_idle = nullptr;
    MetricTile* m_switches = nullptr;
    QStackedWidget* m_content = nullptr;
    HoursView* m_hours = nullptr;
    ReportList* m_apps = nullptr;
    QWidget* m_activityPage = nullptr;
    QLineEdit* m_search = nullptr;
    ReportList* m_activity = nullptr;
    pane::EmptyState* m_loading = nullptr;
    QLabel* m_footnote = nullptr;
    DayTurn* m_dayTurn = nullptr;
};

} // namespace horavel
