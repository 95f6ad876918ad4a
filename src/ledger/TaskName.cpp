#include "TaskName.h"

#include <QTextBoundaryFinder>

namespace horavel {

QString trimmedAndCut(const QString& text, int limit)
{
    QString trimmed = text.trimmed();
    if (trimmed.size() <= limit) // a grapheme has at least one UTF-16 unit, so nothing can be over the limit
        return trimmed;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    int count = 0;
    while (graphemes.toNextBoundary() != -1) {
        if (++count == limit) return trimmed.left(graphemes.position());
    }
    return trimmed;
}

bool sameNameIgnoringCase(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace horavel
