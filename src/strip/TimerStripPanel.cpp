#include "TimerStripPanel.h"

#include "TimerStripLayout.h"

#include <QChildEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

namespace horavel {

namespace {

QScreen* screenHolding(QPointF pointer)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().contains(pointer.toPoint())) return screen;
    return nullptr;
}

// The screen that shows the larger part of the rectangle; none when no screen shows any of it.
QScreen* screenShowing(const QRect& rect)
{
    QScreen* best = nullptr;
    qint64 bestArea = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->geometry().intersected(rect);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best;
}

} // namespace

TimerStripPanel::TimerStripPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("timerStripPanel"));
    setWindowTitle(tr("Palix Timer Strip"));
    setAccessibleName(tr("Palix Timer Strip"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(TimerStripLayout::size);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void TimerStripPanel::setContent(QWidget* content)
{
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = content;
    if (!content) return;
    layout()->addWidget(content);
    watch(content);
}

void TimerStripPanel::watch(QObject* object)
{
    if (!object->isWidgetType()) return;
    object->installEventFilter(this);
    for (QObject* child : object->children())
        watch(child);
}

bool TimerStripPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ChildAdded) watch(static_cast<QChildEvent*>(event)->child());
    return handle(event) || QWidget::eventFilter(watched, event);
}

void TimerStripPanel::mousePressEvent(QMouseEvent* event)
{
    if (!handle(event)) QWidget::mousePressEvent(event);
}

void TimerStripPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (!handle(event)) QWidget::mouseMoveEvent(event);
}

void TimerStripPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (!handle(event)) QWidget::mouseReleaseEvent(event);
}

bool TimerStripPanel::handle(QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPointF pointer = mouse->globalPosition();

    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        if (mouse->button() != Qt::LeftButton) return false;
        if (TimerStripLayout::isControl(mapFromGlobal(pointer))) return false;
        m_dragStart = DragStart{pointer, pos()};
        m_didDrag = false;
        return true;
    }
    if (!m_dragStart) return false;
    if (type == QEvent::MouseMove) {
        // A move with the left button up means its release went elsewhere: the press is over.
        if (!(mouse->buttons() & Qt::LeftButton)) {
            m_dragStart.reset();
            return false;
        }
        follow(pointer);
        return true;
    }
    // Release.
    if (mouse->button() != Qt::LeftButton) return true;
    follow(pointer);
    m_dragStart.reset();
    if (!m_didDrag && m_expand) m_expand();
    return true;
}

void TimerStripPanel::follow(QPointF pointer)
{
    const QPointF d = pointer - m_dragStart->pointer;
    if (!m_didDrag && std::hypot(d.x(), d.y()) < TimerStripLayout::dragThreshold) return;
    m_didDrag = true;
    moveToward(m_dragStart->origin + d.toPoint(), pointer);
}

void TimerStripPanel::moveToward(QPoint target, QPointF pointer)
{
    QScreen* screen = screenHolding(pointer);
    if (!screen) screen = screenShowing(frameGeometry());
    if (!screen) {
        move(target);
        return;
    }
    move(TimerStripLayout::clamp(target, size(), screen->availableGeometry()));
}

void TimerStripPanel::setShaped(bool shaped)
{
    m_shaped = shaped;
    updateMask();
}

void TimerStripPanel::updateMask()
{
    if (!m_shaped) {
        clearMask();
        return;
    }
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), 7, 7);
    setMask(QRegion(tile.toFillPolygon().toPolygon()));
}

void TimerStripPanel::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    emit moved();
}

void TimerStripPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    emit shown();
}

void TimerStripPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateMask();
}

} // namespace horavel
