#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

namespace horavel {

// A borderless round button: a symbol centred on a filled circle. The circle is the whole hit area. Its look has
// an enabled and a disabled fill that follow setLookEnabled, kept apart from whether it reacts (setEnabled), since
// some callers dim a button that still works and others disable one that keeps its look.
class RoundButton final : public QAbstractButton {
    Q_OBJECT

public:
    struct Style {
        qreal diameter = 40;
        qreal glyphSize = 14; // side of the symbol's square
        QColor glyphColour;   // the symbol
        QColor disabledFill;  // the circle when the look is disabled
    };

    RoundButton(const Style& style, QWidget* parent = nullptr);

    // The symbol's name (see Glyph) and the circle's fill when the look is enabled.
    void setGlyph(const QString& glyph, const QColor& fill);
    void setLookEnabled(bool enabled);

    QString glyph() const { return m_glyph; }
    bool lookEnabled() const { return m_lookEnabled; }
    // The colour the circle is drawn in now.
    QColor shownFill() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    Style m_style;
    QString m_glyph;
    QColor m_fill;
    bool m_lookEnabled = true;
};

} // namespace horavel
