/*
 * Turns an exchange, a library snapshot or typed text into the strings, rows and choices the Ask
 * Notes widgets draw. An answer takes one path: `answerBlocks` cuts it, `citedIn` finds the
 * numbers each block cites, and `blockHtml` links them and checks page addresses with
 * `answerLink`, which accepts a page only if it is among the candidates. The fixed texts are
 * function statics, built on first use and returned by reference.
 */
#include "AI/AskNotes/AskPanelRules.h"

#include "AI/Panel/SafeLinks.h"
#include "Storage/LibrarySnapshot.h"
#include "Storage/Sorting.h"

#include <algorithm>

namespace AskPanelRules {

namespace {

const QString kPagePrefix = QStringLiteral("velt://page/");

// Covers the tab and the Unicode space separators, so a no-break space is a blank here but a line
// break is not. `canAsk` is looser: it discounts only the plain space and the tab.
bool isHorizontalBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

bool hasMoreThanHorizontalBlanks(const QString &text)
{
    return !std::all_of(text.cbegin(), text.cend(), isHorizontalBlank);
}

} // namespace

const QString &intro()
{
    static const QString text = QStringLiteral(
        "Ask a question in plain words — “What did we decide about pricing for Acme?” Velt finds the most relevant "
        "pages on this device, and your AI reads only those and cites them.");
    return text;
}

const QString &placeholder()
{
    static const QString text = QStringLiteral("Ask your notes…");
    return text;
}

const QString &readingYourNotes()
{
    static const QString text = QStringLiteral("Reading your notes…");
    return text;
}

std::optional<QString> readingLine(const QList<ClaudeSearch::Candidate> &candidates)
{
    if (candidates.isEmpty())
        return std::nullopt;
    QStringList titles;
    titles.reserve(candidates.size());
    for (const ClaudeSearch::Candidate &candidate : candidates)
        titles.append(candidate.title);
    // The plural and the titles go in through one call, which fills both places in a single pass,
    // so a title that contains "%2" or "%3" is shown as written.
    return QStringLiteral("Read %1 page%2: %3")
        .arg(candidates.size())
        .arg(candidates.size() == 1 ? QString() : QStringLiteral("s"), titles.join(QStringLiteral(", ")));
}

Display display(const ClaudeSearch::Exchange &exchange)
{
    // Tested first because a failed exchange has also stopped streaming and may still hold a
    // partial answer.
    if (exchange.failure)
        return Display::failed;
    if (!exchange.streaming)
        return Display::finished;
    return exchange.answer.isEmpty() || exchange.searching ? Display::waiting : Display::answering;
}

QList<SourceRow> sources(const ClaudeSearch::Exchange &exchange)
{
    QList<SourceRow> rows;
    // The map is ordered by number.
    for (auto it = exchange.citations.cbegin(); it != exchange.citations.cend(); ++it) {
        const auto candidate = std::find_if(exchange.candidates.cbegin(), exchange.candidates.cend(),
                                            [&](const ClaudeSearch::Candidate &c) { return c.id == it.value(); });
        if (candidate == exchange.candidates.cend())
            continue;
        rows.append({it.key(), candidate->id,
                     QStringLiteral("[%1] %2 — %3").arg(QString::number(it.key()), candidate->title, candidate->path)});
    }
    return rows;
}

const QString &allNotebooks()
{
    static const QString text = QStringLiteral("All Notebooks");
    return text;
}

QList<NotebookChoice> notebookChoices(const LibrarySnapshot &snapshot)
{
    QList<NotebookChoice> choices{{QString(), allNotebooks()}};
    for (const NotebookInfo &notebook : Sorting::sorted(snapshot.notebooks, snapshot.meta.sort()))
        if (!notebook.meta.aiPrivate())
            choices.append({notebook.id, notebook.title});
    return choices;
}

bool canAsk(const QString &question)
{
    return std::any_of(question.cbegin(), question.cend(), [](QChar c) { return c != u' ' && c != u'\t'; });
}

bool showsSearchButton(bool aiReady, const QString &searchText)
{
    return aiReady && hasMoreThanHorizontalBlanks(searchText);
}

const QString &searchButtonTitle()
{
    static const QString text = QStringLiteral("Ask Notes");
    return text;
}

const QString &searchButtonHelp()
{
    static const QString text = QStringLiteral("Ask Notes answers this from your notes, with sources");
    return text;
}

AnswerLink answerLink(const QString &address, const QList<ClaudeSearch::Candidate> &candidates)
{
    if (SafeLinks::opens(address))
        return {AnswerLink::Route::system, {}};
    if (!address.startsWith(kPagePrefix))
        return {};
    const QString pageID = address.mid(kPagePrefix.size());
    // An id that is not among the candidates, whatever the AI wrote, falls back to the default
    // route, none.
    const bool sent = std::any_of(candidates.cbegin(), candidates.cend(),
                                  [&](const ClaudeSearch::Candidate &c) { return c.id == pageID; });
    return sent ? AnswerLink{AnswerLink::Route::page, pageID} : AnswerLink{};
}

QStringList answerBlocks(const QString &answer)
{
    // Splitting an empty string would give one empty block rather than no blocks.
    if (answer.isEmpty())
        return {};
    return answer.split(QStringLiteral("\n\n"));
}

QMap<int, QString> citedIn(const QString &block, const ClaudeSearch::Exchange &exchange)
{
    QMap<int, QString> cited = ClaudeSearch::citations(block, exchange.candidates);
    // Once streaming has ended the exchange's own map decides: if it holds only 1, a block citing
    // [1] and [3] keeps just 1. A failed exchange has no mapped citations, so none of its numbers
    // are linked.
    if (exchange.streaming)
        return cited;
    for (auto it = cited.begin(); it != cited.end();) {
        const auto mapped = exchange.citations.constFind(it.key());
        if (mapped == exchange.citations.cend()) {
            // `erase` returns the entry that follows, so only the other branch moves the iterator
            // on.
            it = cited.erase(it);
        } else {
            it.value() = mapped.value();
            ++it;
        }
    }
    return cited;
}

QString blockHtml(const QString &block, const QMap<int, QString> &cited,
                  const QList<ClaudeSearch::Candidate> &candidates)
{
    // `linked` has to run first, on the Markdown, because it writes the page addresses that the
    // predicate then checks against the candidates.
    return SafeLinks::html(ClaudeSearch::linked(block, cited), {.tables = true}, [&](const QString &address) {
        return answerLink(address, candidates).route == AnswerLink::Route::page;
    });
}

} // namespace AskPanelRules
