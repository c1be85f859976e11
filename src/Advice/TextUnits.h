#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

// The text units the advice rules count and cut in: user-perceived characters (extended grapheme clusters,
// by ICU's rules), full Unicode lower-casing, the letter and number categories, and the two kinds of white
// space the rules trim. A character is told by its first code point.
// Thread: any (ICU's iterators are kept per thread). Failure: none; without ICU's break rules every code
// point counts as one character.
namespace TextUnits {

// Letters (L*) and numbers (N*), by a character's first code point.
bool isLetter(char32_t c);
bool isNumber(char32_t c);
inline bool isLetterOrNumber(char32_t c) { return isLetter(c) || isNumber(c); }
// The space separators (Zs) and the tab.
bool isWhitespace(char32_t c);
// White space and the line breaks: line feed, vertical tab, form feed, carriage return, next line, and the
// line and paragraph separators.
bool isWhitespaceOrLineBreak(char32_t c);

// Calls `each(cluster, firstCodePoint)` for every user-perceived character of the text, in order.
void forEachCharacter(QStringView text, const std::function<void(QStringView, char32_t)> &each);
// The number of user-perceived characters.
qsizetype length(QStringView text);
// The first `n` user-perceived characters.
QString left(const QString &text, qsizetype n);

// Full Unicode lower-casing, without a locale's special rules.
QString lower(const QString &text);
// Case, diacritics (the non-spacing marks of the canonical decomposition) and character width folded away,
// without a locale: the identity form of a name.
QString folded(const QString &text);

// The text without the characters at both ends for which `drop` holds (by code point).
QString trimmed(QStringView text, const std::function<bool(char32_t)> &drop);
QString trimWhitespace(QStringView text);
QString trimWhitespaceAndLineBreaks(QStringView text);
// Trims the code points listed in `set`.
QString trimChars(QStringView text, QStringView set);

// A run of letters and numbers, as the rules cut a text into words: its UTF-16 range, its length in
// user-perceived characters, whether it holds a letter, and its first code point.
struct Word {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype length = 0;
    bool hasLetter = false;
    char32_t first = 0;
};
// The text cut at every character that is neither a letter nor a number, empty pieces dropped.
QList<Word> words(QStringView text);

// Where a run of the patterns' white space (ICU's \s: tab, line feed, form feed, carriage return and the
// separators) that starts at `at` ends; and a run of decimal digits (ICU's \d). For rules written by hand
// that must read a line as their pattern would.
qsizetype skipPatternSpaces(QStringView text, qsizetype at);
qsizetype skipDecimalDigits(QStringView text, qsizetype at);

// The first code point of a text (0 for the empty text).
char32_t firstCodePoint(QStringView text);
// The text split at white space, empty pieces dropped.
QStringList splitAtWhitespace(QStringView text);

} // namespace TextUnits
