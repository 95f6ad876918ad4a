#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <algorithm>
#include <optional>

namespace horavel {

// The strip's fixed geometry, in logical pixels from its top-left corner. Both controls are centred horizontally.
namespace TimerStripLayout {

inline constexpr QSize size{50, 116};
inline constexpr qreal diameter = 28;
inline constexpr qreal centreX = 25;
inline constexpr qreal playY = 35; // the start, pause or resume control
inline constexpr qreal stopY = 68;
// A press that moves this far (or more) from where it began is a drag, not a click.
inline constexpr qreal dragThreshold = 4;
// The gap kept to the screen's edges in the default corner.
inline constexpr int cornerMargin = 20;

// The two controls, top to bottom.
enum class Control { primary, stop };

// The control a point lies on (inside or exactly on the circle of radius 14 around its centre), if any. Presses are
// routed by this rule, not by the bounds of the controls' widgets.
inline std::optional<Control> controlAt(QPointF p)
{
    const qreal dx = p.x() - centreX;
    const qreal r2 = (diameter / 2) * (diameter / 2);
    const qreal up = p.y() - playY;
    const qreal down = p.y() - stopY;
    if (dx * dx + up * up <= r2) return Control::primary;
    if (dx * dx + down * down <= r2) return Control::stop;
    return std::nullopt;
}

// Whether a point lies on one of the two controls.
inline bool isControl(QPointF p)
{
    return controlAt(p).has_value();
}

// The top-left corner nearest to target that keeps a window of this size inside the available area. The right and
// top edges are applied last, so a window larger than the area stands against those two.
inline QPoint clamp(QPoint target, QSize window, const QRect& available)
{
    int x = std::max(target.x(), available.left());
    x = std::min(x, available.left() + available.width() - window.width());
    int y = std::min(target.y(), available.top() + available.height() - window.height());
    y = std::max(y, available.top());
    return {x, y};
}

// The default place: the area's top-right corner, the margin in from its right and top edges.
inline QPoint topRightCorner(QSize window, const QRect& available)
{
    return {available.left() + available.width() - window.width() - cornerMargin, available.top() + cornerMargin};
}

} // namespace TimerStripLayout

} // namespace horavel
