/*
 * Paints a title and a value on a rounded panel, and mirrors the value to assistive technology.
 * The size hint and the painting share the same fonts, padding and spacing, so a change to one of
 * these moves both together.
 */
#include "MetricTile.h"

#include "PaneKit.h"
#include "gui/AccessibleValue.h"

#include <QPainter>

namespace horavel {

namespace {

constexpr int padding = 12;
constexpr int spacing = 4;

QFont titleFont()
{
    return pane::font(pane::TextStyle::callout);
}

QFont valueFont()
{
    // Digits of equal width keep the figure from shifting sideways as it changes.
    return pane::tabularDigits(pane::font(pane::TextStyle::title3, QFont::DemiBold));
}

} // namespace

MetricTile::MetricTile(const QString& title, QWidget* parent) : QWidget(parent), m_title(title)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(m_title);
    setAccessibleValue(this, QString());
}

void MetricTile::setValue(const QString& value)
{
    // An unchanged value causes neither an announcement nor a repaint, so callers may set it as
    // often as they like.
    if (value == m_value) return;
    m_value = value;
    // Named by its title alone, with the figure as its value: a name that changed every second would be announced
    // every second.
    setAccessibleValue(this, m_value, Announce::politely);
    update();
}

QSize MetricTile::sizeHint() const
{
    const int h = padding * 2 + QFontMetrics(titleFont()).height() + spacing + QFontMetrics(valueFont()).height();
    return {120, h};
}

QSize MetricTile::minimumSizeHint() const
{
    // The width may shrink to 60, which leaves 60 - 2 * 12 = 36 pixels for text; paintEvent() then
    // elides. The height stays that of sizeHint(), as both lines are needed.
    return {60, sizeHint().height()};
}

void MetricTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::panel);
    p.drawRoundedRect(QRectF(rect()), 8, 8);

    const QFontMetrics titleMetrics(titleFont());
    const QRect inner = rect().adjusted(padding, padding, -padding, -padding);
    p.setFont(titleFont());
    p.setPen(pane::secondary());
    p.drawText(QRect(inner.left(), inner.top(), inner.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignTop,
               titleMetrics.elidedText(m_title, Qt::ElideRight, inner.width()));
    p.setFont(valueFont());
    p.setPen(Palette::titleColor);
    const QFontMetrics valueMetrics(valueFont());
    p.drawText(QRect(inner.left(), inner.top() + titleMetrics.height() + spacing, inner.width(), valueMetrics.height()),
               Qt::AlignLeft | Qt::AlignTop, valueMetrics.elidedText(m_value, Qt::ElideRight, inner.width()));
}

} // namespace horavel
