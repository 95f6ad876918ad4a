#include "WorkspaceWindow.h"

#include "workspace/Palette.h"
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
    setPalette(darkPalette());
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

QPalette WorkspaceWindow::darkPalette()
{
    QPalette p;
    const QColor text = Palette::titleColor;
    const QColor dim = Palette::withOpacity(Palette::titleColor, 0.55);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, Palette::canvas);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, Palette::panel);
        p.setColor(group, QPalette::AlternateBase, QColor(28, 22, 38));
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::PlaceholderText, dim);
        p.setColor(group, QPalette::Button, QColor(36, 29, 48));
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, Palette::stopRed);
        p.setColor(group, QPalette::Highlight, Palette::accent);
        p.setColor(group, QPalette::HighlightedText, Palette::canvas);
        p.setColor(group, QPalette::Link, Palette::accent);
        p.setColor(group, QPalette::LinkVisited, Palette::accent);
        p.setColor(group, QPalette::ToolTipBase, Palette::panel);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::Light, QColor(60, 50, 76));
        p.setColor(group, QPalette::Midlight, QColor(46, 38, 60));
        p.setColor(group, QPalette::Mid, QColor(32, 26, 42));
        p.setColor(group, QPalette::Dark, QColor(14, 11, 19));
        p.setColor(group, QPalette::Shadow, Qt::black);
    }
    p.setColor(QPalette::Disabled, QPalette::Window, Palette::canvas);
    p.setColor(QPalette::Disabled, QPalette::WindowText, Palette::withOpacity(Palette::muted, 0.5));
    p.setColor(QPalette::Disabled, QPalette::Text, Palette::withOpacity(Palette::muted, 0.5));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, Palette::withOpacity(Palette::muted, 0.5));
    p.setColor(QPalette::Disabled, QPalette::Base, Palette::panel);
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(30, 24, 40));
    p.setColor(QPalette::Disabled, QPalette::Highlight, Palette::withOpacity(Palette::accent, 0.5));
    return p;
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
