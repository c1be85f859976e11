#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// The command palette's subsequence matcher: the query's characters in order, scored for runs, word starts,
// camel-case humps and closeness to the start, less a small penalty for long texts. Characters are whole
// graphemes compared lower-cased and canonically composed; accents are not folded.
// Thread: any, but an `Alphabet` and the texts prepared with it belong to one thread. Failure: none (pure
// functions).
namespace FuzzyMatch {

// Gives each lower-cased grapheme a number: its code point when it is one, else a number of its own above
// the code points. Texts and queries compared with each other must be prepared with the same alphabet.
class Alphabet {
public:
    quint32 add(const QString &grapheme);
    // A grapheme no prepared text holds gets a number that matches nothing.
    quint32 find(const QString &grapheme) const;

private:
    QHash<QString, quint32> m_clusters;
};

// A text split into graphemes and lower-cased one grapheme at a time, so that the lower-cased list and the
// cased one (read for word starts and humps) always have the same length.
struct Text {
    QList<quint32> characters;
    QList<bool> wordStart; // a boundary bonus at that position
};

Text prepare(const QString &text, Alphabet &alphabet);
// Lower-cased graphemes of the query without its white space.
QList<quint32> prepareQuery(const QString &query, const Alphabet &alphabet);

// None when the query's characters do not all occur in the text in order; 0 for a query of only spaces.
std::optional<qint64> score(const QList<quint32> &query, const Text &text);
std::optional<qint64> score(const QString &query, const QString &text);

} // namespace FuzzyMatch
