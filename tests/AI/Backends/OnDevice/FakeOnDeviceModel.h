#pragma once

// A stand-in for the operating system's model: every fact the built-in AI reads is a field, every request is
// recorded, and `answer` decides each reply (it may stream snapshots, throw the platform's error or wait for
// the stop). Counters show when a cached answer spared the model a question.

#include "AI/Backends/OnDevice/OnDeviceModel.h"

#include <QList>
#include <QMutex>

#include <atomic>
#include <functional>

class FakeOnDeviceModel final : public OnDeviceModel {
public:
    struct Call {
        Where where = Where::device;
        bool streamed = false;
        QString instructions;
        QString prompt;
        std::optional<DynamicSchema> schema;
        std::optional<int> maxTokens;
        bool includeSchemaInPrompt = false;
    };
    // Returns the reply; a streamed call may hand snapshots out itself, else its reply is the one snapshot.
    using Answer = std::function<QString(const Call &call, const Snapshot &snapshot, const std::stop_token &stop)>;

    std::atomic<State> modelState = State::available;
    std::atomic<bool> cloudAvailable = true;
    bool store = true;
    std::atomic<bool> entitled = true;
    std::optional<ClaudeFailure> consentRefusal;
    bool builtInListed = false;
    std::function<std::optional<int>(const QString &, bool)> counter;
    Answer answer = [](const Call &, const Snapshot &, const std::stop_token &) { return QStringLiteral("{}"); };

    std::atomic<int> stateAsked = 0;
    std::atomic<int> cloudAsked = 0;
    std::atomic<int> consentAsked = 0;

    QList<Call> calls() const
    {
        QMutexLocker locker(&m_lock);
        return m_calls;
    }

    State state() override
    {
        ++stateAsked;
        return modelState;
    }
    bool privateCloudAvailable() override
    {
        ++cloudAsked;
        return cloudAvailable;
    }
    bool storeBuild() const override { return store; }
    bool cloudEntitled() override { return entitled; }
    std::optional<ClaudeFailure> privateCloudConsent() override
    {
        ++consentAsked;
        return consentRefusal;
    }
    bool usersAIsHoldBuiltIn() override { return builtInListed; }

    void stream(const QString &instructions, const QString &prompt, const Snapshot &onSnapshot,
                std::stop_token stop) override
    {
        Call call{Where::device, true, instructions, prompt, std::nullopt, std::nullopt, false};
        record(call);
        bool snapshotted = false;
        const QString reply = answer(call, [&](const QString &s) { snapshotted = true; onSnapshot(s); }, stop);
        if (!snapshotted)
            onSnapshot(reply);
    }
    QString reply(Where where, const QString &instructions, const QString &prompt, std::stop_token stop) override
    {
        Call call{where, false, instructions, prompt, std::nullopt, std::nullopt, false};
        record(call);
        return answer(call, [](const QString &) {}, stop);
    }
    QString guided(Where where, const QString &instructions, const QString &prompt, const DynamicSchema &schema,
                   std::optional<int> maxTokens, bool includeSchemaInPrompt, std::stop_token stop) override
    {
        Call call{where, false, instructions, prompt, schema, maxTokens, includeSchemaInPrompt};
        record(call);
        return answer(call, [](const QString &) {}, stop);
    }
    std::optional<int> tokenCount(const QString &text, bool asInstructions) override
    {
        return counter ? counter(text, asInstructions) : std::nullopt;
    }

private:
    void record(const Call &call)
    {
        QMutexLocker locker(&m_lock);
        m_calls.append(call);
    }

    mutable QMutex m_lock;
    QList<Call> m_calls;
};
