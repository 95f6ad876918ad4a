#pragma once

#include <QString>
#include <optional>

namespace horavel {

// What kind of file a panel offers.
enum class FileType { json, commaSeparatedText };

// The standard open and save panels, modal: each call returns only after the user closed the panel.
class FilePicker {
public:
    virtual ~FilePicker() = default;

    // The chosen existing file (one, never a folder) of the given type; none when cancelled or nothing was chosen.
    virtual std::optional<QString> openFile(const QString& title, FileType type) = 0;
    // The chosen location to write, starting from proposedName; none when cancelled or nothing was chosen.
    virtual std::optional<QString> saveFile(const QString& title, FileType type, const QString& proposedName) = 0;
};

} // namespace horavel
