#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace horavel {

class WorkspaceView;

// The workspace's top-level window, "Horavel by Palix": 860 × 600 at first, no smaller than 710 × 490, always dark.
// Closing it only hides it (the shell collapses to the strip); the same window is shown again later. Its dialogs
// (the task editor, the delete confirmation) hide with it and come back with it, as they were.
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
    // The window became the active one.
    void activated();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    WorkspaceView* m_view = nullptr;
    bool m_minimized = false;
    std::vector<QPointer<QDialog>> m_hiddenDialogs;
};

} // namespace horavel
