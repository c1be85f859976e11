#pragma once

#include "Platform/Error.h"

#include <QException>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The recorder's waits read as steps: what to do once a future ended (however it ended), its value or why it
// has none, and work chained after earlier work, as the recorder's queues of chunks need.
// Thread: the owner's thread; every continuation runs there, and none runs once the owner is gone. Failure:
// none of its own; a future's exception is handed to the step that reads it.
namespace RecordingFutures {

// Runs `done` with the future on `owner`'s thread once it finished, failed or was cancelled.
template <class T, class Done>
void whenEnded(QObject *owner, const QFuture<T> &future, Done done)
{
    auto *watcher = new QFutureWatcher<T>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, owner, [watcher, done = std::move(done)]() mutable {
        watcher->deleteLater();
        done(watcher->future());
    });
    watcher->setFuture(future);
}

// True when the ended future finished without failing or being cancelled; else `error` holds its exception, if
// it had one.
template <class T>
bool endedWell(const QFuture<T> &future, std::exception_ptr &error)
{
    try {
        QFuture<T>(future).waitForFinished();
    } catch (...) {
        error = std::current_exception();
        return false;
    }
    return !future.isCanceled();
}

// The ended future's value, or none (with `error` as `endedWell` gives it).
template <class T>
std::optional<T> valueOf(const QFuture<T> &future, std::exception_ptr &error)
{
    if (!endedWell(future, error) || future.resultCount() == 0)
        return std::nullopt;
    return future.result();
}

// The sentence of a failure as the user reads it, or what the exception says.
inline QString describe(const std::exception_ptr &error)
{
    if (!error)
        return QStringLiteral("cancelled");
    try {
        std::rethrow_exception(error);
    } catch (const VeltError &failure) {
        return failure.details().isEmpty() ? failure.sentence() : failure.sentence() + u' ' + failure.details();
    } catch (const QUnhandledException &failure) {
        // What a worker threw, wrapped by QtConcurrent on its way back.
        if (failure.exception())
            return describe(failure.exception());
        return QStringLiteral("an unknown failure");
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("an unknown failure");
    }
}

// `next`'s work, begun once `before` ended however it ended (at once when it already has); the future ends
// when that work's future does. Chaining each new piece after the last keeps pieces in the order they came.
template <class Next>
QFuture<void> after(QObject *owner, const QFuture<void> &before, Next next)
{
    auto ended = std::make_shared<QPromise<void>>();
    ended->start();
    QFuture<void> chained = ended->future();
    auto begin = [owner, ended, next = std::move(next)]() mutable {
        whenEnded(owner, QFuture<void>(next()), [ended](const QFuture<void> &) { ended->finish(); });
    };
    if (before.isFinished())
        begin();
    else
        whenEnded(owner, before, [begin = std::move(begin)](const QFuture<void> &) mutable { begin(); });
    return chained;
}

} // namespace RecordingFutures
