#pragma once

#include "WorkspaceTab.h"

#include <QPixmap>
#include <QWidget>

class QPushButton;
#include <array>
#include <functional>

class QAbstractButton;
class QLabel;
class QMenu;
class QStackedWidget;
class QTimer;

namespace horavel {

class Clock;
class Computers;
class MessageLine;
class PalixMarketingLink;
class PalixPromoAppearance;
class ReportsPane;
class TimerHeader;
class Tracker;

// The workspace window's content: a sidebar with the logo, a button per tab and the promotion card, and a main
// column with the timer header, the selected tab's pane and a one-line message (a storage problem in red before
// the last command's outcome, then what keeps the computers sharing the record from seeing each other). It
// refreshes from the tracker and the computers on every change while it is visible; the panes observe them
// themselves.
class WorkspaceView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int sidebarWidth = 79;
    static const QSize minimumContentSize; // 710 × 490

    WorkspaceView(Tracker& tracker, const Clock& clock, PalixPromoAppearance& promo, std::function<void()> collapse,
                  QWidget* parent = nullptr);

    WorkspaceTab tab() const { return m_tab; }
    void setTab(WorkspaceTab tab);
    // The pane shown for a tab: the task board, or the one reports pane that the three report tabs share (so that
    // they share its period and date too).
    QWidget* pane(WorkspaceTab tab) const;
    TimerHeader* header() const { return m_header; }
    PalixMarketingLink* promoLink() const { return m_promoLink; }
    bool hasLogo() const { return !m_logo.isNull(); }

    // Recomputes the header and the message now, and asks for a refresh at the next turn of the event loop.
    void refresh();
    void scheduleRefresh();
    void setReduceMotion(bool reduce);
    // A lasting note under the header when no command's outcome is shown (the desktop hides the application in
    // front, for example).
    void setLimitation(const QString& text);
    // The program's menu (start and stop, tasks, idle threshold, quit), offered from the header's menu button.
    void setAppMenu(QMenu* menu);
    // The computers sharing this one's record (they must outlive the view): their problems join the message, and
    // the reports pane offers their time.
    void setComputers(Computers* computers);

    // Where the sidebar logo comes from; a missing or unreadable image leaves it out.
    static QString logoResource() { return QStringLiteral(":/Palix.png"); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeSidebar(PalixPromoAppearance& promo);
    void refreshMessage();

    Tracker& m_tracker;
    WorkspaceTab m_tab = WorkspaceTab::tasks;
    QPixmap m_logo;
    std::array<QAbstractButton*, 4> m_tabButtons{};
    QWidget* m_taskBoard = nullptr;
    ReportsPane* m_reports = nullptr;
    PalixMarketingLink* m_promoLink = nullptr;
    TimerHeader* m_header = nullptr;
    QStackedWidget* m_stack = nullptr;
    MessageLine* m_message = nullptr;
    QPushButton* m_showFile = nullptr;        // offered while the message names a file that is there
    QPushButton* m_useFileOnDisk = nullptr;   // offered beside the message while the ledger on disk cannot be used
    QPushButton* m_makeNewComputer = nullptr; // offered while another copy publishes as this computer
    Computers* m_computers = nullptr;
    QString m_limitation;
    QTimer* m_pending = nullptr;
};

} // namespace horavel
