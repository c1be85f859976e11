#pragma once

#include "AI/AskNotes/ClaudeSearch.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

struct LibrarySnapshot;

// What the Ask Notes tab shows of the engine's exchanges, decided from plain values so that its widgets only
// draw: the introduction, the reading line, which of the four displays an exchange is in, its sources in
// number order, the "Search in" notebooks, when a question can be sent and where a link in an answer goes.
// Thread: any (pure). Failure: none.
namespace AskPanelRules {

// Shown while nothing has been asked.
const QString &intro();
const QString &placeholder();
// The waiting line, before the first words of an answer.
const QString &readingYourNotes();
// "Read 3 pages: A, B, C", "Read 1 page: A"; none without candidates.
std::optional<QString> readingLine(const QList<ClaudeSearch::Candidate> &candidates);

enum class Display {
    // The sources are being found, or the answer has not begun.
    waiting,
    // The answer grows; no sources or actions yet.
    answering,
    // Answer, sources and actions.
    finished,
    // The orange sentence; whatever arrived before it is no longer shown.
    failed,
};
Display display(const ClaudeSearch::Exchange &exchange);

// One row of the sources list.
struct SourceRow {
    int number = 0;
    QString pageID;
    // "[n] title — path".
    QString label;
    bool operator==(const SourceRow &) const = default;
};
// Ascending by number; a number whose page is no candidate has no row.
QList<SourceRow> sources(const ClaudeSearch::Exchange &exchange);

// The picker's choices: "All Notebooks" (empty id) first, then the notebooks in the sidebar's order, without
// those never sent to an AI.
struct NotebookChoice {
    QString id;
    QString title;
    bool operator==(const NotebookChoice &) const = default;
};
QList<NotebookChoice> notebookChoices(const LibrarySnapshot &snapshot);
const QString &allNotebooks();

// The ask button: a question with something besides spaces and tabs (a line break counts as something).
bool canAsk(const QString &question);
// The search header's button: while the AI is ready and the search text has more than horizontal blanks.
bool showsSearchButton(bool aiReady, const QString &searchText);
const QString &searchButtonTitle();
const QString &searchButtonHelp();

// Where a link clicked in an answer goes. Only what the engine wrote for its own sources opens a page; the AI
// may write any address, and a file or a library path must not open from its words.
struct AnswerLink {
    enum class Route {
        // The desktop's handler: web and mail addresses.
        system,
        // A page of the exchange's sources.
        page,
        // Nothing: shown as its text.
        none,
    };
    Route route = Route::none;
    QString pageID;
    bool operator==(const AnswerLink &) const = default;
};
AnswerLink answerLink(const QString &address, const QList<ClaudeSearch::Candidate> &candidates);
// The answer cut at its blank lines, so that a streaming answer redraws only its last paragraph.
QStringList answerBlocks(const QString &answer);
// The numbers a block cites with their pages: as the exchange maps them once it ended, and while it streams as
// the engine will map them at its end (number n to source n), so that a paragraph is linked as it arrives and
// the end of a long answer draws nothing again.
QMap<int, QString> citedIn(const QString &block, const ClaudeSearch::Exchange &exchange);
// One block with those citations linked, as styled text in which only the links `answerLink` routes to a page
// or the desktop stay links; pipe tables are drawn as tables.
QString blockHtml(const QString &block, const QMap<int, QString> &cited,
                  const QList<ClaudeSearch::Candidate> &candidates);

} // namespace AskPanelRules
