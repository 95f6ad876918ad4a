#include "KWinBackend.h"

#include "KWinFocusScript.h"
#include "platform/Platform.h"
#include "platform/wayland/WaylandIdleProbe.h"

#include <QDBusConnection>
#include <QStandardPaths>

namespace horavel {

bool installKWinBackend(Platform& platform, WaylandFocus& focus)
{
    // The runtime folder is this user's alone, so nobody else can change the script KWin will run.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) return false;
    auto* script = new KWinFocusScript(QDBusConnection::sessionBus(), focus, folder, platform.events.get());
    if (!script->start(1000)) {
        delete script;
        return false;
    }
    auto idle = std::make_unique<WaylandIdleProbe>();
    if (idle->isOpen()) platform.idle = std::move(idle);
    return true;
}

} // namespace horavel
