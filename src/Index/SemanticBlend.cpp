/*
 * Appends pages close in meaning to a keyword search's outcome. The query's terms become a vector,
 * the index returns the nearest pages, and those that score well enough and are not shown yet are
 * added behind the keyword results. When the query has filters, an extra search without its words
 * first collects the ids that may appear.
 */
#include "Index/SemanticBlend.h"

#include <QSet>

namespace SemanticBlend {

// Exclusions, tags and operators do not reach the embedder: cat OR dog -fish gives "cat dog".
QString meaningText(const SearchQuery &query)
{
    return ParsedQuery(query.text).revealTerms().join(u' ');
}

bool isFiltered(const SearchQuery &query)
{
    const ParsedQuery parsed(query.text);
    return query.scope != SearchQuery::Scope::all || !query.tags.isEmpty() || !parsed.tags.isEmpty() ||
           !parsed.negatives.isEmpty() || !query.notebookIDs.isEmpty() || query.createdFrom || query.createdTo ||
           query.modifiedFrom || query.modifiedTo || query.hasOpenTodos || query.hasAttachments;
}

namespace {

// The text's tag filters and exclusions written out again without its words. An exclusion's own quotation
// marks are dropped: inside the marks that re-quote it they would end the phrase early.
QString filtersOfText(const ParsedQuery &parsed)
{
    // For example, cat tag:x -title:"old notes" comes out as tag:x -title:"old notes".
    QStringList filters;
    for (const QString &tag : parsed.tags)
        filters << QStringLiteral("tag:") + tag;
    for (const ParsedQuery::Item &excluded : parsed.negatives) {
        QString text = excluded.text();
        text.remove(u'"');
        filters << u'-' + (excluded.column ? *excluded.column + u':' : QString()) + u'"' + text + u'"';
    }
    return filters.join(u' ');
}

} // namespace

// With four vectors a score of 0.3 passes whatever its z, and 0.2 fails. With twenty, 0.2 passes
// if z is 1.8 but fails if z is 1.5.
bool accepts(const SearchIndex::Neighbour &neighbour, qint64 vectorCount)
{
    if (vectorCount < 5)
        return neighbour.score >= 0.3f;
    return neighbour.score >= 0.15f && neighbour.z >= 1.7f;
}

SearchOutcome blend(SearchIndex &index, const Embedder *embedder, const SearchQuery &query, SearchOutcome outcome)
{
    if (!embedder)
        return outcome;
    const QString text = meaningText(query);
    if (text.size() < 3)
        return outcome;
    const std::optional<Embedder::Vector> vector = embedder->vector(text);
    if (!vector)
        return outcome;

    // Unset means that nothing restricts the pages; a set that is present but empty means that the
    // filters let no page through. The two must stay distinct.
    std::optional<QSet<QString>> allowed;
    if (isFiltered(query)) {
        // The same filters with the words taken out: every page they let through may be a neighbour, and
        // none the user excluded.
        SearchQuery filter = query;
        filter.text = filtersOfText(ParsedQuery(query.text));
        // Replaces the query's own limit, which would cut the allowed ids down to one list of
        // results.
        filter.limit = 100000;
        allowed.emplace();
        for (const SearchResult &result : index.search(filter).results)
            allowed->insert(result.id);
    }
    const QList<SearchIndex::Neighbour> neighbours = index.semanticNeighbours(*vector, neighboursAsked, allowed);

    QSet<QString> shown;
    for (const SearchResult &result : std::as_const(outcome.results))
        shown.insert(result.id);
    const qint64 vectors = index.vectorCount();
    int blended = 0;
    for (const SearchIndex::Neighbour &neighbour : neighbours) {
        if (!accepts(neighbour, vectors) || shown.contains(neighbour.id))
            continue;
        const std::optional<SearchIndex::Row> row = index.row(neighbour.id);
        if (!row)
            continue;
        SearchResult result;
        result.id = row->id;
        result.title = row->title;
        result.path = row->path;
        result.sectionID = row->sectionID;
        result.notebookID = row->notebookID;
        result.created = row->created;
        result.modified = row->modified;
        // Shortened first; swapping each line break for one space keeps the length at 160 or less.
        result.snippet = index.plainText(neighbour.id).value_or(QString()).left(160);
        result.snippet.replace(u'\n', u' ');
        // Ranks count smaller as better, so the score is negated: 0.6 becomes -0.6 and stands
        // ahead of -0.4.
        result.rank = -double(neighbour.score);
        result.semantic = true;
        outcome.results.append(std::move(result));
        shown.insert(neighbour.id);
        // Only pages really added count towards the limit; more neighbours are requested than can
        // be shown, because some are rejected above.
        if (++blended >= mostBlended)
            break;
    }
    return outcome;
}

} // namespace SemanticBlend
