#include "MutterIdleWatch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <algorithm>

namespace horavel {

namespace {

const QString service = QStringLiteral("org.gnome.Mutter.IdleMonitor");
const QString path = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");
const QString interface = QStringLiteral("org.gnome.Mutter.IdleMonitor");
constexpr qint64 watchMs = 1000;

QDBusMessage method(const QString& name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, name);
    call.setAutoStartService(false);
    return call;
}

} // namespace

MutterIdleWatch::MutterIdleWatch(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus))
{
    m_clock.start();
    m_bus.connect(service, path, interface, QStringLiteral("WatchFired"), this, SLOT(onWatchFired(uint)));
    auto* owner = new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(owner, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                m_known = false;
                m_idleWatch = m_activeWatch = 0;
                if (!newOwner.isEmpty()) watch();
            });
    watch();
}

std::optional<Duration> MutterIdleWatch::idleSeconds()
{
    if (!m_known) return std::nullopt;
    const qint64 since = m_clock.elapsed() - m_since;
    // While active the idle watch has not fired: the user was idle for less than its second.
    return double(m_idle ? since : std::min(since, watchMs)) / 1000.0;
}

void MutterIdleWatch::watch()
{
    // The idle watch first, then the time: a crossing between the two is then seen either way.
    QDBusMessage add = method(QStringLiteral("AddIdleWatch"));
    add << quint64(watchMs);
    auto* added = new QDBusPendingCallWatcher(m_bus.asyncCall(add), this);
    connect(added, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<uint> reply = *call;
        if (reply.isError()) return;
        m_idleWatch = reply.value();
        askIdleTime();
    });
}

void MutterIdleWatch::askIdleTime()
{
    auto* asked = new QDBusPendingCallWatcher(m_bus.asyncCall(method(QStringLiteral("GetIdletime"))), this);
    connect(asked, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<quint64> reply = *call;
        if (reply.isError()) return;
        const auto idleMs = qint64(reply.value());
        if (idleMs >= watchMs)
            becameIdle(idleMs);
        else
            becameActive(idleMs);
    });
}

void MutterIdleWatch::onWatchFired(uint id)
{
    if (id == 0) return;
    if (id == m_idleWatch && !m_idle) {
        becameIdle(watchMs);
    } else if (id == m_activeWatch) {
        m_activeWatch = 0; // mutter removes a user-active watch once it has fired
        becameActive(0);
    }
}

void MutterIdleWatch::becameIdle(qint64 idleMs)
{
    m_known = true;
    m_since = m_clock.elapsed() - idleMs;
    if (m_idle) return;
    m_idle = true;
    if (m_activeWatch != 0) return;
    auto* added = new QDBusPendingCallWatcher(m_bus.asyncCall(method(QStringLiteral("AddUserActiveWatch"))), this);
    connect(added, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<uint> reply = *call;
        if (reply.isError()) return;
        m_activeWatch = reply.value();
        // Input between the idle watch firing and this watch being set would otherwise go unseen until the next.
        askIdleTime();
    });
}

void MutterIdleWatch::becameActive(qint64 idleMs)
{
    m_known = true;
    if (!m_idle) {
        m_since = std::max(m_since, m_clock.elapsed() - idleMs);
        return;
    }
    m_idle = false;
    m_since = m_clock.elapsed() - idleMs;
}

} // namespace horavel
