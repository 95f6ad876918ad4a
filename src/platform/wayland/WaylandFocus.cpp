#include "WaylandFocus.h"


namespace horavel {

WaylandFocus::WaylandFocus(DesktopEntryIndex entries, qint64 ownProcessID, QString ownAppID, int clearDelayMs,
                           QObject* parent)
    : QObject(parent), m_entries(std::move(entries)), m_ownProcessID(ownProcessID), m_ownAppID(std::move(ownAppID))
{
    m_entries.invalidateOnChange(m_watcher);
    m_clearTimer.setSingleShot(true);
    m_clearTimer.setInterval(clearDelayMs);
    connect(&m_clearTimer, &QTimer::timeout, this, &WaylandFocus::settleCleared);
}

std::optional<RunningApp> WaylandFocus::name(const QString& appID, qint64 processID)
{
    RunningApp app;
    if (appID.isEmpty() && processID <= 0) { // a window nothing names: never credit it to the last application
        app.name = QStringLiteral("Unknown app");
        app.identifier = QStringLiteral("unknown");
        return app;
    }
    app.processID = processID > 0 ? processID : 0;
    QString id = appID;
    if (id.endsWith(QLatin1String(".desktop"))) id.chop(8);
    app.self = (processID > 0 && processID == m_ownProcessID) ||
               (!id.isEmpty() && id.compare(m_ownAppID, Qt::CaseInsensitive) == 0);
    if (!id.isEmpty()) {
        // The index is keyed by WM_CLASS ("instance\0class\0"); an app id serves as both.
        const QByteArray key = id.toUtf8();
        const AppNaming& naming = m_entries.lookup(std::string(key.constData(), key.size()) + '\0' +
                                                   std::string(key.constData(), key.size()) + '\0');
        app.name = naming.name;
        app.identifier = naming.identifier;
    }
    return app;
}

void WaylandFocus::focusChanged(const QString& appID, qint64 processID)
{
    m_clearTimer.stop();
    if (m_current && appID == m_appID && processID == m_processID) return;
    m_appID = appID;
    m_processID = processID;
    m_current = name(appID, processID);
    emit activated(m_current);
}

void WaylandFocus::focusCleared()
{
    if (m_current && !m_clearTimer.isActive()) m_clearTimer.start();
}

void WaylandFocus::settleCleared()
{
    m_appID.clear();
    m_processID = 0;
    m_current.reset();
    emit activated(m_current);
}

std::optional<RunningApp> WaylandFocus::frontmost()
{
    return m_current;
}

} // namespace horavel
