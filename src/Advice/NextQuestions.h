#pragma once

#include "Advice/Methodology.h"
#include "Advice/PageAdvice.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The questions for the next call, chosen without asking an AI: the methodology's focus elements the page
// does not answer yet, the user's own questions, the AI's questions, the rule hints, the remaining elements
// and, when there is room, questions about the page's richest lines. Only short, real questions are kept,
// near-duplicates dropped, twelve at most.
// Thread: any (pure). Failure: none; bad or empty input gives an empty list.
namespace NextQuestions {

// The patterns of text that is data rather than words: web addresses, paths, long numbers, dial-in numbers,
// identifiers, key=value pairs, passcode labels.
const QStringList &dataPatterns();
bool looksLikeData(const QString &text);
// The line's first five words, and "…" when it has more.
QString gist(const QString &line);
// `ai` holds the AI's question items of the pass; `known` the element names the page already answers. The
// title is not used.
QList<AdviceItem> candidates(const QList<AdviceItem> &ai, const QString &body, const QString &title,
                             const std::optional<Methodology> &methodology, Methodology::Stage stage,
                             const QSet<QString> &known);

} // namespace NextQuestions

// Whether a page reads like a sales conversation, so that its notebook can be offered a sales methodology.
// Thread: any (pure). Failure: none.
namespace MethodologyOffer {

const QStringList &salesWords();
// True when at least three of the sales words stand alone in the text.
bool looksLikeSales(const QString &text);

} // namespace MethodologyOffer
