#include "WorkspaceWindow.h"

#include "workspace/PaneKit.h"
#include "workspace/WorkspaceView.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace horavel {

WorkspaceWindow::WorkspaceWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("workspaceWindow"));
    setWindowTitle(tr("Horavel by Palix"));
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
    if (event->type() != QEvent::WindowStateChange) return;
    const bool minimized = isMinimized();
    if (minimized == m_minimized) return;
    m_minimized = minimized;
    emit minimizedChanged(minimized);
}

} // namespace horavel
