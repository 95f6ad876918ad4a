// The strip's geometry and its click-versus-drag handling, on real (offscreen) windows and events.
#include "strip/TimerStripPanel.h"
#include "gui/GuiTest.h"
#include "strip/TimerStripLayout.h"

#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

using namespace horavel;

namespace {

// A panel with a stand-in control where the upper control sits, so that a press on it can be seen.
struct Strip {
    TimerStripPanel panel;
    QWidget* content = new QWidget;
    // Members are initialised in declaration order, so content must stay above control, which
    // takes it as its parent.
    QPushButton* control = new QPushButton(content);
    int expanded = 0;
    int controlClicks = 0;

    Strip()
    {
        // A 28 pixel square from (11, 21) has its centre at (25, 35) and so encloses the upper
        // control's circle of radius 14.
        control->setGeometry(11, 21, 28, 28);
        QObject::connect(control, &QPushButton::clicked, [this] { ++controlClicks; });
        panel.setContent(content);
        panel.setControls(control, nullptr);
        panel.setExpand([this] { ++expanded; });
    }

    QRect available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // Takes the tile's position, not the window's; the two differ once a shadow surrounds the
    // tile. Waiting for exposure ensures the window is really up before events are sent to it.
    void show(QPoint at)
    {
        panel.moveTile(at);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
    }

    // Events at global points: the panel moves under the pointer while dragging, so each one is placed anew. As
    // the window system would, the press goes to the widget under the pointer and the rest of the press to it too.
    QPointer<QWidget> grabber;
    // Converts with the widget's position at the time of the call, so a point worked out before
    // the panel moved is never reused. The global point is rounded to whole pixels first.
    QPoint local(QWidget* w, QPointF global) const { return w->mapFromGlobal(global.toPoint()); }
    // Must come before moveTo and release, which send their events to the widget chosen here.
    // childAt returns null where no child lies under the point, and the panel itself then gets the
    // press.
    void press(QPointF global)
    {
        QWidget* under = panel.childAt(panel.mapFromGlobal(global.toPoint()));
        grabber = under ? under : &panel;
        QTest::mousePress(grabber, Qt::LeftButton, {}, local(grabber, global));
    }
    void moveTo(QPointF global) { QTest::mouseMove(grabber, local(grabber, global)); }
    void release(QPointF global) { QTest::mouseRelease(grabber, Qt::LeftButton, {}, local(grabber, global)); }
};

} // namespace

class TimerStripPanelTest final : public QObject {
    Q_OBJECT

private slots:
    void hitTest_data();
    void hitTest();
    void clamp_data();
    void stepAside_data();
    void stepAside();
    void clamp();
    void clickWithoutDragOpensWorkspace_data();
    void clickWithoutDragOpensWorkspace();
    void fourPixelsMakeADrag();
    void pressOnControlGoesToControl();
    void dragStopsAtScreenEdges_data();
    void dragStopsAtScreenEdges();
    void shadowKeepsTheTileInPlace();
};

// Both controls are circles of radius 14 with the rim included, centred on (25, 35) and (25, 68).
// The point between them, (25, 51), is 16 from one centre and 17 from the other, so it belongs to
// neither.
void TimerStripPanelTest::hitTest_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("control");
    QTest::newRow("upper centre") << QPointF(25, 35) << true;
    QTest::newRow("lower centre") << QPointF(25, 68) << true;
    QTest::newRow("exactly 14 above the upper") << QPointF(25, 21) << true;
    QTest::newRow("14.1 above the upper") << QPointF(25, 20.9) << false;
    QTest::newRow("exactly 14 right of the lower") << QPointF(39, 68) << true;
    QTest::newRow("between the controls") << QPointF(25, 51) << false;
    QTest::newRow("grip") << QPointF(25, 11) << false;
    QTest::newRow("today's clock") << QPointF(25, 99) << false;
    // An offset of 10 both ways is about 14.14 from the centre, while 9.8 both ways is about
    // 13.86. A square hit area would accept both, so this pair proves the circle.
    QTest::newRow("diagonal just outside") << QPointF(25 + 10, 35 + 10) << false;
    QTest::newRow("diagonal inside") << QPointF(25 + 9.8, 35 + 9.8) << true;
}

void TimerStripPanelTest::hitTest()
{
    QFETCH(QPointF, point);
    QFETCH(bool, control);
    QCOMPARE(TimerStripLayout::isControl(point), control);
}

// The limits follow from the 50x116 tile: the largest x is 1000 - 50 = 950 and the largest y is
// 730 - 116 = 614.
void TimerStripPanelTest::clamp_data()
{
    // The area below a top bar of 30 pixels: (0, 30) to (1000, 730).
    QTest::addColumn<QPoint>("target");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QPoint>("result");
    const QSize strip = TimerStripLayout::size;
    QTest::newRow("inside") << QPoint(300, 300) << strip << QPoint(300, 300);
    QTest::newRow("past the left") << QPoint(-40, 300) << strip << QPoint(0, 300);
    QTest::newRow("past the right") << QPoint(990, 300) << strip << QPoint(950, 300);
    QTest::newRow("over the top bar") << QPoint(300, 5) << strip << QPoint(300, 30);
    QTest::newRow("past the bottom") << QPoint(300, 700) << strip << QPoint(300, 614);
    QTest::newRow("past a corner") << QPoint(2000, -500) << strip << QPoint(950, 30);
    // Larger than the area: the right and top edges win.
    QTest::newRow("too large") << QPoint(10, 10) << QSize(1200, 900) << QPoint(-200, 30);
}

void TimerStripPanelTest::clamp()
{
    QFETCH(QPoint, target);
    QFETCH(QSize, window);
    QFETCH(QPoint, result);
    QCOMPARE(TimerStripLayout::clamp(target, window, QRect(0, 30, 1000, 700)), result);
}

void TimerStripPanelTest::clickWithoutDragOpensWorkspace_data()
{
    QTest::addColumn<QPointF>("movement");
    QTest::newRow("still") << QPointF(0, 0);
    QTest::newRow("three pixels") << QPointF(3, 0);
    // The distance is measured along the straight line: (2, 3) is about 3.6 pixels, still under
    // four, although the two parts add up to five.
    QTest::newRow("diagonal under four") << QPointF(2, 3);
}

void TimerStripPanelTest::clickWithoutDragOpensWorkspace()
{
    QFETCH(QPointF, movement);
    Strip strip;
    strip.show(QPoint(200, 200));
    const QPoint before = strip.panel.pos();
    // (25, 100) lies on the tile's background, 32 pixels below the lower control's centre, so the
    // panel takes the press itself.
    const QPointF start = strip.panel.mapToGlobal(QPointF(25, 100));
    strip.press(start);
    QVERIFY(strip.panel.isPressed());
    strip.moveTo(start + movement);
    strip.release(start + movement);
    QCOMPARE(strip.expanded, 1);
    QVERIFY(!strip.panel.didDrag());
    QCOMPARE(strip.panel.pos(), before);
}

void TimerStripPanelTest::fourPixelsMakeADrag()
{
    Strip strip;
    strip.show(QPoint(200, 200));
    const QPointF start = strip.panel.mapToGlobal(QPointF(25, 51));
    strip.press(start);
    strip.moveTo(start + QPointF(4, 0));
    QVERIFY(strip.panel.didDrag());
    // The strip moves by the full four pixels, from 200 to 204; the distance that had to be passed
    // before the drag began is not subtracted.
    QCOMPARE(strip.panel.pos(), QPoint(204, 200));
    // Once dragging, every movement moves the strip, however small.
    strip.moveTo(start + QPointF(5, 1));
    QCOMPARE(strip.panel.pos(), QPoint(205, 201));
    strip.release(start + QPointF(5, 1));
    // A release that ends a drag must not count as a click, so the workspace stays closed.
    QCOMPARE(strip.expanded, 0);
    QVERIFY(!strip.panel.isPressed());
}

void TimerStripPanelTest::pressOnControlGoesToControl()
{
    Strip strip;
    strip.show(QPoint(200, 200));
    // 14 pixels from the upper control's centre is still the control.
    const QPointF onEdge = strip.panel.mapToGlobal(QPointF(25, 22));
    strip.press(onEdge);
    QVERIFY(!strip.panel.isPressed());
    // This movement is far beyond the four pixels that start a drag, so an unmoved panel shows
    // that the button kept the press.
    strip.moveTo(onEdge + QPointF(20, 20));
    QCOMPARE(strip.panel.pos(), QPoint(200, 200));
    // The pointer goes back before the release because a QPushButton emits clicked only when the
    // button is let go inside it.
    strip.moveTo(onEdge);
    strip.release(onEdge);
    QCOMPARE(strip.controlClicks, 1);
    QCOMPARE(strip.expanded, 0);
}

void TimerStripPanelTest::dragStopsAtScreenEdges_data()
{
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<QString>("edge");
    QTest::addColumn<bool>("shadow");
    // Every edge runs with and without the shadow, since the window is larger than the tile in one
    // case and the same size in the other.
    for (bool shadow : {false, true}) {
        const char* look = shadow ? ", with the shadow" : "";
        QTest::addRow("left%s", look) << QPoint(-2000, 0) << "left" << shadow;
        QTest::addRow("right%s", look) << QPoint(2000, 0) << "right" << shadow;
        QTest::addRow("top%s", look) << QPoint(0, -2000) << "top" << shadow;
        QTest::addRow("bottom%s", look) << QPoint(0, 2000) << "bottom" << shadow;
    }
}

void TimerStripPanelTest::dragStopsAtScreenEdges()
{
    QFETCH(QPoint, offset);
    QFETCH(QString, edge);
    QFETCH(bool, shadow);
    Strip strip;
    strip.panel.setShadow(shadow);
    const QRect area = strip.available();
    strip.show(area.center());
    // Measured from the tile and not from the window, whose corner lies further out when the
    // shadow is on.
    const QPointF start = strip.panel.tileGeometry().topLeft() + QPointF(25, 100);
    // The pointer stays on the screen; the strip, dragged with it, stops at the edge.
    QPointF end = start + QPointF(offset);
    // Even at the edge the pointer leaves the tile something to be stopped for: it holds the tile
    // 25 pixels from its left side, so at area.left() an unchecked tile would stand 25 pixels
    // outside.
    end.setX(qBound<qreal>(area.left(), end.x(), area.right()));
    end.setY(qBound<qreal>(area.top(), end.y(), area.bottom()));
    strip.press(start);
    strip.moveTo(end);
    strip.release(end);
    // The rules hold for the tile; the shadow may reach past the edge.
    const QRect frame = strip.panel.tileGeometry();
    QVERIFY2(area.contains(frame), qPrintable(edge));
    if (edge == "left") QCOMPARE(frame.left(), area.left());
    // QRect::right() and bottom() name the last pixel inside, one less than position plus size;
    // both sides of the comparison use them, so no correction is needed.
    if (edge == "right") QCOMPARE(frame.right(), area.right());
    if (edge == "top") QCOMPARE(frame.top(), area.top());
    if (edge == "bottom") QCOMPARE(frame.bottom(), area.bottom());
}

void TimerStripPanelTest::shadowKeepsTheTileInPlace()
{
    Strip strip;
    strip.show(QPoint(200, 200));
    strip.panel.setShadow(true);
    const int margin = TimerStripPanel::shadowMargin;
    QCOMPARE(strip.panel.tilePos(), QPoint(200, 200));
    // The window grows by the margin on all four sides and its corner moves out by the same
    // amount, which is what leaves the tile at (200, 200).
    QCOMPARE(strip.panel.geometry(), QRect(200 - margin, 200 - margin, 50 + 2 * margin, 116 + 2 * margin));
    // The hit test is the tile's: the control's circle and the background keep their places.
    const QPoint tile = strip.panel.tilePos();
    strip.press(tile + QPointF(25, 22));
    strip.release(tile + QPointF(25, 22));
    QCOMPARE(strip.controlClicks, 1);
    strip.press(tile + QPointF(25, 100));
    strip.release(tile + QPointF(25, 100));
    QCOMPARE(strip.expanded, 1);
    // A press on the shadow does nothing.
    strip.press(tile + QPointF(25, -5));
    strip.moveTo(tile + QPointF(60, 60));
    strip.release(tile + QPointF(60, 60));
    QCOMPARE(strip.expanded, 1);
    QCOMPARE(strip.panel.tilePos(), QPoint(200, 200));
    // Without it the window is the tile again, still in place.
    strip.panel.setShadow(false);
    QCOMPARE(strip.panel.geometry(), QRect(200, 200, 50, 116));
}

// The tile covers x 1210 to 1260 and y 20 to 136 in an area of 1280x800. An empty optional stands
// for no clear place, which differs from staying put, where the tile's own position is returned.
void TimerStripPanelTest::stepAside_data()
{
    using Rects = std::vector<QRect>;
    QTest::addColumn<QRect>("tile");
    QTest::addColumn<Rects>("obstacles");
    QTest::addColumn<std::optional<QPoint>>("place");
    const QRect corner(QPoint(1210, 20), TimerStripLayout::size);
    const int gap = TimerStripLayout::asideGap;
    QTest::newRow("nothing in the way: stays")
        << corner << Rects{QRect(0, 0, 100, 100)} << std::optional(QPoint(1210, 20));
    // Moving below costs 30 + gap pixels and moving left 80 + gap. To the right the tile would end
    // past 1280, and above the button there is too little height, so below wins.
    QTest::newRow("a button under it: the nearest clear place, the gap kept")
        << corner << Rects{QRect(1180, 30, 60, 20)} << std::optional(QPoint(1210, 30 + 20 + gap));
    QTest::newRow("a row of buttons across the top: below them")
        << corner << Rects{QRect(900, 20, 380, 30)} << std::optional(QPoint(1210, 50 + gap));
    // The obstacle reaches the bottom and right edges and leaves only 30 pixels above it, too few
    // for a tile 116 high, so the remaining way is left, by the gap and the tile's width of 50.
    QTest::newRow("blocked below and right: to the left")
        << corner << Rects{QRect(1100, 30, 180, 770)} << std::optional(QPoint(1100 - gap - 50, 20));
    QTest::newRow("no clear place: none") << corner << Rects{QRect(0, 0, 1280, 800)} << std::optional<QPoint>();
}

void TimerStripPanelTest::stepAside()
{
    QFETCH(QRect, tile);
    // QFETCH needs exactly the type the column was added with; Rects is only an alias of this
    // vector, so the two agree.
    QFETCH(std::vector<QRect>, obstacles);
    QFETCH(std::optional<QPoint>, place);
    QCOMPARE(TimerStripLayout::stepAside(tile, QRect(0, 0, 1280, 800), obstacles), place);
}

HORAVEL_GUI_TEST_MAIN(TimerStripPanelTest)
#include "TimerStripPanelTest.moc"
