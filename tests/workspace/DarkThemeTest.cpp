/*
 * Checks pixels of real, shown windows to confirm that the dark theme reaches what Qt creates
 * itself: a combo box's list, a tooltip, the file dialogs, and a tool button once its menu has
 * closed. The theme is applied once, before the data-driven test runs. Each data row then opens
 * one kind of window, grabs it as an image and samples a point near an edge, away from text.
 * Pop-ups and dialogs are handled through polling or timers, because they appear asynchronously or
 * hold control while open.
 */
#include "../gui/GuiTest.h"
#include "shell/DialogFilePicker.h"
#include "workspace/PaneKit.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QListView>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

using namespace horavel;

// Everything the application opens is dark: the windows Qt makes on its own (combo-box lists, tooltips, file
// dialogs) inherit nothing from the workspace, and a menu button must not keep a light fill after its menu closed.
class DarkThemeTest final : public QObject {
    Q_OBJECT

    // A light pixel where the canvas should show reads as the system's light palette.
    static void verifyDark(const QImage& image, QPoint at, const char* what)
    {
        // A null image means nothing was grabbed, so this fails by name before a pixel is read. A
        // failed check returns only from this helper; the calling test carries on to its next
        // statement.
        QVERIFY2(!image.isNull(), what);
        const QColor pixel = image.pixelColor(at);
        // Lightness runs from 0 to 255 as the mean of the largest and smallest colour channel:
        // #1e1e1e gives 30 and passes, white gives 255 and fails.
        QVERIFY2(pixel.lightness() < 90, qPrintable(QStringLiteral("%1 at (%2, %3) is %4")
                                                        .arg(QLatin1String(what))
                                                        .arg(at.x())
                                                        .arg(at.y())
                                                        .arg(pixel.name())));
    }

    // Finds a window by class name, for Qt classes that public headers don't offer. It returns
    // null until a visible one exists, so callers can poll it.
    static QWidget* topLevelOfClass(const char* className)
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->inherits(className)) return w;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("HOME", m_home.path().toUtf8());
        qunsetenv("QT_QPA_PLATFORMTHEME");
        pane::applyDarkTheme(); // as the program does at start
    }

    void opensDark_data()
    {
        // The string picks the branch in the test: "open" and "save" share one, and any value not
        // matched there runs as the menu button case.
        QTest::addColumn<QString>("what");
        QTest::newRow("combo-box pop-up") << "combo";
        QTest::newRow("tooltip") << "tooltip";
        QTest::newRow("open file dialog") << "open";
        QTest::newRow("save file dialog") << "save";
        QTest::newRow("menu button after its menu closed") << "menuButton";
    }

    void opensDark()
    {
        QFETCH(QString, what);
        QWidget window;
        pane::applyDarkPalette(&window);
        window.setAutoFillBackground(true);
        auto* row = new QHBoxLayout(&window);
        window.resize(320, 120);

        if (what == QLatin1String("combo")) {
            auto* combo = new QComboBox(&window);
            combo->addItems({QStringLiteral("Today"), QStringLiteral("This week"), QStringLiteral("This month")});
            row->addWidget(combo);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            combo->showPopup();
            QWidget* popup = combo->view()->window();
            QTRY_VERIFY(popup->isVisible());
            QTest::qWait(50);
            // The second row is not the current one: the list's own background shows there, left of its text.
            const QRect rowRect = combo->view()->visualRect(combo->model()->index(1, 0));
            // The point is taken in the list's viewport but the image is of the whole pop-up,
            // hence the mapping. Grabbed images count device pixels, so at a ratio of 2 the point
            // (2, 30) is read at (4, 60).
            const QPoint inPopup = combo->view()->viewport()->mapTo(popup, QPoint(2, rowRect.center().y()));
            const QImage image = popup->grab().toImage();
            verifyDark(image, inPopup * popup->devicePixelRatio(), "combo list");
            // The chosen row in the workspace's accent, not the system's blue.
            const QRect current = combo->view()->visualRect(combo->model()->index(combo->currentIndex(), 0));
            // Adding items to an empty combo box makes the first one current, so this samples
            // "Today", while the check above used row 1.
            const QPoint onCurrent = combo->view()->viewport()->mapTo(popup, QPoint(2, current.center().y()));
            QCOMPARE(image.pixelColor(onCurrent * popup->devicePixelRatio()), Palette::accent);
            combo->hidePopup();
        } else if (what == QLatin1String("tooltip")) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QToolTip::showText(window.mapToGlobal(QPoint(10, 10)), QStringLiteral("A project whose name is long"),
                               &window);
            QWidget* tip = nullptr;
            // The assignment inside the condition is repeated on each poll, so the pointer is set
            // once this passes.
            QTRY_VERIFY((tip = topLevelOfClass("QTipLabel")));
            verifyDark(tip->grab().toImage(), QPoint(2, 2), "tooltip");
            QToolTip::hideText();
        } else if (what == QLatin1String("open") || what == QLatin1String("save")) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.activateWindow();
            // Both start at failing values: if the timer below finds no file dialog, neither check
            // after the picker call can pass.
            bool native = true;
            QImage shown;
            // Queued before the picker is called, since that call holds control until its dialog
            // closes. The callback runs in the dialog's own event loop, takes the picture while
            // the dialog still exists, then rejects it so that the picker returns.
            QTimer::singleShot(0, [&] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!dialog) return;
                native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
                shown = dialog->grab().toImage();
                dialog->reject();
            });
            DialogFilePicker picker;
            if (what == QLatin1String("open"))
                picker.openFile(QStringLiteral("Import"), FileType::json);
            else
                picker.saveFile(QStringLiteral("Export"), FileType::commaSeparatedText, QStringLiteral("week.csv"));
            // The desktop's light dialog cannot be dark; Qt's own takes the palette.
            QVERIFY(!native);
            verifyDark(shown, QPoint(3, 3), "file dialog");
        } else {
            QToolButton* button = pane::menuButton(QStringLiteral("Task options"), Palette::accent, &window);
            QMenu menu;
            pane::applyDarkPalette(&menu);
            menu.addAction(QStringLiteral("Restore last deleted task"));
            button->setMenu(&menu);
            row->addWidget(button);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QTest::mouseMove(button);
            bool closed = false;
            // Set up before the click, which may not return while the menu is open. The flag is
            // set only after the menu was seen, so a menu that never opens fails the wait below.
            QTimer::singleShot(50, [&] {
                QTRY_VERIFY(menu.isVisible());
                menu.close();
                closed = true;
            });
            QTest::mouseClick(button, Qt::LeftButton);
            QTRY_VERIFY(closed);
            // Moves the pointer to the window's bottom right corner, so that the button is sampled
            // at rest and not in its hover look.
            QTest::mouseMove(&window, QPoint(300, 110));
            QTest::qWait(50);
            verifyDark(button->grab().toImage(), QPoint(1, 1) * button->devicePixelRatio(), "menu button");
        }
    }

private:
    // A member, so the folder HOME points to lasts through every test and is removed with the test
    // object.
    QTemporaryDir m_home;
};

HORAVEL_GUI_TEST_MAIN(DarkThemeTest)
#include "DarkThemeTest.moc"
