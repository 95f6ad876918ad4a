#include "StatusFollower.h"

#include "CommandLine.h"
#include "Console.h"
#include "StatusCommand.h"
#include "platform/dbus/ControlBus.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <utility>

namespace horavel {

namespace {

// An app that holds its name but gave no answer in time (reading years of history) is asked again after this.
constexpr int retryMs = 1000;

} // namespace

StatusFollower::StatusFollower(bool qa, bool json, bool wait) : m_app(qa), m_json(json), m_wait(wait)
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(retryMs);
    connect(&m_retry, &QTimer::timeout, this, &StatusFollower::ask);
}

int StatusFollower::run()
{
    if (!m_app.bus().isConnected()) {
        Console::err(CommandLine::tr("No session bus to follow Horavel on: %1").arg(m_app.bus().lastError().message()) +
                     u'\n');
        return CommandLine::failure;
    }
    // Listening before the first question, so that no change falls between its answer and the first signal. The
    // match follows the name to whichever connection owns it.
    m_app.bus().connect(m_app.service(), ControlBus::objectPath(), QStringLiteral("org.freedesktop.DBus.Properties"),
                        QStringLiteral("PropertiesChanged"), this,
                        SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    QDBusServiceWatcher watcher(m_app.service(), m_app.bus());
    connect(&watcher, &QDBusServiceWatcher::serviceRegistered, this, &StatusFollower::ask);
    connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, this, &StatusFollower::vanished);
    ask();
    return QCoreApplication::exec();
}

void StatusFollower::ask()
{
    m_retry.stop();
    if (m_asking) {
        m_askAgain = true;
        return;
    }
    m_asking = true;
    auto* call = new QDBusPendingCallWatcher(m_app.askStatus(), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, &StatusFollower::answered);
}

void StatusFollower::answered(QDBusPendingCallWatcher* call)
{
    call->deleteLater();
    m_asking = false;
    SessionStatus status;
    const AppBus::Answer answer = m_app.statusOf(call->reply(), &status);
    const bool first = !m_answered;
    m_answered = true;
    switch (answer.outcome) {
    case AppBus::Outcome::done:
        m_present = true;
        m_properties = status.properties();
        printStatus();
        break;
    case AppBus::Outcome::notRunning:
        m_present = false;
        m_properties.clear();
        if (!m_wait && first) {
            Console::err(CommandLine::tr("Horavel is not running.") + u'\n');
            QCoreApplication::exit(CommandLine::failure);
            return;
        }
        if (m_wait) print(m_json ? StatusCommand::absentJson() : QByteArray("\n"));
        break;
    case AppBus::Outcome::refused:
    case AppBus::Outcome::failed:
        if (!m_wait && first && answer.outcome == AppBus::Outcome::refused) {
            Console::err(answer.text + u'\n');
            QCoreApplication::exit(CommandLine::failure);
            return;
        }
        // It holds the name but gave no answer in time, busy with a large ledger: asked again until it answers or
        // goes. A status bar has its line meanwhile.
        if (m_wait && first) print(m_json ? StatusCommand::absentJson() : QByteArray("\n"));
        m_retry.start();
        break;
    }
    if (std::exchange(m_askAgain, false)) ask();
}

void StatusFollower::vanished()
{
    m_present = false;
    m_properties.clear();
    m_retry.stop();
    if (!m_wait) {
        QCoreApplication::exit(CommandLine::success);
        return;
    }
    print(m_json ? StatusCommand::absentJson() : QByteArray("\n"));
}

void StatusFollower::propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
{
    if (interface != ControlBus::interfaceName()) return;
    // The owner of the name signals, so it answers again: what it did not say here is asked for whole.
    if (!m_present) {
        ask();
        return;
    }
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
