/*
 * Counts and cuts names by user-perceived characters, stepping through grapheme boundaries instead
 * of UTF-16 units.
 */
#include "TaskName.h"

#include <QTextBoundaryFinder>

namespace horavel {

QString trimmedAndCut(const QString& text, int limit)
{
    // Trimmed first, so leading spaces use up none of the limit.
    return cutToCharacters(text.trimmed(), limit);
}

QString cutToCharacters(const QString& text, int limit)
{
    if (text.size() <= limit) // a grapheme has at least one UTF-16 unit, so nothing can be over the limit
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() != -1) {
        // position() counts UTF-16 units: at limit 1, an emoji stored as two units is kept whole.
        if (++count == limit) return text.left(graphemes.position());
    }
    return text;
}

int characterCount(const QString& text)
{
    if (text.isEmpty()) return 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() != -1)
        ++count;
    return count;
}

bool sameNameIgnoringCase(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace horavel
