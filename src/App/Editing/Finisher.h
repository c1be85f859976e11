#pragma once

#include <QFuture>
#include <QPromise>

#include <functional>
#include <memory>

// The editor session's promise that its opening or flushing is over, finished exactly once, whichever path gets
// there first. Thread: the session's (main) thread. Failure: none; it only finishes.
struct Finisher {
    std::shared_ptr<QPromise<void>> promise = std::make_shared<QPromise<void>>();
    // Runs once, just before the promise finishes.
    std::function<void()> last;
    explicit Finisher(std::function<void()> last = {}) : last(std::move(last)) { promise->start(); }
    void operator()() const
    {
        if (promise->future().isFinished())
            return;
        if (last)
            last();
        promise->finish();
    }
    QFuture<void> future() const { return promise->future(); }
};
