#pragma once

#include "ledger/LedgerReader.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <optional>

// The real program's QA copy as the end-to-end tests drive it: over its name on the test's private session bus, and
// through the ledger file it leaves.
namespace horavel::e2e {

inline const QString qaService = QStringLiteral("org.palix.Horavel.QA");

inline bool qaAppOnBus()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(qaService).value();
}

inline QDBusMessage callApp(const QString& method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(qaService, QStringLiteral("/org/palix/Horavel"),
                                                       QStringLiteral("org.palix.Horavel"), method);
    call.setAutoStartService(false); // the bus would start a second copy while the first one comes up
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
}

// The ledger as the file holds it (no journal), or none when it cannot be read.
inline std::optional<Ledger> readLedgerFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.readAll();
    bytes.reserve(bytes.size() + ledgerReadPadding);
    return readLedger(bytes);
}

} // namespace horavel::e2e
