#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <optional>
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

    // Where the window first stands. The frame (the content with the window manager's decoration around it) lies
    // wholly inside the available area: at the preferred size and centred where that fits, else at the largest
    // size that fits. The minimum comes down with the size where even the minimum does not fit.
    struct Placement {
        QRect geometry; // of the content, as QWidget::setGeometry takes it
        QSize minimum;
    };
    static Placement initialPlacement(const QRect& available, QSize preferred, QSize minimum, const QMargins& frame);

    explicit WorkspaceWindow(QWidget* parent = nullptr);

    // Places the window inside this area by initialPlacement(). Before the window manager has framed the window its
    // decoration is guessed; once the real one is known, the place is worked out again if it differs.
    void placeWithin(const QRect& available);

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
    void applyPlacement(const QMargins& frame);
    QMargins frameMargins() const;
    void fitToFrame();

    bool m_minimized = false;
    // The area to fit into, until the window manager's decoration is known.
    std::optional<QRect> m_fitArea;
    int m_fitTries = 0;
    std::vector<QPointer<QDialog>> m_hiddenDialogs;
};

} // namespace horavel
