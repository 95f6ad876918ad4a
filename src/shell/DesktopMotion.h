#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

namespace horavel {

// Whether the desktop asks for reduced motion, from the settings portal on the session bus: the appearance
// "reduced-motion" preference where the portal has it, GNOME's "enable-animations" and KDE's animation speed
// otherwise. Animations stay on until a setting says otherwise, and without a portal.
class DesktopMotion final : public QObject {
    Q_OBJECT

public:
    explicit DesktopMotion(QDBusConnection bus, QObject* parent = nullptr);

    bool reduced() const { return m_reduced; }

    // What one setting says: 1 reduce, 0 do not, -1 it says nothing about motion.
    static int verdict(const QString& group, const QString& key, const QVariant& value);

signals:
    void changed(bool reduced);

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void read(const QString& group, const QString& key);
    void apply(const QString& group, const QString& key, const QVariant& value);

    QDBusConnection m_bus;
    bool m_reduced = false;
};

} // namespace horavel
