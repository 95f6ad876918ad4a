#pragma once

#include <QString>

namespace horavel {

// Where the running app answers on the session bus: its well-known name (the desktop entry's id; the QA copy has a
// name of its own, so that neither answers for the other), its one object and its interface. Shared by the app and
// horavel-cli.
struct ControlBus {
    static QString serviceName(bool qa)
    {
        return qa ? QStringLiteral("org.palix.Horavel.QA") : QStringLiteral("org.palix.Horavel");
    }
    // The desktop entry's id, which is also the app id of the program's Wayland windows.
    static QString desktopAppID() { return QStringLiteral("org.palix.Horavel"); }
    static QString objectPath() { return QStringLiteral("/org/palix/Horavel"); }
    static QString interfaceName() { return QStringLiteral("org.palix.Horavel"); }
    // The app's refusals are errors named under this prefix ("Blocked", "UnknownTask", "NotRunning",
    // "AlreadyRunning").
    static QString errorPrefix() { return QStringLiteral("org.palix.Horavel.Error."); }
};

} // namespace horavel
