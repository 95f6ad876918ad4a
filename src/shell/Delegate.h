#pragma once

#include "AutostartEntry.h"
#include "computers/Computers.h"
#include "gui/InterfaceSettings.h"
#include "platform/RunningApp.h"
#include "promo/PalixPromoAppearance.h"
#include "tracking/Tracker.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <array>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace horavel {

class OtherComputersDialog;
class SwayStripPlacement;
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
    // A window's frame (with the window manager's decoration) and content, in global coordinates.
    struct WindowPlace {
        QRect frame;
        QRect content;
    };

    // The three looks of the tray icon.
    enum class TrayState { stopped, resting, recording };

    static QString collapsedKey() { return QStringLiteral("MiniTimerVisible"); }
    static QString stripPositionKey() { return QStringLiteral("TimerStripPosition"); }
    // Written with every position: an older (0, 0) without it meant "never placed", a newer one is a place.
    static QString stripPlacedKey() { return QStringLiteral("TimerStripPlaced"); }
    static constexpr std::array<qint64, 4> thresholdChoices{60, 180, 300, 600};

    // Builds the tracker (which loads the ledger, or takes it from Tracker::preload) and the tray icon with its
    // empty menu. Nothing is shown yet.
    Delegate(bool qa, Tracker::Machine machine, Tracker::Preload ledger = {}, QObject* parent = nullptr);
    ~Delegate() override;

    // The rest of start-up, in order: the menu and the tray icon, the system events (when given), the heartbeat, a
    // first sample, the strip, and the workspace unless the user left it collapsed.
    void launch(SystemEvents* events);
    // Started by the desktop at login: until the user has left the workspace open or collapsed, the program comes
    // up collapsed to the strip. Before launch().
    void setStartedAtLogin(bool atLogin) { m_startedAtLogin = atLogin; }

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
    // Empties the menu and fills it from the tracker's state. The tray's menu and the one the strip and the
    // workspace offer (for desktops without a tray) are both filled here, each time they open.
    void fillMenu(QMenu* menu);
    // The program's menu at a global point, as the strip's right click opens it.
    void popupMenu(QPoint globalPos);

    // Windows.
    void showReports();
    void collapseWorkspace();
    void toggleWorkspace();
    void showTimerStrip();
    // The dialog of the shared folder and this computer's name, made on first use.
    void showOtherComputers();
    OtherComputersDialog* otherComputersDialog() const;
    void saveStripPosition();
    // While a window of the program is in front, moves the strip off its controls (to the nearest clear place);
    // otherwise puts it back where it stood.
    void keepStripClear();
    bool workspaceShown() const;
    // The program became active (true) or another one did (false). Only the latter matters: it makes the next
    // activation of the workspace window a presentation.
    void applicationActiveChanged(bool active);

    Tracker& tracker() { return m_tracker; }
    Computers& computers() { return m_computers; }
    PalixPromoAppearance& promo() { return m_promo; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    QMenu* menu() const { return m_menu; }
    // The same menu for the strip and the workspace header, which every desktop shows.
    QMenu* windowMenu() const { return m_windowMenu; }
    WorkspaceWindow* window() const;
    WorkspaceView* workspaceView() const;
    TimerStripPanel* strip() const;
    TimerStripView* stripView() const { return m_stripView; }
    QTimer* heartbeatTimer() const { return m_heartbeat; }
    bool promoIsPresented() const { return m_promoIsPresented; }
    TrayState shownTrayState() const { return m_shownTrayState; }
    // Why the application in front cannot be known on this desktop (from the platform), empty when it can.
    QString limitation() const;

public slots:
    void setReduceMotion(bool reduce);

signals:
    void limitationChanged();

protected:
    // The application's quit event (the end of the desktop session, or Qt's own quit) runs the quit path before Qt
    // closes the windows, which would otherwise collapse the workspace and keep the program alive in the strip.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void nameTrayIcon();
    void makeWindow();
    void addWindowShortcuts();
    QString statusLine() const;
    // The open menus' first line, as the clock moves.
    void refreshOpenMenus();
    void makeStrip();
    void presentationRule();
    void startTask(const QString& id);
    void refreshViews();
    QAction* addItem(QMenu* menu, const QString& objectName, const QString& title);

    const Tracker::Machine m_machine;
    const AutostartEntry m_autostart;
    bool m_startedAtLogin = false;
    // One settings object for the run: a drag stores the strip's place on every move, and Qt writes the file at its
    // own pace rather than at each of them.
    InterfaceSettings m_settings;
    Tracker m_tracker;
    Computers m_computers;
    PalixPromoAppearance m_promo;
    QSystemTrayIcon* m_tray;
    QMenu* m_menu;
    QMenu* m_windowMenu;
    QPointer<WorkspaceWindow> m_window;
    QPointer<TimerStripPanel> m_strip;
    QPointer<OtherComputersDialog> m_computersDialog;
    // Where sway shows the program's windows, when it runs on sway (a child of the strip).
    QPointer<SwayStripPlacement> m_sway;
    TimerStripView* m_stripView = nullptr;
    bool m_promoIsPresented = false;
    // The window menu is being opened from the strip.
    bool m_menuFromStrip = false;
    // Whether the strip stands where the user or the program put it (a stored place, or the default corner).
    bool m_stripPlaced = false;
    // The strip's own place while it stands aside from the program's controls.
    std::optional<QPoint> m_stripHome;
    QTimer* m_heartbeat = nullptr;
    bool m_launched = false;
    bool m_terminated = false;
    bool m_reduceMotion = false;
    QPointer<SystemEvents> m_events;
    TrayState m_shownTrayState = TrayState::stopped;
    QString m_shownToolTip;
};

} // namespace horavel
