#pragma once

#include "Index/SearchQuery.h"
#include "Platform/Clock.h"
#include "Platform/LatestRequest.h"

#include <QFuture>
#include <QObject>

#include <chrono>
#include <functional>

class SearchIndex;

// The engine behind the search field: runs a query after a pause on the index's reader thread and
// publishes the newest outcome. Lives on the GUI thread; every run carries a ticket, so an outcome that
// arrives after a newer run or a clear() is dropped. Never fails: the index logs its own.
class SearchRunner : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY isSearchingChanged)

public:
    // Blends meaning-based neighbours into an outcome; runs after the search, before publishing.
    using Merge = std::function<QFuture<SearchOutcome>(const SearchQuery &, const SearchOutcome &)>;

    explicit SearchRunner(Clock &clock, QObject *parent = nullptr);

    // Without an index every run does nothing.
    void setIndex(SearchIndex *index) { m_index = index; }
    void setMerge(Merge merge) { m_merge = std::move(merge); }

    // Replaces any run still pending or under way; the previous outcome stays until this one lands.
    void run(const SearchQuery &query, std::chrono::milliseconds debounce);
    // Drops the run in progress and shows no results: the query was emptied.
    void clear();

    const SearchOutcome &outcome() const { return m_outcome; }
    bool isSearching() const { return m_searching; }

Q_SIGNALS:
    void outcomeChanged();
    void isSearchingChanged(bool searching);

private:
    void start(const SearchQuery &query, LatestRequest::Ticket ticket);
    void publish(const SearchOutcome &outcome, LatestRequest::Ticket ticket);
    void setSearching(bool searching);

    Clock &m_clock;
    SearchIndex *m_index = nullptr;
    Merge m_merge;
    SearchOutcome m_outcome;
    bool m_searching = false;
    LatestRequest m_runs;
    ScheduledCall m_pending;
};
