#pragma once

#include "AppBus.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

class QDBusPendingCallWatcher;

namespace horavel {

// status --follow: a line (or JSON object) now and one for each change the app signals, for status bars. Between
// changes it only waits on the bus. It ends when the app quits, or with wait, waits for it to come back. An app that
// holds its name but is slow to answer (still reading years of history) is asked again until it answers.
class StatusFollower final : public QObject {
    Q_OBJECT

public:
    StatusFollower(bool qa, bool json, bool wait);
    // Runs until the end; the exit status.
    int run();

private slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void ask();
    void answered(QDBusPendingCallWatcher* call);
    void vanished();
    void print(const QByteArray& bytes);
    void printStatus();

    AppBus m_app;
    bool m_json;
    bool m_wait;
    QTimer m_retry;
    bool m_asking = false;
    bool m_askAgain = false;
    bool m_answered = false;
    bool m_present = false;
    QVariantMap m_properties;
    QByteArray m_printed;
    bool m_printedAny = false;
};

} // namespace horavel
