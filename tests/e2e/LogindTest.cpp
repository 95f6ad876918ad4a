// Sleep, wake and session switches from the stand-in logind on the private "system" bus (scripts/with-desktop).
#include "platform/SystemEvents.h"
#include "platform/dbus/LogindWatcher.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

using namespace horavel;

namespace {

const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");

// Tells the stand-in to do something a real logind would do on its own (Sleep, SetActive, SetLocked...).
void control(const QString& method, bool value)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(login1, managerPath, QStringLiteral("org.horavel.test.LogindControl"), method);
    call << value;
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 5000);
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
}

// The sleep inhibitors this process holds, by the stand-in's account.
int sleepDelaysHeld()
{
    const QDBusMessage reply = QDBusConnection::systemBus().call(
        QDBusMessage::createMethodCall(login1, managerPath, QStringLiteral("org.freedesktop.login1.Manager"),
                                       QStringLiteral("ListInhibitors")),
        QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) return -1;
    int held = 0;
    const auto list = reply.arguments().constFirst().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString what, who, why, mode;
        uint uid = 0, pid = 0;
        list.beginStructure();
        list >> what >> who >> why >> mode >> uid >> pid;
        list.endStructure();
        if (what == u"sleep" && mode == u"delay" && qint64(pid) == QCoreApplication::applicationPid()) ++held;
    }
    list.endArray();
    return held;
}

using Change = QPair<QString, bool>;

QList<Change> changes(const QSignalSpy& spy)
{
    QList<Change> out;
    for (const QList<QVariant>& args : spy)
        out << Change{args.at(0).toString(), args.at(1).toBool()};
    return out;
}

} // namespace

class LogindTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void sleepAndWakeOncePerChange();
    void sessionSwitchesOncePerChange();
    void sessionAlreadyInactiveAtStart();
    void sessionFoundThroughTheUser();
    void survivesWithoutSystemBus();
    void survivesWithoutLogind();
};

void LogindTest::initTestCase()
{
    QVERIFY2(QDBusConnection::systemBus().isConnected(), "run under scripts/with-desktop");
}

void LogindTest::cleanup()
{
    control("SetActive", true);
    control("SetPidSessions", true);
}

void LogindTest::sleepAndWakeOncePerChange()
{
    LogindWatcher watcher(QDBusConnection::systemBus());
    QSignalSpy spy(&watcher, &LogindWatcher::availabilityChanged);
    QTRY_VERIFY(watcher.holdsSleepDelay());
    QTRY_COMPARE(sleepDelaysHeld(), 1);

    // elogind can announce the same sleep twice; the tracker hears of it once.
    control("Sleep", true);
    control("Sleep", true);
    QTRY_COMPARE(spy.count(), 1);
    QTest::qWait(100);
    QCOMPARE(changes(spy), QList<Change>({{"sleep", false}}));
    // Having closed the stretch, we let the machine go to sleep.
    QVERIFY(!watcher.holdsSleepDelay());
    QTRY_COMPARE(sleepDelaysHeld(), 0);

    control("Sleep", false);
    control("Sleep", false);
    QTRY_COMPARE(spy.count(), 2);
    QTest::qWait(100);
    QCOMPARE(changes(spy), QList<Change>({{"sleep", false}, {"sleep", true}}));
    // Awake again: ready to delay the next sleep.
    QTRY_COMPARE(sleepDelaysHeld(), 1);
}

void LogindTest::sessionSwitchesOncePerChange()
{
    LogindWatcher watcher(QDBusConnection::systemBus());
    QSignalSpy found(&watcher, &LogindWatcher::sessionFound);
    QVERIFY(found.wait());
    QCOMPARE(watcher.sessionPath(), "/org/freedesktop/login1/session/c1");
    QSignalSpy spy(&watcher, &LogindWatcher::availabilityChanged);

    control("SetActive", false);
    control("SetActive", false);
    control("SetLocked", true); // locking the screen is not a session switch
    QTRY_COMPARE(spy.count(), 1);
    control("SetLocked", false);
    control("SetActive", true);
    QTRY_COMPARE(spy.count(), 2);
    QTest::qWait(100);
    QCOMPARE(changes(spy), QList<Change>({{"session", false}, {"session", true}}));
}

void LogindTest::sessionAlreadyInactiveAtStart()
{
    control("SetActive", false);
    LogindWatcher watcher(QDBusConnection::systemBus());
    QSignalSpy spy(&watcher, &LogindWatcher::availabilityChanged);
    QSignalSpy found(&watcher, &LogindWatcher::sessionFound);
    QVERIFY(found.wait());
    QCOMPARE(changes(spy), QList<Change>({{"session", false}}));
}

void LogindTest::sessionFoundThroughTheUser()
{
    // A process outside any session (started as a systemd user unit) finds the user's graphical session.
    control("SetPidSessions", false);
    LogindWatcher watcher(QDBusConnection::systemBus());
    QSignalSpy found(&watcher, &LogindWatcher::sessionFound);
    QVERIFY(found.wait());
    QCOMPARE(watcher.sessionPath(), "/org/freedesktop/login1/session/c1");
    QSignalSpy spy(&watcher, &LogindWatcher::availabilityChanged);
    control("SetActive", false);
    QTRY_COMPARE(changes(spy), QList<Change>({{"session", false}}));
}

void LogindTest::survivesWithoutSystemBus()
{
    const QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
    QVERIFY(!none.isConnected());
    QTest::ignoreMessage(QtInfoMsg,
                         QRegularExpression("^Sleep and session switches will not be noticed: no system bus"));
    LogindWatcher watcher(none);
    QSignalSpy spy(&watcher, &LogindWatcher::availabilityChanged);
    QTest::qWait(200);
    QVERIFY(spy.isEmpty());
    QVERIFY(!watcher.holdsSleepDelay());
}

void LogindTest::survivesWithoutLogind()
{
    // The session bus stands for a system bus on which nobody owns org.freedesktop.login1. Both start-up
    // questions fail; it says so once.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Sleep and session switches will not be noticed: no logind"));
    LogindWatcher watcher(QDBusConnection::sessionBus());
    QSignalSpy spy(&watcher, &LogindWatcher::availabilityChanged);
    QTest::qWait(1000);
    QVERIFY(spy.isEmpty());
    QVERIFY(!watcher.holdsSleepDelay());
    QVERIFY(watcher.sessionPath().isEmpty());
}

QTEST_GUILESS_MAIN(LogindTest)
#include "LogindTest.moc"
