#pragma once

#include "AI/Backends/AIProvider.h"
#include "AI/Backends/AISession.h"
#include "AI/Backends/CLIHost.h"
#include "AI/Backends/SessionThread.h"

#include <chrono>
#include <optional>

class Clock;

// A conversation with the Codex or Gemini tool, which answers one prompt per run: every turn starts the
// tool afresh, writes the whole prompt to its input, reads its output while it runs and ends with it. So it
// remembers nothing between turns, and two turns asked at once run side by side.
// Thread: turns run on a thread of its own, where `onDelta` is called and the future fulfilled; `shutdown`
// waits for it with one short hop. Failure: nothing throws; a turn's trouble fails its future.
class OneShotCLISession final : public AISession {
public:
    struct Setup {
        AIProviderKind kind = AIProviderKind::codex;
        QString binary;
        // Empty leaves the choice to the tool.
        QString model;
        QString systemPrompt;
        SessionProfile profile = SessionProfile::chat;
        CLIHost::Environment extraEnvironment;
        // The installed tool writes JSON events (its probe said so).
        bool jsonEvents = false;
        std::chrono::seconds timeout{300};
        // The AI a failure's sentence names.
        std::optional<QString> statusName;
    };

    OneShotCLISession(Setup setup, CLIHost host, Clock &clock);
    // Turns still running are stopped; their futures fail as cancelled.
    ~OneShotCLISession() override;

    static QStringList arguments(const Setup &setup);
    // What the tool reads on its input: the prompt, after the system prompt in instruction tags if any.
    static QString fullPrompt(const Setup &setup, const QString &prompt);
    // How long a turn may run: 300 s, 600 s for research.
    static std::chrono::seconds timeLimit(SessionProfile profile);

    bool isFresh() const override { return true; }
    int turnsInProcess() const override { return 0; }
    bool hasMemory() const override { return false; }
    QFuture<ClaudeTurn> ask(const QString &prompt, DeltaHandler onDelta) override;
    void prewarm(const QString &) override {}
    void recycle(const QString &) override {}
    // Ends every turn that is running; each fails as cancelled.
    void shutdown() override;

    class Worker;

private:
    const std::optional<QString> m_statusName;
    SessionThread m_thread;
    Worker *m_worker;
};
