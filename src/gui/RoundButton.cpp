/*
 * Draws a filled circle, an optional focus ring and a glyph, and accepts clicks only within the
 * circle. The look flag picks the fill alone and never touches whether the button reacts.
 */
#include "RoundButton.h"

#include "FocusRing.h"
#include "Glyph.h"

#include <QPainter>
#include <cmath>

namespace horavel {

RoundButton::RoundButton(const Style& style, QWidget* parent) : QAbstractButton(parent), m_style(style)
{
    // Rounded up so that a fractional diameter is not clipped.
    const int side = int(std::ceil(style.diameter));
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
}

void RoundButton::setGlyph(const QString& glyph, const QColor& fill)
{
    if (glyph == m_glyph && fill == m_fill) return;
    m_glyph = glyph;
    m_fill = fill;
    update();
}

void RoundButton::setLookEnabled(bool enabled)
{
    if (enabled == m_lookEnabled) return;
    m_lookEnabled = enabled;
    update();
}

QColor RoundButton::shownFill() const
{
    return m_lookEnabled ? m_fill : m_style.disabledFill;
}

QSize RoundButton::sizeHint() const
{
    return size();
}

void RoundButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, m_style.diameter, m_style.diameter);
    QColor fill = shownFill();
    // A light veil while pressed, so a click is seen.
    if (isDown()) fill = fill.lighter(115);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(circle);
    if (showsFocusRing(this)) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        // Inset by half the pen's width of 1.5, so the ring's outer edge meets the circle's and is
        // not cut off by the widget.
        p.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
    }
    Glyph::paint(p, m_glyph, m_style.glyphColour, circle.center(), m_style.glyphSize);
}

bool RoundButton::hitButton(const QPoint& pos) const
{
    // Measured from the pixel's middle, hence the 0.5. With diameter 40, (20, 0) gives 0.25 +
    // 380.25 = 380.5, within 400; the corner (0, 0) gives 760.5 and misses.
    const qreal r = m_style.diameter / 2;
    const qreal dx = pos.x() + 0.5 - r;
    const qreal dy = pos.y() + 0.5 - r;
    return dx * dx + dy * dy <= r * r;
}

} // namespace horavel
