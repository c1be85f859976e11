#pragma once

#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QTimer>
#include <QVariant>

// Waiting on the real editor page in widget tests: its first load, and one script's answer.
namespace EditorPageAnswer {

constexpr int kLoad = 60000;
constexpr int kAnswer = 20000;

// The script's answer, or an invalid value when none came within kAnswer.
inline QVariant answerOf(const QFuture<QVariant> &future)
{
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<QVariant> watcher;
        QObject::connect(&watcher, &QFutureWatcher<QVariant>::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(kAnswer, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        loop.exec();
    }
    return future.isFinished() && future.resultCount() ? future.result() : QVariant();
}

} // namespace EditorPageAnswer
