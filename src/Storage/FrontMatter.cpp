// The bodies of YAMLMap, PageDocument, DateCoding and Tagging: the front matter of pages and meta files.

#include "Storage/DateCoding.h"
#include "Storage/PageDocument.h"
#include "Storage/Tagging.h"
#include "Storage/YAMLMap.h"

#include <QTime>

#include <limits>

// The scanner parses the front matter of every page in the library, so everything here walks the text
// by hand over string views: no regular expressions and no per-line allocations unless a line is kept.

namespace {

bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    if (u == u' ' || u == u'\t')
        return true;
    return u > 0x7f && c.category() == QChar::Separator_Space;
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0a && u <= 0x0d) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QStringView trimBlanks(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

QStringView trimBlanksAndBreaks(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (isBlank(s[b]) || isLineBreak(s[b])))
        ++b;
    while (e > b && (isBlank(s[e - 1]) || isLineBreak(s[e - 1])))
        --e;
    return s.mid(b, e - b);
}

bool isOnlyBlanks(QStringView s)
{
    for (QChar c : s)
        if (!isBlank(c))
            return false;
    return true;
}

// Where the quote that closes a quoted key stands in `line`, which opens with the key's quote; -1 when
// the line has none. A double-quoted key escapes with a backslash, a single-quoted one doubles its quote.
qsizetype closingQuote(QStringView line)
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
qsizetype quotedKeyColon(QStringView line)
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
qsizetype keyColon(QStringView line)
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
bool isQuotedKey(QStringView key)
{
    return key.size() >= 2 && (key[0] == u'"' || key[0] == u'\'') && closingQuote(key) == key.size() - 1;
}

// The key that stands before `colon` (from keyColon), unquoted.
QString keyBefore(QStringView line, qsizetype colon)
{
    const QStringView key = trimBlanks(line.left(colon));
    return isQuotedKey(key) ? YAMLMap::unquote(key) : key.toString();
}

// Same test as the pattern ^[^\s:#\-][^:]*:(\s|$) on one line, without a regex engine; a quoted key
// may hold colons of its own.
bool isKeyLine(QStringView line)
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

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Decodes the inside of a JSON string; nothing when it is not valid JSON (an unescaped quote or control
// character, a bad escape, a lone surrogate).
std::optional<QString> decodeJSONString(QStringView s)
{
    QString out;
    out.reserve(s.size());
    const qsizetype n = s.size();
    auto readHex4 = [&](qsizetype at) -> int {
        if (at + 4 > n)
            return -1;
        int v = 0;
        for (qsizetype k = at; k < at + 4; ++k) {
            const int h = hexValue(s[k]);
            if (h < 0)
                return -1;
            v = v * 16 + h;
        }
        return v;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = s[i];
        if (c == u'"' || c.unicode() < 0x20)
            return std::nullopt;
        if (c != u'\\') {
            out.append(c);
            continue;
        }
        if (++i >= n)
            return std::nullopt;
        switch (s[i].unicode()) {
        case u'"': out.append(u'"'); break;
        case u'\\': out.append(u'\\'); break;
        case u'/': out.append(u'/'); break;
        case u'b': out.append(u'\b'); break;
        case u'f': out.append(u'\f'); break;
        case u'n': out.append(u'\n'); break;
        case u'r': out.append(u'\r'); break;
        case u't': out.append(u'\t'); break;
        case u'u': {
            const int unit = readHex4(i + 1);
            if (unit < 0)
                return std::nullopt;
            i += 4;
            if (QChar::isHighSurrogate(char16_t(unit))) {
                if (i + 2 >= n || s[i + 1] != u'\\' || s[i + 2] != u'u')
                    return std::nullopt;
                const int low = readHex4(i + 3);
                if (low < 0 || !QChar::isLowSurrogate(char16_t(low)))
                    return std::nullopt;
                out.append(QChar(char16_t(unit)));
                out.append(QChar(char16_t(low)));
                i += 6;
            } else if (QChar::isLowSurrogate(char16_t(unit))) {
                return std::nullopt;
            } else {
                out.append(QChar(char16_t(unit)));
            }
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

QString encodeJSONString(QStringView s)
{
    static const char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(s.size() + 2);
    out.append(u'"');
    for (QChar c : s) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"': out.append(u"\\\""); break;
        case u'\\': out.append(u"\\\\"); break;
        case u'\n': out.append(u"\\n"); break;
        case u'\r': out.append(u"\\r"); break;
        case u'\t': out.append(u"\\t"); break;
        case u'\b': out.append(u"\\b"); break;
        case u'\f': out.append(u"\\f"); break;
        default:
            if (u < 0x20 || u == 0x7f) {
                const char16_t esc[] = {u'\\', u'u', u'0', u'0', char16_t(hex[(u >> 4) & 0xf]), char16_t(hex[u & 0xf])};
                out.append(QStringView(esc, 6));
            } else {
                out.append(c);
            }
        }
    }
    out.append(u'"');
    return out;
}

bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// What a YAML reader, or a number parser, would take for a floating-point number: decimal or
// hexadecimal with optional sign and exponent, or inf, infinity and nan in any capitalisation.
bool readsAsFloat(QStringView s)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    if (i < n && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    const QStringView rest = s.mid(i);
    if (rest.compare(u"inf", Qt::CaseInsensitive) == 0 || rest.compare(u"infinity", Qt::CaseInsensitive) == 0
        || rest.compare(u"nan", Qt::CaseInsensitive) == 0)
        return true;
    if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        i += 2;
        qsizetype mantissa = 0;
        while (i < n && hexValue(s[i]) >= 0) {
            ++i;
            ++mantissa;
        }
        if (i < n && s[i] == u'.') {
            ++i;
            while (i < n && hexValue(s[i]) >= 0) {
                ++i;
                ++mantissa;
            }
        }
        if (mantissa == 0)
            return false;
        if (i < n && (s[i] == u'p' || s[i] == u'P')) {
            ++i;
            if (i < n && (s[i] == u'+' || s[i] == u'-'))
                ++i;
            const qsizetype start = i;
            while (i < n && isDigit(s[i]))
                ++i;
            if (i == start)
                return false;
        }
        return i == n;
    }
    qsizetype mantissa = 0;
    while (i < n && isDigit(s[i])) {
        ++i;
        ++mantissa;
    }
    if (i < n && s[i] == u'.') {
        ++i;
        while (i < n && isDigit(s[i])) {
            ++i;
            ++mantissa;
        }
    }
    if (mantissa == 0)
        return false;
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        if (i < n && (s[i] == u'+' || s[i] == u'-'))
            ++i;
        const qsizetype start = i;
        while (i < n && isDigit(s[i]))
            ++i;
        if (i == start)
            return false;
    }
    return i == n;
}

bool needsQuotes(QStringView s)
{
    for (QChar c : s) {
        switch (c.unicode()) {
        case u':': case u'#': case u'[': case u']': case u'{': case u'}': case u',': case u'&':
        case u'*': case u'!': case u'|': case u'>': case u'\'': case u'"': case u'%': case u'@':
        case u'`': case u'\n': case u'\t': case u'\\':
            return true;
        default:
            // A bare carriage return (or any control character) would be stripped or mangled by the line
            // reader, so such text is written as a JSON string too.
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                return true;
        }
    }
    const QChar first = s.front(), last = s.back();
    if (first == u'-' || first == u'?')
        return true;
    // Readers trim blanks and line breaks from bare values; quoting keeps them.
    if (isBlank(first) || isBlank(last) || isLineBreak(first) || isLineBreak(last))
        return true;
    if (s.size() <= 5) {
        static const char16_t *const words[] = {u"true", u"false", u"yes", u"no", u"on", u"off", u"null", u"~"};
        for (const char16_t *w : words)
            if (s.compare(QStringView(w), Qt::CaseInsensitive) == 0)
                return true;
    }
    return readsAsFloat(s) && !s.contains(u'T');
}

// A key that the reader would not give back as it is when written bare: it would read as a comment, a
// list item, a continuation or a quoted key, its colons or blanks would move where the key ends, the
// line reader would mangle it, or its byte-order mark would be taken for one left before the first line.
bool keyNeedsQuotes(QStringView key)
{
    if (key.isEmpty())
        return true;
    const QChar first = key.front(), last = key.back();
    if (first.isSpace() || isBlank(first) || last.isSpace() || isBlank(last))
        return true;
    switch (first.unicode()) {
    case u'"': case u'\'': case u'#': case u'-': case 0xfeff:
        return true;
    default:
        break;
    }
    for (QChar c : key)
        if (c == u':' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

// A value whose first line is a list item goes on the line below its key, among its other items. Any
// other value starts on the key's line: on a line of its own a word such as "-5" would end the block.
bool opensWithListItem(QStringView raw)
{
    const qsizetype nl = raw.indexOf(u'\n');
    if (nl < 0)
        return false;
    const QStringView line = raw.left(nl);
    const QStringView item = line.startsWith(u' ') || line.startsWith(u'\t') ? trimBlanks(line) : line;
    return item == u"-" || item.startsWith(u"- ");
}

bool readDigits(QStringView s, qsizetype at, int count, int &out)
{
    if (at + count > s.size())
        return false;
    int v = 0;
    for (qsizetype k = at; k < at + count; ++k) {
        if (!isDigit(s[k]))
            return false;
        v = v * 10 + (s[k].unicode() - u'0');
    }
    out = v;
    return true;
}

bool readDay(QStringView s, QDate &date)
{
    int y, m, d;
    if (!readDigits(s, 0, 4, y) || s.size() < 10 || s[4] != u'-' || !readDigits(s, 5, 2, m) || s[7] != u'-'
        || !readDigits(s, 8, 2, d))
        return false;
    date = QDate(y, m, d);
    return date.isValid();
}

bool readClock(QStringView s, qsizetype at, QTime &time)
{
    int h, m, sec;
    if (!readDigits(s, at, 2, h) || s.size() < at + 8 || s[at + 2] != u':' || !readDigits(s, at + 3, 2, m)
        || s[at + 5] != u':' || !readDigits(s, at + 6, 2, sec))
        return false;
    if (h > 23 || m > 59 || sec > 59)
        return false;
    time = QTime(h, m, sec);
    return true;
}

std::optional<QDateTime> parseInternetForm(QStringView s, bool withFraction)
{
    QDate date;
    QTime time;
    if (!readDay(s, date) || s.size() < 20 || (s[10] != u'T' && s[10] != u't') || !readClock(s, 11, time))
        return std::nullopt;
    qsizetype i = 19;
    if (withFraction) {
        if (i >= s.size() || s[i] != u'.')
            return std::nullopt;
        ++i;
        const qsizetype start = i;
        int ms = 0;
        while (i < s.size() && isDigit(s[i])) {
            if (i - start < 3)
                ms = ms * 10 + (s[i].unicode() - u'0');
            ++i;
        }
        if (i == start)
            return std::nullopt;
        for (qsizetype k = i - start; k < 3; ++k)
            ms *= 10;
        time = time.addMSecs(ms);
    }
    if (i >= s.size())
        return std::nullopt;
    int offset = 0;
    if (s[i] == u'Z' || s[i] == u'z') {
        if (i + 1 != s.size())
            return std::nullopt;
    } else if (s[i] == u'+' || s[i] == u'-') {
        int oh, om;
        if (s.size() != i + 6 || !readDigits(s, i + 1, 2, oh) || s[i + 3] != u':' || !readDigits(s, i + 4, 2, om)
            || oh > 23 || om > 59)
            return std::nullopt;
        offset = (oh * 60 + om) * 60 * (s[i] == u'-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    return QDateTime(date, time, Qt::UTC).addSecs(-offset);
}

QString formatDate(const QDateTime &date, QChar separator, bool withMillis, bool utc)
{
    const QDateTime d = utc ? date.toUTC() : date.toLocalTime();
    const QDate day = d.date();
    const QTime t = d.time();
    QString s = QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
    s += separator;
    s += QString::asprintf("%02d:%02d:%02d", t.hour(), t.minute(), t.second());
    if (withMillis)
        s += QString::asprintf(".%03d", t.msec());
    if (utc)
        s += u'Z';
    return s;
}

} // namespace

// ---- YAMLMap

YAMLMap YAMLMap::parse(QStringView text)
{
    YAMLMap map;
    bool open = false;
    QString key, raw;
    auto finish = [&] {
        if (!open)
            return;
        qsizetype end = raw.size();
        while (end > 0 && raw[end - 1] == u'\n')
            --end;
        raw.truncate(end);
        map.entries.append(Entry{std::move(key), std::move(raw)});
        key = QString();
        raw = QString();
        open = false;
    };

    QString scratch;
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (true) {
        qsizetype nl = text.indexOf(u'\n', pos);
        const bool last = nl < 0;
        if (last)
            nl = n;
        QStringView line = text.mid(pos, nl - pos);
        pos = nl + 1;
        if (line.contains(u'\r')) {
            scratch = line.toString();
            scratch.remove(u'\r');
            line = scratch;
        }

        if (isOnlyBlanks(line)) {
            if (open)
                raw.append(u'\n');
        } else if (line[0] == u'#') {
            // A comment: dropped for good, the current entry stays open.
        } else if (open
                   && (line[0] == u' ' || line[0] == u'\t' || line.startsWith(u"- ") || line == u"-")) {
            raw.append(u'\n');
            raw.append(line);
        } else if (const qsizetype colon = keyColon(line); colon >= 0) {
            finish();
            key = keyBefore(line, colon);
            raw = trimBlanks(line.mid(colon + 1)).toString();
            open = true;
        }
        if (last)
            break;
    }
    finish();
    return map;
}

bool YAMLMap::visitFlatWith(QStringView text, void (*call)(void *, QStringView, QStringView), void *context)
{
    // The same line rules as parse(); anything that would make a value span lines gives up instead.
    bool open = false;
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (true) {
        qsizetype nl = text.indexOf(u'\n', pos);
        const bool last = nl < 0;
        if (last)
            nl = n;
        const QStringView line = text.mid(pos, nl - pos);
        pos = nl + 1;
        if (line.contains(u'\r'))
            return false;
        if (isOnlyBlanks(line)) {
            // Adds line feeds to the open value that parse() trims again unless a continuation follows.
        } else if (line[0] == u'#') {
        } else if (open && (line[0] == u' ' || line[0] == u'\t' || line.startsWith(u"- ") || line == u"-")) {
            return false;
        } else if (const qsizetype colon = keyColon(line); colon >= 0) {
            QStringView key = trimBlanks(line.left(colon));
            if (isQuotedKey(key)) {
                // Only a quoted key without escapes reads as the text between its quotes.
                key = key.mid(1, key.size() - 2);
                if (key.contains(u'\\') || key.contains(u'\''))
                    return false;
            }
            call(context, key, trimBlanks(line.mid(colon + 1)));
            open = true;
        }
        if (last)
            return true;
    }
}

qsizetype YAMLMap::indexOf(QStringView key) const
{
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (entries[i].key == key)
            return i;
    return -1;
}

std::optional<QString> YAMLMap::raw(QStringView key) const
{
    const qsizetype i = indexOf(key);
    if (i < 0)
        return std::nullopt;
    return entries[i].raw;
}

std::optional<QString> YAMLMap::value(QStringView key) const
{
    const qsizetype i = indexOf(key);
    if (i < 0)
        return std::nullopt;
    return unquote(trimBlanksAndBreaks(entries[i].raw));
}

void YAMLMap::setRaw(const QString &key, const std::optional<QString> &raw)
{
    if (!raw) {
        entries.removeIf([&](const Entry &e) { return e.key == key; });
        return;
    }
    const qsizetype i = indexOf(key);
    if (i >= 0)
        entries[i].raw = *raw;
    else
        entries.append(Entry{key, *raw});
}

std::optional<QStringList> YAMLMap::list(QStringView key) const
{
    const qsizetype i = indexOf(key);
    if (i < 0)
        return std::nullopt;
    const QString &rawText = entries[i].raw;
    const QStringView t = trimBlanksAndBreaks(rawText);
    if (t.isEmpty() || t == u"[]" || t == u"~" || t == u"null")
        return QStringList();
    if (t.startsWith(u'[') && t.endsWith(u']'))
        return splitInlineList(t.mid(1, t.size() - 2));
    if (!t.startsWith(u'-') && !rawText.contains(u'\n'))
        return splitInlineList(t);

    QStringList items;
    for (QStringView line : QStringView(rawText).tokenize(u'\n')) {
        const QStringView trimmed = trimBlanks(line);
        if (!trimmed.startsWith(u'-'))
            continue;
        QString item = unquote(trimBlanks(trimmed.mid(1)));
        if (!item.isEmpty())
            items.append(std::move(item));
    }
    return items;
}

void YAMLMap::setList(const QString &key, const std::optional<QStringList> &items)
{
    if (!items) {
        setRaw(key, std::nullopt);
        return;
    }
    QString raw = QStringLiteral("[");
    for (qsizetype i = 0; i < items->size(); ++i) {
        if (i)
            raw += u", ";
        raw += quoteIfNeeded(items->at(i));
    }
    raw += u']';
    setRaw(key, raw);
}

std::optional<bool> YAMLMap::boolValue(QStringView key) const
{
    const qsizetype i = indexOf(key);
    return i < 0 ? std::nullopt : boolFromRaw(entries[i].raw);
}

std::optional<bool> YAMLMap::boolFromRaw(QStringView raw)
{
    const QString v = unquote(trimBlanksAndBreaks(raw));
    if (v.compare(u"true", Qt::CaseInsensitive) == 0 || v.compare(u"yes", Qt::CaseInsensitive) == 0
        || v.compare(u"on", Qt::CaseInsensitive) == 0)
        return true;
    if (v.compare(u"false", Qt::CaseInsensitive) == 0 || v.compare(u"no", Qt::CaseInsensitive) == 0
        || v.compare(u"off", Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

std::optional<qint64> YAMLMap::intValue(QStringView key) const
{
    const qsizetype i = indexOf(key);
    return i < 0 ? std::nullopt : intFromRaw(entries[i].raw);
}

std::optional<qint64> YAMLMap::intFromRaw(QStringView raw)
{
    const QString v = unquote(trimBlanksAndBreaks(raw));
    if (v.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (v.at(0) == u'+' || v.at(0) == u'-') {
        negative = v.at(0) == u'-';
        ++i;
    }
    if (i == v.size())
        return std::nullopt;
    // Accumulate towards the negative side, which holds one more value than the positive side.
    qint64 acc = 0;
    constexpr qint64 minValue = std::numeric_limits<qint64>::min();
    for (; i < v.size(); ++i) {
        const QChar c = v.at(i);
        if (!isDigit(c))
            return std::nullopt;
        const int d = c.unicode() - u'0';
        if (acc < (minValue + d) / 10)
            return std::nullopt;
        acc = acc * 10 - d;
    }
    if (negative)
        return acc;
    if (acc == minValue)
        return std::nullopt;
    return -acc;
}

void YAMLMap::order(const QStringList &keys)
{
    QList<Entry> out;
    out.reserve(entries.size());
    for (const QString &k : keys) {
        const qsizetype i = indexOf(k);
        if (i >= 0)
            out.append(entries[i]);
    }
    for (const Entry &e : std::as_const(entries))
        if (!keys.contains(e.key))
            out.append(e);
    entries = std::move(out);
}

QString YAMLMap::serialized() const
{
    QString out;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Entry &e = entries[i];
        if (i)
            out += u'\n';
        out += keyNeedsQuotes(e.key) ? encodeJSONString(e.key) : e.key;
        if (e.raw.isEmpty() || e.raw.startsWith(u'\n'))
            out += u':';
        else if (opensWithListItem(e.raw))
            out += u":\n";
        else
            out += u": ";
        out += e.raw;
    }
    return out;
}

QString YAMLMap::unquote(QStringView text)
{
    const qsizetype n = text.size();
    if (n >= 2 && text.front() == u'"' && text.back() == u'"') {
        const QStringView inner = text.mid(1, n - 2);
        if (std::optional<QString> decoded = decodeJSONString(inner))
            return *decoded;
        QString s = inner.toString();
        s.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        return s;
    }
    if (n >= 2 && text.front() == u'\'' && text.back() == u'\'') {
        QString s = text.mid(1, n - 2).toString();
        s.replace(QStringLiteral("''"), QStringLiteral("'"));
        return s;
    }
    if (text == u"~" || text == u"null")
        return QString();
    for (qsizetype i = 1; i < n; ++i)
        if (text[i] == u'#' && isBlank(text[i - 1]))
            return trimBlanks(text.left(i - 1)).toString();
    return text.toString();
}

QString YAMLMap::quoteIfNeeded(QStringView text)
{
    if (text.isEmpty())
        return QStringLiteral("\"\"");
    if (needsQuotes(text))
        return encodeJSONString(text);
    return text.toString();
}

QStringList YAMLMap::splitInlineList(QStringView text)
{
    QStringList items;
    QString buffer;
    enum class Quote { none, dbl, sgl } quote = Quote::none;
    bool escaped = false;
    auto take = [&] {
        QString item = unquote(trimBlanks(buffer));
        if (!item.isEmpty())
            items.append(std::move(item));
        buffer.clear();
    };
    for (QChar c : text) {
        if (escaped) {
            buffer += c;
            escaped = false;
        } else if (quote == Quote::dbl) {
            buffer += c;
            if (c == u'\\')
                escaped = true;
            else if (c == u'"')
                quote = Quote::none;
        } else if (quote == Quote::sgl) {
            buffer += c;
            if (c == u'\'')
                quote = Quote::none;
        } else if (c == u'"') {
            buffer += c;
            quote = Quote::dbl;
        } else if (c == u'\'') {
            buffer += c;
            quote = Quote::sgl;
        } else if (c == u',') {
            take();
        } else {
            buffer += c;
        }
    }
    take();
    return items;
}

// ---- PageDocument

namespace {

struct SplitPoints {
    qsizetype frontMatterStart; // the front matter is [frontMatterStart, frontMatterEnd)
    qsizetype frontMatterEnd;
    qsizetype bodyStart;
};

constexpr char16_t kByteOrderMark = 0xfeff;

// Works on text whose CRLF pairs are already single line feeds. Front matter holds at least one key:
// "---" twice at the top of a page are two rules of its body.
std::optional<SplitPoints> findFrontMatter(QStringView t)
{
    if (!t.startsWith(u"---\n"))
        return std::nullopt;
    const qsizetype n = t.size();
    qsizetype from = 4;
    qsizetype match = -1;
    while (true) {
        match = t.indexOf(u"\n---", from);
        if (match < 0)
            return std::nullopt;
        const qsizetype after = match + 4;
        if (after == n || t[after] == u'\n' || t[after] == u'\r')
            break;
        from = match + 1;
    }
    // A byte-order mark that another program left at the start of the first line is no part of a key.
    const qsizetype start = match > 4 && t[4] == kByteOrderMark ? 5 : 4;
    if (!PageDocument::looksLikeFrontMatter(t.mid(start, match - start)))
        return std::nullopt;
    qsizetype body = match + 4;
    if (body < n && t[body] == u'\r')
        ++body;
    if (body < n && t[body] == u'\n')
        ++body;
    if (body < n && t[body] == u'\n')
        ++body;
    return SplitPoints{start, match, body};
}

// Reading turns each CR LF into a line feed, once.
void normalizeLineEnds(QString &text)
{
    if (text.contains(u"\r\n"))
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

PageDocument PageDocument::parse(QString text)
{
    // Every mark, not just one: a body that kept the second would lose it at the next read.
    qsizetype marks = 0;
    while (marks < text.size() && text[marks] == kByteOrderMark)
        ++marks;
    text.remove(0, marks);
    PageDocument doc;
    doc.leadingByteOrderMark = marks > 0;
    if (text.contains(u"\r\n")) {
        doc.lineEndSource = text;
        normalizeLineEnds(text);
    }
    if (const std::optional<SplitPoints> at = findFrontMatter(text)) {
        doc.meta = YAMLMap::parse(QStringView(text).mid(at->frontMatterStart, at->frontMatterEnd - at->frontMatterStart));
        doc.byteOrderMark = at->frontMatterStart > 4;
        const qsizetype ruleEnd = at->frontMatterEnd + 4;
        doc.lineFeedsAfterFrontMatter = int(QStringView(text).mid(ruleEnd, at->bodyStart - ruleEnd).count(u'\n'));
        doc.body = text.mid(at->bodyStart);
        if (!doc.lineEndSource.isEmpty())
            doc.lineEndSourceHeaderLines = QStringView(text).first(at->bodyStart).count(u'\n');
    } else {
        doc.body = std::move(text);
    }
    return doc;
}

std::optional<PageDocument::Parts> PageDocument::split(QString text)
{
    normalizeLineEnds(text);
    const std::optional<SplitPoints> at = findFrontMatter(text);
    if (!at)
        return std::nullopt;
    return Parts{text.mid(at->frontMatterStart, at->frontMatterEnd - at->frontMatterStart), text.mid(at->bodyStart)};
}

bool PageDocument::looksLikeFrontMatter(QStringView text)
{
    bool anyKey = false;
    QString scratch;
    for (QStringView line : text.tokenize(u'\n')) {
        if (line.contains(u'\r')) {
            // Judged as parse() reads it, without its carriage returns: a key this test saw would else be
            // no key to parse(), and a write would drop the block.
            scratch = line.toString();
            scratch.remove(u'\r');
            line = scratch;
        }
        if (isKeyLine(line)) {
            anyKey = true;
            continue;
        }
        if (isOnlyBlanks(line))
            continue;
        if (line[0] == u' ' || line[0] == u'\t' || line[0] == u'#')
            continue;
        if (line.startsWith(u"- ") || line == u"-")
            continue;
        return false;
    }
    return anyKey;
}

const QStringList &PageDocument::keyOrder()
{
    static const QStringList keys = {
        QStringLiteral("id"),     QStringLiteral("title"),  QStringLiteral("created"), QStringLiteral("modified"),
        QStringLiteral("tags"),   QStringLiteral("order"),  QStringLiteral("pinned"),  QStringLiteral("color"),
        QStringLiteral("parent"), QStringLiteral("mode")};
    return keys;
}

std::optional<QString> PageDocument::nonEmptyValue(QStringView key) const
{
    std::optional<QString> v = meta.value(key);
    if (v && v->isEmpty())
        return std::nullopt;
    return v;
}

std::optional<QDateTime> PageDocument::created() const
{
    const std::optional<QString> v = meta.value(u"created");
    return v ? DateCoding::parse(*v) : std::nullopt;
}

std::optional<QDateTime> PageDocument::modified() const
{
    const std::optional<QString> v = meta.value(u"modified");
    return v ? DateCoding::parse(*v) : std::nullopt;
}

QStringList PageDocument::tags() const
{
    QStringList out;
    const std::optional<QStringList> items = meta.list(u"tags");
    if (!items)
        return out;
    out.reserve(items->size());
    for (const QString &item : *items) {
        QString tag = Tagging::normalize(item);
        if (!tag.isEmpty())
            out.append(std::move(tag));
    }
    return out;
}

namespace {

// One line of a text split at its line feeds; the last has none and may be empty.
struct SourceLine {
    QStringView content; // without its line end
    bool crlf = false;
};

QList<SourceLine> splitLines(QStringView text, bool stripCarriageReturn)
{
    QList<SourceLine> lines;
    lines.reserve(text.count(u'\n') + 1);
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(u'\n'); at >= 0; from = at + 1, at = text.indexOf(u'\n', from)) {
        QStringView line = text.mid(from, at - from);
        const bool crlf = stripCarriageReturn && line.endsWith(u'\r');
        if (crlf)
            line.chop(1);
        lines.append({line, crlf});
    }
    lines.append({text.mid(from), false});
    return lines;
}

void appendLine(QString &out, QStringView content, bool crlf)
{
    out += content;
    // A line whose own text ends in a carriage return needs CR LF after it, or the next read takes that
    // carriage return for half of the line end: a save must not take one away each time.
    out += crlf || content.endsWith(u'\r') ? QStringView(u"\r\n") : QStringView(u"\n");
}

// Within each part (the front matter with its rules, then the body) the lines before the first difference
// and after the last keep the ending they had in the source; the ones between, which the write changed or
// added, take the ending most of the source's lines have. A save stamps "modified" and changes a body line
// at once: the lines between the two keep theirs.
QString withLineEnds(QStringView text, qsizetype headerLines, QStringView source, qsizetype sourceHeaderLines)
{
    const QList<SourceLine> lines = splitLines(text, false);
    const QList<SourceLine> was = splitLines(source, true);
    qsizetype crlfLines = 0;
    for (qsizetype i = 0; i + 1 < was.size(); ++i)
        crlfLines += was[i].crlf;
    const bool mostlyCRLF = 2 * crlfLines >= was.size() - 1;
    QString out;
    out.reserve(text.size() + text.size() / 16 + 16);
    // Both ranges hold lines that end; the last line of either text, which has no ending, is outside them.
    const auto part = [&](qsizetype from, qsizetype to, qsizetype wasFrom, qsizetype wasTo) {
        const qsizetype m = to - from;
        const qsizetype n = wasTo - wasFrom;
        qsizetype prefix = 0;
        while (prefix < m && prefix < n && lines[from + prefix].content == was[wasFrom + prefix].content)
            ++prefix;
        qsizetype suffix = 0;
        while (suffix < m - prefix && suffix < n - prefix &&
               lines[to - 1 - suffix].content == was[wasTo - 1 - suffix].content)
            ++suffix;
        for (qsizetype i = 0; i < m; ++i) {
            bool crlf = mostlyCRLF;
            if (i < prefix)
                crlf = was[wasFrom + i].crlf;
            else if (i >= m - suffix)
                crlf = was[wasTo - (m - i)].crlf;
            appendLine(out, lines[from + i].content, crlf);
        }
    };
    part(0, headerLines, 0, sourceHeaderLines);
    part(headerLines, lines.size() - 1, sourceHeaderLines, was.size() - 1);
    out += lines.last().content;
    return out;
}

} // namespace

QString PageDocument::serialized() const
{
    YAMLMap ordered = meta;
    ordered.order(keyOrder());
    const QString front = ordered.serialized();
    QString text;
    if (front.isEmpty()) {
        text = body;
    } else {
        // A body that opens with a blank line needs the blank line after the rule, or the next read takes
        // its own for that one; any body needs the rule's line to end.
        int feeds = lineFeedsAfterFrontMatter;
        if (!body.isEmpty())
            feeds = std::max(feeds, body.startsWith(u'\n') ? 2 : 1);
        text.reserve(front.size() + body.size() + 11);
        text += u"---\n";
        if (byteOrderMark)
            text += QChar(kByteOrderMark);
        text += front;
        text += u"\n---";
        text += QString(feeds, u'\n');
        text += body;
    }
    if (!lineEndSource.isEmpty())
        text = withLineEnds(text, QStringView(text).chopped(body.size()).count(u'\n'),
                            lineEndSource, lineEndSourceHeaderLines);
    else if (text.contains(u"\r\n"))
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\r\r\n")); // as appendLine() does
    if (leadingByteOrderMark)
        text.prepend(QChar(kByteOrderMark));
    return text;
}

// ---- DateCoding

namespace DateCoding {

std::optional<QDateTime> parseInternet(QStringView text) { return parseInternetForm(text, false); }

std::optional<QDateTime> parseFractional(QStringView text) { return parseInternetForm(text, true); }

std::optional<QDateTime> parseSpaced(QStringView text)
{
    QDate date;
    QTime time;
    if (text.size() != 19 || !readDay(text, date) || text[10] != u' ' || !readClock(text, 11, time))
        return std::nullopt;
    const QDateTime local(date, time, Qt::LocalTime);
    if (!local.isValid())
        return std::nullopt;
    return local.toUTC();
}

std::optional<QDateTime> parseDayOnly(QStringView text)
{
    QDate date;
    if (text.size() != 10 || !readDay(text, date))
        return std::nullopt;
    return QDateTime(date, QTime(0, 0), Qt::UTC);
}

std::optional<QDateTime> parse(QStringView text)
{
    const QStringView t = trimBlanks(text);
    if (auto d = parseInternet(t))
        return d;
    if (auto d = parseFractional(t))
        return d;
    if (auto d = parseSpaced(t))
        return d;
    if (auto d = parseDayOnly(t))
        return d;
    if (t.size() >= 11 && t[10] == u' ') {
        QString withT = t.toString();
        withT[10] = u'T';
        if (auto d = parseInternet(withT))
            return d;
        if (auto d = parseFractional(withT))
            return d;
    }
    return std::nullopt;
}

QString internet(const QDateTime &date) { return formatDate(date, u'T', false, true); }

QString fractional(const QDateTime &date) { return formatDate(date, u'T', true, true); }

QString spaced(const QDateTime &date) { return formatDate(date, u' ', false, false); }

QString dayOnly(const QDateTime &date)
{
    const QDate day = date.toUTC().date();
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

} // namespace DateCoding

// ---- Tagging

QString Tagging::normalize(QStringView tag)
{
    QStringView t = trimBlanksAndBreaks(tag);
    while (t.startsWith(u'#'))
        t = t.mid(1);
    return t.toString().toLower();
}
