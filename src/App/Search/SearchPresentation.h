#pragma once

#include "Index/SearchQuery.h"

#include <QList>
#include <QString>

#include <utility>

struct LibrarySnapshot;
struct NotebookInfo;

// What the search pane, its header and its filters show, computed from the search query and outcome so that
// the widgets only draw it. Pure functions of their arguments.
// Thread: any (pure functions). Failure: none.
namespace SearchPresentation {

// A piece of a snippet: matched text is drawn bold on the accent.
struct Run {
    QString text;
    bool match = false;
    bool operator==(const Run &) const = default;
};
// The snippet between its match marks; a start without an end marks everything after it, an end without
// a start only splits, and the marks themselves never show.
QList<Run> highlightRuns(QStringView snippet);
// The snippet as rich text for a label, matches in bold on `accentBackground` (a CSS colour).
QString highlightedHtml(QStringView snippet, const QString &accentBackground);

// "“teh” → the, ten, tea; …" in order of the typed word, three spellings each; empty without any.
QString correctionsText(const QHash<QString, QStringList> &corrections);
QString correctionsLine(const QHash<QString, QStringList> &corrections);
QString resultCountText(qsizetype count);
// Whole milliseconds; empty when the search took no time (nothing ran).
QString elapsedText(double seconds);
bool showsNoResults(const SearchOutcome &outcome, bool isSearching);
QString noResultsText(const QString &queryText);
QString resultTitle(const SearchResult &result);
// "Notebook › Section" of a result: where the library lists the page now, else where the index last saw it
// (the index may not yet have caught up with a page moved or a folder given its id).
QString resultLocation(const SearchResult &result, const LibrarySnapshot &library);

// What ends the search field: a clear button while it holds text, else the recent searches when there are any.
enum class Trailing { none, clear, recent };
Trailing trailingControl(const QString &text, const QStringList &recent);

const QList<std::pair<SearchQuery::Scope, QString>> &scopeChoices();
const QList<std::pair<SearchQuery::Sort, QString>> &sortChoices();

// Tags and notebooks count one each; a date range counts once whichever of its ends is set.
int activeFilterCount(const SearchQuery &query);

struct Chip {
    enum class Kind { tag, openTodos, attachments, created, modified, notebook };
    Kind kind;
    QString label;
    QString value; // the tag or the notebook id
    bool operator==(const Chip &) const = default;
};
// Tags, open to-dos, attachments, the two date ranges, then notebooks (titles from the snapshot).
QList<Chip> chips(const SearchQuery &query, const LibrarySnapshot &library);
// The query without the chip's filter: every copy of a tag or notebook, both ends of a range.
SearchQuery removing(const SearchQuery &query, const Chip &chip);

// Switching a tag on appends it; off drops every copy. The same for notebook ids.
SearchQuery withTag(const SearchQuery &query, const QString &tag, bool on);
SearchQuery withNotebook(const SearchQuery &query, const QString &id, bool on);
QString tagSwitchLabel(const QString &tag, qint64 count);
// The library's notebooks in the sidebar's order.
QList<NotebookInfo> filterNotebooks(const LibrarySnapshot &library);
QString operatorsCaption();

} // namespace SearchPresentation
