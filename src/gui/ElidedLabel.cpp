/*
 * Paints one line of text cut to the widget's current width. The text, font and colour are kept in
 * full and the cut is made anew at every paint, so resizing needs no bookkeeping. The size hints
 * tell the layout the full width it may give and the small width it may shrink to.
 */
#include "ElidedLabel.h"

#include "PlainText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace horavel {

ElidedLabel::ElidedLabel(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

ElidedLabel::ElidedLabel(const QFont& font, const QColor& colour, Qt::Alignment alignment, QWidget* parent)
    : ElidedLabel(parent)
{
    m_alignment = alignment;
    setFont(font);
    setColour(colour);
}

void ElidedLabel::setText(const QString& text)
{
    if (text == m_text) return;
    // Measured before m_text changes, since sizeHint() reads it.
    const QSize before = sizeHint();
    m_text = text;
    setAccessibleName(text);
    setToolTip(PlainText::forToolTip(text));
    // A time that changes every second keeps its width mostly: only a new width needs the layout to run again.
    if (sizeHint() != before) updateGeometry();
    update();
}

void ElidedLabel::setColour(const QColor& colour)
{
    if (palette().color(QPalette::WindowText) == colour) return;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(m_text) + 1, fm.height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    // Room for three ellipses, whatever the text, so a long text never forces its layout wider.
    return {fm.horizontalAdvance(QStringLiteral("…")) * 3, fm.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QFontMetrics fm(font());
    const QString shown = fm.elidedText(m_text, Qt::ElideRight, width());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), int(m_alignment | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}

void ElidedLabel::changeEvent(QEvent* event)
{
    // Both size hints come from the font, so the layout must ask for them again.
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace horavel
