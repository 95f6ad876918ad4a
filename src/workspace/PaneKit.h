#pragma once

#include "Palette.h"
#include "platform/Clock.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QWidget>

class QAbstractScrollArea;
class QScrollArea;
class QToolButton;

// Small pieces shared by the task board and the reports pane: text styles, painted glyphs, dividers, the rounded
// panel, and the empty state.
namespace horavel::pane {

// The wall clock, for panes that are not given another.
const Clock& systemClock();

// The relative text sizes of the workspace, largest first.
enum class TextStyle { title2, title3, headline, body, callout, caption };

QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
// The system font at a size in pixels (the workspace's points).
QFont systemFont(int pixels, QFont::Weight weight = QFont::Normal);

// The dimmed foreground of captions, details and headings of columns.
QColor secondary();
// Thin separating lines.
QColor dividerColour();
// The desktop's red for errors.
QColor errorRed();

// Glyphs drawn by hand, so that they take any palette colour on the dark canvas whatever icon theme is installed.
enum class Glyph { ellipsisCircle, plus, trash, chevronLeft, chevronRight };
QIcon icon(Glyph glyph, const QColor& colour, int size);
// A borderless button showing the ellipsis glyph in this colour, named for assistive technology and by its tooltip,
// that opens its menu at once, without the arrow Qt adds to menu buttons.
QToolButton* menuButton(const QString& name, const QColor& colour, QWidget* parent);

// The dark colours of the workspace for standard controls and text.
QPalette darkPalette();
// The dark colours and the style that paints with them for everything the application opens, its pop-ups,
// tooltips and dialogs included. Once, after the QApplication is made and before any window.
void applyDarkTheme();
// The dark colours of the workspace on a widget and its children.
void applyDarkPalette(QWidget* widget);
void setForeground(QWidget* widget, const QColor& colour);
// Thin scroll bars without arrows on the dark panels. Styled one by one: a style sheet on a whole pane would take
// over every control in it.
void styleScrollBars(QAbstractScrollArea* scroll);
// A scroll area that shows what lies behind it (a panel) rather than a background of its own.
void makeSeeThrough(QScrollArea* scroll);
// A label in a style and colour; with selectable text it can be copied.
QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);
// Gives the widget the heading role for assistive technology.
void markAsHeading(QWidget* widget);
// The font, or a monospaced one of its size and weight when its digits differ in width: clocks and figures that
// change in place do not jitter.
QFont tabularDigits(QFont font);
// Letter spacing of the small upper-case column headings, in pixels.
QFont spaced(QFont font, qreal spacing);

// A one-pixel line across (horizontal) or down (vertical).
class Divider final : public QWidget {
    Q_OBJECT

public:
    explicit Divider(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A fill behind its children: the whole rectangle, or a rounded rectangle of the given radius.
class Backdrop final : public QWidget {
    Q_OBJECT

public:
    Backdrop(const QColor& colour, qreal radius, QWidget* parent = nullptr);
    void setColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour;
    qreal m_radius;
};

// What a pane shows in place of its empty state while the tracker reads the history.
QString readingHistoryText();

// The centred title and optional detail shown where a list or chart has nothing to show.
class EmptyState final : public QWidget {
    Q_OBJECT

public:
    EmptyState(const QString& title, const QString& detail = QString(), QWidget* parent = nullptr);
    QString title() const;
    QString detail() const;
    // Shows the detail under the title; an empty one shows none.
    void setDetail(const QString& detail);

private:
    QLabel* m_title;
    QLabel* m_detail;
};

} // namespace horavel::pane
