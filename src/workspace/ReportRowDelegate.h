#pragma once

#include "ActivityListModel.h"

#include <QStyledItemDelegate>
#include <QWidget>

namespace horavel {

// Draws a report row: the title over its detail at the left, the value at the right, a divider below when asked; an
// application's row leads with its icon and has a bar of its share under its title.
class ReportRowDelegate final : public QStyledItemDelegate {
public:
    // Space left and right of the rows inside their panel.
    static constexpr int horizontalPadding = 13;

    explicit ReportRowDelegate(bool dividers, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static int rowHeight(bool withDetail);
    static constexpr int iconSize = 20;
    static void paintRow(QPainter& painter, const QRect& rect, const QString& title, const QString& detail,
                         const QString& value, bool divider, const QIcon& icon = QIcon(), double share = -1);

private:
    bool m_dividers;
};

// A report row as a widget, for short lists laid out among other widgets; one element for assistive technology.
class ReportRow final : public QWidget {
    Q_OBJECT

public:
    explicit ReportRow(QWidget* parent = nullptr);
    void setText(const ReportRowText& text);
    const ReportRowText& text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ReportRowText m_text;
};

} // namespace horavel
