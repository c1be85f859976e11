#pragma once

#include <QChar>
#include <QStringView>

// The character and line rules that the readers of front matter share (YAMLMap, PageDocument, DateCoding,
// Tagging). The scanner runs them over every line of every page, so they walk the text by hand over string
// views, with no regular expressions and no allocations, and stay inline. Thread: pure functions, any thread.
// Failure: none; text they do not accept reads as no match.
namespace FrontMatterText {

inline bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    if (u == u' ' || u == u'\t')
        return true;
    return u > 0x7f && c.category() == QChar::Separator_Space;
}

inline bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0a && u <= 0x0d) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

inline QStringView trimBlanks(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

inline QStringView trimBlanksAndBreaks(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (isBlank(s[b]) || isLineBreak(s[b])))
        ++b;
    while (e > b && (isBlank(s[e - 1]) || isLineBreak(s[e - 1])))
        --e;
    return s.mid(b, e - b);
}

inline bool isOnlyBlanks(QStringView s)
{
    for (QChar c : s)
        if (!isBlank(c))
            return false;
    return true;
}

inline bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// Where the quote that closes a quoted key stands in `line`, which opens with the key's quote; -1 when
// the line has none. A double-quoted key escapes with a backslash, a single-quoted one doubles its quote.
inline qsizetype closingQuote(QStringView line)
{
    const QChar quote = line[0];
    for (qsizetype i = 1; i < line.size(); ++i) {
        if (quote == u'"' && line[i] == u'\\') {
            ++i;
        } else if (line[i] == quote) {
            if (quote == u'\'' && i + 1 < line.size() && line[i + 1] == u'\'')
                ++i;
            else
                return i;
        }
    }
    return -1;
}

// The colon after a quoted key that opens `line`: blanks may stand before it, and a space or the
// line's end must follow it. -1 when the line does not open with a quoted key.
inline qsizetype quotedKeyColon(QStringView line)
{
    if (line.isEmpty() || (line[0] != u'"' && line[0] != u'\''))
        return -1;
    const qsizetype close = closingQuote(line);
    if (close < 0)
        return -1;
    qsizetype i = close + 1;
    while (i < line.size() && isBlank(line[i]))
        ++i;
    if (i == line.size() || line[i] != u':')
        return -1;
    return i + 1 == line.size() || line[i + 1].isSpace() ? i : -1;
}

// The colon that ends a key: the one after a quoted key, else the first one at the end of the line or
// before a space. Every line that isKeyLine() accepts has one, so no line of front matter is lost.
inline qsizetype keyColon(QStringView line)
{
    qsizetype start = 0;
    while (start < line.size() && isBlank(line[start]))
        ++start;
    if (const qsizetype quoted = quotedKeyColon(line.mid(start)); quoted >= 0)
        return start + quoted;
    for (qsizetype i = start; i < line.size(); ++i) {
        if (line[i] != u':')
            continue;
        if (i + 1 == line.size() || line[i + 1].isSpace())
            return i;
    }
    return -1;
}

// Whether `key` (trimmed) is one quoted key rather than text that merely starts with a quote.
inline bool isQuotedKey(QStringView key)
{
    return key.size() >= 2 && (key[0] == u'"' || key[0] == u'\'') && closingQuote(key) == key.size() - 1;
}

// Same test as the pattern ^[^\s:#\-][^:]*:(\s|$) on one line, without a regex engine; a quoted key
// may hold colons of its own.
inline bool isKeyLine(QStringView line)
{
    if (line.isEmpty())
        return false;
    if (quotedKeyColon(line) >= 0)
        return true;
    const QChar first = line[0];
    if (first.isSpace() || first == u':' || first == u'#' || first == u'-')
        return false;
    const qsizetype colon = line.indexOf(u':');
    if (colon < 0)
        return false;
    return colon + 1 == line.size() || line[colon + 1].isSpace();
}

} // namespace FrontMatterText
