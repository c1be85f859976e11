/*
 * Measures, cuts, splits and normalises Unicode text with ICU, while offsets going in and out stay
 * UTF-16 indices. Counting, cutting and word finding share forEachRange, which walks the
 * characters a reader sees, so a letter with its combining accent is one. Skipping and trimming go
 * by code point instead. Pure ASCII text takes shortcuts past ICU in several places, and the walk
 * over other text uses one break iterator per thread.
 */
#include "Advice/TextUnits.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <utility>

namespace TextUnits {
namespace {

icu::UnicodeString unicode(QStringView text)
{
    // The length is passed because a view need not end in a null character.
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

QString qString(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

bool isAscii(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

icu::BreakIterator *characterBreaks()
{
    // Costly to make and not shareable between threads: one per thread.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        // The root locale keeps the breaks the same whatever the user's language. A failure gives
        // null, which is kept for the life of the thread, so forEachRange has to cope without an
        // iterator.
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    return iterator.get();
}

// Calls `each(start, end)` for every character's UTF-16 range, stopping when it returns false.
template <typename Each>
void forEachRange(QStringView text, Each &&each)
{
    if (text.isEmpty())
        return;
    if (isAscii(text)) {
        // Among ASCII characters only a carriage return and a line feed make one character together.
        for (qsizetype i = 0; i < text.size();) {
            const qsizetype end = (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? i + 2 : i + 1;
            if (!each(i, end))
                return;
            i = end;
        }
        return;
    }
    icu::BreakIterator *breaks = characterBreaks();
    if (!breaks) {
        // Without an iterator only surrogate pairs are kept together; "e" followed by U+0301 then
        // counts as two characters instead of one.
        for (qsizetype i = 0; i < text.size();) {
            const qsizetype end = (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? i + 2 : i + 1;
            if (!each(i, end))
                return;
            i = end;
        }
        return;
    }
    // The iterator reads the text in place through a UText, without a copy.
    UErrorCode status = U_ZERO_ERROR;
    UText *ut = utext_openUChars(nullptr, reinterpret_cast<const UChar *>(text.utf16()), text.size(), &status);
    // The iterator is shared by the whole thread, so `each` must not start another walk over
    // non-ASCII text: that would set a new text under this loop.
    breaks->setText(ut, status);
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next())
        if (!each(qsizetype(start), qsizetype(end)))
            break;
    // The iterator keeps its own shallow copy of the UText; it is never read again before the next setText.
    utext_close(ut);
}

// The code point at `at` and the units it takes.
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype at)
{
    if (at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(text[at], text[at + 1]), 2};
    return {text[at].unicode(), 1};
}

// Returns the UTF-16 index of the first code point that fails the test, or `at` itself when
// nothing was skipped, which is how callers such as markerEnd notice that a required part is
// absent.
template <typename Holds>
qsizetype skipWhile(QStringView text, qsizetype at, Holds &&holds)
{
    while (at < text.size()) {
        const auto [c, units] = codePointAt(text, at);
        if (!holds(c))
            break;
        at += units;
    }
    return at;
}

} // namespace

qsizetype skipPatternSpaces(QStringView text, qsizetype at)
{
    return skipWhile(text, at, [](char32_t c) {
        // The white space of the pattern's \s: the Z mask brings in the space, line and paragraph
        // separators. Vertical tab and U+0085 are not skipped here, though isWhitespaceOrLineBreak
        // accepts both.
        return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || (U_GET_GC_MASK(UChar32(c)) & U_GC_Z_MASK) != 0;
    });
}

// Accepts the decimal digits of every script, but not signs such as "½", which isNumber does
// accept. From 0 in "12. x" it returns 2.
qsizetype skipDecimalDigits(QStringView text, qsizetype at)
{
    return skipWhile(text, at, [](char32_t c) { return u_charType(UChar32(c)) == U_DECIMAL_DIGIT_NUMBER; });
}

bool isLetter(char32_t c) { return (U_GET_GC_MASK(UChar32(c)) & U_GC_L_MASK) != 0; }

bool isNumber(char32_t c) { return (U_GET_GC_MASK(UChar32(c)) & U_GC_N_MASK) != 0; }

// The no-break space is a space separator too and counts; line breaks do not.
bool isWhitespace(char32_t c) { return c == u'\t' || u_charType(UChar32(c)) == U_SPACE_SEPARATOR; }

bool isWhitespaceOrLineBreak(char32_t c)
{
    if (c == u'\t' || c == u'\n' || c == 0x0B || c == 0x0C || c == u'\r' || c == 0x85)
        return true;
    const int8_t type = u_charType(UChar32(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Gives 0 for an empty text, and a lone surrogate as its own value.
char32_t firstCodePoint(QStringView text)
{
    if (text.isEmpty())
        return 0;
    if (text.size() > 1 && text[0].isHighSurrogate() && text[1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[0], text[1]);
    return text[0].unicode();
}

void forEachCharacter(QStringView text, const std::function<void(QStringView, char32_t)> &each)
{
    forEachRange(text, [&](qsizetype start, qsizetype end) {
        const QStringView part = text.mid(start, end - start);
        each(part, firstCodePoint(part));
        return true;
    });
}

qsizetype length(QStringView text)
{
    // Each CR LF pair is one character: "a\r\nb" has 4 units less 1 pair, so 3.
    if (isAscii(text))
        return text.size() - text.count(u"\r\n");
    qsizetype n = 0;
    forEachRange(text, [&](qsizetype, qsizetype) {
        ++n;
        return true;
    });
    return n;
}

QString left(const QString &text, qsizetype n)
{
    if (n <= 0)
        return {};
    // The cut starts at the end of the text, so one with n characters or fewer comes back whole.
    // Otherwise it is the start of character n + 1: for "a\r\nb" and n = 2 that is index 3, and
    // the line break is not split.
    qsizetype taken = 0, cut = text.size();
    forEachRange(text, [&](qsizetype start, qsizetype) {
        if (taken == n) {
            cut = start;
            return false;
        }
        ++taken;
        return true;
    });
    return text.left(cut);
}

// A word is an unbroken run of characters that begin with a letter or number. "ab-12" gives the
// ranges 0 to 2 and 3 to 5, the second with hasLetter false.
QList<Word> words(QStringView text)
{
    QList<Word> out;
    Word current;
    bool inWord = false;
    forEachRange(text, [&](qsizetype start, qsizetype end) {
        const char32_t c = end - start == 1 ? char32_t(text[start].unicode()) : firstCodePoint(text.mid(start, end - start));
        // Setting bit 0x20 maps A to Z onto a to z, so one range test covers both cases without a
        // table lookup.
        const bool letter = c < 0x80 ? ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') : isLetter(c);
        const bool number = c < 0x80 ? (c >= '0' && c <= '9') : isNumber(c);
        if (letter || number) {
            if (!inWord) {
                current = Word{start, end, 0, false, c};
                inWord = true;
            }
            current.end = end;
            // Counts characters, so it can be less than end - start when a letter carries
            // combining marks.
            ++current.length;
            current.hasLetter = current.hasLetter || letter;
        } else if (inWord) {
            out.append(current);
            inWord = false;
        }
        return true;
    });
    // A word that runs to the end of the text meets no separator to close it.
    if (inWord)
        out.append(current);
    return out;
}

QString lower(const QString &text)
{
    if (isAscii(text))
        return text.toLower();
    // The root locale makes the result independent of the system language, so "I" does not become
    // the Turkish dotless letter.
    icu::UnicodeString u = unicode(text);
    u.toLower(icu::Locale::getRoot());
    return qString(u);
}

// A form for comparing texts regardless of case, accents and character width: "É" splits into "E"
// and its accent, loses the accent and folds to "e"; a full-width "Ａ" ends as "a" too. If ICU
// fails, only the case is levelled.
QString folded(const QString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2 *nfkd = icu::Normalizer2::getNFKDInstance(status);
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return lower(text);
    const icu::UnicodeString decomposed = nfd->normalize(unicode(text), status);
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
        const UChar32 c = decomposed.char32At(i);
        // Accents are the non-spacing marks that canonical decomposition splits off.
        if (u_charType(c) == U_NON_SPACING_MARK)
            continue;
        // Full-width and half-width forms become their ordinary characters, and nothing else of the
        // compatibility mappings (ligatures, superscripts) is touched.
        const int32_t kind = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
        if (kind == U_DT_WIDE || kind == U_DT_NARROW) {
            icu::UnicodeString plain;
            if (nfkd->getDecomposition(c, plain)) {
                bare.append(plain);
                continue;
            }
        }
        bare.append(c);
    }
    // Full case folding goes further than lower-casing: "ß" becomes "ss".
    bare.foldCase();
    // Recomposed because the first step also split what is not an accent, such as Korean
    // syllables, which are joined again here.
    const icu::UnicodeString composed = nfc->normalize(bare, status);
    return U_FAILURE(status) ? lower(text) : qString(composed);
}

// Drops code points from both ends until `drop` refuses one; if it refuses none, the ends meet and
// the result is empty.
QString trimmed(QStringView text, const std::function<bool(char32_t)> &drop)
{
    qsizetype start = 0, end = text.size();
    while (start < end) {
        const char32_t c = firstCodePoint(text.mid(start, end - start));
        if (!drop(c))
            break;
        start += c > 0xFFFF ? 2 : 1;
    }
    while (end > start) {
        qsizetype at = end - 1;
        // Going backwards, a low surrogate is taken together with its high one, so that `drop`
        // sees the real code point and no pair is cut in half.
        if (at > start && text[at].isLowSurrogate() && text[at - 1].isHighSurrogate())
            --at;
        if (!drop(firstCodePoint(text.mid(at, end - at))))
            break;
        end = at;
    }
    return text.mid(start, end - start).toString();
}

QString trimWhitespace(QStringView text) { return trimmed(text, isWhitespace); }

QString trimWhitespaceAndLineBreaks(QStringView text) { return trimmed(text, isWhitespaceOrLineBreak); }

QString trimChars(QStringView text, QStringView set)
{
    // The set is a collection of characters in any order, not a prefix or suffix to match.
    return trimmed(text, [set](char32_t c) {
        const QString s = QString::fromUcs4(&c, 1);
        return set.contains(QStringView(s));
    });
}

QStringList splitAtWhitespace(QStringView text)
{
    QStringList out;
    qsizetype start = -1;
    // Runs one step past the last unit, and that step counts as white space, so the last word is
    // closed like the others. Runs of white space yield no empty items: "a  b" gives "a" and "b".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || isWhitespaceOrLineBreak(text[i].unicode());
        if (space) {
            if (start >= 0)
                out.append(text.mid(start, i - start).toString());
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
    return out;
}

} // namespace TextUnits
