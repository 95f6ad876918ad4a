/*
 * Supplies the fonts, colours, glyph icons, palettes and small widgets that the panes are built
 * from. Text styles resolve through font() to pixel sizes of the application's font, and icons are
 * drawn from paths rather than loaded from images. paintDark() holds the dark colours for both the
 * application-wide theme and single widgets. applyDarkTheme() works on the application object,
 * which therefore has to exist first. Labels, dividers, backdrops and the empty state take their
 * colours from here or from Palette.
 */
#include "PaneKit.h"

#include "gui/AccessibleValue.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace horavel::pane {

namespace {

// Coordinates are fractions of the side s, so one outline serves any size: at s = 16 the plus runs
// from 2.88 to 13.12. The paths are meant to be stroked, not filled, and each moveTo() starts a
// separate stroke.
QPainterPath glyphPath(Glyph glyph, qreal s)
{
    QPainterPath path;
    switch (glyph) {
    // Only the ring is here. The three dots are filled, so drawGlyph() adds them after the stroke.
    case Glyph::ellipsisCircle:
        path.addEllipse(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84));
        break;
    case Glyph::plus:
        path.moveTo(s * 0.5, s * 0.18);
        path.lineTo(s * 0.5, s * 0.82);
        path.moveTo(s * 0.18, s * 0.5);
        path.lineTo(s * 0.82, s * 0.5);
        break;
    case Glyph::trash:
        path.moveTo(s * 0.18, s * 0.27);
        path.lineTo(s * 0.82, s * 0.27);
        path.moveTo(s * 0.38, s * 0.27);
        path.lineTo(s * 0.38, s * 0.16);
        path.lineTo(s * 0.62, s * 0.16);
        path.lineTo(s * 0.62, s * 0.27);
        path.moveTo(s * 0.26, s * 0.27);
        path.lineTo(s * 0.31, s * 0.86);
        path.lineTo(s * 0.69, s * 0.86);
        path.lineTo(s * 0.74, s * 0.27);
        path.moveTo(s * 0.43, s * 0.4);
        path.lineTo(s * 0.44, s * 0.73);
        path.moveTo(s * 0.57, s * 0.4);
        path.lineTo(s * 0.56, s * 0.73);
        break;
    case Glyph::chevronLeft:
        path.moveTo(s * 0.62, s * 0.2);
        path.lineTo(s * 0.34, s * 0.5);
        path.lineTo(s * 0.62, s * 0.8);
        break;
    case Glyph::chevronRight:
        path.moveTo(s * 0.38, s * 0.2);
        path.lineTo(s * 0.66, s * 0.5);
        path.lineTo(s * 0.38, s * 0.8);
        break;
    }
    return path;
}

void drawGlyph(QPainter& p, Glyph glyph, const QRectF& box, const QColor& colour)
{
    // The glyph is a square as large as the shorter side allows, centred in the box: in a box of
    // 20 by 16 it is 16 wide and starts 2 from the left.
    const qreal s = std::min(box.width(), box.height());
    p.save();
    p.translate(box.center() - QPointF(s / 2, s / 2));
    p.setRenderHint(QPainter::Antialiasing);
    // The line grows with the glyph but never gets thinner than 1.2: at 16 it is 1.44, at 10 the
    // computed 0.9 is raised to 1.2.
    p.setPen(QPen(colour, std::max(1.2, s * 0.09), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(glyphPath(glyph, s));
    if (glyph == Glyph::ellipsisCircle) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        // At s = 16 the dots sit at 4.96, 8 and 11.04, each with a radius of 0.88.
        for (qreal x : {0.31, 0.5, 0.69})
            p.drawEllipse(QPointF(s * x, s * 0.5), s * 0.055, s * 0.055);
    }
    p.restore();
}

} // namespace

// One clock shared by all callers, made on the first call. It lives until the program ends, so the
// reference may be kept.
const Clock& systemClock()
{
    static const SystemClock clock;
    return clock;
}

QFont systemFont(int pixels, QFont::Weight weight)
{
    QFont f = QApplication::font();
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

QFont font(TextStyle style, QFont::Weight weight)
{
    switch (style) {
    case TextStyle::title2:
        return systemFont(17, weight);
    case TextStyle::title3:
        return systemFont(15, weight);
    case TextStyle::headline:
        // A headline is semi-bold unless another weight is asked for. Normal counts as no request,
        // so a headline of normal weight cannot be had through this function.
        return systemFont(13, weight == QFont::Normal ? QFont::DemiBold : weight);
    case TextStyle::body:
        return systemFont(13, weight);
    case TextStyle::callout:
        return systemFont(12, weight);
    case TextStyle::caption:
        return systemFont(10, weight);
    }
    return systemFont(13, weight);
}

// Measures the digits 1 to 9 against 0 and returns the font unchanged if all are equally wide.
// Otherwise the fixed-width face takes over only the size and weight, so other settings, such as
// those of spaced(), have to be applied afterwards.
QFont tabularDigits(QFont font)
{
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(u'0');
    for (char16_t digit = u'1'; digit <= u'9'; ++digit)
        if (!qFuzzyCompare(metrics.horizontalAdvance(QChar(digit)), zero)) {
            // Qt before 6.7 cannot ask a font for its tabular figures: a monospaced face has them.
            QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            // A font sized in points reports a pixel size of -1, so its size is then carried over
            // in points.
            if (font.pixelSize() > 0)
                fixed.setPixelSize(font.pixelSize());
            else
                fixed.setPointSizeF(font.pointSizeF());
            fixed.setWeight(font.weight());
            return fixed;
        }
    return font;
}

QFont spaced(QFont font, qreal spacing)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

// Translucent rather than a fixed grey, so the text takes on some of whatever background it is
// drawn over.
QColor secondary()
{
    return Palette::withOpacity(Palette::titleColor, 0.55);
}

QColor dividerColour()
{
    return Palette::withOpacity(Palette::titleColor, 0.12);
}

QColor errorRed()
{
    return QColor(255, 69, 58);
}

// Returns the button without a menu; the caller attaches one. The name serves both as the
// accessible name and as the tooltip, since the button shows only an icon.
QToolButton* menuButton(const QString& name, const QColor& colour, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setIcon(icon(Glyph::ellipsisCircle, colour, 16));
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    // A click opens the menu at once, with no separate action on the button. The style sheet below
    // removes the small arrow Qt would add, as the glyph already says there is a menu.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    markAsMenuButton(button);
    return button;
}

// Draws each glyph twice per pixel ratio, in full colour and at 35% opacity for disabled controls.
// A size of 16 gives pixmaps of 16 and 32 pixels, so the icon stays sharp on high-density screens.
QIcon icon(Glyph glyph, const QColor& colour, int size)
{
    QIcon result;
    for (qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(size, size) * ratio);
        // Set before painting starts, so that the painter works in logical units and the same box
        // fits both ratios.
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        drawGlyph(p, glyph, QRectF(0, 0, size, size), colour);
        // The painter has to be finished before the pixmap is handed on.
        p.end();
        result.addPixmap(pixmap, QIcon::Normal);
        QPixmap dim(pixmap.size());
        dim.setDevicePixelRatio(ratio);
        dim.fill(Qt::transparent);
        QPainter d(&dim);
        drawGlyph(d, glyph, QRectF(0, 0, size, size), Palette::withOpacity(colour, 0.35));
        d.end();
        result.addPixmap(dim, QIcon::Disabled);
    }
    return result;
}

namespace {

// The workspace's colours on top of a palette: every role a standard control, pop-up or dialog paints with.
void paintDark(QPalette& p)
{
    const QColor text = Palette::titleColor;
    // Active and inactive get the same colours, so the window does not change its look when it
    // loses the focus.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, Palette::canvas);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, QColor(28, 23, 38)); // text fields stand out from the canvas
        p.setColor(group, QPalette::AlternateBase, Palette::panel);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, QColor(44, 38, 54));
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::Highlight, Palette::accent);
        p.setColor(group, QPalette::HighlightedText, Palette::canvas);
        p.setColor(group, QPalette::PlaceholderText, secondary());
        p.setColor(group, QPalette::ToolTipBase, Palette::panel);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::Light, QColor(70, 62, 84));
        p.setColor(group, QPalette::Midlight, QColor(56, 49, 68));
        p.setColor(group, QPalette::Mid, QColor(36, 31, 44));
        p.setColor(group, QPalette::Dark, QColor(14, 12, 18));
        p.setColor(group, QPalette::Shadow, Qt::black);
        p.setColor(group, QPalette::Link, Palette::accent);
    }
    // Disabled roles not set here keep the value of the palette passed in.
    const QColor dim = Palette::withOpacity(text, 0.35);
    p.setColor(QPalette::Disabled, QPalette::Window, Palette::canvas);
    p.setColor(QPalette::Disabled, QPalette::Base, Palette::canvas);
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(30, 26, 37));
    p.setColor(QPalette::Disabled, QPalette::WindowText, dim);
    p.setColor(QPalette::Disabled, QPalette::Text, dim);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, dim);
    // Styles etch disabled text with the light colour one pixel down and right; on the dark canvas that bright copy
    // made a disabled menu item read as an enabled one.
    p.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
}

} // namespace

// Starts from the current style's standard palette, so the roles that paintDark() leaves alone
// depend on the style in force at the time of the call.
QPalette darkPalette()
{
    QPalette p = QApplication::style() ? QApplication::style()->standardPalette() : QPalette();
    paintDark(p);
    return p;
}

void applyDarkTheme()
{
    // Fusion paints every control from the palette alone, where the desktop's style would bring its own light fills.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Read only after the style is set, because darkPalette() builds on that style's standard
    // palette.
    const QPalette dark = darkPalette();
    // Combo-box lists, menus, tooltips and dialogs are windows of their own that inherit nothing from the workspace:
    // only the application's palette reaches them.
    QApplication::setPalette(dark);
    // Tooltips keep a palette of their own, which has to be set separately.
    QToolTip::setPalette(dark);
}

// Unlike darkPalette(), builds on the widget's own palette, so roles that paintDark() does not
// touch keep what the widget had.
void applyDarkPalette(QWidget* widget)
{
    QPalette p = widget->palette();
    paintDark(p);
    widget->setPalette(p);
}

// The handle's 251, 249, 255 is Palette::titleColor written out, at about 25% opacity and 43%
// under the pointer; a change to that colour has to be repeated here. Only the vertical bar is
// styled.
void styleScrollBars(QAbstractScrollArea* scroll)
{
    scroll->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 2px 2px 0; }"
        "QScrollBar::handle:vertical { background: rgba(251, 249, 255, 64); border-radius: 3px; min-height: 28px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(251, 249, 255, 110); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
}

// Call it after setWidget(): before that there is no content to change, and setWidget() would turn
// the fill on later.
void makeSeeThrough(QScrollArea* scroll)
{
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget() makes the content fill its background; the panel behind it should show instead.
    if (scroll->widget()) scroll->widget()->setAutoFillBackground(false);
    styleScrollBars(scroll);
}

// Without a colour group, setColor() covers all of them, so the widget keeps this colour when
// disabled too, instead of the dimmed one from paintDark().
void setForeground(QWidget* widget, const QColor& colour)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    widget->setPalette(p);
}

QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    setForeground(l, colour);
    // Task names and other text from the user appear as typed; by default a QLabel would render
    // text that looks like markup.
    l->setTextFormat(Qt::PlainText);
    return l;
}

void markAsHeading(QWidget* widget)
{
    installAccessibleValues();
    setAccessibleHeading(widget);
}

// One pixel thick, stretching along its orientation: a horizontal divider fixes its height, a
// vertical one its width.
Divider::Divider(Qt::Orientation orientation, QWidget* parent) : QWidget(parent)
{
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), dividerColour());
}

Backdrop::Backdrop(const QColor& colour, qreal radius, QWidget* parent)
    : QWidget(parent), m_colour(colour), m_radius(radius)
{
}

// Repaints without comparing, so setting the same colour again costs one paint.
void Backdrop::setColour(const QColor& colour)
{
    m_colour = colour;
    update();
}

void Backdrop::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Square corners need no antialiasing, so a zero or negative radius takes the plain fill.
    if (m_radius <= 0) {
        p.fillRect(rect(), m_colour);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_colour);
    p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

QString readingHistoryText()
{
    // A free function has no tr() of its own, so the translation context is named here.
    // Translations are looked up under exactly this string.
    return QCoreApplication::translate("horavel::pane", "Reading your history…");
}

// The equal stretches above and below keep the texts centred vertically at any height.
EmptyState::EmptyState(const QString& title, const QString& detail, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(7);
    column->addStretch(1);
    m_title = label(title, pane::font(TextStyle::headline), Palette::titleColor, this);
    m_title->setObjectName(QStringLiteral("emptyTitle"));
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    m_detail = label(detail, pane::font(TextStyle::body), secondary(), this);
    m_detail->setObjectName(QStringLiteral("emptyDetail"));
    m_detail->setAlignment(Qt::AlignHCenter);
    m_detail->setWordWrap(true);
    // An empty detail is hidden rather than left blank, so the layout reserves neither a line nor
    // spacing for it and the title stays centred.
    m_detail->setVisible(!detail.isEmpty());
    column->addWidget(m_detail);
    column->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QString EmptyState::title() const
{
    return m_title->text();
}

QString EmptyState::detail() const
{
    return m_detail->text();
}

void EmptyState::setDetail(const QString& detail)
{
    // The same text again would only cause a needless layout pass. Otherwise the line is shown or
    // hidden by the same rule as in the constructor.
    if (detail == m_detail->text()) return;
    m_detail->setText(detail);
    m_detail->setVisible(!detail.isEmpty());
}

} // namespace horavel::pane
