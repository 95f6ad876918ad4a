#pragma once

#include <QString>
#include <vector>

namespace horavel {

// Rows of cells as aligned columns for a terminal: each column as wide as its widest cell, two spaces apart.
// Widths count UTF-16 units, which is right for the usual names.
class TextTable final {
public:
    enum class LastColumn { right, left }; // right for times and numbers
    static QString render(const std::vector<std::vector<QString>>& rows, const QString& indent = QString(),
                          LastColumn last = LastColumn::right);
};

} // namespace horavel
