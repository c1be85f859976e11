#include "Index/SemanticBlend.h"

#include <QSet>

namespace SemanticBlend {

QString meaningText(const SearchQuery &query)
{
    return ParsedQuery(query.text).revealTerms().join(u' ');
}

bool isFiltered(const SearchQuery &query)
{
    return query.scope != SearchQuery::Scope::all || !query.tags.isEmpty() || !ParsedQuery(query.text).tags.isEmpty() ||
           !query.notebookIDs.isEmpty() || query.createdFrom || query.createdTo || query.modifiedFrom ||
           query.modifiedTo || query.hasOpenTodos || query.hasAttachments;
}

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

    std::optional<QSet<QString>> allowed;
    if (isFiltered(query)) {
        // The same filters with the words taken out: every page they let through may be a neighbour.
        SearchQuery filter = query;
        QStringList tagFilters;
        for (const QString &tag : ParsedQuery(query.text).tags)
            tagFilters << QString(QStringLiteral("tag:") + tag);
        filter.text = tagFilters.join(u' ');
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
        result.snippet = index.plainText(neighbour.id).value_or(QString()).left(160);
        result.snippet.replace(u'\n', u' ');
        result.rank = -double(neighbour.score);
        result.semantic = true;
        outcome.results.append(std::move(result));
        shown.insert(neighbour.id);
        if (++blended >= mostBlended)
            break;
    }
    return outcome;
}

} // namespace SemanticBlend
