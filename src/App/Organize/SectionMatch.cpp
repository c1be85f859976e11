/*
 * Finds where the words of a typed query sit in a title and scores each place. Query and title go
 * through the same steps: the text is cut into grapheme clusters and each cluster is folded, so
 * that from then on positions count clusters instead of UTF-16 units. prepare() also keeps a table
 * back to UTF-16, through which match() translates the place that best() finds for each token.
 * best() looks for an exact run first and turns to distance() only when there is none. The one
 * state kept between calls is a break iterator per thread.
 */
#include "App/Organize/SectionMatch.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace SectionMatch {
namespace {

struct Grapheme {
    qsizetype start;
    qsizetype end;
};

icu::UnicodeString unicode(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

QString qString(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// The grapheme clusters of the text, by ICU's character break rules.
QList<Grapheme> graphemes(const QString &text)
{
    QList<Grapheme> out;
    if (text.isEmpty())
        return out;
    UErrorCode status = U_ZERO_ERROR;
    // A break iterator is costly to make and not shareable between threads: one per thread.
    thread_local std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // The initializer runs once per thread, so status tells its outcome only on the first call;
    // later calls notice a failed creation by the null pointer.
    if (!iterator || U_FAILURE(status)) {
        // Without ICU's rules every code unit stands alone; matching still works on plain text.
        for (qsizetype i = 0; i < text.size(); ++i)
            out.append({i, i + 1});
        return out;
    }
    const icu::UnicodeString u = unicode(text);
    // The iterator refers to u instead of copying it, so u must stay alive and unchanged through
    // the loop.
    iterator->setText(u);
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next())
        out.append({start, end});
    return out;
}

// A cluster is classed by its first code point alone: "é" written as e plus a combining mark
// counts as the letter e. An unpaired surrogate comes back as its bare unit value.
char32_t firstCodePoint(QStringView grapheme)
{
    if (grapheme.isEmpty())
        return 0;
    if (grapheme.size() > 1 && grapheme[0].isHighSurrogate() && grapheme[1].isLowSurrogate())
        return QChar::surrogateToUcs4(grapheme[0], grapheme[1]);
    return grapheme[0].unicode();
}

bool isWordChar(QStringView grapheme)
{
    const UChar32 c = UChar32(firstCodePoint(grapheme));
    // The numeric type covers more than decimal digits, so "½" and "²" belong to words just as "5"
    // does.
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isSpace(QStringView grapheme)
{
    return u_hasBinaryProperty(UChar32(firstCodePoint(grapheme)), UCHAR_WHITE_SPACE);
}

// Gives one entry per cluster whatever folding does to its length, so an index into the folded
// characters is also an index into the clusters.
FoldedChar fold(QStringView grapheme)
{
    if ((grapheme.size() == 1 && grapheme[0].unicode() < 128) || grapheme == u"\r\n")
        return grapheme.toString().toLower();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return grapheme.toString().toLower();
    const icu::UnicodeString original = unicode(grapheme.toString());
    icu::UnicodeString decomposed = nfd->normalize(original, status);
    // Accents are the non-spacing marks that canonical decomposition splits off.
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            bare.append(c);
    }
    bare.foldCase();
    icu::UnicodeString composed = nfc->normalize(bare, status);
    // A cluster made only of non-spacing marks leaves nothing after the loop; it is compared by
    // its composed original, because an empty entry would equal that of any other such cluster.
    if (U_FAILURE(status) || composed.isEmpty())
        return qString(nfc->normalize(original, status));
    // Folding may give more than one character ("ß" gives "ss"): the first stands for the whole.
    const QString folded = qString(composed);
    const QList<Grapheme> parts = graphemes(folded);
    return parts.isEmpty() ? folded : folded.mid(parts[0].start, parts[0].end - parts[0].start);
}

QStringView view(const QString &text, const Grapheme &g)
{
    return QStringView(text).mid(g.start, g.end - g.start);
}

} // namespace

QString trimmed(const QString &text)
{
    const QList<Grapheme> parts = graphemes(text);
    qsizetype first = 0, last = parts.size();
    while (first < last && isSpace(view(text, parts[first])))
        ++first;
    while (last > first && isSpace(view(text, parts[last - 1])))
        --last;
    if (first == last)
        return {};
    return text.mid(parts[first].start, parts[last - 1].end - parts[first].start);
}

QList<Token> tokens(const QString &query)
{
    QList<Token> out;
    Token current;
    for (const Grapheme &g : graphemes(query)) {
        const QStringView part = view(query, g);
        if (isSpace(part)) {
            // Runs of spaces and leading spaces find current empty and add no token: "  ab  c"
            // gives "ab" and "c".
            if (!current.isEmpty())
                out.append(std::exchange(current, {}));
        } else
            current.append(fold(part));
    }
    if (!current.isEmpty())
        out.append(current);
    return out;
}

// For "Q4 plan" this gives seven chars, the words {0, 2} and {3, 7}, and eight indices.
Prepared prepare(const QString &title)
{
    Prepared p;
    p.title = trimmed(title);
    const QList<Grapheme> parts = graphemes(p.title);
    p.chars.reserve(parts.size());
    p.indices.reserve(parts.size() + 1);
    int wordStart = -1;
    for (int i = 0; i < parts.size(); ++i) {
        const QStringView part = view(p.title, parts[i]);
        p.chars.append(fold(part));
        p.indices.append(parts[i].start);
        if (isWordChar(part)) {
            if (wordStart < 0)
                wordStart = i;
        } else if (wordStart >= 0) {
            p.words.append({wordStart, i});
            wordStart = -1;
        }
    }
    if (wordStart >= 0)
        p.words.append({wordStart, int(parts.size())});
    // A range may end at chars.size(), and match() looks that end up here too.
    p.indices.append(p.title.size());
    return p;
}

int distance(const QList<FoldedChar> &a, const QList<FoldedChar> &b, int limit)
{
    const int n = int(a.size()), m = int(b.size());
    // Each edit changes the length by at most one, so the difference in length is a lower bound
    // for the distance.
    if (std::abs(n - m) > limit)
        return limit + 1;
    if (n == 0 || m == 0)
        return std::max(n, m);
    // Three rows are enough: a swap of neighbours reaches two rows back, the other edits one.
    QList<int> twoBack(m + 1, 0), previous(m + 1), current(m + 1);
    for (int j = 0; j <= m; ++j)
        previous[j] = j;
    for (int i = 1; i <= n; ++i) {
        current[0] = i;
        int rowMin = current[0];
        for (int j = 1; j <= m; ++j) {
            int value = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i >= 2 && j >= 2 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                value = std::min(value, twoBack[j - 2] + 1);
            current[j] = value;
            rowMin = std::min(rowMin, value);
        }
        // Each row's minimum is at most one above that of the row before. Once it passes the
        // limit, a swap from two rows back, which costs one, cannot get under it again either.
        if (rowMin > limit)
            return limit + 1;
        // The two swaps rotate the rows; the oldest becomes current and is overwritten in the next
        // round.
        std::swap(twoBack, previous);
        std::swap(previous, current);
    }
    return previous[m];
}

std::optional<Placement> best(const Token &token, const Prepared &title)
{
    const int a = int(token.size()), n = int(title.chars.size());
    if (a == 0)
        return std::nullopt;
    std::optional<Placement> found;
    if (n >= a) {
        for (int i = 0; i <= n - a; ++i) {
            if (!std::equal(token.begin(), token.end(), title.chars.begin() + i))
                continue;
            if (i == 0)
                return Placement{150, {0, a}};
            const bool insideWord = isWordChar(title.chars[i - 1]);
            // A word start scores at least 100 and a place inside a word at most 99, so the word
            // start wins wherever it is. For "art" in "smart art", index 2 gives 98 and index 6
            // gives 114.
            const int score = (insideWord ? 100 : 120) - std::min(i, 20);
            if (!found || score > found->score)
                found = Placement{score, {i, i + a}};
        }
        if (found)
            return found;
    }
    if (a < 4 || title.words.isEmpty())
        return std::nullopt;
    const int k = a >= 8 ? 2 : 1;
    for (int w = 0; w < title.words.size(); ++w) {
        const CharRange word = title.words[w];
        const int length = word.end - word.start;
        if (length < a - k)
            continue;
        // The whole word comes first, then prefixes about as long as the token, so an unfinished
        // word can match. "calan" against "Calendar" fails on all eight characters but is one edit
        // from "calen", which gives {0, 5}. With equal scores the earlier candidate stays.
        QList<int> candidates;
        for (int t : {length, std::min(a, length), std::min(a + 1, length), std::min(a - 1, length)})
            if (t > 0 && !candidates.contains(t))
                candidates.append(t);
        for (int t : candidates) {
            const QList<FoldedChar> prefix = title.chars.mid(word.start, t);
            const int d = distance(prefix, token, k);
            if (d > k)
                continue;
            // An exact run has already returned, so d is at least 1 and the score at most 45,
            // below the 80 that the weakest exact run gets.
            const int score = 60 - 20 * d + (w == 0 ? 5 : 0);
            if (!found || score > found->score)
                found = Placement{score, {word.start, word.start + t}};
        }
    }
    return found;
}

std::optional<Match> match(const QList<Token> &tokens, const Prepared &title)
{
    if (tokens.isEmpty())
        return std::nullopt;
    Match result;
    // Tokens are placed independently of each other, which is why word order does not matter and
    // two tokens may share a place.
    for (const Token &token : tokens) {
        const std::optional<Placement> placed = best(token, title);
        if (!placed)
            return std::nullopt;
        result.score += placed->score;
        result.ranges.append({title.indices[placed->range.start], title.indices[placed->range.end]});
    }
    return result;
}

} // namespace SectionMatch
