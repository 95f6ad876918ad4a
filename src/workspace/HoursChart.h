#pragma once

#include "DateTexts.h"
#include "reports/ChartBins.h"

#include <QWidget>
#include <optional>
#include <vector>

namespace horavel {

// Stacked bars of active and idle hours, one pair per bin on a time axis, with the legend "Active" and "Idle" and a
// y axis labelled "Hours". Every bin's bar is an element of its own for assistive technology, named by its start and
// both of its times, and hovering a bin shows them as a tooltip.
class HoursChart final : public QWidget {
    Q_OBJECT

public:
    static constexpr int chartHeight = 165;

    explicit HoursChart(QWidget* parent = nullptr);

    void setBins(std::vector<Bin> bins, const Calendar& calendar);
    const std::vector<Bin>& bins() const { return m_bins; }

    // What assistive technology and the tooltip say of a bar: the bin's start (date and time for an hour, the
    // month for a month, else the date), and the active or idle time.
    QString barLabel(std::size_t bin) const;
    QString barValue(std::size_t bin, bool idle) const;
    // A bar's whole name for assistive technology: "Jan 2, 2024: 2h 10m active, 35m 0s idle".
    QString barName(std::size_t bin) const;
    // The rectangle a bar is drawn in (empty for a bar of zero height, placed on the axis).
    QRectF barRect(std::size_t bin, bool idle) const;
    // The bin whose column holds the point.
    std::optional<std::size_t> binAt(const QPointF& point) const;
    QString toolTipFor(std::size_t bin) const;
    // The bar the keyboard is on (none before the chart first had the focus); the arrow keys move it.
    std::optional<std::size_t> currentBar() const { return m_current; }
    void setCurrentBar(std::size_t bin);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A click on a bar's column, or Enter on the current bar: the bin's period is to be opened.
    void barActivated(int bin);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QRectF plotArea() const;
    QRect column(std::size_t bin) const;
    QString makeTickLabel(std::size_t bin) const;
    std::size_t labelStep(double slot) const;
    void rescale();
    void relabel();

    std::vector<Bin> m_bins;
    std::optional<DateTexts> m_dates;
    double m_top = 1;  // hours at the top of the axis
    double m_step = 1; // hours between grid lines
    // Made when the bins or the scale change, not for every bar of every paint: a heartbeat changes only the
    // height of the last bar.
    int m_axisWidth = 0;               // the widest value label or "Hours"
    std::vector<QString> m_tickLabels; // one per bin
    int m_widestTick = 0;
    std::optional<std::size_t> m_current;
};

} // namespace horavel
