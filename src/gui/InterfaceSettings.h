#pragma once

#include "platform/SettingsFile.h"

#include <QSettings>
#include <QString>

namespace horavel {

// The interface state kept across runs (the strip's place, the collapsed workspace, the promotion's shade, the
// homepage address), in the settings file (SettingsFile): a QA copy's is its own, so that the two strips do not
// stand on each other.
class InterfaceSettings final : public QSettings {
public:
    InterfaceSettings();

    // Chooses the QA copy's file; called once at start-up, before anything reads the settings.
    static void useQa(bool qa);
    static QString organization() { return SettingsFile::organization(); }
    static QString application();
};

} // namespace horavel
