#include "StatusFollower.h"

#include "CommandLine.h"
#include "Console.h"
#include "StatusCommand.h"
#include "platform/dbus/ControlBus.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusServiceWatcher>

namespace horavel {

StatusFollower::StatusFollower(bool qa, bool json, bool wait) : m_app(qa), m_json(json), m_wait(wait) {}

int StatusFollower::run()
{
    if (!m_app.bus().isConnected()) {
        Console::err(CommandLine::tr("No session bus to follow Horavel on: %1").arg(m_app.bus().lastError().message()) +
                     u'\n');
        return CommandLine::failure;
    }
    // Listening before the first question, so that no change falls between its answer and the first signal.
    m_app.bus().connect(m_app.service(), ControlBus::objectPath(), QStringLiteral("org.freedesktop.DBus.Properties"),
                        QStringLiteral("PropertiesChanged"), this,
                        SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    QDBusServiceWatcher watcher(m_app.service(), m_app.bus());
    connect(&watcher, &QDBusServiceWatcher::serviceRegistered, this, &StatusFollower::appeared);
    connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, this, &StatusFollower::vanished);

    SessionStatus status;
    const AppBus::Answer answer = m_app.status(&status);
    if (answer.outcome == AppBus::Outcome::done) {
        m_present = true;
        m_properties = status.properties();
        printStatus();
    } else if (!m_wait) {
        Console::err(
            (answer.outcome == AppBus::Outcome::notRunning ? CommandLine::tr("Horavel is not running.") : answer.text) +
            u'\n');
        return CommandLine::failure;
    } else {
        print(m_json ? StatusCommand::absentJson() : QByteArray("\n"));
    }
    return QCoreApplication::exec();
}

void StatusFollower::appeared()
{
    SessionStatus status;
    if (m_app.status(&status).outcome != AppBus::Outcome::done) return;
    m_present = true;
    m_properties = status.properties();
    printStatus();
}

void StatusFollower::vanished()
{
    m_present = false;
    m_properties.clear();
    if (!m_wait) {
        QCoreApplication::exit(CommandLine::success);
        return;
    }
    print(m_json ? StatusCommand::absentJson() : QByteArray("\n"));
}

void StatusFollower::propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
{
    if (!m_present || interface != ControlBus::interfaceName()) return;
    m_properties.insert(changed);
    printStatus();
}

void StatusFollower::printStatus()
{
    const SessionStatus status = SessionStatus::fromProperties(m_properties);
    print(m_json ? StatusCommand::json(status) : (StatusCommand::line(status) + u'\n').toUtf8());
}

void StatusFollower::print(const QByteArray& bytes)
{
    // A change of something the line does not show (the application, today's time in the text form) prints nothing.
    if (m_printedAny && bytes == m_printed) return;
    m_printedAny = true;
    m_printed = bytes;
    // The reader went away (the status bar was closed): nothing is left to do.
    if (!Console::out(bytes)) QCoreApplication::exit(CommandLine::failure);
}

} // namespace horavel
