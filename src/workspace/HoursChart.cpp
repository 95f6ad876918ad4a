/*
 * Draws active and idle hours as stacked bars, one per bin, and lets the pointer, the keyboard or
 * assistive technology open one. setBins() takes the data in, brings labels and scale up to date
 * through relabel() and rescale(), and repaints as little as it can. Painting, hit testing,
 * tooltips and the accessible bars take their places from plotArea(), so what is drawn and what is
 * hit agree. Opening a bar ends in barActivated() with the bin's index, whichever way it was
 * chosen. The accessible classes hold no hours of their own but read the chart's bins by index.
 */
#include "HoursChart.h"

#include "PaneKit.h"
#include "reports/TimeTexts.h"

#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>
#include <cmath>

namespace horavel {

namespace {

constexpr int axisLabelHeight = 16; // "Hours" above the axis
constexpr int tickLabelHeight = 16; // the dates below the bars
constexpr int legendHeight = 16;
constexpr double barFraction = 0.7; // of a bin's column

QColor activeColour()
{
    return Palette::accent;
}

QColor idleColour()
{
    return Palette::withOpacity(Palette::muted, 0.5);
}

QFont axisFont()
{
    return pane::font(pane::TextStyle::caption);
}

// One bar for assistive technology: a bin, its active part and the idle part stacked on it, named by both
// ("Jan 2, 2024: 2h 10m active, 35m 0s idle") so that each bar reads whole and no two read alike.
class BarAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    BarAccessible(HoursChart* chart, int index) : m_chart(chart), m_index(index) {}

    // A bar holds just the chart and an index, so it can outlive its bin: when the chart shrinks
    // from 31 bins to 7, bars 7 to 30 turn invalid, and they become valid again if it grows back.
    // The methods that read a bin check this first.
    bool isValid() const override { return m_chart && std::size_t(m_index) < m_chart->bins().size(); }
    // A bar is no QObject, so it is reached through the chart's child() and not by looking up an
    // object.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_chart ? m_chart->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_chart.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Graphic; }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast comes before the conversion to void*, because the action base lies at another
        // address within the object than the first base.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    // A bar opens its day (or month) as a click does.
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && isValid()) emit m_chart->barActivated(m_index);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        // isValid() stands first in both tests, so that a chart already destroyed is not
        // dereferenced.
        s.invisible = !isValid() || !m_chart->isVisible();
        s.focusable = true;
        s.focused = isValid() && m_chart->hasFocus() && m_chart->currentBar() == std::size_t(m_index);
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid()) return {};
        const std::size_t bin = std::size_t(m_index);
        switch (t) {
        case QAccessible::Name:
            return m_chart->barName(bin);
        case QAccessible::Value:
            return m_chart->barValue(bin, false) + QStringLiteral(", ") + m_chart->barValue(bin, true);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid()) return {};
        const std::size_t bin = std::size_t(m_index);
        // The union covers the whole stack, active and idle together. For a bin without hours it
        // collapses onto the plot's bottom edge.
        const QRect local = m_chart->barRect(bin, false).united(m_chart->barRect(bin, true)).toAlignedRect();
        return QRect(m_chart->mapToGlobal(local.topLeft()), local.size());
    }

private:
    QPointer<HoursChart> m_chart;
    int m_index;
};

// The chart for assistive technology: a chart whose children are its bars, earliest first.
class HoursChartAccessible final : public QAccessibleWidget {
public:
    explicit HoursChartAccessible(HoursChart* chart) : QAccessibleWidget(chart, QAccessible::Chart) {}
    ~HoursChartAccessible() override
    {
        // Registered interfaces belong to QAccessible's cache, which keeps them until they are
        // deleted by id; without this loop the bars would stay behind when the chart's interface
        // goes.
        for (QAccessible::Id id : m_bars)
            if (id) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return int(chart()->bins().size()); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount()) return nullptr;
        // Bars are made when first asked for and kept under their id, so repeated questions get
        // the same interface back and indexOfChild() can find it. The list grows to the highest
        // index asked for, with 0 for bars not yet made: asking for bar 3 first gives 0, 0, 0 and
        // an id.
        if (std::size_t(index) >= m_bars.size()) m_bars.resize(std::size_t(index) + 1, 0);
        QAccessible::Id& id = m_bars[std::size_t(index)];
        if (!id) id = QAccessible::registerAccessibleInterface(new BarAccessible(chart(), index));
        return QAccessible::accessibleInterface(id);
    }
    QAccessibleInterface* focusChild() const override
    {
        const auto current = chart()->currentBar();
        return chart()->hasFocus() && current ? child(int(*current)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (std::size_t i = 0; i < m_bars.size(); ++i)
            if (m_bars[i] && QAccessible::accessibleInterface(m_bars[i]) == child) return int(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint local = chart()->mapFromGlobal(QPoint(x, y));
        // Tests the drawn stack, not the full column that a click accepts, so a point above a bar
        // belongs to the chart itself.
        for (int i = 0; i < childCount(); ++i)
            if (chart()->barRect(std::size_t(i), false).united(chart()->barRect(std::size_t(i), true)).contains(local))
                return child(i);
        return nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        // A name set on the widget wins over this default.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return HoursChart::tr("Active and idle hours");
        return QAccessibleWidget::text(t);
    }

private:
    HoursChart* chart() const { return static_cast<HoursChart*>(widget()); }

    mutable std::vector<QAccessible::Id> m_bars;
};

QAccessibleInterface* chartFactory(const QString&, QObject* object)
{
    if (auto* chart = qobject_cast<HoursChart*>(object)) return new HoursChartAccessible(chart);
    return nullptr;
}

// A step between grid lines that gives at most four intervals up to the largest bar.
double niceStep(double hours)
{
    static constexpr double steps[] = {0.25, 0.5, 1, 2, 3, 4, 5, 6, 8, 10, 12, 15, 20, 25, 50, 100, 200, 250, 500};
    // Takes the first step that fits: for 2h 45m, 0.25 gives 11 intervals, 0.5 gives 5.5 and 1
    // gives 2.75, so the lines stand an hour apart.
    for (double step : steps)
        if (hours / step <= 4) return step;
    // Past 2000 hours, four times the largest listed step, the next power of ten serves: 3000 / 4
    // = 750 rounds up to 1000, which makes three intervals.
    const double magnitude = std::pow(10.0, std::ceil(std::log10(hours / 4)));
    return magnitude;
}

} // namespace

HoursChart::HoursChart(QWidget* parent) : QWidget(parent)
{
    // The static runs the installation once per process, while the first chart is built, so the
    // factory is in place before Qt can ask for a chart's interface.
    static const bool installed = [] {
        QAccessible::installFactory(chartFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setFixedHeight(chartHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
    // Reached by Tab only: a click opens its bar at once, and leaves no focus ring behind.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleDescription(tr("The arrow keys choose a bar; Enter or a click opens its day or month"));
}

QSize HoursChart::sizeHint() const
{
    return {400, chartHeight};
}

QSize HoursChart::minimumSizeHint() const
{
    return {160, chartHeight};
}

void HoursChart::setBins(std::vector<Bin> bins, const Calendar& calendar)
{
    const bool reshaped = bins.size() != m_bins.size();
    // The same bins on the same calendar keep their date labels; only their hours move.
    const bool sameCalendar = m_dates && m_dates->follows(calendar);
    // The equal size has to be settled before std::equal runs, as it reads as many old bins as
    // there are new ones.
    const bool sameDates = !reshaped && sameCalendar &&
                           std::equal(bins.begin(), bins.end(), m_bins.begin(), [](const Bin& a, const Bin& b) {
                               return a.start == b.start && a.unit == b.unit;
                           });
    // While a session records, a second lengthens one bar: only its column is painted again, unless the scale moved.
    std::vector<std::size_t> moved;
    if (sameDates)
        for (std::size_t i = 0; i < bins.size(); ++i)
            if (bins[i].active != m_bins[i].active || bins[i].idle != m_bins[i].idle) moved.push_back(i);
    // rescale() overwrites both, so the old values are kept to tell whether the scale or the
    // plot's width has moved. Either one changes more than the moved columns and needs a full
    // repaint.
    const double top = m_top;
    const int axisWidth = m_axisWidth;
    m_bins = std::move(bins);
    // Keeps the keyboard's bar within the new bins: index 20 of 31 bins becomes index 6 of 7, and
    // an empty chart has none.
    if (m_current && *m_current >= m_bins.size())
        m_current = m_bins.empty() ? std::nullopt : std::optional(m_bins.size() - 1);
    // The dates must be current before relabel(), whose makeTickLabel() reads them without a
    // check.
    if (!sameCalendar) m_dates.emplace(calendar);
    if (!sameDates) relabel();
    rescale();
    if (sameDates && top == m_top && axisWidth == m_axisWidth) {
        const QRectF plot = plotArea();
        const double slot = plot.width() / double(m_bins.size());
        // The full column is repainted, since a bar may have shrunk as well as grown; the extra
        // pixel takes in its antialiased edges.
        for (std::size_t i : moved)
            update(QRectF(plot.left() + slot * double(i), plot.top(), slot, plot.height())
                       .toAlignedRect()
                       .adjusted(-1, -1, 1, 1));
    } else {
        update();
    }
    if (QAccessible::isActive()) {
        // The bars' hours are what they show, not a value of the chart's own (a ValueChanged event must carry one).
        QAccessibleEvent event(this, reshaped ? QAccessible::ObjectReorder : QAccessible::VisibleDataChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void HoursChart::rescale()
{
    double largest = 0;
    for (const Bin& b : m_bins)
        largest = std::max(largest, (b.active + b.idle) / 3600.0);
    // Without any hours the step is chosen for one hour, which gives 0.25 and a top of one step,
    // so m_top stays above zero and barRect() can divide by it. For 2h 45m the step is 1 and the
    // top 3. The 1e-9 keeps a rounding error from adding an empty step above a bar that ends on a
    // grid line.
    m_step = niceStep(largest > 0 ? largest : 1);
    m_top = m_step * std::max(1.0, std::ceil(largest / m_step - 1e-9));

    const QFontMetrics metrics(axisFont());
    m_axisWidth = metrics.horizontalAdvance(tr("Hours"));
    // Walks the same values as the grid in paintEvent(), so the width reserved fits the labels
    // drawn there. The tolerance keeps the top line when the added steps overshoot it slightly.
    for (double v = 0; v <= m_top + 1e-9; v += m_step)
        m_axisWidth = std::max(m_axisWidth, metrics.horizontalAdvance(locale().toString(v, 'g', 4)));
}

void HoursChart::relabel()
{
    const QFontMetrics metrics(axisFont());
    m_tickLabels.clear();
    m_tickLabels.reserve(m_bins.size());
    m_widestTick = 0;
    for (std::size_t i = 0; i < m_bins.size(); ++i) {
        m_tickLabels.push_back(makeTickLabel(i));
        // labelStep() spaces the ticks by this widest label, so that the labels drawn keep clear
        // of each other.
        m_widestTick = std::max(m_widestTick, metrics.horizontalAdvance(m_tickLabels.back()));
    }
}

void HoursChart::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The axis values are written in the widget's locale, so their width, and with it the plot's,
    // is measured again before the repaint.
    if (event->type() == QEvent::LocaleChange) {
        relabel();
        rescale();
        update();
    }
}

QString HoursChart::barLabel(std::size_t bin) const
{
    if (bin >= m_bins.size() || !m_dates) return {};
    const Bin& b = m_bins[bin];
    switch (b.unit) {
    case CalendarUnit::hour:
        return m_dates->dateTime(b.start);
    case CalendarUnit::month:
        return m_dates->month(b.start, true);
    case CalendarUnit::day:
    case CalendarUnit::weekOfYear:
    case CalendarUnit::year:
        break;
    }
    // Days, weeks and years go by the date they start on: a week from Jan 1, 2024 reads "Jan 1,
    // 2024".
    return m_dates->date(b.start);
}

QString HoursChart::barName(std::size_t bin) const
{
    if (bin >= m_bins.size()) return {};
    return tr("%1: %2, %3").arg(barLabel(bin), barValue(bin, false), barValue(bin, true));
}

QString HoursChart::barValue(std::size_t bin, bool idle) const
{
    if (bin >= m_bins.size()) return {};
    return idle ? tr("%1 idle").arg(duration(m_bins[bin].idle)) : tr("%1 active").arg(duration(m_bins[bin].active));
}

QString HoursChart::toolTipFor(std::size_t bin) const
{
    if (bin >= m_bins.size()) return {};
    return barLabel(bin) + u'\n' + barValue(bin, false) + u'\n' + barValue(bin, true);
}

QRectF HoursChart::plotArea() const
{
    const double top = axisLabelHeight;
    const double bottom = height() - tickLabelHeight - legendHeight - 2;
    // The axis values take the right side, with 8 pixels to spare, and the ticks and the legend
    // take the bottom. The floor of 1 keeps both sizes positive in a widget too small for them, as
    // binAt() divides by a share of the width.
    return QRectF(0, top, std::max(1, width() - m_axisWidth - 8), std::max(1.0, bottom - top));
}

QRectF HoursChart::barRect(std::size_t bin, bool idle) const
{
    if (bin >= m_bins.size()) return {};
    const QRectF plot = plotArea();
    // With 7 bins on a plot 350 wide, a slot is 50 and a bar 35, so bin 2 starts at 100 + 7.5.
    // With a height of 90 and a top of 3, an hour takes 30 pixels: 2h active fills the lowest 60,
    // and 30m idle the next 15 above.
    const double slot = plot.width() / double(m_bins.size());
    const double barWidth = std::max(1.0, slot * barFraction);
    const double x = plot.left() + slot * double(bin) + (slot - barWidth) / 2;
    const double perHour = plot.height() / m_top;
    const double activeHeight = m_bins[bin].active / 3600.0 * perHour;
    const double idleHeight = m_bins[bin].idle / 3600.0 * perHour;
    if (!idle) return QRectF(x, plot.bottom() - activeHeight, barWidth, activeHeight);
    return QRectF(x, plot.bottom() - activeHeight - idleHeight, barWidth, idleHeight);
}

std::optional<std::size_t> HoursChart::binAt(const QPointF& point) const
{
    const QRectF plot = plotArea();
    // The whole column counts, not the bar alone, so a bin without hours can still be clicked. The
    // right edge is left out because it would fall to a bin after the last.
    if (m_bins.empty() || point.x() < plot.left() || point.x() >= plot.right() || point.y() < plot.top() ||
        point.y() > plot.bottom())
        return std::nullopt;
    const double slot = plot.width() / double(m_bins.size());
    // The cap holds the index in range should rounding in the division reach the number of bins.
    return std::min(m_bins.size() - 1, std::size_t((point.x() - plot.left()) / slot));
}

QString HoursChart::makeTickLabel(std::size_t bin) const
{
    // Expects a bin in range, which relabel() provides, and dates already set, which setBins()
    // sees to.
    const Bin& b = m_bins[bin];
    switch (b.unit) {
    case CalendarUnit::hour:
        return m_dates->hour(b.start);
    case CalendarUnit::day:
        // Up to a week of days is labelled like "Mon 3"; a longer run shows the bare day number.
        return m_bins.size() <= 7 ? m_dates->weekday(b.start) : m_dates->dayOfMonth(b.start);
    case CalendarUnit::month:
        // The year on the first bar and where a year begins, so that two years of months read unambiguously.
        return m_dates->month(b.start, bin == 0 || m_dates->localDate(b.start).month() == 1);
    case CalendarUnit::weekOfYear:
    case CalendarUnit::year:
        break;
    }
    return m_dates->date(b.start);
}

std::size_t HoursChart::labelStep(double slot) const
{
    // Picks the smallest step whose slots hold the widest label and a gap of 6. With slots 11 wide
    // and a widest label of 14, 20 is needed, so step 2 with its 22 is taken. When no step fits,
    // the number of bins is returned and paintEvent() labels the first bar alone.
    for (std::size_t step : {1, 2, 3, 4, 6, 7, 12, 24})
        if (slot * double(step) >= m_widestTick + 6) return step;
    return std::max<std::size_t>(1, m_bins.size());
}

QRect HoursChart::column(std::size_t bin) const
{
    const QRectF plot = plotArea();
    // The floor of 1 avoids a division by zero without bins. Aligning outwards covers the pixels
    // that a fractional slot shares with its neighbour.
    const double slot = plot.width() / double(std::max<std::size_t>(1, m_bins.size()));
    return QRectF(plot.left() + slot * double(bin), plot.top(), slot, plot.height()).toAlignedRect();
}

void HoursChart::setCurrentBar(std::size_t bin)
{
    if (bin >= m_bins.size()) return;
    // The old ring's place is marked before m_current moves on, or the ring would stay on the
    // screen. The margin takes in the edge of its stroke.
    if (m_current) update(column(*m_current).adjusted(-2, -2, 2, 2));
    m_current = bin;
    update(column(bin).adjusted(-2, -2, 2, 2));
    // The widget keeps the focus while the bar changes, so this event has to name the bar as the
    // focused child.
    if (hasFocus() && QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(int(bin));
        QAccessible::updateAccessibility(&event);
    }
}

void HoursChart::keyPressEvent(QKeyEvent* event)
{
    if (m_bins.empty()) return QWidget::keyPressEvent(event);
    // Without a current bar the keys count from the last one: with 7 bins, a first Left goes to
    // index 5. Left and Right stop at the ends instead of wrapping round.
    const std::size_t at = m_current.value_or(m_bins.size() - 1);
    switch (event->key()) {
    case Qt::Key_Left:
        setCurrentBar(at > 0 ? at - 1 : 0);
        return;
    case Qt::Key_Right:
        setCurrentBar(std::min(at + 1, m_bins.size() - 1));
        return;
    case Qt::Key_Home:
        setCurrentBar(0);
        return;
    case Qt::Key_End:
        setCurrentBar(m_bins.size() - 1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // The bar becomes current before the signal, and no bin is read after it, since a receiver
        // may replace the bins.
        setCurrentBar(at);
        emit barActivated(int(at));
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void HoursChart::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        if (const auto bin = binAt(event->position())) {
            // Remembered so that a later Tab into the chart starts at the clicked bar.
            m_current = *bin;
            emit barActivated(int(*bin));
            return;
        }
    QWidget::mouseReleaseEvent(event);
}

void HoursChart::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The keyboard starts on the latest bar: the present, or the period's last day.
    if (!m_bins.empty()) setCurrentBar(m_current.value_or(m_bins.size() - 1));
}

void HoursChart::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // Wipes the ring but keeps m_current, so the focus comes back to the same bar.
    if (m_current) update(column(*m_current).adjusted(-2, -2, 2, 2));
}

void HoursChart::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update();
}

void HoursChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF plot = plotArea();
    const QFontMetrics metrics(axisFont());
    p.setFont(axisFont());

    // y axis on the trailing side: grid lines and their values, and the axis label above them.
    const double axisX = plot.right() + 6;
    for (double v = 0; v <= m_top + 1e-9; v += m_step) {
        const double y = plot.bottom() - v / m_top * plot.height();
        p.setPen(QPen(pane::dividerColour(), 1));
        // Rounding and adding a half puts the one-pixel line on the middle of a pixel row;
        // antialiasing would otherwise smear it over two.
        p.drawLine(QPointF(plot.left(), std::round(y) + 0.5), QPointF(plot.right(), std::round(y) + 0.5));
        p.setPen(pane::secondary());
        p.drawText(QRectF(axisX, y - metrics.height() / 2.0, width() - axisX, metrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, locale().toString(v, 'g', 4));
    }
    p.setPen(pane::secondary());
    p.drawText(QRectF(0, 0, width(), axisLabelHeight - 2), Qt::AlignRight | Qt::AlignTop, tr("Hours"));

    if (!m_bins.empty()) {
        const double slot = plot.width() / double(m_bins.size());
        const std::size_t step = labelStep(slot);
        for (std::size_t i = 0; i < m_bins.size(); ++i) {
            // Drawn in order: active, then idle on top of it.
            p.setPen(Qt::NoPen);
            const QRectF active = barRect(i, false);
            const QRectF idle = barRect(i, true);
            if (active.height() > 0) p.fillRect(active, activeColour());
            if (idle.height() > 0) p.fillRect(idle, idleColour());
            // Bars are drawn for all bins, ticks and labels just for multiples of the step: with
            // step 2, bins 0, 2, 4 and so on. A label may therefore use the width of the bins up
            // to the next tick.
            if (i % step != 0) continue;
            const double x = plot.left() + slot * double(i);
            p.setPen(QPen(pane::dividerColour(), 1));
            p.drawLine(QPointF(std::round(x) + 0.5, plot.bottom()), QPointF(std::round(x) + 0.5, plot.bottom() + 4));
            p.setPen(pane::secondary());
            p.drawText(QRectF(x + 2, plot.bottom() + 2, slot * double(step), tickLabelHeight),
                       Qt::AlignLeft | Qt::AlignTop, m_tickLabels[i]);
        }
    }

    // Where the keyboard is: a ring around the current bar's column.
    if (hasFocus() && m_current && *m_current < m_bins.size()) {
        p.setPen(QPen(Palette::accent, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(column(*m_current)).adjusted(1, 1, -1, -1), 3, 3);
    }

    // The legend: Active, then Idle.
    double x = 0;
    const double y = height() - legendHeight / 2.0;
    for (const auto& [text, colour] : {std::pair{tr("Active"), activeColour()}, std::pair{tr("Idle"), idleColour()}}) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QPointF(x + 4, y), 4, 4);
        p.setPen(pane::secondary());
        const int w = metrics.horizontalAdvance(text);
        p.drawText(QRectF(x + 12, y - metrics.height() / 2.0, w + 2, metrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, text);
        // The text starts 12 after the entry's left edge and a gap of 14 follows it, so a text 40
        // wide puts the next dot 66 further on.
        x += 12 + w + 14;
    }
}

bool HoursChart::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const auto bin = binAt(help->pos())) {
            // Given the column, Qt hides the tip once the pointer leaves it, so the next bar shows
            // its own text.
            QToolTip::showText(help->globalPos(), toolTipFor(*bin), this, column(*bin));
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

} // namespace horavel
