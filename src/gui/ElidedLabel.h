#pragma once

#include <QWidget>

namespace horavel {

// One line of text that ends in "…" rather than widening its layout when it does not fit; the whole text is its
// tooltip and its name for assistive technology.
class ElidedLabel final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)

public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    ElidedLabel(const QFont& font, const QColor& colour, Qt::Alignment alignment = Qt::AlignLeft,
                QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setColour(const QColor& colour);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_text;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};

} // namespace horavel
