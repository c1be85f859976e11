#pragma once

#include "Advice/PageAdvice.h"
#include "Storage/FolderMeta.h"

#include <QList>
#include <QString>

#include <optional>

// What the advice feed beside the open page shows and in which order, worked out from plain facts about the
// page, its advice and the engine: the blocks that are due, the sentences of its notices, the failure notice's
// buttons, the checklist's rows and heading, the groups of advice items and the questions' heading.
// Thread: any (pure). Failure: none; missing pieces only hide their blocks.
namespace FeedRules {

// The feed's blocks, in the order they stand.
enum class Block {
    header,
    proactivityNotice,
    followUp,
    shareRecap,
    recordingResults,
    callQuestions,
    working,
    failure,
    adviceNote,
    methodologyOffer,
    longNote,
    advice,
    emptyAdvice,
    research,
    links,
};

struct Facts {
    bool proactivityOff = false;
    // The page is one a follow-up e-mail is offered for.
    bool followUp = false;
    // The page may be shared as a recap (the recap service is live and the notebook may send).
    bool shareRecap = false;
    // The recorder holds a summary (in any state) of the page's last recording.
    bool recordingResults = false;
    // The call-questions controller has a list (maybe empty) for the page.
    bool callQuestions = false;
    // The engine works on this page; it failed, and the failure is this page's.
    bool working = false;
    bool failedHere = false;
    bool adviceNote = false;
    bool methodologyOffer = false;
    bool longNote = false;
    bool hasAdvice = false;
    bool research = false;
    bool links = false;
};
// With no page open the feed is only its placeholder, which is not a block.
QList<Block> blocks(const Facts &facts);

// The line under the header while the page's proactivity is off: it names the notebook when the notebook
// itself turns the AI off (its own proactivity, or never sending it), else the global setting. None: the
// page's notebook is not known.
QString proactivityNotice(const std::optional<FolderMeta> &notebookMeta);

// The engine's per-part progress for the page, else its phase, else a plain sentence.
QString workingLine(const std::optional<QString> &progress, const std::optional<QString> &phase);

struct FailureNotice {
    QString text;
    // "Connect Another AI…" or "Connect Your Own AI…" when the sentence offers connecting one's own AI.
    std::optional<QString> connectTitle;
    // Only an answer that stopped partway through is worth running again at once.
    bool runNow = false;
    bool operator==(const FailureNotice &) const = default;
};
FailureNotice failureNotice(const QString &text, const std::optional<QString> &statusName);

enum class CheckState { done, partial, missing };
// The stored state decides when it is one of the three words, else whether the item is present.
CheckState checkState(const ChecklistItem &item);
// "done", "partial", "missing".
QString word(CheckState state);
// The methodology's name (`methodologyName`), " · " and the count line.
QString checklistHeading(NoteMode mode, const QList<ChecklistItem> &checklist);

struct Group {
    AdviceItem::Kind kind;
    QString title;
    QList<AdviceItem> items;
    bool operator==(const Group &) const = default;
};
// Gaps, action items, objections, budget signals and decision makers that the advice holds, in that order,
// each group only when it has an item. Questions, points and background are left to their own blocks.
QList<Group> groups(const PageAdvice &advice);

// "4 questions to ask" for exactly four, "Questions to ask" for any other number.
QString questionsHeading(qsizetype count);
const QString &addQuestionsHelp();

} // namespace FeedRules
