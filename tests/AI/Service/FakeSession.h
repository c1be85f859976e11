#pragma once

// Sessions that answer as a test says, and the factory that makes them: every prompt is recorded, a turn is
// answered at once by `answer` or held until the test ends it, and shutdown fails the held turns as a real
// session's would.

#include "AI/Backends/AISession.h"
#include "AI/Backends/ClaudeFailure.h"
#include "AI/Service/ClaudeService.h"

#include <QPromise>

#include <memory>
#include <optional>

class FakeSession : public AISession {
public:
    // An answer at once, or none to hold the turn.
    using Answer = std::function<std::optional<ClaudeTurn>(const QString &prompt)>;

    explicit FakeSession(Answer answer, bool memory = false) : m_answer(std::move(answer)), m_memory(memory) {}

    bool isFresh() const override { return prompts.isEmpty(); }
    int turnsInProcess() const override { return int(prompts.size()); }
    bool hasMemory() const override { return m_memory; }
    QFuture<ClaudeTurn> ask(const QString &prompt, DeltaHandler onDelta) override
    {
        prompts.append(prompt);
        auto promise = std::make_shared<QPromise<ClaudeTurn>>();
        promise->start();
        QFuture<ClaudeTurn> future = promise->future();
        if (const std::optional<ClaudeTurn> turn = m_answer ? m_answer(prompt) : std::nullopt) {
            if (onDelta)
                onDelta(turn->text);
            promise->addResult(*turn);
            promise->finish();
        } else {
            m_held.append(promise);
        }
        return future;
    }
    void prewarm(const QString &) override {}
    void recycle(const QString &) override {}
    void shutdown() override
    {
        ++shutdowns;
        while (!m_held.isEmpty())
            fail(ClaudeFailure::Cancelled{});
    }

    int held() const { return int(m_held.size()); }
    void reply(const QString &text)
    {
        auto promise = m_held.takeFirst();
        promise->addResult(ClaudeTurn{text});
        promise->finish();
    }
    void fail(const ClaudeFailure &failure)
    {
        auto promise = m_held.takeFirst();
        promise->setException(std::make_exception_ptr(ClaudeFailureError(failure, std::nullopt)));
        promise->finish();
    }

    QStringList prompts;
    int shutdowns = 0;

private:
    Answer m_answer;
    bool m_memory;
    QList<std::shared_ptr<QPromise<ClaudeTurn>>> m_held;
};

// Makes a FakeSession for every spec it is given and keeps both, in order.
struct FakeSessions {
    FakeSession::Answer answer = [](const QString &) { return ClaudeTurn{QStringLiteral("OK")}; };
    bool memory = false;
    QList<SessionSpec> specs;
    QList<std::shared_ptr<FakeSession>> made;

    ClaudeService::SessionFactory factory()
    {
        return [this](const SessionSpec &spec) {
            specs.append(spec);
            auto session = std::make_shared<FakeSession>(answer, memory);
            made.append(session);
            return session;
        };
    }
};
