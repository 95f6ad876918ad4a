#include "TextTable.h"

#include <algorithm>

namespace horavel {

QString TextTable::render(const std::vector<std::vector<QString>>& rows, const QString& indent, LastColumn last)
{
    // A name may hold a line break or a tab (an imported task's text is kept as it was): one line per row here.
    std::vector<std::vector<QString>> cells = rows;
    for (auto& row : cells)
        for (QString& cell : row)
            for (QChar& c : cell)
                if (c == u'\n' || c == u'\r' || c == u'\t') c = u' ';

    std::vector<qsizetype> widths;
    for (const auto& row : cells) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    }
    QString out;
    for (const auto& row : cells) {
        out += indent;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i + 1 < row.size())
                out += row[i].leftJustified(widths[i]) + QStringLiteral("  ");
            else
                out += last == LastColumn::right ? row[i].rightJustified(widths[i]) : row[i];
        }
        out += u'\n';
    }
    return out;
}

} // namespace horavel
