#pragma once

#include <QFuture>
#include <QPromise>

#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// One result that several callers wait for, each through a future of its own. Qt 6.4 keeps one continuation
// per future: a second `then` on an unfinished future that is handed round replaces the first, whose caller
// then waits for ever. A result made once and asked for by many (a store chosen at start, a feature made on
// first use) is kept here instead, and every caller gets a fresh future of it.
// Thread: the owner's thread only. Failure: `fail` fails every waiting future and every one asked for after;
// futures still waiting when this goes are cancelled.
template <typename T>
class SharedResult {
public:
    // A future of the result: finished at once when it is known, else when it is.
    QFuture<T> future()
    {
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        QFuture<T> future = promise->future();
        if (m_value || m_error)
            settle(*promise);
        else
            m_waiting.push_back(std::move(promise));
        return future;
    }

    bool isSettled() const { return m_value || m_error; }
    // The result once it is known.
    const std::optional<T> &value() const { return m_value; }

    void fulfil(T value)
    {
        m_value = std::move(value);
        settleWaiting();
    }

    void fail(std::exception_ptr error)
    {
        m_error = std::move(error);
        settleWaiting();
    }

private:
    void settle(QPromise<T> &promise) const
    {
        if (m_value)
            promise.addResult(*m_value);
        else
            promise.setException(m_error);
        promise.finish();
    }

    void settleWaiting()
    {
        for (const std::shared_ptr<QPromise<T>> &promise : std::exchange(m_waiting, {}))
            settle(*promise);
    }

    std::optional<T> m_value;
    std::exception_ptr m_error;
    std::vector<std::shared_ptr<QPromise<T>>> m_waiting;
};
