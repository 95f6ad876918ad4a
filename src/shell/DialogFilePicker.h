#pragma once

#include "platform/FilePicker.h"

namespace horavel {

// Open and save dialogs, modal over the active window (the workspace, where the commands are), in the
// application's dark palette.
class DialogFilePicker final : public FilePicker {
public:
    std::optional<QString> openFile(const QString& title, FileType type) override;
    std::optional<QString> saveFile(const QString& title, FileType type, const QString& proposedName) override;
};

} // namespace horavel
