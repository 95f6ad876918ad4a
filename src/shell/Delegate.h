#pragma once

#include "platform/RunningApp.h"
#include "promo/PalixPromoAppearance.h"
#include "tracking/Tracker.h"

#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <array>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace horavel {

class SystemEvents;
class TimerStripPanel;
class TimerStripView;
class WorkspaceView;
class WorkspaceWindow;

// The application controller. It owns the tracker, the promotion's shade, the tray icon and its menu, the
// workspace window and the strip (both made on first use, never destroyed) and the one-second heartbeat, and turns
// what happens outside the program (the heartbeat, another application coming to the front, sleep, wake, session
// switches, a second launch, the end of the program) into calls on the tracker and on the windows.
class Delegate final : public QObject {
    Q_OBJECT

public:
    // The three looks of the tray icon.
    enum class TrayState { stopped, resting, recording };

    static QString collapsedKey() { return QStringLiteral("MiniTimerVisible"); }
    static QString stripPositionKey() { return QStringLiteral("TimerStripPosition"); }
    static constexpr std::array<qint64, 4> thresholdChoices{60, 180, 300, 600};

    // Builds the tracker (which loads the ledger, or takes it from Tracker::preload) and the tray icon with its
    // empty menu. Nothing is shown yet.
    Delegate(bool qa, Tracker::Machine machine, std::future<std::unique_ptr<Tracker::Loaded>> ledger = {},
             QObject* parent = nullptr);
    ~Delegate() override;

    // The rest of start-up, in order: the menu and the tray icon, the system events (when given), the heartbeat, a
    // first sample, the strip, and the workspace unless the user left it collapsed.
    void launch(SystemEvents* events);

    // Ends the session and makes its last write durable, after saving the strip's position. Runs once; later calls
    // do nothing. Called when the program quits (menu, signal, end of the desktop session).
    void terminate();
    // Ends the program: terminate(), then the event loop, with no chance for a window to hold it up.
    void quit();
    // Makes a checkpoint of the running session durable now, for a desktop session that may be about to end.
    void checkpoint();

    // The heartbeat's work: a sample, then the tray icon and the views.
    void heartbeat();
    void applicationActivated(const std::optional<RunningApp>& app);

    // Tray icon and menu.
    static TrayState trayState(const Tracker& tracker);
    static QString trayToolTip(const Tracker& tracker);
    void refreshIcon();
    void rebuildMenu();

    // Windows.
    void showReports();
    void collapseWorkspace();
    void toggleWorkspace();
    void showTimerStrip();
    void saveStripPosition();
    bool workspaceShown() const;
    // The program became active (true) or another one did (false).
    void applicationActiveChanged(bool active);

    Tracker& tracker() { return m_tracker; }
    PalixPromoAppearance& promo() { return m_promo; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    QMenu* menu() const { return m_menu; }
    WorkspaceWindow* window() const;
    WorkspaceView* workspaceView() const;
    TimerStripPanel* strip() const;
    TimerStripView* stripView() const { return m_stripView; }
    QTimer* heartbeatTimer() const { return m_heartbeat; }
    bool promoIsPresented() const { return m_promoIsPresented; }
    TrayState shownTrayState() const { return m_shownTrayState; }

public slots:
    void setReduceMotion(bool reduce);

private:
    void nameTrayIcon();
    void makeWindow();
    void makeStrip();
    void presentationRule();
    void startTask(const QString& id);
    void refreshViews();
    QAction* addItem(QMenu* menu, const QString& objectName, const QString& title);

    const Tracker::Machine m_machine;
    // One settings object for the run: a drag stores the strip's place on every move, and Qt writes the file at its
    // own pace rather than at each of them.
    QSettings m_settings;
    Tracker m_tracker;
    PalixPromoAppearance m_promo;
    QSystemTrayIcon* m_tray;
    QMenu* m_menu;
    QPointer<WorkspaceWindow> m_window;
    QPointer<TimerStripPanel> m_strip;
    TimerStripView* m_stripView = nullptr;
    bool m_promoIsPresented = false;
    QTimer* m_heartbeat = nullptr;
    bool m_launched = false;
    bool m_terminated = false;
    bool m_reduceMotion = false;
    TrayState m_shownTrayState = TrayState::stopped;
    QString m_shownToolTip;
};

} // namespace horavel
