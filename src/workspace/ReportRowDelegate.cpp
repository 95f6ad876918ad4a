/*
 * Paints report rows through one routine, paintRow(), shared by the delegate of a list view and by
 * a widget that stands alone, so both look the same. rowHeight() adds up the same fonts and
 * spacings that paintRow() lays out with, so the two change together. The delegate takes its
 * texts, icon and share from the model's roles; the widget keeps its own texts and has no icon or
 * bar.
 */
#include "ReportRowDelegate.h"

#include "PaneKit.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace horavel {

namespace {

QFont titleFont()
{
    return pane::font(pane::TextStyle::body, QFont::Medium);
}

QFont detailFont()
{
    return pane::font(pane::TextStyle::caption);
}

QFont valueFont()
{
    return pane::tabularDigits(pane::font(pane::TextStyle::body));
}

constexpr int verticalPadding = 8;
constexpr int lineSpacing = 4;

} // namespace

ReportRowDelegate::ReportRowDelegate(bool dividers, QObject* parent) : QStyledItemDelegate(parent), m_dividers(dividers)
{
}

int ReportRowDelegate::rowHeight(bool withDetail)
{
    // With a title line of 18 pixels and a detail line of 14: 16 + 18 + 4 + 14 + 1 = 53, or 35
    // without the detail.
    int h = verticalPadding * 2 + QFontMetrics(titleFont()).height();
    if (withDetail) h += lineSpacing + QFontMetrics(detailFont()).height();
    return h + 1; // the divider
}

void ReportRowDelegate::paintRow(QPainter& p, const QRect& rect, const QString& title, const QString& detail,
                                 const QString& value, bool divider, const QIcon& icon, double share)
{
    p.save();
    const QFontMetrics titleMetrics(titleFont());
    const QFontMetrics detailMetrics(detailFont());
    const QFontMetrics valueMetrics(valueFont());
    // The divider's pixel comes off the bottom even when no divider is drawn, so callers pass a
    // rectangle that includes it.
    QRect inner = rect.adjusted(0, verticalPadding, 0, -verticalPadding - 1);
    if (!icon.isNull()) {
        const QRect place(inner.left(), inner.top() + (inner.height() - iconSize) / 2, iconSize, iconSize);
        icon.paint(&p, place);
        // right() is the icon's last pixel, not the one after it: an icon at 13 ends at 32, and
        // the text starts at 43, after a gap of 10.
        inner.setLeft(place.right() + 1 + 10);
    }

    // The value is measured first and keeps its full width; title and detail are cut to what
    // remains.
    const int valueWidth = valueMetrics.horizontalAdvance(value);
    p.setFont(valueFont());
    p.setPen(Palette::titleColor);
    p.drawText(QRect(inner.right() - valueWidth + 1, inner.top(), valueWidth, inner.height()),
               Qt::AlignRight | Qt::AlignVCenter, value);

    const int textWidth = std::max(0, inner.width() - valueWidth - 16);
    const int textHeight = titleMetrics.height() + (detail.isEmpty() ? 0 : lineSpacing + detailMetrics.height());
    int y = inner.top() + (inner.height() - textHeight) / 2;
    p.setFont(titleFont());
    p.drawText(QRect(inner.left(), y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(title, Qt::ElideRight, textWidth));
    if (!detail.isEmpty()) {
        y += titleMetrics.height() + lineSpacing;
        p.setFont(detailFont());
        p.setPen(pane::secondary());
        p.drawText(QRect(inner.left(), y, textWidth, detailMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   detailMetrics.elidedText(detail, Qt::ElideRight, textWidth));
    }
    // A negative share means no bar; zero still draws the empty track.
    if (share >= 0) {
        // In the padding under the title, across the text's width: a track, and the share filled on it.
        // The same length on every row, whatever its value's width, so that the bars compare at a glance.
        const int reserve = std::max(valueWidth, valueMetrics.horizontalAdvance(QStringLiteral("000h 00m")));
        // The track takes three of the eight padding pixels, two below the content and three above
        // the divider.
        const QRect track(inner.left(), inner.bottom() + 3, std::max(0, inner.width() - reserve - 16), 3);
        p.fillRect(track, pane::dividerColour());
        // Rounded to whole pixels: on a track of 200, a share of 0.256 fills 51, and 0.002 fills
        // none.
        const int filled = int(std::lround(std::clamp(share, 0.0, 1.0) * track.width()));
        if (filled > 0) p.fillRect(QRect(track.left(), track.top(), filled, track.height()), Palette::accent);
    }
    if (divider) p.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), pane::dividerColour());
    p.restore();
}

void ReportRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect rect = option.rect.adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    // A role without data reads as 0, which draws an empty track, so a row without a bar needs a
    // negative share from the model.
    paintRow(*painter, rect, index.data(Qt::DisplayRole).toString(),
             index.data(ActivityListModel::DetailRole).toString(), index.data(ActivityListModel::ValueRole).toString(),
             m_dividers, index.data(Qt::DecorationRole).value<QIcon>(),
             index.data(ActivityListModel::ShareRole).toDouble());
}

QSize ReportRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Activity rows always have a detail (their date); application rows never do, so one row sizes the list.
    const bool withDetail = !index.data(ActivityListModel::DetailRole).toString().isEmpty();
    return {option.rect.width(), rowHeight(withDetail) - (m_dividers ? 0 : 1)};
}

ReportRow::ReportRow(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ReportRow::setText(const ReportRowText& text)
{
    // Only the three texts are compared, as nothing else of the row is painted here.
    if (text.title == m_text.title && text.detail == m_text.detail && text.value == m_text.value) return;
    // Taken before m_text is replaced: the height changes only when a detail appears or goes, and
    // only then is a new layout needed.
    const bool reshaped = text.detail.isEmpty() != m_text.detail.isEmpty();
    m_text = text;
    QStringList parts{text.title};
    if (!text.detail.isEmpty()) parts << text.detail;
    parts << text.value;
    setAccessibleName(parts.join(QStringLiteral(", ")));
    if (reshaped) updateGeometry();
    update();
}

QSize ReportRow::sizeHint() const
{
    return {200, ReportRowDelegate::rowHeight(!m_text.detail.isEmpty()) - 1};
}

void ReportRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The widget is one pixel shorter than rowHeight(), having no divider; the rectangle is made
    // that pixel taller again, so that the space paintRow() sets aside falls outside the widget.
    ReportRowDelegate::paintRow(p, rect().adjusted(0, 0, 0, 1), m_text.title, m_text.detail, m_text.value, false);
}

} // namespace horavel
