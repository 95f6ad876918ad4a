#include "AppIcons.h"

#include "Palette.h"

#include <QFileInfo>
#include <QPainter>
#include <QPixmap>

namespace horavel {

AppIcons::AppIcons()
    : AppIcons(DesktopEntryIndex(DesktopEntryIndex::applicationFoldersFromEnvironment(),
                                 DesktopEntryIndex::localeFromEnvironment()))
{
}

AppIcons::AppIcons(DesktopEntryIndex entries) : m_entries(std::move(entries)) {}

const QIcon& AppIcons::placeholder()
{
    static const QIcon icon = [] {
        QIcon made;
        // Drawn at both scales, so that it stays sharp on a screen scaled by two.
        for (int size : {20, 40}) {
            QPixmap pixmap(size, size);
            pixmap.fill(Qt::transparent);
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(Palette::withOpacity(Palette::muted, 0.45));
            const double r = size / 5.0;
            p.drawRoundedRect(QRectF(size * 0.1, size * 0.1, size * 0.8, size * 0.8), r, r);
            made.addPixmap(pixmap);
        }
        return made;
    }();
    return icon;
}

const QIcon& AppIcons::icon(const QString& appID)
{
    if (const auto found = m_icons.constFind(appID); found != m_icons.cend()) return *found;
    QIcon icon;
    if (const auto name = m_entries.iconName(appID)) {
        // The key names a file by an absolute path, else an icon of the theme.
        if (QFileInfo(*name).isAbsolute())
            icon = QFileInfo::exists(*name) ? QIcon(*name) : QIcon();
        else
            icon = QIcon::fromTheme(*name);
    }
    if (icon.isNull() || (icon.availableSizes().isEmpty() && icon.pixmap(20).isNull())) icon = placeholder();
    return *m_icons.insert(appID, icon);
}

} // namespace horavel
