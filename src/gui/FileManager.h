#pragma once

#include <QDBusConnection>
#include <QString>

namespace horavel {

// The desktop's file manager, asked to show one file.
class FileManager final {
public:
    static constexpr const char* service = "org.freedesktop.FileManager1";

    // Shows the file selected in its folder through the file manager's D-Bus service; where the bus has none (or
    // it refuses), the folder opens in whatever the desktop opens folders with. Returns at once.
    static void showItem(const QDBusConnection& bus, const QString& file);
};

} // namespace horavel
