/*
 * Asks two desktop services in turn how long the user has been idle and returns the first usable
 * answer in seconds. Both questions go through one helper that blocks the calling thread, so a
 * round in which neither service answers can last twice the timeout, 500 ms with the default of
 * 250.
 */
#include "DBusIdleProbe.h"

#include <QDBusMessage>

namespace horavel {

namespace {

// Both services answer in milliseconds (KDE's GetSessionIdleTime too, whatever older drafts said).
std::optional<Duration> askMilliseconds(QDBusConnection& bus, const QString& service, const QString& path,
                                        const QString& interface, const QString& method, int timeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setAutoStartService(false); // never start a desktop's service just to ask it the time
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    // A missing service or a timeout arrives as an error message, so it ends as no value and not
    // as zero idle time.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return std::nullopt;
    bool ok = false;
    const qulonglong ms = reply.arguments().constFirst().toULongLong(&ok);
    if (!ok) return std::nullopt;
    return double(ms) / 1000.0;
}

} // namespace

DBusIdleProbe::DBusIdleProbe(QDBusConnection bus, int timeoutMs) : m_bus(std::move(bus)), m_timeoutMs(timeoutMs) {}

std::optional<Duration> DBusIdleProbe::idleSeconds()
{
    if (!m_bus.isConnected()) return std::nullopt;
    // This tests whether there is an answer, not its size: 0 ms from a user who is typing is
    // returned as well.
    if (auto mutter = askMilliseconds(
            m_bus, QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
            QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"), m_timeoutMs))
        return mutter;
    return askMilliseconds(
        m_bus, QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetSessionIdleTime"), m_timeoutMs);
}

} // namespace horavel
