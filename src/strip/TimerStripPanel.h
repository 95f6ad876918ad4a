#pragma once

#include <QPoint>
#include <QPointF>
#include <QWidget>
#include <functional>
#include <optional>

class QMouseEvent;

namespace horavel {

// The floating strip's window: frameless, above other windows, never taking focus or activating the program, with
// no taskbar entry. A press on one of its two controls goes to the control; a press anywhere else either drags the
// strip (once the pointer has moved 4 pixels) or, released without dragging, runs the expand action. A drag keeps
// the strip inside the available area of the screen under the pointer.
class TimerStripPanel final : public QWidget {
    Q_OBJECT

public:
    explicit TimerStripPanel(QWidget* parent = nullptr);

    // The view shown in the panel, filling it; its children's mouse presses pass through the panel first.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    void setExpand(std::function<void()> expand) { m_expand = std::move(expand); }

    // Moves the top-left corner to target, kept inside the available area of the first screen holding the pointer,
    // else of the screen the panel is on; on no screen at all it goes to target unchanged.
    void moveToward(QPoint target, QPointF pointer);

    // Cuts the window to the tile's rounded shape, for desktops that cannot show a translucent window.
    void setShaped(bool shaped);

    bool isPressed() const { return m_dragStart.has_value(); }
    bool didDrag() const { return m_didDrag; }

signals:
    // The panel's position changed, by a drag or by the program.
    void moved();
    // The panel was shown (its native window exists now).
    void shown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct DragStart {
        QPointF pointer; // global
        QPoint origin;   // the panel's top-left corner then
    };

    // Whether the panel takes the event (a press on the background, and the movement and release that follow).
    bool handle(QEvent* event);
    void follow(QPointF pointer);
    void watch(QObject* object);
    void updateMask();

    QWidget* m_content = nullptr;
    std::function<void()> m_expand;
    std::optional<DragStart> m_dragStart;
    bool m_didDrag = false;
    bool m_shaped = false;
};

} // namespace horavel
