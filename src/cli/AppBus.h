#pragma once

#include "ReportCommand.h"
#include "tracking/SessionStatus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QString>
#include <QVariantList>
#include <functional>
#include <vector>

namespace horavel {

// horavel-cli's end of the running app's interface on the session bus (ControlBus).
class AppBus final {
    Q_DECLARE_TR_FUNCTIONS(AppBus)

public:
    enum class Outcome {
        done,       // the app answered
        refused,    // the app refused (why in text)
        notRunning, // nobody holds the name and the bus did not start the app (or there is no bus)
        failed,     // the app holds the name but gave no usable answer (why in text)
    };
    struct Answer {
        Outcome outcome = Outcome::failed;
        QString text; // the app's outcome text, or why there is none
    };

    explicit AppBus(bool qa);
    ~AppBus();
    AppBus(const AppBus&) = delete;
    AppBus& operator=(const AppBus&) = delete;

    QDBusConnection& bus() { return m_bus; }
    const QString& service() const { return m_service; }

    // The session, asked of the app without starting it.
    Answer status(SessionStatus* status) const;
    // The same question without waiting for the answer, and the answer taken apart once it is in.
    QDBusPendingCall askStatus() const;
    Answer statusOf(const QDBusMessage& reply, SessionStatus* status) const;
    // Calls one of the app's methods; the bus starts the app first when it does not run.
    Answer call(const QString& method, const QVariantList& arguments = {}) const;

    // The reading commands, answered from the app's history in memory, without starting it. notRunning also when
    // this app is too old to answer them.
    // With all, every computer's report, with each computer's active time.
    Answer report(DateInterval range, ReportFigures* figures, bool all = false) const;
    // The computers the app knows, this one first.
    struct ComputerLine {
        QString name, id;
        bool self = false;
        Instant lastStretch = 0; // 0: none published
        QString problem;
    };
    Answer computers(std::vector<ComputerLine>* lines) const;
    Answer tasks(DateInterval day, DateInterval week, std::vector<TaskHours>* tasks) const;
    // The CSV of the range, handed to write a piece at a time as it arrives; write returns false to give up. done
    // means every piece arrived (and was written); failed after a first piece means the CSV was cut short.
    Answer exportCsv(DateInterval range, const std::function<bool(QByteArrayView)>& write) const;

private:
    Answer answerOf(const QDBusMessage& reply) const;
    QDBusMessage statusRequest() const;
    QDBusMessage ask(const QString& method, const QVariantList& arguments) const;

    QDBusConnection m_bus;
    QString m_service;
};

} // namespace horavel
