#pragma once

#include "platform/x11/DesktopEntryIndex.h"

#include <QHash>
#include <QIcon>
#include <QString>

namespace horavel {

// The icons of applications, as their desktop entries name them (a theme icon or a file), found once per
// application and remembered: a report shown every second asks for them again and again. An application without an
// entry or an icon gets a neutral placeholder, so that every row keeps its place.
class AppIcons final {
public:
    // The desktop entries of the XDG data folders.
    AppIcons();
    explicit AppIcons(DesktopEntryIndex entries);

    // The icon of the application with this identifier (its desktop file id), or the placeholder.
    const QIcon& icon(const QString& appID);
    static const QIcon& placeholder();

private:
    DesktopEntryIndex m_entries;
    QHash<QString, QIcon> m_icons;
};

} // namespace horavel
