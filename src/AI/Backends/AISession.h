#pragma once

#include "AI/Backends/ClaudeTurn.h"

#include <QFuture>
#include <QString>

#include <functional>

// What a session is for; it selects a tool's flags, environment and time limit. A chat answers the user, a
// pass reads notes without thinking aloud, research may search the web.
enum class SessionProfile { chat, pass, research };

// One conversation with one model under one system prompt, whichever back end holds it; the AI service keeps
// them in a pool and asks through this interface only.
// Thread: `ask` returns at once; its future is fulfilled on the session's own thread, and `onDelta` runs
// there, in order, with no lock held. `isFresh`, `turnsInProcess`, `prewarm`, `recycle` and `shutdown` may
// be called from any thread while a turn runs. Failure: a failed turn fails its future with a
// ClaudeFailureError; `prewarm`, `recycle` and `shutdown` never throw and never wait for a reply.
class AISession {
public:
    using DeltaHandler = std::function<void(const QString &piece)>;

    virtual ~AISession() = default;

    // The session remembers no earlier turn, so a caller sends whatever context it wants the model to have.
    virtual bool isFresh() const = 0;
    // Turns answered since the current conversation began.
    virtual int turnsInProcess() const = 0;
    // A later turn sees the earlier ones.
    virtual bool hasMemory() const = 0;
    // One turn: each new piece of the reply reaches `onDelta` as it arrives; the turn holds the whole text.
    // A turn stops only through shutdown() (cancelled) or a watchdog (stalled), never by cancelling the future.
    virtual QFuture<ClaudeTurn> ask(const QString &prompt, DeltaHandler onDelta) = 0;
    // Prepares the back end ahead of the first turn; `ping` is a warm-up request whose answer is dropped.
    virtual void prewarm(const QString &ping) = 0;
    // Forgets the conversation and starts afresh.
    virtual void recycle(const QString &ping) = 0;
    // Stops any work in progress (its turns fail as cancelled) and lets the back end's resources go.
    virtual void shutdown() = 0;
};
