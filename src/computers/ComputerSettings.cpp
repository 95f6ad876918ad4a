/*
 * Loads and stores this computer's sharing settings, filling in an id and a name where none can be
 * used.
 */
#include "ComputerSettings.h"

#include "Manifest.h"
#include "platform/SettingsFile.h"

#include <QSettings>
#include <QSysInfo>

namespace horavel {

QString ComputerSettings::hostName()
{
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? QStringLiteral("This computer") : host;
}

ComputerSettings ComputerSettings::load(bool qa)
{
    QSettings s(QSettings::UserScope, SettingsFile::organization(), SettingsFile::application(qa));
    ComputerSettings c;
    c.id = s.value(QStringLiteral("Computers/Id")).toString();
    c.name = s.value(QStringLiteral("Computers/Name")).toString();
    c.folder = s.value(QStringLiteral("Computers/Folder")).toString();
    c.nonce = s.value(QStringLiteral("Computers/Nonce")).toString();
    // A stored id that is malformed is replaced just like a missing one, and written at once so
    // that the next load finds the same id.
    if (!SharedFolder::isComputerId(c.id)) {
        c.id = SharedFolder::newComputerId();
        s.setValue(QStringLiteral("Computers/Id"), c.id);
        s.sync();
    }
    // The host name is filled in only in memory; a later save() makes it the stored name.
    if (c.name.trimmed().isEmpty()) c.name = hostName();
    return c;
}

// Writes all four values, so a caller changing one should load first, or it puts back older values
// of the others.
void ComputerSettings::save(bool qa) const
{
    QSettings s(QSettings::UserScope, SettingsFile::organization(), SettingsFile::application(qa));
    s.setValue(QStringLiteral("Computers/Id"), id);
    s.setValue(QStringLiteral("Computers/Name"), name);
    s.setValue(QStringLiteral("Computers/Folder"), folder);
    s.setValue(QStringLiteral("Computers/Nonce"), nonce);
    s.sync();
}

} // namespace horavel
