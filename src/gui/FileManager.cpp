/*
 * Asks the file manager over D-Bus to select a file, and opens the file's folder instead when the
 * bus is not connected or the call fails.
 */
#include "FileManager.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace horavel {

void FileManager::showItem(const QDBusConnection& bus, const QString& file)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(file).absolutePath());
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(service), QStringLiteral("/org/freedesktop/FileManager1"),
                                       QString::fromLatin1(service), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString()} << QString();
    // Asynchronous: a file manager that is slow to start must not hold the interface.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
    // The folder is captured by value because showItem has returned by the time the reply comes.
    // Ten seconds without a reply also end here, as an error.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* w) {
        if (QDBusPendingReply<>(*w).isError()) QDesktopServices::openUrl(folder);
        // The watcher has no parent, so it must free itself; deleteLater, because its own signal
        // is still being delivered.
        w->deleteLater();
    });
}

} // namespace horavel
