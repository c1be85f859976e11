/*
 * Scores how well a query matches a title as a subsequence. `prepare` turns a title into grapheme
 * numbers plus word-start flags, `prepareQuery` does the same for the query without flags, and
 * `score` compares the numbers in one pass. Titles must be prepared before the query, because the
 * query only looks clusters up in the `Alphabet` and never adds them.
 */
#include "App/Commands/FuzzyMatch.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace FuzzyMatch {
namespace {

// One above the last Unicode code point, 0x10FFFF, so a cluster's number can't equal that of a
// single character.
constexpr quint32 firstCluster = 0x110000;
constexpr quint32 nothing = 0xFFFFFFFF;

QList<QString> graphemes(const QString &text)
{
    QList<QString> result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The finder starts at 0, so the first boundary it returns is the end of the first grapheme;
    // -1 means the text is used up.
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        result << text.mid(start, end - start);
        start = end;
    }
    return result;
}

char32_t firstCodePoint(const QString &grapheme)
{
    return grapheme.isEmpty() ? 0 : grapheme.toUcs4().value(0);
}

// The single code point of a grapheme, or nothing when it has more.
std::optional<quint32> singleCodePoint(const QString &grapheme)
{
    if (grapheme.size() == 1)
        return grapheme.at(0).unicode();
    if (grapheme.size() == 2 && grapheme.at(0).isHighSurrogate() && grapheme.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(grapheme.at(0), grapheme.at(1));
    return std::nullopt;
}

// Composing makes two spellings of a letter equal: "e" followed by U+0301 becomes the single
// U+00E9 and so needs no cluster number.
QString lowered(const QString &grapheme)
{
    return grapheme.toLower().normalized(QString::NormalizationForm_C);
}

} // namespace

quint32 Alphabet::add(const QString &grapheme)
{
    if (const std::optional<quint32> single = singleCodePoint(grapheme))
        return *single;
    auto it = m_clusters.constFind(grapheme);
    if (it != m_clusters.cend())
        return *it;
    // Clusters are never removed, so the size is a number not yet given out: the first gets
    // 0x110000, the second 0x110001.
    const quint32 number = firstCluster + quint32(m_clusters.size());
    m_clusters.insert(grapheme, number);
    return number;
}

quint32 Alphabet::find(const QString &grapheme) const
{
    if (const std::optional<quint32> single = singleCodePoint(grapheme))
        return *single;
    return m_clusters.value(grapheme, nothing);
}

Text prepare(const QString &text, Alphabet &alphabet)
{
    Text prepared;
    // Most titles are printable ASCII, where each character is a grapheme of its own and lower-casing is a
    // table: a start prepares every title of the library, and the grapheme split is most of that time.
    const bool plain = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u' ' && c <= u'~'; });
    // This path must give the same result as the general one below. It can leave the alphabet
    // alone because `add` would return each of these characters' own code points. An empty text
    // also ends here, with empty lists.
    if (plain) {
        prepared.characters.reserve(text.size());
        prepared.wordStart.reserve(text.size());
        char16_t previous = 0;
        for (qsizetype p = 0; p < text.size(); ++p) {
            const char16_t here = text[p].unicode();
            prepared.characters << quint32(here >= u'A' && here <= u'Z' ? here + (u'a' - u'A') : here);
            // Word starts are the first character, one after anything but a letter or digit, and a
            // capital after a small letter. In "myNote 2" they are positions 0, 2 and 7.
            prepared.wordStart << (p == 0 || !QChar::isLetterOrNumber(previous)
                                   || (QChar::isUpper(here) && QChar::isLower(previous)));
            previous = here;
        }
        return prepared;
    }
    const QList<QString> cased = graphemes(text);
    prepared.characters.reserve(cased.size());
    prepared.wordStart.reserve(cased.size());
    char32_t previous = 0;
    for (qsizetype p = 0; p < cased.size(); ++p) {
        const char32_t here = firstCodePoint(cased[p]);
        prepared.characters << alphabet.add(lowered(cased[p]));
        prepared.wordStart << (p == 0 || !QChar::isLetterOrNumber(previous)
                               || (QChar::isUpper(here) && QChar::isLower(previous)));
        // The cased character is kept, since humps can't be seen in the lower-cased one.
        previous = here;
    }
    return prepared;
}

QList<quint32> prepareQuery(const QString &query, const Alphabet &alphabet)
{
    QList<quint32> prepared;
    for (const QString &grapheme : graphemes(query)) {
        const QString lower = lowered(grapheme);
        // White space is dropped rather than matched, so "ab c" also finds "abc".
        if (lower.trimmed().isEmpty())
            continue;
        prepared << alphabet.find(lower);
    }
    return prepared;
}

// Each query character takes the first place it fits after the previous match, without
// backtracking. For "ab" in "Abc", the "a" earns 1, plus 8 for the word start and 3 for position
// 0; the "b" earns 5 for continuing the run and 2 for position 1. The total of 19 gives 1900 - 3 =
// 1897.
std::optional<qint64> score(const QList<quint32> &query, const Text &text)
{
    if (query.isEmpty())
        return 0;
    const qsizetype length = text.characters.size();
    if (query.size() > length)
        return std::nullopt;
    qsizetype next = 0;
    // With -1 here, a match at position 0 would count as continuing a run.
    qsizetype previousMatch = -2;
    qint64 run = 0;
    qint64 total = 0;
    const quint32 *characters = text.characters.constData();
    for (qsizetype p = 0; p < length && next < query.size(); ++p) {
        if (characters[p] != query[next])
            continue;
        qint64 points;
        if (p == previousMatch + 1) {
            // Longer runs earn more per character: 5 for the second character of a run, 9 for the
            // third, 13 for the fourth.
            points = 4 * run + 5;
            ++run;
        } else {
            run = 0;
            points = 1;
        }
        if (text.wordStart[p])
            points += 8;
        if (p < 3)
            points += 3 - p;
        total += points;
        previousMatch = p;
        ++next;
    }
    if (next < query.size())
        return std::nullopt;
    // The length penalty stays below 100, the worth of one point, so it only decides between texts
    // with equal points.
    return total * 100 - std::min<qint64>(length, 99);
}

std::optional<qint64> score(const QString &query, const QString &text)
{
    Alphabet alphabet;
    const Text prepared = prepare(text, alphabet);
    return score(prepareQuery(query, alphabet), prepared);
}

} // namespace FuzzyMatch
