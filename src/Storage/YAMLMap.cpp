#include "Storage/YAMLMap.h"

#include "Storage/FrontMatterText.h"

#include <limits>

// The scanner parses the front matter of every page in the library, so everything here walks the text
// by hand over string views: no regular expressions and no per-line allocations unless a line is kept.

using namespace FrontMatterText;

namespace {

// The key that stands before `colon` (from keyColon), unquoted.
QString keyBefore(QStringView line, qsizetype colon)
{
    const QStringView key = trimBlanks(line.left(colon));
    return isQuotedKey(key) ? YAMLMap::unquote(key) : key.toString();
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

// From `i` to the end: digits of the base with at most one point among them, then an optional exponent of
// decimal digits after its letter, as decimal and hexadecimal floats are both written.
bool readsAsMantissaAndExponent(QStringView s, qsizetype i, bool hexadecimal)
{
    const qsizetype n = s.size();
    const auto isMantissaDigit = [hexadecimal](QChar c) { return hexadecimal ? hexValue(c) >= 0 : isDigit(c); };
    qsizetype mantissa = 0;
    const auto skipDigits = [&] {
        for (; i < n && isMantissaDigit(s[i]); ++i)
            ++mantissa;
    };
    skipDigits();
    if (i < n && s[i] == u'.') {
        ++i;
        skipDigits();
    }
    if (mantissa == 0)
        return false;
    const char16_t exponent = hexadecimal ? u'p' : u'e';
    if (i < n && s[i].toLower() == exponent) {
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
    if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X'))
        return readsAsMantissaAndExponent(s, i + 2, true);
    return readsAsMantissaAndExponent(s, i, false);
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

} // namespace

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
