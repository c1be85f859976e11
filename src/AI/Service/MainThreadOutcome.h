#pragma once

#include "Platform/OffThread.h"

#include <exception>
#include <optional>

namespace MainThreadOutcome {
// Continues a future finished on another thread (a session's, the network's, the pool) on `owner`'s thread
// with what it came to: its value, or the exception it failed with. Nothing runs when the owner went first.
// Thread: call on the owner's thread. Failure: none of its own; the exception is handed over, not thrown.
template <typename T, typename Handle>
void onOwnerThread(QObject *owner, QFuture<T> future, Handle handle)
{
    OffThread::then(owner, std::move(future), [](T value) { return value; })
        .then([handle = std::move(handle)](QFuture<T> finished) mutable {
            std::exception_ptr error;
            try {
                finished.waitForFinished();
            } catch (...) {
                error = std::current_exception();
            }
            if (error)
                handle(std::optional<T>(), error);
            else if (finished.resultCount() > 0)
                handle(std::optional<T>(finished.result()), error);
        });
}
} // namespace MainThreadOutcome
