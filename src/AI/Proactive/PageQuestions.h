#pragma once

#include "Advice/PageAdvice.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The questions for the next call that the panel shows under a page's advice, as a Markdown list to copy, and
// as lines put into the page under their own heading without writing any of them twice.
// Thread: any (pure). Failure: none; no advice gives no questions.
namespace PageQuestions {

// "## Questions for next call"
const QString &heading();

// The live call's questions when the recorder has a list for the page (even an empty one); else the advice's
// own questions for the next call (none from other pages), or its older question texts, four at most.
QList<AdviceItem> questions(const std::optional<QList<AdviceItem>> &callQuestions, const std::optional<PageAdvice> &advice);
// "- " and each text, one per line, no final line break.
QString asList(const QList<AdviceItem> &questions);

// The body with the question lines it does not hold yet under the heading: at the end of that section (before
// its trailing blank lines and the next heading), or under a new heading at the end of the page. None when
// every question is already there.
std::optional<QString> added(const QString &body, const QList<AdviceItem> &questions);

} // namespace PageQuestions
