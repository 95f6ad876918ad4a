#include "WorkspaceWindow.h"

#include "gui/AccessibleValue.h"
#include "workspace/PaneKit.h"
#include "workspace/WorkspaceView.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QShowEvent>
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
    for (const QPointer<QDialog>& dialog : std::exchange(m_hiddenDialogs, {}))
        if (dialog) dialog->show();
}

} // namespace horavel
