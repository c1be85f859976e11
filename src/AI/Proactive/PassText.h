#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The text rules of a pass that need no AI: how many words two versions of a page differ by, the sentences of
// an answer, an answer's sentences that only repeat the instructions it was given, the checks that decide
// whether a finished answer can be used at all, and how a list of headings names a clean section.
// Thread: any (pure). Failure: none; every input has its defined result.
namespace PassText {

// Occurrences of words that differ, case and punctuation aside: a moved word costs nothing, a replaced one 2.
int changedWords(const QString &a, const QString &b);
// Split after every ".", "!" or "?" followed by white space, and at line breaks; blank pieces kept.
QStringList sentences(const QString &text);

// The text without its sentences that hold only the instructions (a closed sentence of more than one word,
// none of them on the page, that `isInstruction` accepts): the very text when none was found, none when
// nothing with a letter or digit is left.
std::optional<QString> withoutInstructions(const QString &text, const QString &body,
                                           const std::function<bool(const QSet<QString> &)> &isInstruction);
// The same with the page's words (AdviceRules::words of its body) worked out once for many texts.
std::optional<QString> withoutInstructions(const QString &text, const QSet<QString> &pageWords,
                                           const std::function<bool(const QSet<QString> &)> &isInstruction);
// A sentence is an instruction when every one of its words is in `vocabulary`.
std::optional<QString> withoutInstructions(const QString &text, const QSet<QString> &vocabulary, const QString &body);
// The same with the page's words (AdviceRules::words of its body) worked out once for many texts.
std::optional<QString> withoutInstructionWords(const QString &text, const QSet<QString> &vocabulary,
                                               const QSet<QString> &pageWords);

// What is wrong with a finished advice answer, for the one repair; none when one object counts as advice.
std::optional<QString> adviceProblem(const QString &reply);
// What is wrong with a finished whole-page clean-up answer: no section at all, or sections that share no
// word with the page (the instructions rewritten instead of the note).
std::optional<QString> polishProblem(const QString &reply, const QString &body);
// The same with the page's side of the comparison (checkWords of its body) worked out once.
std::optional<QString> polishProblemFor(const QString &reply, const QSet<QString> &pageCheckWords);
// The words a clean section must share with its page: longer than two characters, or holding a digit.
QSet<QString> checkWords(const QString &text);
// The sentence polishProblem ends with when the sections missed the page's words.
QString echoProblem();

// Headings compared as the AI writes them back: trimmed of spaces and tabs, letter case ignored.
bool sameHeading(const QString &a, const QString &b);
// The heading as sameHeading compares it, before letter case is ignored: made once for a heading met often.
QString comparedHeading(const QString &heading);
// The position of the first entry that names the heading, or -1.
qsizetype namedAt(const QStringList &list, const QString &heading);

} // namespace PassText
