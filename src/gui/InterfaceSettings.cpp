/*
 * Opens per-user settings whose application name depends on one process-wide flag; objects built
 * before useQa keep the earlier name.
 */
#include "InterfaceSettings.h"

namespace horavel {

namespace {

bool qaCopy = false;

} // namespace

InterfaceSettings::InterfaceSettings() : QSettings(QSettings::UserScope, organization(), application()) {}

void InterfaceSettings::useQa(bool qa)
{
    qaCopy = qa;
}

QString InterfaceSettings::application()
{
    return SettingsFile::application(qaCopy);
}

} // namespace horavel
