/*
 * Sorts mouse input over a small floating tile into control presses, drags, expand clicks and menu
 * requests, and draws the tile's shadow or cuts its shape. Events on the content's widgets come
 * through the event filter and those on the panel itself through the mouse handlers; both end in
 * handle(). A left press is remembered in m_pressedControl or m_dragStart, which route the moves
 * and the release that follow. m_margin converts between window and tile coordinates, so it and
 * the window's position have to change together.
 */
#include "TimerStripPanel.h"

#include "TimerStripLayout.h"
#include "gui/AccessibleValue.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

namespace horavel {

namespace {

QScreen* screenHolding(QPointF pointer)
{
    // The full geometry is tested, not the available area, so a pointer over a desktop panel still
    // finds its screen.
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
        // A screen that shows nothing gives an area of 0 and is never chosen; on a tie the earlier
        // screen stays.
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
    setAccessibleRole(this, QAccessible::Window);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The strip never becomes the active window, and Qt shows help texts only in the active one unless told.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(TimerStripLayout::size);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void TimerStripPanel::setContent(QWidget* content)
{
    if (m_content) {
        layout()->removeWidget(m_content);
        // Deferred, so that content replaced from within one of its own event handlers lives until
        // that handler has returned.
        m_content->deleteLater();
    }
    m_content = content;
    if (!content) return;
    layout()->addWidget(content);
    watch(content);
}

void TimerStripPanel::setControls(QAbstractButton* primary, QAbstractButton* stop)
{
    m_controls = {primary, stop};
}

QAbstractButton* TimerStripPanel::control(TimerStripLayout::Control which) const
{
    // The array follows the order of the enum: primary is 0, stop is 1. The result is null before
    // setControls() and after the button has been destroyed.
    return m_controls[std::size_t(which)];
}

QPoint TimerStripPanel::tilePos() const
{
    return pos() + QPoint(m_margin, m_margin);
}

QRect TimerStripPanel::tileGeometry() const
{
    return QRect(tilePos(), TimerStripLayout::size);
}

void TimerStripPanel::moveTile(QPoint topLeft)
{
    move(topLeft - QPoint(m_margin, m_margin));
}

QPointF TimerStripPanel::onTile(QPointF global) const
{
    return mapFromGlobal(global) - QPointF(m_margin, m_margin);
}

void TimerStripPanel::watch(QObject* object)
{
    // Only widgets receive mouse events, so layouts and other plain objects are passed over.
    if (!object->isWidgetType()) return;
    object->installEventFilter(this);
    for (QObject* child : object->children())
        watch(child);
}

bool TimerStripPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Widgets added to the content later are watched too; otherwise presses on them would bypass
    // the panel. handle() does not take this event, so it still reaches its receiver.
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
    const QPointF local = onTile(pointer);

    // Qt sends a double click in place of the second press, so it has to count as a press or every
    // other one of a quick series of clicks would be lost.
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        if (mouse->button() == Qt::RightButton) {
            emit menuRequested(pointer.toPoint());
            return true;
        }
        if (mouse->button() != Qt::LeftButton) return false;
        // The shadow around the tile takes no part.
        if (!QRectF(QPointF(), QSizeF(TimerStripLayout::size)).contains(local)) return true;
        m_pressedControl = TimerStripLayout::controlAt(local);
        if (m_pressedControl) return handleControl(type, local);
        // Both points are kept as they were at the press, so each later move is measured from the
        // start and no rounding builds up along the way.
        m_dragStart = DragStart{pointer, tilePos()};
        m_didDrag = false;
        return true;
    }
    // A move with the left button up means its release went elsewhere: the press is over.
    const bool released = type == QEvent::MouseMove && !(mouse->buttons() & Qt::LeftButton);
    if (m_pressedControl) {
        if (released) {
            if (QAbstractButton* button = control(*m_pressedControl)) button->setDown(false);
            m_pressedControl.reset();
            return false;
        }
        // Another button let go during the press is swallowed and does not end it.
        if (type == QEvent::MouseButtonRelease && mouse->button() != Qt::LeftButton) return true;
        return handleControl(type, local);
    }
    if (!m_dragStart) return false;
    if (type == QEvent::MouseMove) {
        if (released) {
            m_dragStart.reset();
            return false;
        }
        follow(pointer);
        return true;
    }
    // Release.
    if (mouse->button() != Qt::LeftButton) return true;
    // The release may lie beyond the last reported move; following it first keeps a quick drag
    // from passing for a click. follow() reads m_dragStart, so the reset has to wait.
    follow(pointer);
    m_dragStart.reset();
    if (!m_didDrag && m_expand) m_expand();
    return true;
}

bool TimerStripPanel::handleControl(QEvent::Type type, QPointF local)
{
    // Requires m_pressedControl to be set. The control pressed first keeps the whole gesture, even
    // when the pointer slides onto the other one.
    const TimerStripLayout::Control pressed = *m_pressedControl;
    QAbstractButton* button = control(pressed);
    const bool over = TimerStripLayout::controlAt(local) == pressed;
    if (type == QEvent::MouseButtonRelease) {
        // Cleared before click(), whose slots may run code that comes back to this panel.
        m_pressedControl.reset();
        if (!button) return true;
        button->setDown(false);
        // A press taken back by leaving the circle does nothing, as with any button.
        if (over && button->isEnabled()) button->click();
        return true;
    }
    // The button looks pressed only while the pointer is on its circle. A disabled one still uses
    // up the press, which therefore neither drags nor expands.
    if (button && button->isEnabled()) button->setDown(over);
    return true;
}

void TimerStripPanel::follow(QPointF pointer)
{
    const QPointF d = pointer - m_dragStart->pointer;
    // A pointer 3 right and 2 down of the press is about 3.6 away and leaves the tile still; 3 and
    // 3 is about 4.2 and starts the drag. From then on small distances count too, so the tile can
    // be brought back to where it began.
    if (!m_didDrag && std::hypot(d.x(), d.y()) < TimerStripLayout::dragThreshold) return;
    m_didDrag = true;
    moveToward(m_dragStart->origin + d.toPoint(), pointer);
}

void TimerStripPanel::moveToward(QPoint target, QPointF pointer)
{
    QScreen* screen = screenHolding(pointer);
    // Judged by where the tile is now, not by the target, which may lie off every screen.
    if (!screen) screen = screenShowing(tileGeometry());
    if (!screen) {
        moveTile(target);
        return;
    }
    moveTile(TimerStripLayout::clamp(target, TimerStripLayout::size, screen->availableGeometry()));
}

void TimerStripPanel::setShaped(bool shaped)
{
    m_shaped = shaped;
    updateMask();
}

void TimerStripPanel::setShadow(bool shadow)
{
    const int margin = shadow ? shadowMargin : 0;
    if (margin == m_margin) return;
    // Read before m_margin changes, since tilePos() depends on it. With the tile at (100, 100),
    // turning the shadow on moves the window from (100, 100) to (88, 88) and grows it from 50 ×
    // 116 to 74 × 140.
    const QPoint tile = tilePos();
    m_margin = margin;
    layout()->setContentsMargins(margin, margin, margin, margin);
    setFixedSize(TimerStripLayout::size + QSize(2 * margin, 2 * margin));
    moveTile(tile);
    update();
}

void TimerStripPanel::updateMask()
{
    if (!m_shaped) {
        clearMask();
        return;
    }
    QPainterPath tile;
    // The mask is in window coordinates, so it starts at the margin and is worked out again on
    // each resize.
    tile.addRoundedRect(QRectF(QPointF(m_margin, m_margin), QSizeF(TimerStripLayout::size)), 7, 7);
    setMask(QRegion(tile.toFillPolygon().toPolygon()));
}

void TimerStripPanel::paintEvent(QPaintEvent*)
{
    if (!m_painted) {
        m_painted = true;
        // Queued: what waits for the first sight of the strip runs once this paint has reached the screen.
        QMetaObject::invokeMethod(this, &TimerStripPanel::firstPainted, Qt::QueuedConnection);
    }
    if (m_margin == 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Rings of faint black, each one pixel larger, add up to a shadow that fades with the distance from the tile;
    // it falls a little below the tile, as light from above would cast it.
    constexpr int drop = 2;
    // With a margin of 12 there are 10 rings. The widest reaches 9 pixels past the lowered tile,
    // 11 below the real one, and so stays inside the window.
    const int rings = m_margin - drop;
    const QRectF tile(QPointF(m_margin, m_margin + drop), QSizeF(TimerStripLayout::size));
    for (int ring = rings - 1; ring >= 0; --ring) {
        // Squaring makes the fade steep: ring 0 has an alpha of 24, ring 5 has 6, and ring 9
        // rounds to 0. Each ring also covers the smaller ones, so the darkness adds up toward the
        // tile.
        const qreal closeness = 1.0 - qreal(ring) / rings;
        p.setBrush(QColor(0, 0, 0, qRound(24 * closeness * closeness)));
        p.drawRoundedRect(tile.adjusted(-ring, -ring, ring, ring), 7 + ring, 7 + ring);
    }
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
