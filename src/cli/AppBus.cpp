#include "AppBus.h"

#include "platform/dbus/ControlBus.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>

namespace horavel {

namespace {

// A status is one round trip to an app that answers within milliseconds; a command may wait for the bus to start
// the app and for it to read a large ledger.
constexpr int statusTimeoutMs = 5000;
constexpr int commandTimeoutMs = 30000;

} // namespace

namespace {
const QString connectionName = QStringLiteral("horavel-cli");
}

// A connection of our own rather than Qt's default one, so that it is closed as soon as the answer is in.
AppBus::AppBus(bool qa)
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)),
      m_service(ControlBus::serviceName(qa))
{
}

AppBus::~AppBus()
{
    m_bus = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(connectionName);
}

AppBus::Answer AppBus::answerOf(const QDBusMessage& reply) const
{
    if (reply.type() == QDBusMessage::ReplyMessage) {
        const QList<QVariant> values = reply.arguments();
        return {Outcome::done, values.isEmpty() ? QString() : values.first().toString()};
    }
    const QString name = reply.errorName();
    if (name == u"org.freedesktop.DBus.Error.ServiceUnknown" || name == u"org.freedesktop.DBus.Error.NameHasNoOwner")
        return {Outcome::notRunning, reply.errorMessage()};
    if (name.startsWith(ControlBus::errorPrefix()) || name == u"org.freedesktop.DBus.Error.AccessDenied" ||
        name == u"org.freedesktop.DBus.Error.InvalidArgs")
        return {Outcome::refused, reply.errorMessage()};
    return {Outcome::failed, tr("Horavel gave no answer: %1").arg(reply.errorMessage())};
}

QDBusMessage AppBus::statusRequest() const
{
    QDBusMessage ask =
        QDBusMessage::createMethodCall(m_service, ControlBus::objectPath(),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    ask << ControlBus::interfaceName();
    ask.setAutoStartService(false);
    return ask;
}

AppBus::Answer AppBus::status(SessionStatus* status) const
{
    if (!m_bus.isConnected()) return {Outcome::notRunning, m_bus.lastError().message()};
    return statusOf(m_bus.call(statusRequest(), QDBus::Block, statusTimeoutMs), status);
}

QDBusPendingCall AppBus::askStatus() const
{
    return m_bus.asyncCall(statusRequest(), statusTimeoutMs);
}

AppBus::Answer AppBus::statusOf(const QDBusMessage& reply, SessionStatus* status) const
{
    Answer answer = answerOf(reply);
    if (answer.outcome != Outcome::done) return answer;
    // a{sv} arrives as a QDBusArgument still to be taken apart.
    const QVariant values = reply.arguments().value(0);
    if (values.userType() != qMetaTypeId<QDBusArgument>() ||
        values.value<QDBusArgument>().currentSignature() != u"a{sv}")
        return {Outcome::failed, tr("Horavel gave no status.")};
    *status = SessionStatus::fromProperties(qdbus_cast<QVariantMap>(values));
    return answer;
}

AppBus::Answer AppBus::call(const QString& method, const QVariantList& arguments) const
{
    if (!m_bus.isConnected()) return {Outcome::notRunning, m_bus.lastError().message()};
    QDBusMessage ask =
        QDBusMessage::createMethodCall(m_service, ControlBus::objectPath(), ControlBus::interfaceName(), method);
    ask.setArguments(arguments);
    return answerOf(m_bus.call(ask, QDBus::Block, commandTimeoutMs));
}

} // namespace horavel
