/*
 * Renders SVG resources into tinted pixmaps and keeps them in one cache for the whole process.
 * paint takes the pixel ratio from the painter's device, so a symbol is rendered at that device's
 * resolution.
 */
#include "Glyph.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

namespace horavel::Glyph {

QPixmap pixmap(const QString& name, const QColor& colour, qreal size, qreal devicePixelRatio)
{
    static QHash<QString, QPixmap> cache;
    // Rounded up to whole pixels: size 14 at ratio 1.25 is 17.5, so 18.
    const int pixels = qMax(1, int(std::ceil(size * devicePixelRatio)));
    // The ratio is in the key beside the pixels: 14 at ratio 2 and 28 at ratio 1 both take 28
    // pixels but differ in logical size.
    const QString key = name + QLatin1Char('/') + QString::number(pixels) + QLatin1Char('/') +
                        QString::number(colour.rgba(), 16) + QLatin1Char('/') + QString::number(devicePixelRatio);
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;

    QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(name));
    if (!renderer.isValid()) return {};
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is moved away.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p);
        // Keep the shape, take the colour: the SVGs are drawn in black.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), colour);
    }
    QPixmap result = QPixmap::fromImage(std::move(image));
    result.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, result);
    return result;
}

void paint(QPainter& painter, const QString& name, const QColor& colour, QPointF centre, qreal size)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap glyph = pixmap(name, colour, size, ratio);
    if (glyph.isNull()) return;
    painter.drawPixmap(QRectF(centre.x() - size / 2, centre.y() - size / 2, size, size), glyph, QRectF(glyph.rect()));
}

} // namespace horavel::Glyph
