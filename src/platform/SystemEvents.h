#pragma once

#include "RunningApp.h"

#include <QObject>
#include <QString>
#include <optional>

namespace horavel {

// What happens to the machine outside the program, delivered on the main thread as it happens. The shell turns
// these into the tracker's tick and availability calls; the backends only emit them.
class SystemEvents final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The reasons availabilityChanged carries.
    static QString sleepReason() { return QStringLiteral("sleep"); }
    static QString sessionReason() { return QStringLiteral("session"); }

    // Why the application in front cannot be known on this desktop, as a sentence for the user; empty when it can.
    const QString& limitation() const { return m_limitation; }
    void setLimitation(const QString& text)
    {
        if (text == m_limitation) return;
        m_limitation = text;
        emit limitationChanged(m_limitation);
    }

    // What the user can do about the limitation from the program's menu ("Turn on …"), empty when nothing;
    // applyRemedy() asks the backend to do it.
    const QString& remedy() const { return m_remedy; }
    void setRemedy(const QString& label)
    {
        if (label == m_remedy) return;
        m_remedy = label;
        emit remedyChanged(m_remedy);
    }
    void applyRemedy() { emit remedyRequested(); }

signals:
    // Another window came to the front; app is its application, none when the desktop cannot name one.
    void applicationActivated(const std::optional<horavel::RunningApp>& app);
    // The machine became unavailable (false) or available again (true) for a reason: sleepReason() when it goes to
    // sleep or wakes, sessionReason() when the user's session is switched away or back. Sent once per change.
    void availabilityChanged(const QString& reason, bool available);
    void limitationChanged(const QString& text);
    void remedyChanged(const QString& label);
    void remedyRequested();

private:
    QString m_limitation;
    QString m_remedy;
};

} // namespace horavel
