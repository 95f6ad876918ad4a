#pragma once

#include <QString>
#include <QWidget>

namespace horavel {

// A report figure: its title over its value, on a rounded panel as wide as it may be; one element for assistive
// technology.
class MetricTile final : public QWidget {
    Q_OBJECT

public:
    MetricTile(const QString& title, QWidget* parent = nullptr);

    void setValue(const QString& value);
    const QString& title() const { return m_title; }
    const QString& value() const { return m_value; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_value;
};

} // namespace horavel
