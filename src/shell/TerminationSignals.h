#pragma once

#include <QObject>

class QSocketNotifier;

namespace horavel {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the main thread (through a pipe written by the handler),
// so that the program can end as it does from its own menu: strip position saved, session stopped and written.
class TerminationSignals final : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool isWatching() const { return m_notifier != nullptr; }

signals:
    void received(int signalNumber);

private:
    void read();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace horavel
