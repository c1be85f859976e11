#pragma once

#include "AI/Backends/AISession.h"
#include "AI/Backends/CLIHost.h"
#include "AI/Backends/ClaudeCLI.h"
#include "AI/Backends/ClaudeFailure.h"
#include "AI/Backends/SessionThread.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <variant>

class Clock;
class ClaudeTiming;

// One conversation with the Claude Code tool, kept in one long-lived child process that reads user
// messages and writes events as JSON lines. When the tool takes streamed input the process stays open
// between turns, so later turns continue the conversation and skip the tool's start-up; otherwise each
// turn gets a process of its own. Turns run one after another in the order sent; each has a time limit
// counted from the moment its message was written, which output never renews.
// Thread: its state lives on a thread of its own; `send`, `ask`, `prewarm` and `recycle` only queue work
// there, `isFresh` and `shutdown` wait for it with one short hop, and events are delivered there. Failure:
// nothing throws; a turn's trouble (a tool that won't start, a write that fails, a process that ends, no
// answer in time, a failed result) is its `Failed` event.
class ClaudeSession final : public AISession {
public:
    using Profile = SessionProfile;

    // What a running turn reports, the last event being Done or Failed.
    struct Delta {
        QString text;
    };
    struct Message {
        QString text;
    };
    struct Done {
        ClaudeTurn turn;
    };
    struct Failed {
        ClaudeFailure failure;
        // Where it came from (a start's call and error number), for the log and an alert's details.
        QString details;
    };
    using Event = std::variant<Delta, Message, Done, Failed>;
    using EventHandler = std::function<void(const Event &)>;

    struct Setup {
        QString binary;
        QString model;
        // Empty means none.
        QString systemPrompt;
        ClaudeCLI::Capabilities caps;
        CLIHost::Environment extraEnvironment;
        Profile profile = Profile::chat;
        // The AI a failure's sentence names.
        std::optional<QString> statusName = QStringLiteral("Claude");
    };

    ClaudeSession(Setup setup, CLIHost host, Clock &clock, ClaudeTiming &timing);
    // A process still running is asked to end.
    ~ClaudeSession() override;

    // The tool's command line for a profile and what the tool accepts; a flag it lacks is left out.
    static QStringList arguments(const Setup &setup);
    // How long a turn may wait for its result: 180 s, 600 s for research.
    static std::chrono::seconds answerLimit(Profile profile);

    // The callback form of `ask`: `onEvent` gets the turn's events on the session's thread.
    void send(const QString &prompt, EventHandler onEvent);

    bool isFresh() const override;
    int turnsInProcess() const override { return m_turnsInProcess.load(); }
    bool hasMemory() const override { return m_hasMemory; }
    QFuture<ClaudeTurn> ask(const QString &prompt, DeltaHandler onDelta) override;
    void prewarm(const QString &ping) override;
    void recycle(const QString &ping) override;
    void shutdown() override;

    // Processes started so far.
    int launches() const;

    class Worker;

private:
    const bool m_hasMemory;
    const std::optional<QString> m_statusName;
    std::atomic<int> m_turnsInProcess{0};
    SessionThread m_thread;
    Worker *m_worker;
};
