#include "PalixMarketingLink.h"

#include "gui/FocusRing.h"
#include "gui/Glyph.h"
#include "gui/InterfaceSettings.h"

#include <QDesktopServices>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace horavel {

namespace {

const QColor yellow{255, 228, 110};
const QColor orange{255, 142, 50};
const QColor ink{36, 20, 5};
constexpr qreal radius = 7;
constexpr qreal padX = 3;
constexpr qreal padY = 8;
constexpr qreal rowGap = 4;

QFont textFont(qreal pixels, QFont::Weight weight)
{
    QFont f;
    f.setPixelSize(qRound(pixels));
    f.setWeight(weight);
    return f;
}

// The usual ease-in-out timing curve (0.42, 0, 0.58, 1).
QEasingCurve easeInOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace

PalixMarketingLink::PalixMarketingLink(PalixPromoShade shade, QWidget* parent)
    : QAbstractButton(parent), m_shade(shade), m_shownStop(yellowStop(shade)), m_animation(new QVariantAnimation(this))
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(tr("Need better marketing? Ask Palix"));
    setAccessibleDescription(tr("Opens the Palix homepage in your browser"));
    setToolTip(tr("Open the Palix homepage"));
    m_animation->setDuration(animationMs);
    m_animation->setEasingCurve(easeInOut());
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_shownStop = value.toDouble();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [] { QDesktopServices::openUrl(homepage()); });
}

void PalixMarketingLink::setShade(PalixPromoShade shade)
{
    if (shade == m_shade) return;
    m_shade = shade;
    const double target = yellowStop(shade);
    m_animation->stop();
    if (m_reduceMotion || !isVisible()) {
        m_shownStop = target;
        update();
        return;
    }
    m_animation->setStartValue(m_shownStop);
    m_animation->setEndValue(target);
    m_animation->start();
}

void PalixMarketingLink::setReduceMotion(bool reduce)
{
    m_reduceMotion = reduce;
    if (reduce && isAnimating()) {
        m_animation->stop();
        m_shownStop = yellowStop(m_shade);
        update();
    }
}

bool PalixMarketingLink::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

QUrl PalixMarketingLink::homepage()
{
    const QUrl stored(InterfaceSettings().value(homepageKey()).toString(), QUrl::StrictMode);
    const bool web = stored.isValid() &&
                     (stored.scheme() == QLatin1String("https") || stored.scheme() == QLatin1String("http")) &&
                     !stored.host().isEmpty();
    return web ? stored : defaultHomepage();
}

QSize PalixMarketingLink::sizeHint() const
{
    const QFontMetricsF small(textFont(9, QFont::DemiBold));
    const QFontMetricsF large(textFont(10, QFont::Bold));
    const qreal height = padY + 2 * small.height() + rowGap + large.height() + padY;
    const qreal width =
        padX + qMax(small.horizontalAdvance(tr("marketing?")), large.horizontalAdvance(tr("Ask Palix"))) + padX;
    return QSizeF(width, height).toSize();
}

QSize PalixMarketingLink::minimumSizeHint() const
{
    return {20, sizeHint().height()};
}

void PalixMarketingLink::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = rect();
    QPainterPath shape;
    shape.addRoundedRect(card, radius, radius);

    // From the top-leading to the bottom-trailing corner; flat yellow before the first stop, orange after the second.
    QLinearGradient gradient(card.topLeft(), card.bottomRight());
    gradient.setColorAt(qBound(0.0, m_shownStop, 1.0), yellow);
    gradient.setColorAt(qBound(0.0, m_shownStop + 0.5, 1.0), orange);
    p.fillPath(shape, gradient);
    if (isDown()) p.fillPath(shape, QColor(0, 0, 0, 28));
    if (showsFocusRing(this)) {
        p.setPen(QPen(ink, 1));
        p.drawPath(shape);
    }

    p.setPen(ink);
    const QRectF inner = card.adjusted(padX, padY, -padX, -padY);
    // Fonts wider than the system one of the original design would cut the lines: they give way a little.
    QFont small = textFont(9, QFont::DemiBold);
    const QStringList lines = tr("Need better\nmarketing?").split(QLatin1Char('\n'));
    qreal widest = 0;
    for (const QString& line : lines)
        widest = qMax(widest, QFontMetricsF(small).horizontalAdvance(line));
    if (widest > inner.width()) small.setPixelSize(qMax(7, int(9 * inner.width() / widest)));
    const QFontMetricsF sm(textFont(9, QFont::DemiBold));
    p.setFont(small);
    p.drawText(QRectF(inner.left(), inner.top(), inner.width(), 2 * sm.height()), Qt::AlignHCenter | Qt::AlignTop,
               tr("Need better\nmarketing?"));

    // "Ask Palix" and the arrow, centred together; the text gives way (down to 0.8 of its size) before it wraps.
    QFont large = textFont(10, QFont::Bold);
    const QString ask = tr("Ask Palix");
    constexpr qreal arrow = 6;
    constexpr qreal gap = 2;
    qreal textWidth = QFontMetricsF(large).horizontalAdvance(ask);
    const qreal room = inner.width() - arrow - gap;
    if (textWidth > room) {
        large.setPixelSize(qMax(8, int(10 * qMax(0.8, room / textWidth))));
        textWidth = QFontMetricsF(large).horizontalAdvance(ask);
    }
    const QFontMetricsF lm(large);
    const qreal rowTop = inner.top() + 2 * sm.height() + rowGap;
    const qreal rowWidth = qMin(textWidth, room) + gap + arrow;
    const qreal left = inner.left() + (inner.width() - rowWidth) / 2;
    p.setFont(large);
    p.drawText(QRectF(left, rowTop, qMin(textWidth, room), lm.height()), Qt::AlignLeft | Qt::AlignVCenter, ask);
    Glyph::paint(p, QStringLiteral("arrow-up-right"), ink,
                 QPointF(left + qMin(textWidth, room) + gap + arrow / 2, rowTop + lm.height() / 2), arrow);
}

bool PalixMarketingLink::hitButton(const QPoint& pos) const
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    return shape.contains(QPointF(pos) + QPointF(0.5, 0.5));
}

} // namespace horavel
