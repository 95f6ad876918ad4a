/*
 * Reduces three desktop settings, read over D-Bus, to one yes or no about reduced motion. The
 * constructor subscribes to changes and then asks for each setting's current value. Replies and
 * change signals both end in apply(), which has verdict() interpret the value and emits changed()
 * only when the state flips. The requests are asynchronous, so reduced() is still false when the
 * constructor returns and later answers arrive through the signal.
 */
#include "DesktopMotion.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace horavel {

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString interface = QStringLiteral("org.freedesktop.portal.Settings");

// The portal's Read wraps the value in one variant more than its signal does.
QVariant unwrap(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

DesktopMotion::DesktopMotion(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus))
{
    if (!m_bus.isConnected()) return;
    // Subscribed before the first read, so that a change made while the replies are on their way
    // is not missed.
    m_bus.connect(service, path, interface, QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    read(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"));
    read(QStringLiteral("org.kde.kdeglobals.KDE"), QStringLiteral("AnimationDurationFactor"));
    // Read last, so that it decides when the portal knows it.
    read(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("reduced-motion"));
}

int DesktopMotion::verdict(const QString& group, const QString& key, const QVariant& value)
{
    const QVariant v = unwrap(value);
    bool ok = false;
    if (group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("reduced-motion")) {
        const uint n = v.toUInt(&ok);
        return ok ? (n == 1 ? 1 : 0) : -1;
    }
    // A value that is not a boolean says nothing here; converted, it could turn into false and
    // pass for a wish to reduce motion.
    if (group == QLatin1String("org.gnome.desktop.interface") && key == QLatin1String("enable-animations"))
        return v.typeId() == QMetaType::Bool ? (v.toBool() ? 0 : 1) : -1;
    if (group == QLatin1String("org.kde.kdeglobals.KDE") && key == QLatin1String("AnimationDurationFactor")) {
        // A factor of 0 gives 1 (reduce), while 0.5 gives 0: faster animations are still
        // animations.
        const double factor = v.toDouble(&ok);
        return ok ? (factor <= 0 ? 1 : 0) : -1;
    }
    return -1;
}

void DesktopMotion::read(const QString& group, const QString& key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Read"));
    call << group << key;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, group, key] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (reply.isError()) return; // no portal, or it does not know the key: nothing to say
        apply(group, key, reply.value().variant());
    });
}

void DesktopMotion::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    apply(group, key, value.variant());
}

void DesktopMotion::apply(const QString& group, const QString& key, const QVariant& value)
{
    const int says = verdict(group, key, value);
    // The last setting with a definite verdict wins. If enable-animations is false, the state
    // becomes true; a reduced-motion of 0 arriving next turns it back to false, with a signal each
    // time.
    if (says < 0 || bool(says) == m_reduced) return;
    m_reduced = says == 1;
    emit changed(m_reduced);
}

} // namespace horavel
