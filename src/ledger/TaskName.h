#pragma once

#include <QString>

namespace horavel {

inline constexpr int maxTaskNameLength = 80;
inline constexpr int maxProjectNameLength = 60;

// Removes Unicode white space and line breaks from both ends, then keeps at most the first `limit` user-perceived
// characters (grapheme clusters). The cut is not trimmed again.
QString trimmedAndCut(const QString& text, int limit);
// The first `limit` user-perceived characters of the text as it is, and how many it has.
QString cutToCharacters(const QString& text, int limit);
int characterCount(const QString& text);

// Equal when they match with letter case ignored (simple case folding; accents and other marks still count).
bool sameNameIgnoringCase(const QString& a, const QString& b);

} // namespace horavel
