#pragma once

#include <QSettings>
#include <QString>

namespace horavel {

// The interface state kept across runs (the strip's place, the collapsed workspace, the promotion's shade, the
// homepage address), in ~/.config/Palix/Horavel.conf. A QA copy keeps its own file, Horavel QA.conf, because it
// runs beside the normal copy (its own ledger, its own single-instance socket) and the two strips must not stand
// on each other. The file is named here rather than by the application's name, which the tray publishes as the
// item's title.
class InterfaceSettings final : public QSettings {
public:
    InterfaceSettings();

    // Chooses the QA copy's file; called once at start-up, before anything reads the settings.
    static void useQa(bool qa);
    static QString organization() { return QStringLiteral("Palix"); }
    static QString application();
};

} // namespace horavel
