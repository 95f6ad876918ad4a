/*
 * Checks how a desktop session is recognised from environment variables, and how a focused
 * window's app id and process id become a RunningApp. The session rows are turned into a
 * QProcessEnvironment of their own, so the environment of the test run plays no part. The other
 * cases call name(), focusChanged() and focusCleared() directly, so no compositor is needed.
 * Clearing is delayed, so its case depends on the order of its calls and on the event loop that
 * qWait and QTRY_COMPARE run.
 */
#include "platform/wayland/WaylandFocus.h"
#include "platform/DesktopSession.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace horavel;

using Family = DesktopSession::Family;
// QTest passes column values by metatype, so addColumn<Family> and QFETCH rely on this; it has to
// stand at global scope.
Q_DECLARE_METATYPE(Family)

class WaylandFocusTest final : public QObject {
    Q_OBJECT

private slots:
    void session_data();
    void session();
    void names();
    void clearingWaitsForTheNextWindow();
};

void WaylandFocusTest::session_data()
{
    QTest::addColumn<QStringList>("variables"); // NAME=value
    QTest::addColumn<Family>("family");
    // What qtPlatform() should return; empty when it picks no platform.
    QTest::addColumn<QByteArray>("qpa");

    QTest::newRow("Xorg") << QStringList{"XDG_SESSION_TYPE=x11", "DISPLAY=:0", "XDG_CURRENT_DESKTOP=GNOME"}
                          << Family::x11 << QByteArray();
    QTest::newRow("X11 without a session type") << QStringList{"DISPLAY=:1"} << Family::x11 << QByteArray();
    QTest::newRow("nothing") << QStringList{} << Family::none << QByteArray();
    // The session type alone does not make it Wayland: without WAYLAND_DISPLAY, DISPLAY decides.
    QTest::newRow("says Wayland, no socket, X")
        << QStringList{"XDG_SESSION_TYPE=wayland", "DISPLAY=:0"} << Family::x11 << QByteArray();
    // XDG_CURRENT_DESKTOP is a colon-separated list, so GNOME must be found inside "ubuntu:GNOME".
    QTest::newRow("GNOME through XWayland") << QStringList{"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-0",
                                                           "DISPLAY=:0", "XDG_CURRENT_DESKTOP=ubuntu:GNOME"}
                                            << Family::gnome << QByteArray("xcb");
    // Without DISPLAY there is no X server for xcb to connect to, so none is chosen.
    QTest::newRow("GNOME without XWayland")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "XDG_CURRENT_DESKTOP=GNOME"} << Family::gnome << QByteArray();
    QTest::newRow("KDE, the user's own platform wins")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:1", "XDG_CURRENT_DESKTOP=KDE", "QT_QPA_PLATFORM=wayland"}
        << Family::kde << QByteArray();
    QTest::newRow("KDE") << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:1", "XDG_CURRENT_DESKTOP=KDE"}
                         << Family::kde << QByteArray("xcb");
    // DISPLAY is set here too, yet unlike GNOME and KDE this family is not sent to xcb.
    QTest::newRow("sway by name") << QStringList{"WAYLAND_DISPLAY=wayland-1", "DISPLAY=:0", "XDG_CURRENT_DESKTOP=sway"}
                                  << Family::wlroots << QByteArray();
    QTest::newRow("sway by socket") << QStringList{"WAYLAND_DISPLAY=wayland-1", "SWAYSOCK=/run/sway.sock"}
                                    << Family::wlroots << QByteArray();
    QTest::newRow("Hyprland") << QStringList{"WAYLAND_DISPLAY=wayland-1", "XDG_CURRENT_DESKTOP=Hyprland"}
                              << Family::wlroots << QByteArray();
    QTest::newRow("unknown compositor") << QStringList{"WAYLAND_DISPLAY=wayland-1", "XDG_CURRENT_DESKTOP=Niri"}
                                        << Family::otherWayland << QByteArray();
}

void WaylandFocusTest::session()
{
    QFETCH(QStringList, variables);
    QFETCH(Family, family);
    QFETCH(QByteArray, qpa);
    QProcessEnvironment environment;
    // Splits at the first '=' only, so a value that itself contains '=' stays whole.
    for (const QString& variable : variables)
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    const DesktopSession session = DesktopSession::fromEnvironment(environment);
    QCOMPARE(session.family, family);
    QCOMPARE(session.qtPlatform(environment), qpa);
}

void WaylandFocusTest::names()
{
    QTemporaryDir root;
    // The file name without ".desktop" is the identifier to find; Name differs from it, so the
    // cases can tell the two apart.
    QFile entry(QDir(root.path()).filePath("org.example.Notes.desktop"));
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Notes\nExec=notes\n");
    entry.close();
    // Built after the entry is closed, so its text is on disk. A window counts as our own by
    // either value: pid 4242 with no id, or this id with pid 0.
    WaylandFocus focus(DesktopEntryIndex({root.path()}, {}), 4242, QStringLiteral("org.palix.Horavel"));

    struct Case {
        const char* appID;
        qint64 pid;
        const char* name;
        const char* identifier;
        bool self;
    };
    const Case cases[] = {
        {"org.example.Notes", 10, "Notes", "org.example.Notes", false},
        {"org.example.Notes.desktop", 10, "Notes", "org.example.Notes", false}, // GNOME names the entry's file
        {"XTermDemo", 11, "XTermDemo", "XTermDemo", false},                     // no entry: the id itself
        {"org.palix.Horavel", 0, "org.palix.Horavel", "org.palix.Horavel", true},
        {"", 4242, nullptr, nullptr, true},
        {"", 0, "Unknown app", "unknown", false}, // never the last application
    };
    for (const Case& c : cases) {
        const std::optional<RunningApp> app = focus.name(QString::fromLatin1(c.appID), c.pid);
        QVERIFY2(app.has_value(), c.appID);
        // A nullptr in the table means no value at all, which is different from an empty string.
        QCOMPARE(app->name, c.name ? std::optional(QString::fromLatin1(c.name)) : std::nullopt);
        QCOMPARE(app->identifier, c.identifier ? std::optional(QString::fromLatin1(c.identifier)) : std::nullopt);
        QCOMPARE(app->self, c.self);
        QCOMPARE(app->processID, c.pid);
    }
}

void WaylandFocusTest::clearingWaitsForTheNextWindow()
{
    // The delay of 50 is shorter than the 80 ms wait below, so a clear that was not cancelled
    // would show up there.
    WaylandFocus focus(DesktopEntryIndex({}, {}), 1, QStringLiteral("org.palix.Horavel"), 50);
    QSignalSpy activated(&focus, &WaylandFocus::activated);
    QVERIFY(!focus.frontmost());

    focus.focusChanged(QStringLiteral("foot"), 7);
    focus.focusChanged(QStringLiteral("foot"), 7); // the same window again: no event
    QCOMPARE(activated.size(), 1);

    // Between two windows the compositor reports nothing focused for a moment.
    focus.focusCleared();
    // Right after the clear the old window is still reported.
    QCOMPARE(focus.frontmost()->name, QStringLiteral("foot"));
    focus.focusChanged(QStringLiteral("xterm"), 8);
    // Had the new window not cancelled the pending clear, it would fire during this wait and the
    // count would be 3.
    QTest::qWait(80);
    QCOMPARE(activated.size(), 2);
    QCOMPARE(activated.last().first().value<std::optional<RunningApp>>()->name, QStringLiteral("xterm"));

    // Nothing focused that lasts counts.
    focus.focusCleared();
    // The signal comes only after the delay, so this polls instead of comparing at once.
    QTRY_COMPARE(activated.size(), 3);
    QVERIFY(!activated.last().first().value<std::optional<RunningApp>>().has_value());
    QVERIFY(!focus.frontmost());
}

QTEST_GUILESS_MAIN(WaylandFocusTest)
#include "WaylandFocusTest.moc"
