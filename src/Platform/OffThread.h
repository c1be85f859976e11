#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <utility>

// A large library's lists are many thousands of small allocations: freeing the last reference to one on
// the main thread holds up the window for about as long as a scan takes. Callable from any thread; `T`
// must be copyable (the pool takes a std::function), which Qt's shared containers are at no cost. Nothing
// fails.
template <typename T>
void releaseOffThread(T value)
{
    QThreadPool::globalInstance()->start([value = std::move(value)]() mutable { T gone = std::move(value); });
}

// For a continuation on the main thread that drops or replaces a result read elsewhere: the future still
// holds its own copy, freed with the last handle on the future (the queued call that ran the
// continuation, deleted on this thread after it returns, or the worker's promise). A copy kept until the
// next turn of `context`'s event loop, and then let go on the pool, leaves nothing of it to free here.
// (Taking the result out of the future instead is unsafe: a promise that outlives the continuation
// would then finish the future a second time.)
template <typename T>
void releaseAfterThisEvent(QObject *context, T value)
{
    QMetaObject::invokeMethod(
        context, [value = std::move(value)]() mutable { releaseOffThread(std::move(value)); }, Qt::QueuedConnection);
}
