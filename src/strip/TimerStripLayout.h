#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <algorithm>
#include <optional>
#include <vector>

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

// The gap kept to a control of the program's own windows when the strip steps aside from it.
inline constexpr int asideGap = 6;

// The top-left corner nearest to the tile's own that keeps the tile inside the available area and clear (by
// asideGap) of every obstacle; none when no place is. Only places against an edge of the area or of an obstacle
// are tried: the nearest free place always lies against one of them in each direction it moved.
inline std::optional<QPoint> stepAside(const QRect& tile, const QRect& available, const std::vector<QRect>& obstacles)
{
    const auto clear = [&](const QRect& place) {
        if (!available.contains(place)) return false;
        const QRect kept = place.adjusted(-asideGap, -asideGap, asideGap, asideGap);
        return std::none_of(obstacles.begin(), obstacles.end(), [&](const QRect& o) { return o.intersects(kept); });
    };
    if (clear(tile)) return tile.topLeft();
    std::vector<int> xs{tile.left(), available.left(), available.left() + available.width() - tile.width()};
    std::vector<int> ys{tile.top(), available.top(), available.top() + available.height() - tile.height()};
    for (const QRect& o : obstacles) {
        xs.push_back(o.left() - asideGap - tile.width());
        xs.push_back(o.left() + o.width() + asideGap);
        ys.push_back(o.top() - asideGap - tile.height());
        ys.push_back(o.top() + o.height() + asideGap);
    }
    std::optional<QPoint> best;
    qint64 bestDistance = 0;
    for (int x : xs) {
        for (int y : ys) {
            const QPoint place(x, y);
            const qint64 dx = x - tile.left();
            const qint64 dy = y - tile.top();
            const qint64 distance = dx * dx + dy * dy;
            if (best && distance >= bestDistance) continue;
            if (!clear(QRect(place, tile.size()))) continue;
            best = place;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace TimerStripLayout

} // namespace horavel
