#pragma once

#include "ledger/Time.h"
#include "tracking/SessionStatus.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusMessage;
class QTimer;

namespace horavel {

class Clock;
class Delegate;

// The running app on the session bus, for keyboard shortcuts, status bars, launchers and horavel-cli: one object
// with the session's state as properties (PropertiesChanged when they change) and the tray menu's commands as
// methods, and the desktop's org.freedesktop.Application on the same path, so that a launcher can activate the app
// through the bus. Each command runs as the menu runs it and answers with the tracker's outcome text, or fails with
// a D-Bus error that says why nothing was done.
class ControlService final : public QObject {
    Q_OBJECT

public:
    ControlService(Delegate& delegate, const Clock& clock, QObject* parent = nullptr);
    ~ControlService() override;

    // Exports the object and takes the name (ControlBus). False, with *error set, when the bus is not there or another
    // program holds the name; the app runs on without it.
    bool publish(QDBusConnection bus, bool qa, QString* error);

    // The session as it stands now.
    SessionStatus status() const;

    // A command's result: the outcome text, or the D-Bus error's name and message.
    struct Answer {
        QString text;
        QString error; // empty on success
    };
    Answer start(const QString& task = QString());
    Answer stop();
    Answer pauseOrResume();
    Answer toggle();
    Answer showWorkspace();
    Answer collapse();
    // horavel-cli changed this computer's sharing settings: the app follows them at once.
    Answer reloadComputers();

    // The reading commands of horavel-cli, answered from the history in memory. Each replies to the call itself:
    // with the figures, or with an error (a blocked ledger: the client reads the file, which tells why).
    // The report of a range: (active, idle, switches, rows, app names, app seconds, projects, tasks, task seconds).
    // With all, every computer's report (the figures of a report of several computers), followed by each computer's
    // (names, ids, active seconds), this one first.
    void replyReport(DateInterval range, const QDBusMessage& call, bool all = false);
    // The computers known: (names, ids, which is this one, the end of the last stretch each published (0: none),
    // what of each could not be read).
    void replyComputers(const QDBusMessage& call);
    // Every recurring task's time in the day or the week given, by its cadence: (names, cadences, whether it has a
    // project, projects, seconds).
    void replyTasks(DateInterval day, DateInterval week, const QDBusMessage& call);
    // The range's activity rows as CSV, written to the stream socket the caller passed, in frames (a 4-byte
    // little-endian length, then the bytes; a length of 0 ends the CSV). Answers once the stream is set up; the
    // rows follow a few at a time, between the app's other events, as fast as the client reads them.
    void replyExport(DateInterval range, int socket, const QDBusMessage& call);

    // Replies to the call with the answer (an error reply when it is one) and gives the text to return.
    QString reply(const QDBusMessage& call, const Answer& answer) const;
    // Whether the call comes from the user this app runs as: the bus may let others in.
    bool fromThisUser(const QDBusMessage& call) const;

    // Signals what changed since the last time; the seconds alone wait for their next turn. Runs once after each
    // burst of the tracker's changes.
    void publishChanges();

private:
    void scheduleUpdate();

    Delegate& m_delegate;
    const Clock& m_clock;
    QDBusConnection m_bus;
    QString m_name; // the name taken, once published
    SessionStatus m_shown;
    QTimer* m_pending;
    // The seconds are published at most once a second (by the app's clock); anything else that changes goes out at
    // once, with them.
    Instant m_secondsPublishedAt = 0;
};

} // namespace horavel
