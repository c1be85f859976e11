#pragma once

#include <QList>
#include <QString>

#include <optional>

// Whether a typed query matches a section title, how well, and which characters to highlight. Forgives case,
// accents, word order and, in words of four or more characters, one or two typing mistakes. Characters are
// user-perceived characters (grapheme clusters); letters and numbers are told by their Unicode properties.
// Thread: any (pure functions without state). Failure: none.
namespace SectionMatch {

// One character folded for comparing (lower case, accents dropped, canonically composed).
using FoldedChar = QString;
// One word of a query.
using Token = QList<FoldedChar>;

// A half-open range of UTF-16 positions in a title.
struct TextRange {
    qsizetype start = 0;
    qsizetype end = 0;
    bool operator==(const TextRange &) const = default;
};

// A half-open range of character indexes.
struct CharRange {
    int start = 0;
    int end = 0;
    bool operator==(const CharRange &) const = default;
};

// A title prepared once for matching against many queries.
struct Prepared {
    // The title without leading and trailing white space.
    QString title;
    QList<FoldedChar> chars;
    // Where each character begins in `title`, then the end of `title`: one more entry than `chars`.
    QList<qsizetype> indices;
    // The runs of letters and numbers, in order.
    QList<CharRange> words;
};

struct Match {
    int score = 0;
    // One per token, in token order, in positions of the prepared title; ranges may overlap.
    QList<TextRange> ranges;
};

struct Placement {
    int score = 0;
    CharRange range;
};

// The query split at white space into folded words; none for a blank query.
QList<Token> tokens(const QString &query);
Prepared prepare(const QString &title);
// Every token must match; nothing without tokens.
std::optional<Match> match(const QList<Token> &tokens, const Prepared &title);

// The best place of one token in a title.
std::optional<Placement> best(const Token &token, const Prepared &title);
// The restricted edit distance (adjacent swaps cost one), cut off at limit + 1.
int distance(const QList<FoldedChar> &a, const QList<FoldedChar> &b, int limit);

// The text without leading and trailing white space (Unicode White_Space), as the finder trims its query.
QString trimmed(const QString &text);

} // namespace SectionMatch
