// The promotion's remembered shade, its card and the desktop's reduced-motion setting.
#include "gui/GuiTest.h"
#include "promo/PalixMarketingLink.h"
#include "promo/PalixPromoAppearance.h"
#include "shell/DesktopMotion.h"

#include <QDBusVariant>
#include <QDesktopServices>
#include <QSignalSpy>
#include <QVariantAnimation>

using namespace horavel;

// Catches the address the card asks the desktop to open.
class UrlCatcher final : public QObject {
    Q_OBJECT

public:
    // Kept as a list, so that a missing or a repeated open fails the comparison too.
    QList<QUrl> opened;

public slots:
    // A slot because QDesktopServices calls it by name through the meta-object; renaming it means
    // changing the string given to setUrlHandler as well.
    void open(const QUrl& url) { opened.append(url); }
};

class PalixPromoTest final : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row, so a shade or homepage
    // stored by one row cannot leak into the next.
    void init() { QSettings().clear(); }

    void startsFromStoredValue_data();
    void startsFromStoredValue();
    void advanceWrapsAroundAndStores();
    void reducedMotionJumps();
    void shadeChangeSlides();
    void opensHomepage_data();
    void opensHomepage();
    void readsDesktopMotionSettings_data();
    void readsDesktopMotionSettings();
};

// An invalid QVariant stands for a key that was never written. The stored numbers 0 to 2 select a
// shade; 7, -1 and text, which select none, give balanced.
void PalixPromoTest::startsFromStoredValue_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<PalixPromoShade>("shade");
    QTest::newRow("first launch") << QVariant() << PalixPromoShade::balanced;
    QTest::newRow("0") << QVariant(0) << PalixPromoShade::balanced;
    QTest::newRow("1") << QVariant(1) << PalixPromoShade::golden;
    QTest::newRow("2") << QVariant(2) << PalixPromoShade::amber;
    QTest::newRow("7") << QVariant(7) << PalixPromoShade::balanced;
    QTest::newRow("-1") << QVariant(-1) << PalixPromoShade::balanced;
    // Even the name of a real shade is not accepted: the setting holds a number, so this row gives
    // balanced and not amber.
    QTest::newRow("not a number") << QVariant(QStringLiteral("amber")) << PalixPromoShade::balanced;
}

void PalixPromoTest::startsFromStoredValue()
{
    QFETCH(QVariant, stored);
    QFETCH(PalixPromoShade, shade);
    // Skipped for the invalid value, so that the first-launch row has no key at all. The write
    // precedes the construction below because the shade is checked with no reload in between.
    if (stored.isValid()) QSettings().setValue(PalixPromoAppearance::settingsKey(), stored);
    PalixPromoAppearance promo;
    QCOMPARE(promo.shade(), shade);
}

// The settings are empty here, so the start is balanced, stored as 0, and the three steps store 1,
// 2 and then 0 again.
void PalixPromoTest::advanceWrapsAroundAndStores()
{
    PalixPromoAppearance promo;
    QSignalSpy changed(&promo, &PalixPromoAppearance::changed);
    const PalixPromoShade expected[] = {PalixPromoShade::golden, PalixPromoShade::amber, PalixPromoShade::balanced};
    for (PalixPromoShade shade : expected) {
        promo.advance();
        QCOMPARE(promo.shade(), shade);
        QCOMPARE(QSettings().value(PalixPromoAppearance::settingsKey()).toInt(), int(shade));
    }
    // One signal per step, the wrap from 2 to 0 included.
    QCOMPARE(changed.size(), 3);
    // A new run starts where the last one stopped.
    promo.advance();
    // The fourth step goes from 0 to 1, and a second object, built while the first still lives,
    // reads that 1 back from the settings.
    QCOMPARE(PalixPromoAppearance().shade(), PalixPromoShade::golden);
}

void PalixPromoTest::reducedMotionJumps()
{
    PalixMarketingLink link(PalixPromoShade::balanced);
    link.resize(63, link.sizeHint().height());
    link.show();
    // Set before the shade changes. The checks follow at once, with no event loop run in which a
    // slide could finish, so golden's stop of 0.5 must already be shown.
    link.setReduceMotion(true);
    link.setShade(PalixPromoShade::golden);
    QVERIFY(!link.isAnimating());
    QCOMPARE(link.shownYellowStop(), 0.5);
}

void PalixPromoTest::shadeChangeSlides()
{
    PalixMarketingLink link(PalixPromoShade::balanced);
    link.resize(63, link.sizeHint().height());
    link.show();
    QVERIFY(QTest::qWaitForWindowExposed(&link));
    link.setShade(PalixPromoShade::amber);
    QVERIFY(link.isAnimating());
    // Held half way, so that a slow machine cannot let the slide finish before the look.
    auto* slide = link.findChild<QVariantAnimation*>();
    // The search finds the animation only while it is a QObject descendant of the link; without
    // one the test ends here, before the null pointer is used.
    QVERIFY(slide);
    slide->pause();
    // The pause comes first, so that the animation's clock cannot move it on between this seek and
    // the look. Seeking updates the shown value even while paused.
    slide->setCurrentTime(PalixMarketingLink::animationMs / 2);
    // Half way through an ease-in-out slide the stop is about half way too, never at either end.
    QVERIFY2(link.shownYellowStop() > 0.0 && link.shownYellowStop() < 0.23,
             qPrintable(QString::number(link.shownYellowStop())));
    // Only the second half of the slide is left to run. The wait below keeps the event loop
    // turning, which the animation needs to advance, and ends at amber's stop, 0.0.
    slide->resume();
    QTRY_VERIFY_WITH_TIMEOUT(!link.isAnimating(), 2000);
    QCOMPARE(link.shownYellowStop(), 0.0);
}

void PalixPromoTest::opensHomepage_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<QUrl>("opened");
    QTest::newRow("default") << QVariant() << PalixMarketingLink::defaultHomepage();
    QTest::newRow("set") << QVariant(QStringLiteral("https://example.org/palix")) << QUrl("https://example.org/palix");
    QTest::newRow("not a web address") << QVariant(QStringLiteral("file:///etc/passwd"))
                                       << PalixMarketingLink::defaultHomepage();
    QTest::newRow("garbage") << QVariant(QStringLiteral("::::")) << PalixMarketingLink::defaultHomepage();
}

void PalixPromoTest::opensHomepage()
{
    QFETCH(QVariant, setting);
    QFETCH(QUrl, opened);
    // Written before the link is built, so the row holds whether the link reads its address when
    // built or when clicked.
    if (setting.isValid()) QSettings().setValue(PalixMarketingLink::homepageKey(), setting);
    UrlCatcher catcher;
    // The handler applies to the whole process and to https only, the scheme of the address in the
    // "set" row. It keeps the click from starting a real browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    PalixMarketingLink link(PalixPromoShade::balanced);
    link.resize(63, link.sizeHint().height());
    link.show();
    QVERIFY(QTest::qWaitForWindowExposed(&link));
    QTest::mouseClick(&link, Qt::LeftButton, {}, link.rect().center());
    // The click was delivered synchronously, so its address has been caught by now. The handler
    // comes off before the catcher goes out of scope.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(catcher.opened, QList<QUrl>{opened});
    QCOMPARE(testing::accessibleText(&link, QAccessible::Name), QStringLiteral("Need better marketing? Ask Palix"));
    QCOMPARE(testing::accessibleText(&link, QAccessible::Description),
             QStringLiteral("Opens the Palix homepage in your browser"));
    QCOMPARE(link.toolTip(), QStringLiteral("Open the Palix homepage"));
}

// A verdict of 1 means reduced motion, 0 means motion as usual, and -1 means that the value
// settles nothing.
void PalixPromoTest::readsDesktopMotionSettings_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("verdict");
    const QString appearance = QStringLiteral("org.freedesktop.appearance");
    const QString gnome = QStringLiteral("org.gnome.desktop.interface");
    const QString kde = QStringLiteral("org.kde.kdeglobals.KDE");
    QTest::newRow("portal: reduce") << appearance << "reduced-motion" << QVariant(1u) << 1;
    QTest::newRow("portal: no preference") << appearance << "reduced-motion" << QVariant(0u) << 0;
    // D-Bus may deliver a value inside another variant; it has to be unwrapped to give the same
    // verdict as the bare 1u.
    QTest::newRow("portal: wrapped") << appearance << "reduced-motion"
                                     << QVariant::fromValue(QDBusVariant(QVariant(1u))) << 1;
    // The sense is inverted against the portal's: here false asks for less motion, so false gives
    // 1 and true gives 0.
    QTest::newRow("gnome: animations off") << gnome << "enable-animations" << QVariant(false) << 1;
    QTest::newRow("gnome: animations on") << gnome << "enable-animations" << QVariant(true) << 0;
    QTest::newRow("kde: instant") << kde << "AnimationDurationFactor" << QVariant(0.0) << 1;
    QTest::newRow("kde: slow") << kde << "AnimationDurationFactor" << QVariant(2.0) << 0;
    QTest::newRow("another key") << gnome << "color-scheme" << QVariant(QStringLiteral("prefer-dark")) << -1;
    // A plain toBool() would turn the text "no" into true and give 0; the expected -1 requires the
    // type to be checked first.
    QTest::newRow("wrong type") << gnome << "enable-animations" << QVariant(QStringLiteral("no")) << -1;
}

void PalixPromoTest::readsDesktopMotionSettings()
{
    QFETCH(QString, group);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(int, verdict);
    QCOMPARE(DesktopMotion::verdict(group, key, value), verdict);
}

HORAVEL_GUI_TEST_MAIN(PalixPromoTest)
#include "PalixPromoTest.moc"
