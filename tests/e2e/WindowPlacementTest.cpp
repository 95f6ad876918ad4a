// The workspace and the strip on a real X server with a window manager (run under scripts/with-desktop, at any
// screen size and scale): the workspace opens wholly on the screen and tells the window manager its minimum size,
// and the strip never lies over a control of the program's own windows while one of them is in front. With
// HORAVEL_SCREENSHOT_DIR set, it leaves pictures of the screen there.
#include "CommandOutput.h"
#include "gui/GuiTest.h"
#include "shell/DelegateFixture.h"
#include "shell/WorkspaceWindow.h"
#include "strip/TimerStripPanel.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>

using namespace horavel;
using namespace horavel::testing;
using namespace horavel::e2e;

namespace {

// The whole screen as the user sees it, named after the screen's size and scale.
void keepScreen(const QString& what)
{
    const QString dir = qEnvironmentVariable("HORAVEL_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    const QSize screen =
        QGuiApplication::primaryScreen()->size() * QGuiApplication::primaryScreen()->devicePixelRatio();
    const QString name = QStringLiteral("%1-%2x%3-scale%4.png")
                             .arg(what)
                             .arg(screen.width())
                             .arg(screen.height())
                             .arg(QGuiApplication::primaryScreen()->devicePixelRatio());
    QCoreApplication::processEvents();
    QCOMPARE(QProcess::execute("import", {"-window", "root", QDir(dir).filePath(name)}), 0);
}

// The controls a user clicks in the window, and its title bar (with the window manager's buttons), globally.
std::vector<std::pair<QString, QRect>> controls(QWidget* window)
{
    std::vector<std::pair<QString, QRect>> out;
    const QRect frame = window->frameGeometry();
    out.emplace_back(QStringLiteral("title bar"),
                     QRect(frame.topLeft(), QSize(frame.width(), window->geometry().top() - frame.top())));
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (!child->isVisible()) continue;
        if (!qobject_cast<QAbstractButton*>(child) && !qobject_cast<QComboBox*>(child) &&
            !qobject_cast<QLineEdit*>(child) && !qobject_cast<QAbstractItemView*>(child))
            continue;
        const QRect shown = child->visibleRegion().boundingRect();
        if (!shown.isEmpty())
            out.emplace_back(child->objectName(), QRect(child->mapToGlobal(shown.topLeft()), shown.size()));
    }
    return out;
}

// The first control under the strip, empty when none is.
QString covered(Delegate& delegate)
{
    const QRect tile = delegate.strip()->tileGeometry();
    for (const auto& [name, rect] : controls(delegate.window()))
        if (rect.intersects(tile)) return name.isEmpty() ? QStringLiteral("(unnamed)") : name;
    return {};
}

} // namespace

class WindowPlacementTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void opensWhollyOnTheScreen();
    void stripKeepsClearOfTheWorkspace_data();
    void stripKeepsClearOfTheWorkspace();
};

void WindowPlacementTest::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == "xcb", "run under scripts/with-desktop with QT_QPA_PLATFORM=xcb");
}

void WindowPlacementTest::opensWhollyOnTheScreen()
{
    DelegateFixture f;
    Delegate& delegate = f.make();
    WorkspaceWindow* window = delegate.window();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Framed by the window manager, title bar and all inside the available area.
    QTRY_VERIFY_WITH_TIMEOUT(window->frameGeometry() != window->geometry(), 5000);
    QTRY_VERIFY2_WITH_TIMEOUT(f.available().contains(window->frameGeometry()),
                              qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                                             .arg(window->frameGeometry().x())
                                             .arg(window->frameGeometry().y())
                                             .arg(window->frameGeometry().width())
                                             .arg(window->frameGeometry().height())),
                              5000);
    const QSize preferred = WorkspaceWindow::initialSize;
    const QRect available = f.available();
    if (available.width() >= preferred.width() + 40 && available.height() >= preferred.height() + 40)
        QCOMPARE(window->size(), preferred);
    else
        QVERIFY(window->width() < preferred.width() || window->height() < preferred.height());

    // The window manager is told the minimum, in the screen's pixels.
    const QString hints = commandOutput({"xprop", "-id", QString::number(window->winId()), "WM_NORMAL_HINTS"});
    const QRegularExpression minimum(QStringLiteral("minimum size: (\\d+) by (\\d+)"));
    const auto match = minimum.match(hints);
    QVERIFY2(match.hasMatch(), qPrintable(hints));
    const qreal ratio = window->devicePixelRatioF();
    QCOMPARE(match.captured(1).toInt(), qRound(window->minimumWidth() * ratio));
    QCOMPARE(match.captured(2).toInt(), qRound(window->minimumHeight() * ratio));
    keepScreen(QStringLiteral("workspace-first"));
}

void WindowPlacementTest::stripKeepsClearOfTheWorkspace_data()
{
    QTest::addColumn<QString>("shape");
    QTest::newRow("maximized") << "maximized";
    QTest::newRow("as wide as the screen") << "wide";
}

void WindowPlacementTest::stripKeepsClearOfTheWorkspace()
{
    QFETCH(QString, shape);
    DelegateFixture f;
    Delegate& delegate = f.make();
    WorkspaceWindow* window = delegate.window();
    TimerStripPanel* strip = delegate.strip();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY_WITH_TIMEOUT(window->frameGeometry() != window->geometry(), 5000);
    const QPoint corner = f.corner();
    QCOMPARE(strip->tilePos(), corner);
    if (shape == "maximized") {
        window->showMaximized();
        QTRY_VERIFY_WITH_TIMEOUT(window->isMaximized() && window->frameGeometry().width() >= f.available().width() - 2,
                                 5000);
    } else {
        const QRect available = f.available();
        const QMargins frame(window->geometry().left() - window->frameGeometry().left(),
                             window->geometry().top() - window->frameGeometry().top(),
                             window->frameGeometry().right() - window->geometry().right(),
                             window->frameGeometry().bottom() - window->geometry().bottom());
        window->setGeometry(QRect(available.topLeft(), QSize(available.width(), window->height()))
                                .marginsRemoved(frame)
                                .translated(0, frame.top() + frame.bottom()));
        QTRY_VERIFY_WITH_TIMEOUT(window->frameGeometry().intersects(QRect(corner, TimerStripLayout::size)), 5000);
    }
    window->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), 5000);

    // Within a heartbeat or two, nothing of the workspace that takes a click lies under the strip.
    QTRY_VERIFY2_WITH_TIMEOUT(covered(delegate).isEmpty(), qPrintable(covered(delegate)), 5000);
    QVERIFY(f.available().contains(strip->tileGeometry()));
    QVERIFY(!window->findChild<QWidget*>("appMenuButton")->geometry().isEmpty());
    if (shape == "maximized") QVERIFY(window->isMaximized());
    keepScreen(QStringLiteral("strip-aside-") + shape);
    // Its own place is kept: stored, and taken again when the workspace goes.
    QCOMPARE(f.stored(Delegate::stripPositionKey()).toList(), (QVariantList{double(corner.x()), double(corner.y())}));
    delegate.collapseWorkspace();
    QTRY_COMPARE(strip->tilePos(), corner);
}

HORAVEL_GUI_TEST_MAIN(WindowPlacementTest)
#include "WindowPlacementTest.moc"
