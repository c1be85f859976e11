#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

#include <functional>
#include <optional>

// The rules' regular expressions, in ICU's own syntax and semantics (look-behind, \p{…}, set subtraction,
// Unicode \b \w \d \s), which Qt's engine does not share. A pattern is compiled once per thread and kept;
// patterns take no options ("(?i)" and "(?m)" inside them do that). Every search has a limit of work and of
// stack, and a rule that opens a Budget shares one limit among all its searches, so no text can hang a rule.
// Thread: any; each thread keeps its own compiled copies. Failure: none thrown; a pattern that does not
// compile matches nothing, and a search that reaches its limit finds nothing more (both log one line in
// "velt.advice").
namespace IcuRegex {

// While one lives on a thread, the searches made there share its limit of work (in ICU's ticks of ten
// thousand steps); once that is spent they find nothing. Budgets opened inside one add nothing: the outermost
// rule's limit holds.
class Budget {
public:
    explicit Budget(int32_t ticks = 3000);
    ~Budget();
    Budget(const Budget &) = delete;
    Budget &operator=(const Budget &) = delete;
};

struct Match {
    // Index 0 the whole match, then one per group; the empty text for a group that took no part.
    QStringList groups;
    // UTF-16 offsets of each group in the searched text; -1 for a group that took no part.
    QList<qsizetype> starts;
    QList<qsizetype> ends;
};

// Every match in order, each as its capture texts.
QList<QStringList> matches(const QString &text, const QString &pattern);
// Every match in order, with where each group stands.
QList<Match> matchesWithOffsets(const QString &text, const QString &pattern);
std::optional<Match> first(const QString &text, const QString &pattern);
bool contains(const QString &text, const QString &pattern);
qsizetype count(const QString &text, const QString &pattern);

// The text with each match replaced, in order, by what `transform` makes of its capture texts; a pattern
// that does not compile leaves the text as it is.
QString replaced(const QString &text, const QString &pattern, const std::function<QString(const QStringList &)> &transform);
// The text without any of the pattern's matches.
QString removed(const QString &text, const QString &pattern);

// The literal as a pattern that matches exactly it.
QString escaped(const QString &literal);
// "(?<![a-z0-9])" + the escaped phrase + "(?![a-z0-9])": the phrase standing alone between characters that
// are not ASCII letters or digits, as the rules' word lists are searched.
QString standingAlone(const QString &phrase);

} // namespace IcuRegex
