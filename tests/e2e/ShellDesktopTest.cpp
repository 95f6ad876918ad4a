// The shell's windows on a real X server with a window manager (run under scripts/with-desktop): the strip's help
// texts while another application is active, Qt's own quit with the workspace open, and the strip's shadow where a
// compositing manager runs. With HORAVEL_SCREENSHOT_DIR set, it leaves pictures of the strip there.
#include "CommandOutput.h"
#include "gui/GuiTest.h"
#include "shell/DelegateFixture.h"
#include "shell/WorkspaceWindow.h"
#include "shell/X11WindowHints.h"
#include "strip/TimerStripPanel.h"

#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QTimer>
#include <QToolTip>
#include <xcb/xcb.h>

#include <cstdlib>

using namespace horavel;
using namespace horavel::testing;
using namespace horavel::e2e;

namespace {

// Owns the screen's compositing-manager selection, as a compositor does, for as long as it lives.
class CompositorStandIn final {
public:
    CompositorStandIn()
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        m_connection = x11->connection();
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const char name[] = "_NET_WM_CM_S0";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr);
        xcb_set_selection_owner(m_connection, m_window, atom->atom, XCB_CURRENT_TIME);
        std::free(atom);
        xcb_aux_sync();
    }
    ~CompositorStandIn()
    {
        xcb_destroy_window(m_connection, m_window);
        xcb_aux_sync();
    }

private:
    void xcb_aux_sync()
    {
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = 0;
};

// The strip as the user sees it on a light desktop, four times enlarged.
QImage onDesktop(TimerStripPanel* strip)
{
    const QPixmap shot = strip->grab();
    QImage out(shot.size() * 4, QImage::Format_RGB32);
    out.fill(QColor(225, 228, 232));
    QPainter p(&out);
    p.scale(4, 4);
    p.drawPixmap(0, 0, shot);
    return out;
}

void keep(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable("HORAVEL_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QVERIFY(image.save(QDir(dir).filePath(name)));
}

} // namespace

class ShellDesktopTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void stripHelpShowsWhileAnotherApplicationIsActive();
    void quitWithTheWorkspaceOpenEndsTheProgram();
    void stripShadowWhereComposited();
};

void ShellDesktopTest::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == "xcb", "run under scripts/with-desktop with QT_QPA_PLATFORM=xcb");
}

void ShellDesktopTest::stripHelpShowsWhileAnotherApplicationIsActive()
{
    QProcess xterm;
    xterm.start("xterm", {});
    QString window;
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !(window = commandOutput({"xdotool", "search", "--onlyvisible", "--classname", "xterm"})).isEmpty();
        },
        10000));
    QCOMPARE(QProcess::execute("xdotool", {"windowactivate", "--sync", window.section('\n', 0, 0)}), 0);

    DelegateFixture f;
    QSettings().setValue(Delegate::collapsedKey(), true);
    Delegate& delegate = f.make();
    TimerStripPanel* strip = delegate.strip();
    QVERIFY(QTest::qWaitForWindowExposed(strip));
    QVERIFY(!strip->isActiveWindow());

    // The pointer comes to rest on the play control, as a user's would.
    const QPoint play = strip->tilePos() + QPoint(25, 35);
    QCOMPARE(QProcess::execute("xdotool", {"mousemove", QString::number(play.x() - 3), QString::number(play.y())}), 0);
    QCOMPARE(QProcess::execute("xdotool", {"mousemove", QString::number(play.x()), QString::number(play.y())}), 0);
    QVERIFY(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000));
    QCOMPARE(QToolTip::text(), QStringLiteral("Start"));
    // Still the other application's turn: the strip took no focus.
    QCOMPARE(commandOutput({"xdotool", "getactivewindow"}), window.section('\n', 0, 0));

    QToolTip::hideText();
    xterm.terminate();
    xterm.waitForFinished();
}

void ShellDesktopTest::quitWithTheWorkspaceOpenEndsTheProgram()
{
    // Qt's own quit, the event the session manager's end of the session delivers too: Qt closes every window,
    // and closing the workspace collapses it (keeping the program alive in the strip) unless the quit path runs.
    DelegateFixture f;
    Delegate& delegate = f.make();
    QVERIFY(QTest::qWaitForWindowExposed(delegate.window()));
    delegate.tracker().toggle(std::nullopt);
    f.at(25);
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(5000);
    QCOMPARE(QApplication::exec(), 0);

    QCOMPARE(f.stored(Delegate::collapsedKey()).toBool(), false);
    QCOMPARE(f.stored(Delegate::stripPositionKey()).toList(),
             (QVariantList{double(f.corner().x()), double(f.corner().y())}));
    const auto disk = f.onDisk();
    QVERIFY(disk && !disk->current);
    QCOMPARE(disk->history.back().end, TrackerFixture::t0 + 25);
}

void ShellDesktopTest::stripShadowWhereComposited()
{
    QSettings().setValue(Delegate::collapsedKey(), true);
    // Xvfb with openbox composites nothing: no shadow, the window is the tile.
    QVERIFY(!X11WindowHints::compositing());
    QImage flat;
    {
        DelegateFixture f;
        TimerStripPanel* strip = f.make().strip();
        QVERIFY(QTest::qWaitForWindowExposed(strip));
        QVERIFY(!strip->hasShadow());
        QCOMPARE(strip->frameGeometry(), QRect(f.corner(), TimerStripLayout::size));
        flat = onDesktop(strip);
        QVERIFY(!flat.isNull());
    }

    CompositorStandIn compositor;
    QVERIFY(X11WindowHints::compositing());
    DelegateFixture f;
    QSettings().remove(Delegate::stripPositionKey());
    TimerStripPanel* strip = f.make().strip();
    QVERIFY(QTest::qWaitForWindowExposed(strip));
    QVERIFY(strip->hasShadow());
    // The tile stands where the rules put it; the shadow lies around it.
    const int margin = TimerStripPanel::shadowMargin;
    QCOMPARE(strip->tileGeometry(), QRect(f.corner(), TimerStripLayout::size));
    QCOMPARE(strip->frameGeometry(),
             QRect(f.corner(), TimerStripLayout::size).adjusted(-margin, -margin, margin, margin));
    QCOMPARE(f.stored(Delegate::stripPositionKey()).toList(),
             (QVariantList{double(f.corner().x()), double(f.corner().y())}));

    // Dark next to the tile, fading outwards, nothing at the window's edge.
    const QImage shot = strip->grab().toImage();
    const int below = margin + TimerStripLayout::size.height();
    const auto alphaAt = [&](int y) { return qAlpha(shot.pixel(margin + 25, y)); };
    QVERIFY2(alphaAt(below + 1) > alphaAt(below + 6), qPrintable(QString::number(alphaAt(below + 1))));
    QVERIFY(alphaAt(below + 6) > alphaAt(shot.height() - 1));
    QCOMPARE(alphaAt(shot.height() - 1), 0);
    keep(flat, "strip-without-compositor.png");
    keep(onDesktop(strip), "strip-with-shadow.png");
}

HORAVEL_GUI_TEST_MAIN(ShellDesktopTest)
#include "ShellDesktopTest.moc"
