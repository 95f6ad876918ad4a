/*
 * Lays out the header band in two rows and fills it by polling: refresh() reads the tracker's
 * state, the day's report and the session time, and turns them into texts and button visibility.
 * The buttons call the tracker directly and do not refresh the header themselves, so a click shows
 * once refresh() is next called. The labels that tick each second are kept at a held size, so that
 * they do not set off the window's layout.
 */
#include "TimerHeader.h"

#include "Palette.h"
#include "PaneKit.h"
#include "gui/AccessibleValue.h"
#include "gui/ElidedLabel.h"
#include "gui/FocusRing.h"
#include "gui/Glyph.h"
#include "gui/RoundButton.h"
#include "reports/Period.h"
#include "reports/TimeTexts.h"
#include "tracking/SessionTexts.h"
#include "tracking/Tracker.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace horavel {

namespace {

// Only size and weight are set, so the family stays the application's default. The size is in
// pixels, which ties it to the pixel margins and spacings used in the layout.
QFont systemFont(int pixels, QFont::Weight weight)
{
    QFont f;
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

// The colour goes into the WindowText role, which QLabel uses for plain text.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    return label;
}

// A label whose text changes every second is held at the size of its text. QLabel asks its layout to run again
// for every new text, and that goes up through the whole window each second even when the new text is exactly
// as wide as the old; a held size lets it repaint only itself, and the layout runs when the size really changes.
void holdSize(QLabel* label)
{
    // The hint follows the current text, so this has to be called after setText().
    const QSize hint = label->sizeHint();
    // Both bounds are compared, as a new label has neither set to its hint. When one digit
    // replaces another of equal width the hint stays the same and nothing is laid out again.
    if (label->minimumSize() != hint || label->maximumSize() != hint) label->setFixedSize(hint);
}

// A borderless button showing a symbol and a label side by side, optionally on a rounded fill.
class LabelButton final : public QAbstractButton {
public:
    // The two buttons made in this file fill this by position, so a field added or moved here
    // changes what their braces mean.
    struct Look {
        QString glyph;
        QFont font;
        QColor foreground;
        QColor background; // invalid: none
        QMargins padding;
        qreal radius = 0;
    };

    // The look has been moved from by the time the body runs, so the body reads m_look. The text
    // is kept in the base class, where measuring and painting both fetch it.
    LabelButton(const QString& text, Look look, QWidget* parent) : QAbstractButton(parent), m_look(std::move(look))
    {
        setText(text);
        setFont(m_look.font);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAttribute(Qt::WA_Hover); // repainted as the pointer enters and leaves
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF fm(font());
        const qreal glyph = glyphSize();
        const qreal width =
            m_look.padding.left() + glyph + spacing() + fm.horizontalAdvance(text()) + m_look.padding.right();
        const qreal height = m_look.padding.top() + qMax(glyph, fm.height()) + m_look.padding.bottom();
        // toSize() rounds to the nearest pixel and may lose almost half of one, so a pixel is
        // added to keep the text from being cut. A width of 80.4 rounds to 80 and becomes 81.
        return QSizeF(width, height).toSize() + QSize(1, 0);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF area = rect();
        // A filled button answers only to being pressed, by darkening its fill. One without a fill
        // gets a faint tint of its own foreground, stronger when pressed than when hovered.
        if (m_look.background.isValid()) {
            p.setPen(Qt::NoPen);
            p.setBrush(isDown() ? m_look.background.darker(110) : m_look.background);
            p.drawRoundedRect(area, m_look.radius, m_look.radius);
        } else if (isDown() || underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Palette::withOpacity(m_look.foreground, isDown() ? 0.16 : 0.08));
            p.drawRoundedRect(area, 5, 5);
        }
        if (showsFocusRing(this)) {
            p.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
            p.setBrush(Qt::NoBrush);
            // The inset is half of the 1.5 wide pen, so the whole stroke falls inside the widget
            // and is not clipped.
            p.drawRoundedRect(area.adjusted(0.75, 0.75, -0.75, -0.75), qMax<qreal>(m_look.radius, 5),
                              qMax<qreal>(m_look.radius, 5));
        }
        const QFontMetricsF fm(font());
        const qreal glyph = glyphSize();
        // The same sum as in sizeHint(), less the padding; the two have to change together. In a
        // button 81 wide, a content of 58.4 starts at 11.3, which leaves about the padding of 11
        // on each side.
        const qreal content = glyph + spacing() + fm.horizontalAdvance(text());
        qreal x = (area.width() - content) / 2;
        const qreal cy = area.height() / 2;
        Glyph::paint(p, m_look.glyph, m_look.foreground, QPointF(x + glyph / 2, cy), glyph);
        x += glyph + spacing();
        p.setPen(m_look.foreground);
        p.drawText(QRectF(x, 0, area.width() - x, area.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    // Taken from the font's ascent, so the symbol grows with the text beside it.
    qreal glyphSize() const { return QFontMetricsF(font()).ascent(); }
    qreal spacing() const { return 5; }

    Look m_look;
};

} // namespace

// The symbol scales with the circle: a diameter of 40 gives a glyph size of 15.4. The enabled flag
// is passed on as a look only; setEnabled() is not called here. Click handlers and accessible
// names are left to the caller.
RoundButton* TimerHeader::timerButton(const QString& glyph, const QColor& fill, qreal diameter, bool enabled,
                                      QWidget* parent)
{
    RoundButton::Style style;
    style.diameter = diameter;
    style.glyphSize = diameter * 0.36 + 1;
    style.glyphColour = Palette::canvas;
    style.disabledFill = Palette::withOpacity(Palette::muted, 0.5);
    auto* button = new RoundButton(style, parent);
    button->setGlyph(glyph, fill);
    button->setLookEnabled(enabled);
    return button;
}

// The tracker and the clock are kept as references, so both must outlive the header.
TimerHeader::TimerHeader(Tracker& tracker, const Clock& clock, std::function<void()> collapse, QWidget* parent)
    : QWidget(parent), m_tracker(tracker), m_clock(clock)
{
    setObjectName(QStringLiteral("timerHeader"));
    // Qt does not clear the background of such a widget, so paintEvent() has to cover the whole
    // area each time.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 15, 22, 15);
    column->setSpacing(9);

    // Row 1: the brand, today's time and the collapse control.
    auto* row1 = new QHBoxLayout;
    auto* brand = textLabel(tr("Horavel by Palix"), systemFont(11, QFont::DemiBold), Palette::accent, this);
    brand->setObjectName(QStringLiteral("headerBrand"));
    setAccessibleHeading(brand);
    row1->addWidget(brand);
    row1->addStretch(1);
    // Digits of equal width keep the label's size hint steady from one second to the next, which
    // is what lets holdSize() skip the layout.
    m_worked = textLabel(QString(), pane::tabularDigits(systemFont(11, QFont::DemiBold)), Palette::titleColor, this);
    m_worked->setObjectName(QStringLiteral("workedToday"));
    // Named once: a label named by its text would announce a new name every second.
    m_worked->setAccessibleName(tr("Worked today"));
    setAccessibleValue(m_worked, QString());
    // The gap before the collapse button belongs to the label, so it is part of the size hint that
    // holdSize() fixes.
    m_worked->setContentsMargins(0, 0, 10, 0);
    row1->addWidget(m_worked);
    auto* collapseButton = new LabelButton(tr("Collapse to strip"),
                                           {QStringLiteral("compress"), systemFont(11, QFont::DemiBold),
                                            Palette::titleColor, QColor(), QMargins(4, 2, 4, 2), 0},
                                           this);
    collapseButton->setObjectName(QStringLiteral("collapseButton"));
    collapseButton->setToolTip(tr("Collapse to the floating timer strip"));
    connect(collapseButton, &QAbstractButton::clicked, this, [collapse = std::move(collapse)] {
        // Calling an empty std::function throws, so a header built without a collapse action
        // ignores the click.
        if (collapse) collapse();
    });
    row1->addWidget(collapseButton);
    // Where the desktop has no tray, this is the way to the idle threshold and to quitting.
    m_menuButton = pane::menuButton(tr("Horavel menu"), Palette::titleColor, this);
    m_menuButton->setObjectName(QStringLiteral("appMenuButton"));
    // Stays hidden until setAppMenu() supplies a menu.
    m_menuButton->hide();
    row1->addWidget(m_menuButton);
    column->addLayout(row1);

    // Row 2: title and subtitle, the session clock, the controls.
    auto* row2 = new QHBoxLayout;
    row2->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_title = new ElidedLabel(this);
    m_title->setObjectName(QStringLiteral("headerTitle"));
    m_title->setFont(systemFont(21, QFont::DemiBold));
    m_title->setColour(Palette::titleColor);
    texts->addWidget(m_title);
    m_subtitle = new ElidedLabel(this);
    m_subtitle->setObjectName(QStringLiteral("headerSubtitle"));
    m_subtitle->setFont(systemFont(12, QFont::Normal));
    m_subtitle->setColour(Palette::muted);
    texts->addWidget(m_subtitle);
    row2->addLayout(texts, 0);

    // A fixed-pitch font does for this clock what tabular digits do for the worked time.
    QFont sessionFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    sessionFont.setPixelSize(23);
    sessionFont.setWeight(QFont::DemiBold);
    m_session = textLabel(QString(), sessionFont, Palette::titleColor, this);
    m_session->setObjectName(QStringLiteral("sessionClock"));
    m_session->setAccessibleName(tr("Session active time"));
    setAccessibleValue(m_session, QString());
    row2->addWidget(m_session);

    m_start = timerButton(QStringLiteral("play"), Palette::playGreen, 40, true, this);
    m_start->setObjectName(QStringLiteral("startButton"));
    connect(m_start, &QAbstractButton::clicked, this, [this] {
        // One button serves for start and resume. pauseOrResume() would pause a session that is
        // recording, so this branch relies on refresh() hiding the button in that state. With no
        // session, toggle() gets no task, which starts general tracking.
        if (m_tracker.running())
            m_tracker.pauseOrResume();
        else
            m_tracker.toggle(std::nullopt);
    });
    row2->addWidget(m_start);

    m_pause = new LabelButton(tr("Pause"),
                              {QStringLiteral("pause"), systemFont(12, QFont::DemiBold), Palette::canvas,
                               Palette::titleColor, QMargins(11, 8, 11, 8), 6},
                              this);
    m_pause->setObjectName(QStringLiteral("pauseButton"));
    connect(m_pause, &QAbstractButton::clicked, this, [this] { m_tracker.pauseOrResume(); });
    row2->addWidget(m_pause);

    m_stop = timerButton(QStringLiteral("stop"), Palette::stopRed, 40, true, this);
    m_stop->setObjectName(QStringLiteral("stopButton"));
    m_stop->setAccessibleName(tr("Stop"));
    m_stop->setToolTip(tr("Stop"));
    connect(m_stop, &QAbstractButton::clicked, this, [this] { m_tracker.stop(); });
    row2->addWidget(m_stop);
    // Takes up the spare width at the end of the row, so the controls stay next to the titles and
    // the clock.
    row2->addStretch(1);
    column->addLayout(row2);

    // Comes last because it uses the labels and buttons created above, and it decides which of the
    // controls are visible at first.
    refresh();
}

// The tool button does not take ownership of the menu, which therefore stays with its owner. A
// null menu removes the current one and hides the button.
void TimerHeader::setAppMenu(QMenu* menu)
{
    m_menuButton->setMenu(menu);
    m_menuButton->setVisible(menu != nullptr);
}

// Each clock goes through the same order: set the text if it differs, hold the size that this text
// needs, then update the value for assistive technology. Safe to repeat, as it keeps no state
// between calls.
void TimerHeader::refresh()
{
    const bool running = m_tracker.running();
    const bool paused = m_tracker.paused();

    // Before the history is in, neither today's time nor the session's is known: no figure rather than a wrong one.
    const bool loading = m_tracker.loading();
    const QString unknown = QStringLiteral("--:--:--");
    // The day's range is worked out from the clock on every call, so the figure moves on to the
    // new day without a reset. While the history loads no report is asked for, and the 0 is never
    // shown.
    const Duration today =
        loading ? 0 : m_tracker.report(range(Period::day, m_clock.now(), m_tracker.calendar())).active();
    const QString worked = tr("Worked today  ") + (loading ? unknown : clock(today));
    if (m_worked->text() != worked) m_worked->setText(worked);
    holdSize(m_worked);
    // Assistive technology gets the time as duration() words it, not the digits of the clock.
    setAccessibleValue(m_worked, loading ? tr("Loading…") : duration(today), Announce::politely);

    m_title->setText(SessionTexts::title(m_tracker.ledger(), running));
    m_subtitle->setText(SessionTexts::subtitle(m_tracker.ledger(), running));
    // The second line takes up room only while a session exists, paused or not.
    m_subtitle->setVisible(running);

    const Duration session = m_tracker.sessionActive();
    const QString sessionText = loading ? unknown : clock(session);
    if (m_session->text() != sessionText) m_session->setText(sessionText);
    holdSize(m_session);
    setAccessibleValue(m_session, loading ? tr("Loading…") : duration(session), Announce::politely);

    // Start when stopped, resume when paused, pause while recording; stop whenever a session runs.
    const QString startLabel = running ? tr("Resume") : tr("Start general tracking");
    // The label changes only when a session starts or ends, so the name and tooltip are left alone
    // on the other refreshes.
    if (m_start->accessibleName() != startLabel) {
        m_start->setAccessibleName(startLabel);
        m_start->setToolTip(startLabel);
    }
    // Stopped shows start alone, recording shows pause and stop, paused shows start (as resume)
    // and stop. The conditions for start and pause are exact opposites, so one of the two is
    // visible at any time.
    m_start->setVisible(!running || paused);
    m_pause->setVisible(running && !paused);
    m_stop->setVisible(running);
}

// Fills the full rectangle, as the opaque paint attribute demands. The gradient spans the current
// width, so its middle colour stays at the centre: at 400 in a band 800 wide.
void TimerHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QLinearGradient band(0, 0, width(), 0);
    band.setColorAt(0, Palette::canvas);
    band.setColorAt(0.5, Palette::purpleShadow);
    band.setColorAt(1, Palette::purple);
    p.fillRect(rect(), band);
}

} // namespace horavel
