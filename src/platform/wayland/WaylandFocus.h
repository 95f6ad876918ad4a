#pragma once

#include "platform/FrontmostAppProbe.h"
#include "platform/x11/DesktopEntryIndex.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

namespace horavel {

// The application in front as a Wayland compositor reports it. Compositors tell about focus as events, so the
// backends (wlroots protocols, KWin script, GNOME Shell extension) feed those events in here, and the heartbeat's
// question is answered from the last one without asking the compositor again.
//
// Names come from the installed desktop entries: compositors name a window by its app id (usually the desktop
// entry's id), by the desktop entry's file name (GNOME) or, for X11 clients, by their window class. The program's
// own windows are marked as such, by process or by app id.
class WaylandFocus final : public QObject, public FrontmostAppProbe {
    Q_OBJECT

public:
    // ownAppID: the app id this program's windows carry (the desktop file name). clearDelayMs: how long "nothing
    // focused" must last before it counts; compositors report it for a moment between two windows.
    WaylandFocus(DesktopEntryIndex entries, qint64 ownProcessID, QString ownAppID, int clearDelayMs = 150,
                 QObject* parent = nullptr);

    // A window came to the front. appID as the compositor names it (empty when it has none); processID 0 when
    // unknown. A repeat of the current window is ignored.
    void focusChanged(const QString& appID, qint64 processID);
    // No window is in front (counts after the clear delay unless another window comes first).
    void focusCleared();

    std::optional<RunningApp> frontmost() override;

    // The naming of one window, as focusChanged would record it ("Unknown app" when neither is known).
    std::optional<RunningApp> name(const QString& appID, qint64 processID);

signals:
    // Another application came to the front; none when nothing is.
    void activated(const std::optional<horavel::RunningApp>& app);

private:
    void settleCleared();

    DesktopEntryIndex m_entries;
    QFileSystemWatcher m_watcher;
    qint64 m_ownProcessID;
    QString m_ownAppID;
    QTimer m_clearTimer;
    QString m_appID;
    qint64 m_processID = 0;
    std::optional<RunningApp> m_current;
};

} // namespace horavel
