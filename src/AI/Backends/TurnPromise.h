#pragma once

#include "AI/Backends/ClaudeFailure.h"
#include "AI/Backends/ClaudeTurn.h"

#include <QFuture>
#include <QPromise>

#include <memory>
#include <optional>

// The future of one turn, kept by whatever ends the turn: the first outcome fulfils it and later ones are
// dropped, so a turn that both fails and ends never answers twice. Copies share one promise.
// Thread: the session's own (it fulfils the future there). Failure: none.
class TurnPromise {
public:
    // `statusName` names the AI in a failure's sentence.
    explicit TurnPromise(std::optional<QString> statusName)
        : m_state(std::make_shared<State>()), m_statusName(std::move(statusName))
    {
        m_state->promise.start();
    }
    QFuture<ClaudeTurn> future() const { return m_state->promise.future(); }

    void succeed(const ClaudeTurn &turn) const
    {
        if (std::exchange(m_state->done, true))
            return;
        m_state->promise.addResult(turn);
        m_state->promise.finish();
    }
    void fail(const ClaudeFailure &failure, const QString &details = {}) const
    {
        if (std::exchange(m_state->done, true))
            return;
        m_state->promise.setException(std::make_exception_ptr(ClaudeFailureError(failure, m_statusName, details)));
        m_state->promise.finish();
    }

    // Fails with an error of another kind than a ClaudeFailure (the one back end that throws its transport's).
    void fail(std::exception_ptr error) const
    {
        if (std::exchange(m_state->done, true))
            return;
        m_state->promise.setException(std::move(error));
        m_state->promise.finish();
    }

private:
    struct State {
        QPromise<ClaudeTurn> promise;
        bool done = false;
        // A turn that is dropped unanswered (its session gone) fails rather than leaving its caller waiting.
        ~State()
        {
            if (!done) {
                promise.setException(std::make_exception_ptr(ClaudeFailureError(ClaudeFailure::Cancelled{}, {})));
                promise.finish();
            }
        }
    };
    std::shared_ptr<State> m_state;
    std::optional<QString> m_statusName;
};
