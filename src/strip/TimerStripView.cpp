/*
 * Paints the strip's tile and keeps its two round controls and the day's clock in step with the
 * tracker. A change in the tracker starts a zero-interval timer, and its timeout runs refresh(),
 * which reads the tracker afresh and updates the controls, the clock and the accessible texts.
 * Clicks run the other way: they call into the tracker and redraw nothing themselves, so the
 * display follows through the tracker's changed signal. A refresh needs all the child widgets, so
 * the constructor runs the first one at its very end.
 */
#include "TimerStripView.h"

#include "TimerStripLayout.h"
#include "gui/AccessibleValue.h"
#include "gui/RoundButton.h"
#include "reports/Period.h"
#include "reports/TimeTexts.h"
#include "tracking/SessionTexts.h"
#include "tracking/Tracker.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace horavel {

namespace {

const QColor tileTop{21, 16, 29};
const QColor tileBottom{35, 13, 80};
const QColor lilac{201, 166, 255}; // border, grip and "TODAY"
const QColor symbolColour{9, 8, 12};
const QColor startFill{35, 203, 127};
const QColor pauseFill{251, 249, 255}; // also the clock
const QColor stopFill{244, 101, 49};
const QColor disabledFill{117, 108, 128};
constexpr qreal tileRadius = 7;
constexpr qreal columnWidth = 45;
constexpr qreal todayY = 99;

QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

QFont systemFont(int pixels, QFont::Weight weight)
{
    QFont f;
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

// Sizes are rounded to whole pixels, so 6.75 gives 7. The lower bound of 1 is there because Qt
// refuses a pixel size of zero or less.
QFont clockFont(qreal pixels)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(qMax(1, qRound(pixels)));
    f.setWeight(QFont::DemiBold);
    return f;
}

// The whole tile as one button: the grip is its face, the panel takes its mouse clicks (to tell them from drags),
// and assistive technology presses it to open the workspace.
class ExpandArea final : public QAbstractButton {
public:
    explicit ExpandArea(QWidget* parent) : QAbstractButton(parent) { setFocusPolicy(Qt::NoFocus); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(lilac, 0.8));
        const QRectF grip((width() - 15) / 2.0, 10, 15, 3);
        p.drawRoundedRect(grip, 1.5, 1.5);
    }
};

// "TODAY" over today's clock; one element for assistive technology, taking no clicks.
class TodayColumn final : public QWidget {
public:
    explicit TodayColumn(QWidget* parent) : QWidget(parent)
    {
        // The mouse acts as if the column were not there, so a press on the figure reaches the
        // tile-wide button below it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

    void setClock(const QString& text)
    {
        // refresh() passes the text in on every run; an unchanged one costs no repaint.
        if (text == m_clock) return;
        m_clock = text;
        update();
    }

    static QFont labelFont()
    {
        QFont f = systemFont(7, QFont::DemiBold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        return f;
    }
    // The label's line, a gap of 2 and the digits' line at their full 9 pixels. paintEvent() lays
    // out by the same sums, so the two must change together.
    static qreal naturalHeight()
    {
        return QFontMetricsF(labelFont()).height() + 2 + QFontMetricsF(clockFont(9)).height();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QFont label = labelFont();
        const QFontMetricsF lm(label);
        p.setFont(label);
        p.setPen(lilac);
        p.drawText(QRectF(0, 0, width(), lm.height()), Qt::AlignCenter,
                   QCoreApplication::translate("TimerStripView", "TODAY"));
        // Only the font shrinks for a long text. The rectangle below keeps the height of 9-pixel
        // digits, so smaller ones stay centred on the same line.
        const QFont digits = clockFont(TimerStripView::clockPixels(m_clock));
        p.setFont(digits);
        p.setPen(pauseFill);
        p.drawText(QRectF(0, lm.height() + 2, width(), QFontMetricsF(clockFont(9)).height()),
                   Qt::AlignCenter | Qt::TextSingleLine, m_clock);
    }

private:
    QString m_clock;
};

RoundButton* control(QWidget* parent, qreal centreY)
{
    RoundButton::Style style;
    style.diameter = TimerStripLayout::diameter;
    style.glyphSize = 13;
    style.glyphColour = symbolColour;
    style.disabledFill = disabledFill;
    auto* button = new RoundButton(style, parent);
    button->setFocusPolicy(Qt::NoFocus);
    // move() takes the top left corner, so half the diameter comes off both coordinates of the
    // centre.
    const qreal r = TimerStripLayout::diameter / 2;
    button->move(qRound(TimerStripLayout::centreX - r), qRound(centreY - r));
    return button;
}

} // namespace

TimerStripView::TimerStripView(Tracker& tracker, const Clock& clock, std::function<void()> openWorkspace,
                               QWidget* parent)
    : QWidget(parent), m_tracker(tracker), m_clock(clock), m_expand(new ExpandArea(this)),
      m_primary(control(this, TimerStripLayout::playY)), m_stop(control(this, TimerStripLayout::stopY)),
      m_todayColumn(new TodayColumn(this)), m_pending(new QTimer(this))
{
    setObjectName(QStringLiteral("timerStripView"));
    setFixedSize(TimerStripLayout::size);
    // paintEvent() fills only the rounded shape; the corners outside it have to start out
    // transparent.
    setAttribute(Qt::WA_TranslucentBackground);

    m_expand->setObjectName(QStringLiteral("stripExpand"));
    m_expand->setGeometry(rect());
    // This button covers the whole tile, so it has to lie under the round controls, or it would
    // hide them and take their clicks.
    m_expand->lower();
    m_expand->setAccessibleName(tr("Expand full app"));
    m_expand->setToolTip(tr("Click to open the full app. Drag to move the strip."));
    m_expand->setAccessibleDescription(m_expand->toolTip());
    setAccessibleValue(m_expand, QString());
    connect(m_expand, &QAbstractButton::clicked, this, [open = std::move(openWorkspace)] {
        // An empty std::function throws when called, hence the test.
        if (open) open();
    });

    m_primary->setObjectName(QStringLiteral("stripPrimary"));
    connect(m_primary, &QAbstractButton::clicked, this, &TimerStripView::primaryClicked);
    m_stop->setObjectName(QStringLiteral("stripStop"));
    m_stop->setGlyph(QStringLiteral("stop"), stopFill);
    m_stop->setAccessibleName(tr("Stop"));
    m_stop->setToolTip(tr("Stop"));
    connect(m_stop, &QAbstractButton::clicked, this, [this] { m_tracker.stop(); });

    m_todayColumn->setObjectName(QStringLiteral("stripToday"));
    m_todayColumn->setAccessibleName(tr("Worked today"));
    setAccessibleValue(m_todayColumn, QString());
    // Centred on todayY, then widened outwards to whole pixels so that no edge of the text is cut:
    // a height of 21 would span 88.5 to 109.5 and become 88 to 110.
    const qreal height = TodayColumn::naturalHeight();
    m_todayColumn->setGeometry(
        QRectF((width() - columnWidth) / 2, todayY - height / 2, columnWidth, height).toAlignedRect());

    m_pending->setSingleShot(true);
    // With an interval of 0 the timer fires as soon as control is back in the event loop, after
    // the code that changed the tracker has finished.
    m_pending->setInterval(0);
    connect(m_pending, &QTimer::timeout, this, &TimerStripView::refresh);
    connect(&m_tracker, &Tracker::changed, this, &TimerStripView::scheduleRefresh);
    refresh();
}

QAbstractButton* TimerStripView::primaryControl() const
{
    return m_primary;
}

QAbstractButton* TimerStripView::stopControl() const
{
    return m_stop;
}

qreal TimerStripView::clockPixels(const QString& text)
{
    // Measured at the full 9 pixels, then scaled by how far it overshoots the column: a text 50
    // wide gets 9 * 45 / 50 = 8.1, and from 60 upwards the floor of 6.75 holds. An empty text has
    // no width and returns 9 before the division.
    const qreal natural = QFontMetricsF(clockFont(9)).horizontalAdvance(text);
    return natural <= columnWidth ? 9.0 : qMax(9.0 * 0.75, 9.0 * columnWidth / natural);
}

QString TimerStripView::summary(const Tracker& tracker)
{
    const QString name = SessionTexts::title(tracker.ledger(), tracker.running());
    // This return also guards the switch, which dereferences the ledger's open stretch and so
    // relies on there being one while the tracker runs.
    if (!tracker.running()) return name;
    switch (tracker.ledger().current->kind) {
    case Kind::idle:
        return tr("Idle · %1").arg(name);
    case Kind::sleep:
        return tr("Computer unavailable");
    case Kind::pause:
        return tr("Paused · %1").arg(name);
    default:
        return name;
    }
}

void TimerStripView::scheduleRefresh()
{
    // A timer already waiting is not started again, so a burst of changes cannot push the refresh
    // back.
    if (!m_pending->isActive()) m_pending->start();
}

void TimerStripView::refresh()
{
    // This run covers whatever was asked for, so a direct call is not followed by a second,
    // needless one.
    m_pending->stop();
    const bool running = m_tracker.running();
    const bool paused = m_tracker.paused();

    const QString label = !running ? tr("Start") : paused ? tr("Resume") : tr("Pause");
    // The accessible name doubles as the record of the state last shown. Glyph and fill depend on
    // the same two flags as the label, so the three labels must stay distinct, in translations
    // too, or a change of state would leave the old glyph.
    if (label != m_primary->accessibleName()) {
        m_primary->setGlyph(running && !paused ? QStringLiteral("pause") : QStringLiteral("play"),
                            running && !paused ? pauseFill : startFill);
        m_primary->setAccessibleName(label);
        m_primary->setToolTip(label);
    }
    m_stop->setEnabled(running);
    m_stop->setLookEnabled(running);

    if (m_tracker.loading()) {
        // Today's time is not known before the history is in: no figure rather than a wrong one.
        m_clockText = QStringLiteral("--:--:--");
        // The header knows this member only as a QWidget, since its class is local to this source;
        // the constructor makes it a TodayColumn, which the cast relies on.
        static_cast<TodayColumn*>(m_todayColumn)->setClock(m_clockText);
        setAccessibleValue(m_todayColumn, tr("Loading…"));
        // Leaving here keeps m_today and the tile button's accessible value as they were, so
        // today() may hold an older figure while the clock shows dashes.
        return;
    }
    const Instant now = m_clock.now();
    const Calendar calendar = m_tracker.calendar();
    m_today = m_tracker.report(range(Period::day, now, calendar)).active();
    m_clockText = clock(m_today);
    static_cast<TodayColumn*>(m_todayColumn)->setClock(m_clockText);
    // Both change every second while recording: read at any time, announced once a minute.
    setAccessibleValue(m_todayColumn, duration(m_today), Announce::politely);
    setAccessibleValue(m_expand, summary(m_tracker) + QStringLiteral(", ") + duration(m_tracker.sessionActive()),
                       Announce::politely);
}

// Splits on running() just as the label in refresh() does, so a press does what the control says.
void TimerStripView::primaryClicked()
{
    // Never a task: the strip starts general tracking.
    if (!m_tracker.running())
        m_tracker.toggle(std::nullopt);
    else
        m_tracker.pauseOrResume();
}

void TimerStripView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile = rect();
    QPainterPath shape;
    shape.addRoundedRect(tile, tileRadius, tileRadius);
    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
    fill.setColorAt(0, tileTop);
    fill.setColorAt(1, tileBottom);
    p.fillPath(shape, fill);
    // A one-pixel border inside the tile's edge.
    p.setPen(QPen(withAlpha(lilac, 0.35), 1));
    p.setBrush(Qt::NoBrush);
    // A pen one pixel wide is centred on its path, so the half-pixel inset puts the line wholly on
    // the outermost pixels. The radius shrinks by the same half, 7 to 6.5, to keep the corners
    // concentric with the fill.
    p.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), tileRadius - 0.5, tileRadius - 0.5);
}

} // namespace horavel
