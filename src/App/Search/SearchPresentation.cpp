/*
 * Turns search queries, outcomes and library snapshots into the texts, runs, chips and choices
 * that a search interface displays. Nothing is kept between calls except two constant choice
 * tables, and edits return a changed copy of the query. Snippets are split into runs first and
 * then made into rich text. Filters go round in a circle: chips describes those in force, and
 * removing takes one such chip back to a query without it.
 */
#include "App/Search/SearchPresentation.h"

#include "Storage/LibrarySnapshot.h"
#include "Storage/Sorting.h"

#include <algorithm>

namespace SearchPresentation {

QList<Run> highlightRuns(QStringView snippet)
{
    QList<Run> runs;
    QString pending;
    bool inside = false;
    // Closes the run gathered so far under the current state of `inside`, so it has to be called
    // before that flag changes. Empty stretches add no run: with [ and ] standing for the marks,
    // "a[b][]c" gives a, b as a match, and c.
    auto flush = [&] {
        if (!pending.isEmpty())
            runs.append({pending, inside});
        pending.clear();
    };
    for (const QChar c : snippet) {
        if (c == matchStart) {
            flush();
            inside = true;
        } else if (c == matchEnd) {
            flush();
            inside = false;
        } else {
            pending.append(c);
        }
    }
    // Text after the last mark is still pending here and would be lost without this call.
    flush();
    return runs;
}

QString highlightedHtml(QStringView snippet, const QString &accentBackground)
{
    QString html;
    for (const Run &run : highlightRuns(snippet)) {
        // Each piece is escaped before the bold markup goes round it, so characters such as an
        // ampersand in a note show as themselves. Escaping the finished string would spoil the
        // markup too. The two-argument arg() fills both places in one pass, so a "%1" within the
        // note's text is left alone.
        const QString text = run.text.toHtmlEscaped();
        if (run.match)
            html += QStringLiteral("<b style=\"background-color:%1\">%2</b>").arg(accentBackground, text);
        else
            html += text;
    }
    return html;
}

QString correctionsText(const QHash<QString, QStringList> &corrections)
{
    QStringList words = corrections.keys();
    // A hash gives its keys in no dependable order; sorting keeps the line the same from one call
    // to the next. The comparison goes by character code, so capitals come before small letters.
    std::sort(words.begin(), words.end());
    QStringList entries;
    // A word with five spellings shows its first three, in the order the list holds them.
    for (const QString &word : words)
        entries.append(QStringLiteral("\u201C%1\u201D \u2192 %2").arg(word, corrections.value(word).mid(0, 3).join(QStringLiteral(", "))));
    return entries.join(QStringLiteral("; "));
}

QString correctionsLine(const QHash<QString, QStringList> &corrections)
{
    if (corrections.isEmpty())
        return {};
    return QStringLiteral("Also searched close spellings: ") + correctionsText(corrections);
}

QString resultCountText(qsizetype count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" result") : QStringLiteral(" results"));
}

QString elapsedText(double seconds)
{
    // Written as a negation so that a NaN, which fails every comparison, also gives the empty
    // text. A run of 0.0123 seconds shows "12 ms", and one of 0.0002 shows "0 ms".
    if (!(seconds > 0))
        return {};
    return QString::asprintf("%.0f ms", seconds * 1000);
}

// An empty outcome during a run may only mean that the results have yet to arrive, so it is not
// reported as a failure to find anything.
bool showsNoResults(const SearchOutcome &outcome, bool isSearching) { return outcome.results.isEmpty() && !isSearching; }

QString noResultsText(const QString &queryText)
{
    // Text that trims to nothing gets the plain message instead of a pair of empty quotation
    // marks.
    const QString text = ParsedQuery::trimHorizontal(queryText);
    if (text.isEmpty())
        return QStringLiteral("No Results");
    return QStringLiteral("No Results for \u201C%1\u201D").arg(text);
}

QString resultTitle(const SearchResult &result)
{
    return result.title.isEmpty() ? QStringLiteral("Untitled") : result.title;
}

QString resultLocation(const SearchResult &result, const LibrarySnapshot &library)
{
    const auto listed = library.pagesByID.constFind(result.id);
    return library.path(listed != library.pagesByID.cend() ? listed->sectionID : result.sectionID);
}

Trailing trailingControl(const QString &text, const QStringList &recent)
{
    if (!text.isEmpty())
        return Trailing::clear;
    return recent.isEmpty() ? Trailing::none : Trailing::recent;
}

const QList<std::pair<SearchQuery::Scope, QString>> &scopeChoices()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const QList<std::pair<SearchQuery::Scope, QString>> choices{
        {SearchQuery::Scope::all, QStringLiteral("All Notes")},
        {SearchQuery::Scope::notebook, QStringLiteral("This Notebook")},
        {SearchQuery::Scope::section, QStringLiteral("This Section")},
        {SearchQuery::Scope::page, QStringLiteral("This Page")},
    };
    return choices;
}

const QList<std::pair<SearchQuery::Sort, QString>> &sortChoices()
{
    static const QList<std::pair<SearchQuery::Sort, QString>> choices{
        {SearchQuery::Sort::relevance, QStringLiteral("Relevance")},
        {SearchQuery::Sort::title, QStringLiteral("Title")},
        {SearchQuery::Sort::modified, QStringLiteral("Date Modified")},
        {SearchQuery::Sort::created, QStringLiteral("Date Created")},
    };
    return choices;
}

int activeFilterCount(const SearchQuery &query)
{
    // Text, scope and sort are not counted. Two tags, one notebook, open to-dos and both ends of
    // the created range make 2 + 1 + 1 + 1 = 5. The total equals the number of entries chips()
    // returns, so a new kind of filter belongs in both.
    return int(query.tags.size() + query.notebookIDs.size()) + int(query.hasOpenTodos) + int(query.hasAttachments)
         + int(query.createdFrom || query.createdTo) + int(query.modifiedFrom || query.modifiedTo);
}

QList<Chip> chips(const SearchQuery &query, const LibrarySnapshot &library)
{
    using Kind = Chip::Kind;
    QList<Chip> out;
    // The label carries the "#", while the value keeps the bare tag, which removing() compares
    // with the query's list.
    for (const QString &tag : query.tags)
        out.append({Kind::tag, QStringLiteral("#") + tag, tag});
    if (query.hasOpenTodos)
        out.append({Kind::openTodos, QStringLiteral("Open to-dos"), {}});
    if (query.hasAttachments)
        out.append({Kind::attachments, QStringLiteral("Has attachments"), {}});
    if (query.createdFrom || query.createdTo)
        out.append({Kind::created, QStringLiteral("Created range"), {}});
    if (query.modifiedFrom || query.modifiedTo)
        out.append({Kind::modified, QStringLiteral("Modified range"), {}});
    for (const QString &id : query.notebookIDs) {
        // A notebook absent from the snapshot still gets a chip, under a general label, because
        // its id goes on filtering and the chip carries the id needed to remove it.
        const auto notebook = library.notebooksByID.constFind(id);
        out.append({Kind::notebook, notebook != library.notebooksByID.constEnd() ? notebook->title : QStringLiteral("Notebook"), id});
    }
    return out;
}

SearchQuery removing(const SearchQuery &query, const Chip &chip)
{
    SearchQuery out = query;
    switch (chip.kind) {
    case Chip::Kind::tag:
        out.tags.removeAll(chip.value);
        break;
    case Chip::Kind::openTodos:
        out.hasOpenTodos = false;
        break;
    case Chip::Kind::attachments:
        out.hasAttachments = false;
        break;
    case Chip::Kind::created:
        // Both ends must go: with one left, chips() would show the same chip again.
        out.createdFrom.reset();
        out.createdTo.reset();
        break;
    case Chip::Kind::modified:
        out.modifiedFrom.reset();
        out.modifiedTo.reset();
        break;
    case Chip::Kind::notebook:
        out.notebookIDs.removeAll(chip.value);
        break;
    }
    return out;
}

// Works on its own copy of the list, so the caller's query stays as it was. Switching off a value
// that is not there changes nothing.
static QStringList toggled(QStringList list, const QString &value, bool on)
{
    if (on)
        list.append(value);
    else
        list.removeAll(value);
    return list;
}

SearchQuery withTag(const SearchQuery &query, const QString &tag, bool on)
{
    SearchQuery out = query;
    out.tags = toggled(out.tags, tag, on);
    return out;
}

SearchQuery withNotebook(const SearchQuery &query, const QString &id, bool on)
{
    SearchQuery out = query;
    out.notebookIDs = toggled(out.notebookIDs, id, on);
    return out;
}

QString tagSwitchLabel(const QString &tag, qint64 count)
{
    return QStringLiteral("#%1  (%2)").arg(tag).arg(count);
}

QList<NotebookInfo> filterNotebooks(const LibrarySnapshot &library)
{
    // Follows the sort stored with the library, not the order chosen for search results.
    return Sorting::sorted(library.notebooks, library.meta.sort());
}

QString operatorsCaption()
{
    return QStringLiteral("Operators: \"exact phrase\"  -exclude  OR  title:word  tag:name");
}

} // namespace SearchPresentation
