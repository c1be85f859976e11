#pragma once

#include "Platform/WorkPool.h"

#include <QFuture>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QPromise>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// A large library's lists are many thousands of small allocations: freeing the last reference to one on
// the main thread holds up the window for about as long as a scan takes. Callable from any thread; `T`
// must be copyable (the pool takes a std::function), which Qt's shared containers are at no cost. Nothing
// fails.
template <typename T>
void releaseOffThread(T value)
{
    workPool().start([value = std::move(value)]() mutable { T gone = std::move(value); });
}

namespace OffThread {

// Posts calls to an object on its own thread for as long as the object lives, from any thread.
// Why not `QFuture::then(context, …)` or a QPointer: Qt 6.4 checks such a context on the thread that
// finishes the future and posts to it afterwards, so an object destroyed on its own thread between the two
// is posted to after it was freed. Here the check and the post happen under one lock, which the object's
// end takes to mark it gone (through a child the first lifeline gives it); a call posted just before that is
// dropped with the object's other posted events.
// Thread: made on the owner's thread, posts from any. Failure: none; a call for a gone owner is dropped.
class Lifeline {
public:
    explicit Lifeline(QObject *owner);

    // False when the owner is gone: `call` is then let go on the calling thread.
    template <typename F>
    bool post(F &&call) const
    {
        QMutexLocker locker(&m_state->lock);
        if (!m_state->owner)
            return false;
        QMetaObject::invokeMethod(m_state->owner, std::forward<F>(call), Qt::QueuedConnection);
        return true;
    }

    struct State {
        QMutex lock;
        QObject *owner = nullptr;
    };

private:
    std::shared_ptr<State> m_state;
};

namespace Detail {

// Ends the lifelines of the object it is a child of, as that object is destroyed.
class LifelineGuard final : public QObject {
    Q_OBJECT
public:
    explicit LifelineGuard(QObject *owner);
    ~LifelineGuard() override;
    const std::shared_ptr<Lifeline::State> state = std::make_shared<Lifeline::State>();
};

template <typename T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// What a piece of work came to: its value, its exception, or neither (it was cancelled).
template <typename T>
struct Outcome {
    std::optional<Stored<T>> value;
    std::exception_ptr error;
};

template <typename Work>
auto attempt(Work &work) -> Outcome<std::invoke_result_t<Work &>>
{
    using T = std::invoke_result_t<Work &>;
    Outcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            work();
            outcome.value.emplace();
        } else {
            outcome.value.emplace(work());
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

// Read on the thread that finished the future, so that the future's own copy of the value is let go there.
template <typename T>
Outcome<T> outcomeOf(QFuture<T> finished)
{
    Outcome<T> outcome;
    try {
        finished.waitForFinished(); // rethrows the future's exception
        if (finished.isCanceled())
            return outcome;
        if constexpr (std::is_void_v<T>)
            outcome.value.emplace();
        else if (finished.resultCount() > 0)
            outcome.value.emplace(finished.result());
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

template <typename Done, typename T>
struct DoneResult {
    using type = std::invoke_result_t<Done &, T &&>;
};
template <typename Done>
struct DoneResult<Done, void> {
    using type = std::invoke_result_t<Done &>;
};

// On the owner's thread: `done` with the value, and its result (or exception) into the promise.
template <typename T, typename Done, typename R>
void deliver(QPromise<R> &promise, Done &done, Outcome<T> &outcome)
{
    if (outcome.error) {
        promise.setException(outcome.error);
    } else if (!outcome.value) {
        promise.future().cancel();
    } else {
        try {
            auto call = [&]() -> R {
                if constexpr (std::is_void_v<T>)
                    return done();
                else
                    return done(std::move(*outcome.value));
            };
            if constexpr (std::is_void_v<R>)
                call();
            else
                promise.addResult(call());
        } catch (...) {
            promise.setException(std::current_exception());
        }
    }
    promise.finish();
}

template <typename F>
class Task final : public QRunnable {
public:
    explicit Task(F f) : m_f(std::move(f)) {}
    void run() override { m_f(); }

private:
    F m_f;
};

template <typename R>
std::shared_ptr<QPromise<R>> startedPromise()
{
    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    return promise;
}

} // namespace Detail

// Runs `work` on `pool` and hands its result to `done` on the owner's thread, only while the owner lives.
// `done` receives the result as an rvalue: taken by value, it may be kept or let go through releaseOffThread,
// so a large result is never freed on the owner's thread. The future carries what `done` returned, or the
// exception `work` or `done` threw (`done` is then not called for the first); it is fulfilled on the owner's
// thread, so its continuations need no context. When the owner went first it is cancelled on whichever
// thread saw that, and nothing of the owner's runs.
// Thread: call on the owner's thread. Failure: as the future says.
template <typename Work, typename Done>
auto run(QObject *owner, Work work, Done done, QThreadPool &pool = workPool())
    -> QFuture<typename Detail::DoneResult<Done, std::invoke_result_t<Work &>>::type>
{
    using R = typename Detail::DoneResult<Done, std::invoke_result_t<Work &>>::type;
    auto promise = Detail::startedPromise<R>();
    QFuture<R> future = promise->future();
    auto task = [lifeline = Lifeline(owner), promise, work = std::move(work), done = std::move(done)]() mutable {
        auto outcome = Detail::attempt(work);
        lifeline.post([promise, done = std::move(done), outcome = std::move(outcome)]() mutable {
            Detail::deliver(*promise, done, outcome);
        });
    };
    pool.start(new Detail::Task<decltype(task)>(std::move(task)));
    return future;
}

// Continues a future finished on another thread (the index's reader, the network's thread, the pool) on the
// owner's thread, only while the owner lives: the safe form of `future.then(owner, done)`. As with Qt's, a
// future already finished is continued at once. `done` receives a copy of the result as an rvalue (the
// future's own copy is let go on the thread that finished it); a failed future skips `done` and fails the
// returned one, a cancelled future cancels it. Otherwise as run().
template <typename T, typename Done>
auto then(QObject *owner, QFuture<T> future, Done done) -> QFuture<typename Detail::DoneResult<Done, T>::type>
{
    using R = typename Detail::DoneResult<Done, T>::type;
    auto promise = Detail::startedPromise<R>();
    QFuture<R> continued = promise->future();
    if (future.isFinished() && QThread::currentThread() == owner->thread()) {
        Detail::Outcome<T> outcome = Detail::outcomeOf(future);
        Detail::deliver(*promise, done, outcome);
        return continued;
    }
    future.then(QtFuture::Launch::Sync,
                [lifeline = Lifeline(owner), promise, done = std::move(done)](QFuture<T> finished) mutable {
                    lifeline.post([promise, done = std::move(done), outcome = Detail::outcomeOf(finished)]() mutable {
                        Detail::deliver(*promise, done, outcome);
                    });
                });
    return continued;
}

} // namespace OffThread
