#include "Index/SearchRunner.h"

#include "Index/SearchIndex.h"

SearchRunner::SearchRunner(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

void SearchRunner::run(const SearchQuery &query, std::chrono::milliseconds debounce)
{
    if (!m_index)
        return;
    const quint64 token = ++m_token;
    m_pending.cancel();
    setSearching(true);
    if (debounce.count() > 0)
        m_pending = m_clock.schedule(debounce, this, [this, query, token] { start(query, token); });
    else
        start(query, token);
}

void SearchRunner::start(const SearchQuery &query, quint64 token)
{
    if (token != m_token || !m_index)
        return;
    m_index->searchAsync(query).then(this, [this, query, token](const SearchOutcome &outcome) {
        if (token != m_token)
            return;
        if (!m_merge) {
            publish(outcome, token);
            return;
        }
        m_merge(query, outcome).then(this, [this, token](const SearchOutcome &merged) { publish(merged, token); });
    });
}

void SearchRunner::publish(const SearchOutcome &outcome, quint64 token)
{
    if (token != m_token)
        return;
    m_outcome = outcome;
    Q_EMIT outcomeChanged();
    setSearching(false);
}

void SearchRunner::clear()
{
    ++m_token; // whatever is still under way is dropped when it lands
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
