#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace horavel {

// The program's own monochrome symbols (play, pause, stop, timer, chart-bar, grid, list, arrow-up-right, compress),
// drawn in any one colour. They are SVGs in the resources, rendered once per name, size and colour and then kept, so
// drawing them on every redraw costs a pixmap copy.
namespace Glyph {

// The symbol filling a square of `size` logical pixels; a null pixmap for an unknown name.
QPixmap pixmap(const QString& name, const QColor& colour, qreal size, qreal devicePixelRatio = 1.0);

// Draws the symbol centred in the square of side `size` around `centre`.
void paint(QPainter& painter, const QString& name, const QColor& colour, QPointF centre, qreal size);

} // namespace Glyph

} // namespace horavel
