#pragma once

#include <QWidget>

namespace horavel {

class WorkspaceView;

// The workspace's top-level window, "Horavel by Palix": 860 × 600 at first, no smaller than 710 × 490, always dark.
// Closing it only hides it (the shell collapses to the strip); the same window is shown again later.
class WorkspaceWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize initialSize{860, 600};

    explicit WorkspaceWindow(QWidget* parent = nullptr);

    void setView(WorkspaceView* view);
    WorkspaceView* view() const { return m_view; }

signals:
    // The user asked to close the window (its close button, the window menu, a shortcut).
    void closeRequested();
    // The window was minimized (true) or came back from it (false).
    void minimizedChanged(bool minimized);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    WorkspaceView* m_view = nullptr;
    bool m_minimized = false;
};

} // namespace horavel
