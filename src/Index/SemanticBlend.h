#pragma once

#include "Index/Embedder.h"
#include "Index/SearchIndex.h"
#include "Index/SearchQuery.h"

// Adds pages near the query in meaning after the keyword results of a search: at most five, never a page the
// keywords found already, only pages the query's filters and exclusions let through. A sparse index (under
// five page vectors) asks more of a neighbour's score, since z-scores over a handful of pages say little.
// Thread: any but the index's reader thread; it waits for the reader. Failure: failed reads leave the
// neighbour out (or its snippet empty); without an embedder the outcome comes back unchanged.
namespace SemanticBlend {

inline constexpr int neighboursAsked = 12;
inline constexpr int mostBlended = 5;

// The text the meaning is taken from: the query's terms as typed, joined by spaces.
QString meaningText(const SearchQuery &query);
// Whether the query narrows the pages beyond its words (scope, tags, exclusions, notebooks, dates, to-dos,
// attachments).
bool isFiltered(const SearchQuery &query);
// Whether a neighbour scores well enough to be shown, given the number of page vectors in the index.
bool accepts(const SearchIndex::Neighbour &neighbour, qint64 vectorCount);

SearchOutcome blend(SearchIndex &index, const Embedder *embedder, const SearchQuery &query, SearchOutcome outcome);

} // namespace SemanticBlend
