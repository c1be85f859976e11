/*
 * Carries a query from the search field to a published outcome: an optional pause, the
 * asynchronous search, an optional merge, then the signals. Each stage checks the run's ticket
 * again, because a newer run or a clear may have come while it waited. The searching flag goes up
 * in run() and comes down in publish() or clear().
 */
#include "Index/SearchRunner.h"

#include "Index/SearchIndex.h"
#include "Platform/OffThread.h"

SearchRunner::SearchRunner(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

void SearchRunner::run(const SearchQuery &query, std::chrono::milliseconds debounce)
{
    if (!m_index)
        return;
    // The new ticket makes older runs stale, including a search already under way; cancelling
    // below stops only a pause that has not ended.
    const LatestRequest::Ticket ticket = m_runs.issue();
    m_pending.cancel();
    setSearching(true);
    if (debounce.count() > 0)
        m_pending = m_clock.schedule(debounce, this, [this, query, ticket] { start(query, ticket); });
    else
        start(query, ticket);
}

void SearchRunner::start(const SearchQuery &query, LatestRequest::Ticket ticket)
{
    if (!m_runs.isLatest(ticket) || !m_index)
        return;
    OffThread::then(this, m_index->searchAsync(query), [this, query, ticket](const SearchOutcome &outcome) {
        // Checked before the merge so that no work is spent on an outdated outcome.
        if (!m_runs.isLatest(ticket))
            return;
        if (!m_merge) {
            publish(outcome, ticket);
            return;
        }
        OffThread::then(this, m_merge(query, outcome),
                        [this, ticket](const SearchOutcome &merged) { publish(merged, ticket); });
    });
}

void SearchRunner::publish(const SearchOutcome &outcome, LatestRequest::Ticket ticket)
{
    if (!m_runs.isLatest(ticket))
        return;
    // Stored before the signal, so a handler that calls outcome() reads the new value.
    m_outcome = outcome;
    Q_EMIT outcomeChanged();
    setSearching(false);
}

void SearchRunner::clear()
{
    m_runs.invalidate(); // whatever is still under way is dropped when it lands
    m_pending.cancel();
    const bool hadResults = m_outcome != SearchOutcome{};
    m_outcome = SearchOutcome{};
    if (hadResults)
        Q_EMIT outcomeChanged();
    // An emptied query ends the search even when a run was in flight: nothing else would end it.
    setSearching(false);
}

void SearchRunner::setSearching(bool searching)
{
    if (m_searching == searching)
        return;
    m_searching = searching;
    Q_EMIT isSearchingChanged(searching);
}
