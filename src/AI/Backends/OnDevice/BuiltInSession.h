#pragma once

#include "AI/Backends/AISession.h"
#include "AI/Backends/BuiltInAI.h"

#include <QJsonObject>
#include <QMutex>
#include <QThreadPool>

#include <functional>
#include <optional>
#include <stop_token>

class ClaudeTiming;

// A conversation with the operating system's own model. It remembers nothing between turns: each turn is a
// new request, answered on the device, or in the private cloud when it is too long for the device and the
// cloud is allowed. A turn for the clean-up or advice pass is answered part by part (BuiltInPasses).
// Thread: each turn runs on a pool thread of the session, where `onDelta` and the progress callback are
// called and the future fulfilled; `shutdown` from any thread. Failure: nothing throws; a turn's trouble
// fails its future with the built-in AI's sentence.
class BuiltInSession final : public AISession {
public:
    using ProgressHandler = std::function<void(const QString &line)>;

    BuiltInSession(QString systemPrompt, SessionProfile profile,
                   BuiltInAI::Readiness &readiness = BuiltInAI::Readiness::process(),
                   ClaudeTiming &timing = defaultTiming());
    // Stops the current turn and waits for every turn to end.
    ~BuiltInSession() override;

    // Set before the first turn: the schema of structured replies with its name, and who shows which part of
    // a pass is being read.
    void setSchema(std::optional<QJsonObject> schema, std::optional<QString> schemaName);
    void setOnProgress(ProgressHandler onProgress);

    SessionProfile profile() const { return m_profile; }

    bool isFresh() const override { return true; }
    int turnsInProcess() const override { return 0; }
    bool hasMemory() const override { return false; }
    QFuture<ClaudeTurn> ask(const QString &prompt, DeltaHandler onDelta) override;
    void prewarm(const QString &) override {}
    void recycle(const QString &) override {}
    // Stops the latest turn, which then fails as cancelled.
    void shutdown() override;

    // One request: the device first; when the device finds it too long before any text reached `onDelta`, the
    // private cloud, if it is ready and the user allows it. Throws a ClaudeFailureError.
    static QString respond(BuiltInAI::Readiness &readiness, ClaudeTiming &timing, const QString &instructions,
                           const QString &prompt, const std::optional<QJsonObject> &schema,
                           std::optional<int> maxTokens, const DeltaHandler &onDelta, const std::stop_token &stop);

    static const QString jsonObjectSentence;

private:
    static ClaudeTiming &defaultTiming();

    const QString m_systemPrompt;
    const SessionProfile m_profile;
    BuiltInAI::Readiness &m_readiness;
    ClaudeTiming &m_timing;
    mutable QMutex m_lock;
    std::optional<QJsonObject> m_schema;
    std::optional<QString> m_schemaName;
    ProgressHandler m_onProgress;
    // The latest turn's stop, replaced by the next turn.
    std::optional<std::stop_source> m_task;
    QThreadPool m_pool;
};
