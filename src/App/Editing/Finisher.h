#pragma once

#include <QFuture>
#include <QPromise>

#include <functional>
#include <memory>
#include <utility>

// The editor session's promise that its opening or flushing is over, finished exactly once, whichever path gets
// there first. Every copy shares one state, so the last step too runs once, however many continuations hold
// a copy and in whatever order they end. Thread: the session's (main) thread. Failure: none; it only finishes.
struct Finisher {
    struct State {
        QPromise<void> promise;
        // Runs once, just before the promise finishes.
        std::function<void()> last;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    explicit Finisher(std::function<void()> last = {})
    {
        state->last = std::move(last);
        state->promise.start();
    }
    void operator()() const
    {
        if (state->promise.future().isFinished())
            return;
        // Taken out first: what it sets off may end the same promise again before it returns.
        if (const std::function<void()> last = std::exchange(state->last, {}))
            last();
        if (!state->promise.future().isFinished())
            state->promise.finish();
    }
    QFuture<void> future() const { return state->promise.future(); }
};
