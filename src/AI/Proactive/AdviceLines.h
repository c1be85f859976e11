#pragma once

#include "Advice/PageAdvice.h"
#include "Advice/ReplyLines.h"

#include <functional>

// How one streamed object of the advice answer changes a page's advice while the answer still comes in: which
// lines are dropped, how items are keyed, which repeats are refused and where new items go.
// Thread: any (pure; the caller owns the advice). Failure: none; an object that says nothing is refused.
namespace AdviceLines {

// Resolves the page a connection names (by title), dropping a page id the AI made up.
using Linker = std::function<Connection(const Connection &)>;

// One element keeps one entry; the entry last updated moves to the end.
void addElement(const ElementLine &line, PageAdvice &advice);
// Refused when its text is blank or its kind and text are there already.
void addFlow(const AdviceItem &item, PageAdvice &advice);
// A point goes to the flow and, by kind, to the gaps, questions or action items.
void addPoint(const PointLine &line, PageAdvice &advice);
// Kept only when it names someone or something; one entry per key.
void addEntity(const LinkEntity &entity, PageAdvice &advice);
// One object of the answer, an advice line or a whole answer; false when it is neither.
bool add(const QString &objectText, PageAdvice &advice, const Linker &linked = {});

} // namespace AdviceLines
