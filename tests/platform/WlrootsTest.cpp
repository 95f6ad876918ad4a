// The wlroots backend's reading of the compositor's messages, fed in directly: which window is in front after
// each batch of foreign-toplevel events, and idle seconds from idle/resumed notifications.
#include "platform/wayland/WaylandFocus.h"
#include "platform/wlroots/ForeignToplevels.h"
#include "platform/wayland/NotifiedIdleProbe.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <QSignalSpy>
#include <QTest>

using namespace horavel;

namespace {

// The compositor's side of one window: its handle is only an address, never used as a proxy.
struct FakeWindow {
    ForeignToplevels& toplevels;
    zwlr_foreign_toplevel_handle_v1* handle;

    void appID(const char* id) const { ForeignToplevels::listener().app_id(&toplevels, handle, id); }
    void activated(bool on) const
    {
        uint32_t states[] = {ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MAXIMIZED,
                             ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED};
        wl_array array{on ? sizeof states : sizeof states[0], sizeof states, states};
        ForeignToplevels::listener().state(&toplevels, handle, &array);
        ForeignToplevels::listener().done(&toplevels, handle);
    }
    void closed() const { ForeignToplevels::listener().closed(&toplevels, handle); }
};

QStringList names(const QSignalSpy& spy)
{
    QStringList out;
    for (const QList<QVariant>& args : spy) {
        const auto app = args.first().value<std::optional<RunningApp>>();
        out << (app ? app->name.value_or(QStringLiteral("?")) : QStringLiteral("-"));
    }
    return out;
}

} // namespace

class WlrootsTest final : public QObject {
    Q_OBJECT

private slots:
    void focusFollowsBatches();
    void idleSeconds_data();
    void idleSeconds();
};

void WlrootsTest::focusFollowsBatches()
{
    WaylandFocus focus(DesktopEntryIndex({}, {}), 1, QStringLiteral("org.palix.Horavel"), 50);
    QSignalSpy spy(&focus, &WaylandFocus::activated);
    ForeignToplevels toplevels(focus);
    int storage[3];
    const FakeWindow a{toplevels, reinterpret_cast<zwlr_foreign_toplevel_handle_v1*>(&storage[0])};
    const FakeWindow b{toplevels, reinterpret_cast<zwlr_foreign_toplevel_handle_v1*>(&storage[1])};
    const FakeWindow own{toplevels, reinterpret_cast<zwlr_foreign_toplevel_handle_v1*>(&storage[2])};
    a.appID("alpha");
    b.appID("beta");
    own.appID("org.palix.Horavel");
    b.activated(false);
    a.activated(true);
    // A switch as sway sends it: the old window loses the state in a batch of its own, then the new one gains it.
    a.activated(false);
    b.activated(true);
    // Batches of a window in the back change nothing.
    a.activated(false);
    QCOMPARE(names(spy), (QStringList{"alpha", "beta"}));

    own.activated(true);
    b.activated(false);
    QVERIFY(focus.frontmost()->self);
    // The window in front closes and nothing else is activated: after the delay, nothing is in front.
    own.closed();
    QTRY_COMPARE(names(spy), (QStringList{"alpha", "beta", "org.palix.Horavel", "-"}));
}

void WlrootsTest::idleSeconds_data()
{
    QTest::addColumn<QList<qint64>>("idledAt"); // ms; -1 stands for "resumed"
    QTest::addColumn<qint64>("askedAt");
    QTest::addColumn<double>("seconds");

    QTest::newRow("no event yet") << QList<qint64>{} << qint64(90000) << 0.0;
    QTest::newRow("just idle") << QList<qint64>{5000} << qint64(5000) << 1.0;
    QTest::newRow("idle a while") << QList<qint64>{5000} << qint64(65500) << 61.5;
    QTest::newRow("resumed") << QList<qint64>{5000, -1} << qint64(65500) << 0.0;
    QTest::newRow("idle again") << QList<qint64>{5000, -1, 70000} << qint64(72000) << 3.0;
}

void WlrootsTest::idleSeconds()
{
    QFETCH(QList<qint64>, idledAt);
    QFETCH(qint64, askedAt);
    QFETCH(double, seconds);
    NotifiedIdleProbe probe(1000);
    for (qint64 at : idledAt)
        at < 0 ? probe.resumed() : probe.idledAt(at);
    QCOMPARE(probe.idleSecondsAt(askedAt), std::optional<Duration>(seconds));
    probe.lost();
    QCOMPARE(probe.idleSecondsAt(askedAt), std::nullopt);
}

QTEST_GUILESS_MAIN(WlrootsTest)
#include "WlrootsTest.moc"
