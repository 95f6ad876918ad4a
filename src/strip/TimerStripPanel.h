#pragma once

#include "TimerStripLayout.h"

#include <QEvent>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QAbstractButton;
class QMouseEvent;

namespace horavel {

// The floating strip's window: frameless, above other windows, never taking focus or activating the program, with
// no taskbar entry. A press within 14 pixels of a control's centre goes to that control, whatever widget lies under
// the pointer; a press anywhere else on the tile either drags the strip (once the pointer has moved 4 pixels) or,
// released without dragging, runs the expand action. A right press asks for the program's menu. A drag keeps the
// tile inside the available area of the screen under the pointer.
//
// Where the screen is composited the window is larger than the tile by a margin on each side, in which a soft
// shadow is painted. Every geometry rule (position, clamping, the default corner, the stored place, the hit test)
// is about the tile, so it reads the same with or without the shadow: use tilePos() and moveTile(), not pos().
class TimerStripPanel final : public QWidget {
    Q_OBJECT

public:
    static constexpr int shadowMargin = 12;

    explicit TimerStripPanel(QWidget* parent = nullptr);

    // The view shown on the tile; its children's mouse presses pass through the panel first.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    // The buttons that presses on the two controls' circles go to.
    void setControls(QAbstractButton* primary, QAbstractButton* stop);
    void setExpand(std::function<void()> expand) { m_expand = std::move(expand); }

    // The tile's top-left corner in global coordinates, and the tile's rectangle.
    QPoint tilePos() const;
    QRect tileGeometry() const;
    void moveTile(QPoint topLeft);

    // Moves the tile's top-left corner to target, kept inside the available area of the first screen holding the
    // pointer, else of the screen the tile is on; on no screen at all it goes to target unchanged.
    void moveToward(QPoint target, QPointF pointer);

    // Cuts the window to the tile's rounded shape, for desktops that cannot show a translucent window.
    void setShaped(bool shaped);
    // Paints a soft shadow around the tile, for composited desktops. The tile stays where it is.
    void setShadow(bool shadow);
    bool hasShadow() const { return m_margin > 0; }

    bool isPressed() const { return m_dragStart.has_value(); }
    bool didDrag() const { return m_didDrag; }

signals:
    // The panel's position changed, by a drag or by the program.
    void moved();
    // The panel was shown (its native window exists now).
    void shown();
    // The panel has been drawn on the screen for the first time (emitted after that paint, once).
    void firstPainted();
    // A right press: the program's menu, at this global point.
    void menuRequested(QPoint globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct DragStart {
        QPointF pointer; // global
        QPoint origin;   // the tile's top-left corner then
    };

    // Whether the panel takes the event (every press on the tile, and the movement and release that follow).
    bool handle(QEvent* event);
    bool handleControl(QEvent::Type type, QPointF onTile);
    QAbstractButton* control(TimerStripLayout::Control which) const;
    QPointF onTile(QPointF global) const;
    void follow(QPointF pointer);
    void watch(QObject* object);
    void updateMask();

    QWidget* m_content = nullptr;
    std::array<QPointer<QAbstractButton>, 2> m_controls;
    std::function<void()> m_expand;
    std::optional<DragStart> m_dragStart;
    std::optional<TimerStripLayout::Control> m_pressedControl;
    bool m_didDrag = false;
    bool m_shaped = false;
    bool m_painted = false;
    int m_margin = 0;
};

} // namespace horavel
