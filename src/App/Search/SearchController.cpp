/*
 * Turns edits of the search text and filters into debounced runs, and moves the sidebar along with
 * them. New text passes through setText to queryChanged, which either ends the search or notes the
 * sidebar's current place, selects the search item and calls run. Outcomes come back through the
 * runner, whose signals are forwarded as this object's own. Opening a result records the query and
 * changes the place the sidebar returns to afterwards.
 */
#include "App/Search/SearchController.h"

#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Library/Selection.h"
#include "Platform/Prefs.h"

namespace {
const QString recentKey = QStringLiteral("recentSearches");

// Line breaks stay: a pasted multi-line query is remembered as typed.
QString trimmedKeepingLines(const QString &text)
{
    // Only blanks outside the outermost line breaks go: "  a b \n" becomes "a b \n", because the
    // scan from the end stops at the newline. Text of nothing but blanks ends with start equal to
    // end and comes out empty.
    auto blank = [](QChar c) { return c.isSpace() && c != u'\n' && c != u'\r'; };
    qsizetype start = 0, end = text.size();
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}
} // namespace

SearchController::SearchController(LibrarySession &library, Selection &selection, EditorSession &editor, Prefs &prefs, Clock &clock,
                                   QObject *parent)
    : QObject(parent), m_library(library), m_selection(selection), m_editor(editor), m_prefs(prefs), m_runner(clock)
{
    // The stored list may be missing or longer than the limit, so it is cut here as well as in
    // remember().
    m_recent = m_prefs.stringList(recentKey).value_or(QStringList{}).mid(0, recentLimit);
    connect(&m_runner, &SearchRunner::outcomeChanged, this, &SearchController::outcomeChanged);
    connect(&m_runner, &SearchRunner::isSearchingChanged, this, &SearchController::isSearchingChanged);
}

void SearchController::setIndex(SearchIndex *index)
{
    m_index = index;
    m_runner.setIndex(index);
}

void SearchController::setMergeSemanticResults(SearchRunner::Merge merge) { m_runner.setMerge(std::move(merge)); }

void SearchController::setQuery(const SearchQuery &query)
{
    if (m_query == query)
        return;
    m_query = query;
    Q_EMIT queryUpdated();
}

void SearchController::setText(const QString &text)
{
    if (m_query.text == text)
        return;
    m_query.text = text;
    Q_EMIT queryUpdated();
    queryChanged();
}

void SearchController::queryChanged()
{
    if (m_query.isEmpty()) {
        m_runner.clear();
        leaveSearch();
        return;
    }
    const auto &current = m_selection.sidebarSelection();
    // The place is noted only on entering the search. Noting it on the next keystroke too would
    // store the search item itself, and emptying the field would lead nowhere.
    if (!current || *current != SidebarItem::search()) {
        m_selectionBeforeSearch = current;
        m_selection.setSidebarSelection(SidebarItem::search());
    }
    run(typingPause);
}

void SearchController::leaveSearch()
{
    // With the sidebar already elsewhere, that choice stands and is not overridden.
    const auto &current = m_selection.sidebarSelection();
    if (!current || *current != SidebarItem::search())
        return;
    if (m_selectionBeforeSearch) {
        m_selection.setSidebarSelection(m_selectionBeforeSearch);
        return;
    }
    if (const auto page = m_selection.selectedPage())
        m_selection.setSidebarSelection(SidebarItem::section(page->sectionID));
    else
        m_selection.setSidebarSelection(std::nullopt);
}

void SearchController::run(std::chrono::milliseconds debounce)
{
    if (!m_index)
        return;
    // The scope is resolved now, before the pause, so a selection changed while the runner waits
    // does not alter this run.
    m_runner.run(scopedQuery(), debounce);
}

SearchQuery SearchController::scopedQuery() const
{
    // Filling in a copy keeps the resolved id out of m_query, so each run looks it up afresh.
    SearchQuery scoped = m_query;
    switch (m_query.scope) {
    case SearchQuery::Scope::all:
        scoped.scopeID.reset();
        break;
    case SearchQuery::Scope::notebook:
        scoped.scopeID = m_selection.selectedNotebookID();
        break;
    case SearchQuery::Scope::section:
        scoped.scopeID = m_selection.selectedSectionID();
        break;
    case SearchQuery::Scope::page:
        scoped.scopeID = m_editor.openPage() ? std::optional<QString>(m_editor.openPage()->id) : std::nullopt;
        break;
    }
    return scoped;
}

void SearchController::clear()
{
    SearchQuery fresh;
    fresh.sort = m_query.sort;
    setQuery(fresh);
    queryChanged();
}

void SearchController::remember()
{
    const QString text = trimmedKeepingLines(m_query.text);
    if (text.isEmpty())
        return;
    QStringList recent = m_recent;
    // Removing before prepending moves a repeated search to the front instead of listing it twice.
    // A sixteenth distinct text pushes out the oldest.
    recent.removeAll(text);
    recent.prepend(text);
    recent = recent.mid(0, recentLimit);
    m_prefs.set(recentKey, recent);
    if (recent == m_recent)
        return;
    m_recent = recent;
    Q_EMIT recentChanged();
}

void SearchController::open(const SearchResult &result)
{
    remember();
    std::optional<QString> reveal = result.firstMatch();
    if (!reveal) {
        const QStringList terms = ParsedQuery(m_query.text).revealTerms();
        if (!terms.isEmpty())
            reveal = terms.first();
    }
    m_editor.openPageByID(result.id, false, reveal);
    const LibrarySnapshot &snapshot = m_library.snapshot();
    // Emptying the search later then returns to the opened page's section. A page the snapshot
    // does not list leaves the earlier place standing.
    if (const auto page = snapshot.pagesByID.constFind(result.id); page != snapshot.pagesByID.constEnd())
        m_selectionBeforeSearch = SidebarItem::section(page->sectionID);
}

void SearchController::setFocusRequested(bool requested)
{
    // A request already standing emits nothing, so the flag must be lowered before another request
    // can be signalled.
    if (m_focusRequested == requested)
        return;
    m_focusRequested = requested;
    Q_EMIT focusRequestedChanged(requested);
}
