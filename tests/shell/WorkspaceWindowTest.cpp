// Where the workspace window first stands, for screens of every size: the frame wholly inside the available area.
#include "shell/WorkspaceWindow.h"
#include "gui/GuiTest.h"
#include "workspace/WorkspaceView.h"

using namespace horavel;

class WorkspaceWindowTest final : public QObject {
    Q_OBJECT

private slots:
    void initialPlacement_data();
    void initialPlacement();
};

// The expected geometry leaves the frame out. To check a row, centre the framed size, rounding
// half the spare space down, then add the frame's left and top. In the first row 860x600 becomes
// 862x625 with the frame: (1280 - 862) / 2 + 1 = 210 and (800 - 625) / 2 + 20 = 107.
void WorkspaceWindowTest::initialPlacement_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QSize>("minimum");
    const QMargins openbox(1, 20, 1, 5);
    const QSize least = WorkspaceView::minimumContentSize;
    QTest::newRow("fits: preferred size, centred")
        << QRect(0, 0, 1280, 800) << openbox << QRect(210, 107, 860, 600) << least;
    QTest::newRow("no decoration") << QRect(0, 0, 1280, 800) << QMargins() << QRect(210, 100, 860, 600) << least;
    QTest::newRow("fits exactly") << QRect(0, 0, 862, 625) << openbox << QRect(1, 20, 860, 600) << least;
    QTest::newRow("1024x600: as tall as fits, title bar on screen")
        << QRect(0, 0, 1024, 600) << openbox << QRect(82, 20, 860, 575) << least;
    QTest::newRow("1024x600 with a panel below")
        << QRect(0, 0, 1024, 576) << openbox << QRect(82, 20, 860, 551) << least;
    QTest::newRow("narrow, tall screen") << QRect(0, 0, 800, 1280) << openbox << QRect(1, 347, 798, 600) << least;
    // The frame leaves 640 - 2 = 638 by 400 - 25 = 375, less than the usual minimum, so the
    // minimum shrinks to what fits; otherwise it would force the window off the screen.
    QTest::newRow("scale 2 on 1280x800: below the minimum")
        << QRect(0, 0, 640, 400) << openbox << QRect(1, 20, 638, 375) << QSize(638, 375);
    QTest::newRow("below the minimum in width only")
        << QRect(0, 0, 600, 800) << openbox << QRect(1, 107, 598, 600) << QSize(598, least.height());
    QTest::newRow("second screen with a top panel")
        << QRect(1280, 30, 1024, 738) << openbox << QRect(1362, 106, 860, 600) << least;
    // The frame uses up the whole area, leaving 0x0, and the size is held at 1x1 instead of
    // becoming empty.
    QTest::newRow("no room at all") << QRect(0, 0, 2, 25) << openbox << QRect(1, 20, 1, 1) << QSize(1, 1);
}

void WorkspaceWindowTest::initialPlacement()
{
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    QFETCH(QRect, geometry);
    QFETCH(QSize, minimum);
    const auto placement = WorkspaceWindow::initialPlacement(available, WorkspaceWindow::initialSize,
                                                             WorkspaceView::minimumContentSize, frame);
    QCOMPARE(placement.geometry, geometry);
    QCOMPARE(placement.minimum, minimum);
    // With no room inside the frame, the 1x1 window plus its frame is larger than the area, so
    // containment is demanded only when both directions leave at least one pixel.
    if (available.width() > frame.left() + frame.right() && available.height() > frame.top() + frame.bottom())
        QVERIFY(available.contains(placement.geometry.marginsAdded(frame)));
}

HORAVEL_GUI_TEST_MAIN(WorkspaceWindowTest)
#include "WorkspaceWindowTest.moc"
