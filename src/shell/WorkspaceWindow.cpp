#include "WorkspaceWindow.h"

#include "gui/AccessibleValue.h"
#include "workspace/PaneKit.h"
#include "workspace/WorkspaceView.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace horavel {

WorkspaceWindow::WorkspaceWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("workspaceWindow"));
    setWindowTitle(tr("Horavel by Palix"));
    setAccessibleRole(this, QAccessible::Window);
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Dialogs opened from the window (file panels, the task editor) take its dark colours too.
    setAttribute(Qt::WA_WindowPropagation);
    pane::applyDarkPalette(this);
    setAutoFillBackground(true);
    setMinimumSize(WorkspaceView::minimumContentSize);
    resize(initialSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

WorkspaceWindow::Placement WorkspaceWindow::initialPlacement(const QRect& available, QSize preferred, QSize minimum,
                                                             const QMargins& frame)
{
    const QRect space = available.marginsRemoved(frame);
    const QSize size = preferred.boundedTo(space.size()).expandedTo(QSize(1, 1));
    const QPoint topLeft(space.left() + (space.width() - size.width()) / 2,
                         space.top() + (space.height() - size.height()) / 2);
    return {QRect(topLeft, size), minimum.boundedTo(size)};
}

void WorkspaceWindow::placeWithin(const QRect& available)
{
    m_fitArea = available;
    applyPlacement(frameMargins());
    m_fitTries = 0;
    // Once the window manager has framed the window, nothing more is to be learnt.
    if (isVisible() && frameGeometry() != geometry()) m_fitArea.reset();
}

QMargins WorkspaceWindow::frameMargins() const
{
    const QRect frame = frameGeometry();
    const QRect content = geometry();
    if (testAttribute(Qt::WA_WState_Created) && isVisible() && frame != content)
        return {content.left() - frame.left(), content.top() - frame.top(), frame.right() - content.right(),
                frame.bottom() - content.bottom()};
    // Not framed yet: a title bar of the usual height, so that the first place is already right on most desktops.
    const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    return {1, title + 1, 1, 1};
}

void WorkspaceWindow::applyPlacement(const QMargins& frame)
{
    const Placement placement = initialPlacement(*m_fitArea, initialSize, WorkspaceView::minimumContentSize, frame);
    setMinimumSize(placement.minimum);
    if (m_view) m_view->setMinimumSize(placement.minimum);
    if (geometry() != placement.geometry) setGeometry(placement.geometry);
}

void WorkspaceWindow::fitToFrame()
{
    // The window manager frames the window a moment after it is shown, and tells no widget when: look until the
    // decoration is known, for a while.
    if (!m_fitArea || !isVisible()) return;
    // Maximized or full screen meanwhile: the window manager has placed it.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        m_fitArea.reset();
    } else if (frameGeometry() != geometry()) {
        applyPlacement(frameMargins());
        m_fitArea.reset();
    } else if (++m_fitTries < 40) {
        QTimer::singleShot(50, this, &WorkspaceWindow::fitToFrame);
    } else {
        m_fitArea.reset();
    }
}

void WorkspaceWindow::setView(WorkspaceView* view)
{
    m_view = view;
    layout()->addWidget(view);
}

void WorkspaceWindow::closeEvent(QCloseEvent* event)
{
    // Never closed: hidden by the shell, which keeps the strip.
    event->ignore();
    emit closeRequested();
}

void WorkspaceWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) emit activated();
    if (event->type() != QEvent::WindowStateChange) return;
    const bool minimized = isMinimized();
    if (minimized == m_minimized) return;
    m_minimized = minimized;
    emit minimizedChanged(minimized);
}

void WorkspaceWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Hidden by the program (a collapse), not by the window manager (minimizing), which looks after dialogs itself.
    // Hiding a dialog neither answers nor clears it: its fields stay as typed.
    if (event->spontaneous()) return;
    for (QDialog* dialog : findChildren<QDialog*>()) {
        if (!dialog->isVisible()) continue;
        m_hiddenDialogs.emplace_back(dialog);
        dialog->hide();
    }
}

void WorkspaceWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_fitArea) QTimer::singleShot(0, this, &WorkspaceWindow::fitToFrame);
    for (const QPointer<QDialog>& dialog : std::exchange(m_hiddenDialogs, {}))
        if (dialog) dialog->show();
}

} // namespace horavel
