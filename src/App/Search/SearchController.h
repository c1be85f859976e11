#pragma once

#include "App/Core/SidebarItem.h"
#include "Index/SearchQuery.h"
#include "Index/SearchRunner.h"

#include <QObject>
#include <QStringList>

#include <optional>

struct AppServices;
class Clock;
class EditorSession;
class LibrarySession;
class Prefs;
class SearchIndex;
class Selection;

// The library-wide search: the query being edited, the outcome of the last run, the recent searches and the
// search field's focus request. Moves the sidebar to the search while the query holds something and back when
// it is emptied.
// Thread: main thread only. Failure: none (the index logs its own failures).
class SearchController : public QObject {
    Q_OBJECT
public:
    static constexpr int recentLimit = 15;
    static constexpr std::chrono::milliseconds typingPause{60};

    SearchController(LibrarySession &library, Selection &selection, EditorSession &editor, Prefs &prefs, Clock &clock,
                     QObject *parent = nullptr);

    // Its commands (and the rest of what it brings) into the application's registries.
    void registerWith(AppServices &services);

    // Without an index (null) every run does nothing.
    void setIndex(SearchIndex *index);
    void setMergeSemanticResults(SearchRunner::Merge merge);
    // The filters read the tag counts through it.
    SearchIndex *index() const { return m_index; }

    const SearchQuery &query() const { return m_query; }
    // Replaces the query without searching; views that edit filters call queryChanged() after it.
    void setQuery(const SearchQuery &query);
    // The field's text: a different text replaces the query's and reacts as queryChanged().
    void setText(const QString &text);
    // Searches an edited query after the typing pause, or ends the search when it is empty.
    void queryChanged();
    void run(std::chrono::milliseconds debounce);
    // The query with the selected notebook, section or open page filled in for its scope.
    SearchQuery scopedQuery() const;
    // An empty query that keeps the sort.
    void clear();
    // Records the trimmed text at the front of the recent searches.
    void remember();
    void open(const SearchResult &result);

    const SearchOutcome &outcome() const { return m_runner.outcome(); }
    bool isSearching() const { return m_runner.isSearching(); }
    const QStringList &recent() const { return m_recent; }
    bool focusRequested() const { return m_focusRequested; }
    void setFocusRequested(bool requested);
    const std::optional<SidebarItem> &selectionBeforeSearch() const { return m_selectionBeforeSearch; }

Q_SIGNALS:
    void queryUpdated();
    void outcomeChanged();
    void isSearchingChanged(bool searching);
    void recentChanged();
    void focusRequestedChanged(bool requested);

private:
    void leaveSearch();

    LibrarySession &m_library;
    Selection &m_selection;
    EditorSession &m_editor;
    Prefs &m_prefs;
    SearchRunner m_runner;
    SearchIndex *m_index = nullptr;
    SearchQuery m_query;
    QStringList m_recent;
    bool m_focusRequested = false;
    std::optional<SidebarItem> m_selectionBeforeSearch;
};
