#pragma once

// What a test waits for from a session: the turn a future brings or the failure it was thrown with, and the
// pieces a turn streamed, gathered on the session's thread.

#include "AI/Backends/ClaudeFailure.h"
#include "AI/Backends/ClaudeTurn.h"

#include <QFuture>
#include <QMutex>
#include <QStringList>

#include <functional>
#include <variant>

using Outcome = std::variant<ClaudeTurn, ClaudeFailure>;

// Waits for the turn; a hung one is caught by the test's own time-out.
inline Outcome settle(QFuture<ClaudeTurn> future)
{
    try {
        return future.result();
    } catch (const ClaudeFailureError &error) {
        return error.failure();
    }
}

inline ClaudeTurn turnOf(const QString &text)
{
    ClaudeTurn turn;
    turn.text = text;
    return turn;
}

struct Pieces {
    QMutex lock;
    QStringList list;
    std::function<void(const QString &)> handler()
    {
        return [this](const QString &piece) {
            QMutexLocker locker(&lock);
            list << piece;
        };
    }
    QStringList taken()
    {
        QMutexLocker locker(&lock);
        return list;
    }
};
