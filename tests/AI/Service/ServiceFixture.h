#pragma once

// An AI service over settings, a keyring and a clock of the test's own, with fake sessions: the chosen AI
// is an endpoint on a stub server on 127.0.0.1, which the probe finds ready without a key.

#include "AI/Service/ClaudeService.h"
#include "Net/HTTPTransport.h"
#include "Platform/Clock.h"
#include "Platform/Prefs.h"
#include "Platform/SecretStore.h"
#include "AI/Service/FakeSession.h"
#include "Support/GraphStub.h"

#include <QTemporaryDir>
#include <QtTest>

struct ServiceFixture {
    QTemporaryDir dir;
    Prefs prefs{dir.filePath(QStringLiteral("settings.json"))};
    ManualClock clock;
    NetworkTransport transport;
    MemorySecretStore secrets;
    KeychainStore aiKeys{QStringLiteral("test.velt.ai"), secrets};
    GraphStub endpoint;
    FakeSessions sessions;
    std::unique_ptr<ClaudeService> claude;

    // `factory`: the sessions to make instead of fakes.
    explicit ServiceFixture(CLIHost host = {}, ClaudeService::SessionFactory factory = {})
    {
        chooseEndpoint(prefs, endpoint);
        claude = std::make_unique<ClaudeService>(ClaudeService::Setup{prefs, clock, transport, aiKeys, std::move(host)},
                                                 factory ? std::move(factory) : sessions.factory());
    }

    static QString baseURL(const GraphStub &stub) { return stub.base().toString() + QStringLiteral("/v1"); }
    // The custom endpoint on the stub, with its two models, as the chosen AI.
    static void chooseEndpoint(Prefs &prefs, const GraphStub &stub)
    {
        prefs.set(QStringLiteral("ai.provider"), QStringLiteral("openAICompatible"));
        prefs.set(QStringLiteral("ai.openai.preset"), QStringLiteral("custom"));
        prefs.set(QStringLiteral("ai.openai.customBaseURL"), baseURL(stub));
        prefs.set(QStringLiteral("ai.openai.custom.fast"), QStringLiteral("small"));
        prefs.set(QStringLiteral("ai.openai.custom.deep"), QStringLiteral("large"));
    }

    template <class T>
    static T wait(QFuture<T> future)
    {
        if (!QTest::qWaitFor([&] { return future.isFinished(); }, 10000))
            qFatal("a future of the service never finished");
        if constexpr (!std::is_void_v<T>)
            return future.result();
    }

    // Probes the chosen AI and keeps what it found.
    void checkNow() { wait(claude->checkStatusNow()); }
    void allow() { prefs.set(AIConsent::key(claude->currentParty()).value(), true); }
    void readyAndAllowed()
    {
        checkNow();
        QVERIFY2(std::holds_alternative<ClaudeCLI::Ready>(claude->status()), qPrintable(claude->statusMessage()));
        allow();
    }

    AIRequest request(const QString &prompt = QStringLiteral("Tidy this"), bool proactive = false)
    {
        AIRequest r;
        r.prompt = prompt;
        r.model = QStringLiteral("small");
        r.systemPrompt = QStringLiteral("You tidy notes.");
        r.proactive = proactive;
        r.profile = SessionProfile::pass;
        return r;
    }

    // What the request came to: the reply's text, or the sentence of its failure.
    static QString outcome(QFuture<ClaudeTurn> future)
    {
        if (!QTest::qWaitFor([&] { return future.isFinished(); }, 10000))
            return QStringLiteral("(never finished)");
        try {
            return future.result().text;
        } catch (const ClaudeFailureError &failed) {
            return QStringLiteral("failed: ") + failed.sentence();
        }
    }
    static std::optional<ClaudeFailure> failureOf(QFuture<ClaudeTurn> future)
    {
        QTest::qWaitFor([&] { return future.isFinished(); }, 10000);
        try {
            future.waitForFinished();
        } catch (const ClaudeFailureError &failed) {
            return failed.failure();
        }
        return std::nullopt;
    }
};
