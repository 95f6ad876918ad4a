#pragma once

#include <QString>

namespace horavel {

// The settings file, ~/.config/Palix/Horavel.conf. A QA copy keeps its own, Horavel QA.conf, because it runs beside
// the normal copy (its own ledger, its own single-instance socket). The file is named here rather than by the
// application's name, which the tray publishes as the item's title.
struct SettingsFile {
    static QString organization() { return QStringLiteral("Palix"); }
    static QString application(bool qa) { return qa ? QStringLiteral("Horavel QA") : QStringLiteral("Horavel"); }
};

} // namespace horavel
