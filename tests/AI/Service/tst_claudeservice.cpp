#include "AI/Service/ServiceFixture.h"

#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIKeys.h"
#include "AI/Service/NotebookAIMenu.h"
#include "Support/GraphStub.h"

#include <QThread>
#include <QtTest>

#include <atomic>

using namespace std::chrono_literals;

class TestClaudeService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nothingIsAskedBeforeThePartyIsAllowed()
    {
        ServiceFixture f;
        f.checkNow();
        const QString refused = "failed: Velt sends nothing to the AI at 127.0.0.1 until you allow it.";
        QCOMPARE(f.outcome(f.claude->run(f.request())), refused);
        QVERIFY(f.sessions.made.isEmpty());
        AIConsentPrompt &prompt = f.claude->consentPrompt();
        QTRY_VERIFY(prompt.pending().has_value());
        QCOMPARE(AIConsent::title(*prompt.pending(), f.prefs), "Send your notes to the AI at 127.0.0.1?");

        prompt.notNow();
        QCOMPARE(f.outcome(f.claude->run(f.request("in the background", true))), refused);
        QCoreApplication::processEvents();
        QVERIFY(!prompt.pending());
        QCOMPARE(f.outcome(f.claude->run(f.request())), refused);
        QTRY_VERIFY(prompt.pending().has_value());

        QList<ConsentParty> allowed;
        prompt.onAllow([&](const ConsentParty &party) { allowed.append(party); });
        prompt.allow();
        QVERIFY(allowed == QList<ConsentParty>{f.claude->currentParty()});
        QCOMPARE(f.outcome(f.claude->run(f.request())), "OK");
        QCOMPARE(f.sessions.made.size(), 1);
        QCOMPARE(f.sessions.made[0]->prompts, QStringList{"Tidy this"});

        // "Stop" in the settings: refused again, and asked again.
        AIConsent::withdraw(AIConsent::key(f.claude->currentParty()).value(), f.prefs);
        QCOMPARE(f.outcome(f.claude->run(f.request())), refused);
        QCOMPARE(f.sessions.made[0]->prompts.size(), 1);
    }

    void aProbeOfEarlierSettingsIsNeverStored_data()
    {
        QTest::addColumn<bool>("awaited");
        QTest::newRow("awaited check") << true;
        QTest::newRow("background check") << false;
    }
    // A probe of earlier settings that ends late must not stand for the present ones: a session would be
    // made for the address it found.
    void aProbeOfEarlierSettingsIsNeverStored()
    {
        QFETCH(bool, awaited);
        ServiceFixture f;
        GraphStub stalled, answering;
        stalled.setHandler([](const GraphStub::Request &) { return GraphStub::Reply{0, {}, {}}; });
        answering.script("/api/tags", {GraphStub::Reply::json(QByteArray(R"({"models":[{"name":"llama3"}]})"))});
        f.prefs.set("ai.provider", "ollama");
        f.prefs.set("ai.ollama.host", stalled.base().toString());
        f.claude->setProvider(AIProviderKind::ollama);
        // The provider's own background check is under way; an awaited one joins it.
        QFuture<void> early = awaited ? f.claude->checkStatusNow() : QFuture<void>();
        QTRY_COMPARE(stalled.requests().size(), awaited ? 2 : 1);
        f.prefs.set("ai.ollama.host", answering.base().toString());
        f.claude->providerSettingsChanged();
        QTRY_VERIFY(std::holds_alternative<ClaudeCLI::Ready>(f.claude->status()));
        if (awaited)
            QVERIFY(!early.isFinished());
        // Both probes of the stalled server end now, long after the settings moved on.
        f.clock.advance(ProviderProbe::ollamaLimit);
        if (awaited)
            QTRY_VERIFY(early.isFinished());
        QCoreApplication::processEvents();
        QCOMPARE(f.claude->status(), ClaudeCLI::Status(ClaudeCLI::Ready{answering.base().toString(), "1 model installed"}));
        QCOMPARE(f.outcome(f.claude->run(f.request())), "OK");
        QCOMPARE(f.sessions.specs.value(0).address, answering.base().toString());
    }

    void anEndpointSessionTakesAddressKeyAndConsentFromTheSameSettings()
    {
        ServiceFixture f;
        GraphStub other;
        AIKeys(f.aiKeys).setKey(QStringLiteral("custom-key-for-other-host"), OpenAIPreset::named("custom"));
        f.prefs.set("ai.openai.customBaseURL", ServiceFixture::baseURL(other));
        f.readyAndAllowed();
        QCOMPARE(f.outcome(f.claude->run(f.request())), "OK");
        QCOMPARE(f.sessions.specs.size(), 1);
        QCOMPARE(f.sessions.specs[0].address, ServiceFixture::baseURL(other));
        QCOMPARE(f.sessions.specs[0].key, QStringLiteral("custom-key-for-other-host"));

        // Consent belongs to the host that receives the notes.
        f.prefs.set("ai.openai.customBaseURL", ServiceFixture::baseURL(f.endpoint).replace("127.0.0.1", "localhost"));
        f.claude->providerSettingsChanged();
        QTRY_VERIFY(std::holds_alternative<ClaudeCLI::Ready>(f.claude->status()));
        QCOMPARE(f.outcome(f.claude->run(f.request())),
                 "failed: Velt sends nothing to the AI at localhost until you allow it.");
        QCOMPARE(f.sessions.specs.size(), 1);
    }

    void requestsWaitForReadinessAndPauses()
    {
        ServiceFixture f;
        QCOMPARE(f.outcome(f.claude->run(f.request())), "failed: Checking 127.0.0.1…");
        f.readyAndAllowed();

        f.claude->record(ClaudeFailure::RateLimited{}, false);
        const QString busy = "Your AI is busy, trying again in a moment.";
        QCOMPARE(f.claude->blockReason(), busy);
        QCOMPARE(f.outcome(f.claude->run(f.request("background", true))), "failed: " + busy);
        // The user may try again during a busy back-off.
        QCOMPARE(f.outcome(f.claude->run(f.request())), "OK");
        QVERIFY(f.claude->isBlocked());

        f.claude->record(ClaudeFailure::UsageLimit{}, false);
        QCOMPARE(f.outcome(f.claude->run(f.request())), "failed: Your AI's usage limit is reached.");
        f.clock.advance(1801s);
        QCOMPARE(f.outcome(f.claude->run(f.request("background", true))), "OK");
        QCOMPARE(f.claude->blockedUntil(), std::nullopt);
        QCOMPARE(f.claude->blockReason(), std::nullopt);
    }

    void anOwnerChangeStartsANewConversationAndTheOldOneEndsAfterItsRequest()
    {
        ServiceFixture f;
        f.sessions.answer = [](const QString &) { return std::nullopt; };
        f.readyAndAllowed();
        auto owned = [&](const QString &owner) {
            AIRequest r = f.request();
            r.owner = owner;
            return f.claude->run(r);
        };
        QFuture<ClaudeTurn> first = owned("A");
        QFuture<ClaudeTurn> second = owned("B");
        QCOMPARE(f.sessions.made.size(), 2);
        auto sessionA = f.sessions.made[0], sessionB = f.sessions.made[1];
        QCOMPARE(sessionA->shutdowns, 0);
        sessionA->reply("first");
        QCOMPARE(f.outcome(first), "first");
        QCOMPARE(sessionA->shutdowns, 1);

        QFuture<ClaudeTurn> third = owned("B");
        QCOMPARE(f.sessions.made.size(), 2);
        QCOMPARE(sessionB->held(), 2);
        // A request without an owner never shares a conversation with one that has an owner.
        QFuture<ClaudeTurn> unowned = f.claude->run(f.request());
        QCOMPARE(f.sessions.made.size(), 3);
        QFuture<ClaudeTurn> fourth = owned("A");
        QCOMPARE(f.sessions.made.size(), 4);
        QVERIFY(f.sessions.specs[0].owner == QStringLiteral("A"));
        const QStringList parts{"openAICompatible", ServiceFixture::baseURL(f.endpoint), "small",
                                QString::number(qint64(qHash(QStringLiteral("You tidy notes."), size_t(0)))), "pass", ""};
        QCOMPARE(f.claude->poolKey("small", "You tidy notes.", SessionProfile::pass, std::nullopt, true),
                 parts.join('|') + "|note");

        // Retired B still answers two requests; the quit ends it with the pooled ones, each exactly once.
        f.claude->quit();
        for (const auto &session : f.sessions.made)
            QCOMPARE(session->shutdowns, 1);
        for (QFuture<ClaudeTurn> request : {second, third, unowned, fourth})
            QVERIFY(ServiceFixture::failureOf(request) == ClaudeFailure(ClaudeFailure::Cancelled{}));
        for (const auto &session : f.sessions.made)
            QCOMPARE(session->shutdowns, 1);
        QCOMPARE(f.claude->pooledCount(), 0);
    }

    void aForgottenSessionFinishesItsRequestFirst()
    {
        ServiceFixture f;
        f.sessions.answer = [](const QString &) { return std::nullopt; };
        f.readyAndAllowed();
        QFuture<ClaudeTurn> running = f.claude->run(f.request());
        f.claude->forgetSession("small", "You tidy notes.", SessionProfile::pass, std::nullopt);
        QCOMPARE(f.sessions.made[0]->shutdowns, 0);
        f.sessions.made[0]->reply("done");
        QCOMPARE(f.outcome(running), "done");
        QCOMPARE(f.sessions.made[0]->shutdowns, 1);
        f.claude->run(f.request());
        QCOMPARE(f.sessions.made.size(), 2);
    }

    void anUnusableReplyIsAskedForOnceMore_data()
    {
        QTest::addColumn<bool>("memory");
        QTest::addColumn<QString>("repair");
        // A check that reads only its copies runs on the pool: a long reply's check holds up no window.
        QTest::addColumn<bool>("offThread");
        const QString instruction = "reply couldn't be used: it was empty. Reply again to the request, following the "
                                    "required format exactly, with nothing else.</repair>";
        const QString forgotten = "Tidy this\n\n<your-previous-reply>\n" + QString(3000, u'x') +
                                  "\n</your-previous-reply>\n<repair>Your previous " + instruction;
        for (const bool offThread : {false, true}) {
            const QByteArray where = offThread ? ", checked on the pool" : "";
            QTest::newRow(QByteArray("a session that remembers" + where).constData()) << true << "<repair>Your last " + instruction << offThread;
            QTest::newRow(QByteArray("a session that forgets" + where).constData()) << false << forgotten << offThread;
        }
    }
    void anUnusableReplyIsAskedForOnceMore()
    {
        QFETCH(bool, memory);
        QFETCH(QString, repair);
        QFETCH(bool, offThread);
        ServiceFixture f;
        f.sessions.memory = memory;
        int asked = 0;
        // The first reply is unusable (and longer than a quote may be), the second is fine.
        f.sessions.answer = [&](const QString &) {
            return ClaudeTurn{++asked == 1 ? QString(5000, u'x') : QStringLiteral("fine")};
        };
        f.readyAndAllowed();
        AIRequest r = f.request();
        int repairs = 0;
        std::atomic<int> checksOnMainThread = 0;
        r.validate = [&checksOnMainThread, main = QThread::currentThread()](const QString &reply) {
            checksOnMainThread += QThread::currentThread() == main ? 1 : 0;
            return reply == QLatin1String("fine") ? std::nullopt : std::optional<QString>("it was empty");
        };
        r.validateOffThread = offThread;
        r.onRepair = [&] { ++repairs; };
        QCOMPARE(f.outcome(f.claude->run(r)), "fine");
        QCOMPARE(repairs, 1);
        QCOMPARE(checksOnMainThread.load(), offThread ? 0 : 2);
        QCOMPARE(f.sessions.made[0]->prompts.value(1), repair);

        f.sessions.answer = [](const QString &) { return ClaudeTurn{QStringLiteral("  ")}; };
        r.validate = &ClaudeService::emptyProblem;
        r.model = "other";
        QCOMPARE(f.outcome(f.claude->run(r)),
                 "failed: 127.0.0.1's reply couldn't be used, even after asking again: it was empty");
        QCOMPARE(f.sessions.made.last()->prompts.size(), 2);
    }

    void failuresMarkUsedUpModelsAndSignedOutEndpoints()
    {
        ServiceFixture f;
        f.sessions.answer = [](const QString &) { return std::nullopt; };
        f.readyAndAllowed();
        QFuture<ClaudeTurn> usedUp = f.claude->run(f.request());
        f.sessions.made[0]->fail(ClaudeFailure::Other{"The free tier of small is used up for today; it resets in about 5 hours."});
        QVERIFY(ServiceFixture::failureOf(usedUp).has_value());
        QVERIFY(f.claude->isUsedUpToday("small"));
        QVERIFY(!f.claude->isUsedUpToday("large"));
        f.clock.advance(18001s);
        QVERIFY(!f.claude->isUsedUpToday("small"));

        QFuture<ClaudeTurn> signedOut = f.claude->run(f.request());
        f.sessions.made[0]->fail(ClaudeFailure::NotLoggedIn{});
        const std::optional<ClaudeFailure> failure = ServiceFixture::failureOf(signedOut);
        QVERIFY(failure && failure->is<ClaudeFailure::Other>());
        QVERIFY(!std::get<ClaudeFailure::Other>(failure->value).text.startsWith("Claude"));
        QCOMPARE(std::get<ClaudeFailure::Other>(failure->value).text, f.claude->statusMessage());
    }

    void busyAnswersPauseLongerEachTimeUntilASuccess()
    {
        ServiceFixture f;
        QList<qint64> pauses;
        const auto busy = [&] {
            f.claude->record(ClaudeFailure::RateLimited{}, false);
            pauses.append(f.clock.now().secsTo(*f.claude->blockedUntil()));
        };
        for (int i = 0; i < 3; ++i)
            busy();
        f.claude->recordSuccess();
        busy();
        for (int i = 0; i < 6; ++i)
            busy();
        QCOMPARE(pauses, (QList<qint64>{60, 120, 240, 60, 120, 240, 480, 960, 1920, 1920}));
        QCOMPARE(f.claude->limitNotice()->message, "Your AI is busy, trying again in a moment.");
        f.claude->liftBusyPause();
        QVERIFY(!f.claude->isBlocked());
    }

    void aUsageLimitPausesUntilItsResetOrHalfAnHour_data()
    {
        QTest::addColumn<std::optional<qint64>>("resetIn");
        QTest::addColumn<qint64>("paused");
        QTest::newRow("no reset time") << std::optional<qint64>() << qint64(1800);
        QTest::newRow("in two hours") << std::optional<qint64>(7200) << qint64(7200);
        QTest::newRow("more than a week ahead") << std::optional<qint64>(8 * 24 * 3600) << qint64(1800);
    }
    void aUsageLimitPausesUntilItsResetOrHalfAnHour()
    {
        QFETCH(std::optional<qint64>, resetIn);
        QFETCH(qint64, paused);
        ServiceFixture f;
        ClaudeFailure::UsageLimit limit;
        if (resetIn)
            limit.resetsAt = f.clock.now().addSecs(*resetIn);
        f.claude->record(limit, true);
        QCOMPARE(f.clock.now().secsTo(*f.claude->blockedUntil()), paused);
        QVERIFY(f.claude->blockReason()->contains("usage limit"));
        QCOMPARE(f.claude->limitNotice(), std::nullopt);
        f.claude->liftBusyPause();
        QVERIFY(f.claude->isBlocked());
        // A busy answer of a request already under way replaces it with a busy pause.
        f.claude->record(ClaudeFailure::RateLimited{}, false);
        QCOMPARE(f.clock.now().secsTo(*f.claude->blockedUntil()), 60);
    }

    // The status, the connection test and the passes all go by the models the server lists.
    void anOllamaServerIsAskedForTheModelsItListsUnlessTheUserChoseOthers()
    {
        ServiceFixture f;
        GraphStub ollama;
        ollama.script("/api/tags",
                      {GraphStub::Reply::json(QByteArray(R"({"models":[{"name":"gemma4:12b"},{"name":"qwen3.5:9b"}]})"))});
        f.prefs.set("ai.provider", "ollama");
        f.prefs.set("ai.ollama.host", ollama.base().toString());
        f.claude->setProvider(AIProviderKind::ollama);
        f.checkNow();
        QCOMPARE(f.claude->status(), ClaudeCLI::Status(ClaudeCLI::Ready{ollama.base().toString(), "2 models installed"}));
        QCOMPARE(f.claude->serverModels(), std::optional(QStringList{"gemma4:12b", "qwen3.5:9b"}));
        QCOMPARE(f.claude->modelInEffect(AITier::fast), "gemma4:12b");
        QCOMPARE(f.claude->modelInEffect(AITier::deep), "gemma4:12b");
        QCOMPARE(f.claude->passModel(), "gemma4:12b");

        const ClaudeService::ConnectionTest test = f.wait(f.claude->testConnection());
        QVERIFY2(test.ok, qPrintable(test.message));
        QCOMPARE(f.sessions.specs.value(0).model, "gemma4:12b");

        // A model the user named stays theirs, listed or not; one listed with a tag counts as there.
        f.prefs.set("ai.ollama.deep", "qwen3.5");
        f.prefs.set("ai.ollama.fast", "mine");
        QCOMPARE(f.claude->modelInEffect(AITier::deep), "qwen3.5");
        QCOMPARE(f.claude->modelInEffect(AITier::fast), "mine");
        const ClaudeService::ConnectionTest missing = f.wait(f.claude->testConnection());
        QVERIFY(!missing.ok);
        QVERIFY2(missing.message.startsWith("Ollama is running, but “mine” isn't downloaded yet."), qPrintable(missing.message));
    }

    void withNothingChosenNoAIIsNamed()
    {
        ServiceFixture f;
        f.prefs.remove("ai.provider");
        f.prefs.remove("ai.openai.preset");
        f.claude->providerSettingsChanged();
        f.checkNow();
        if (f.claude->provider() != AIProviderKind::openAICompatible)
            QSKIP("a built-in AI serves this machine");
        QVERIFY(f.claude->noAIConnected());
        QCOMPARE(f.claude->statusName(), std::nullopt);
        QCOMPARE(f.claude->statusMessage(),
                 "No AI is connected yet. Choose Connect Another AI… (Settings ▸ AI) to connect one in a few clicks.");
        f.prefs.set("ai.openai.preset", "openrouter");
        QVERIFY(!f.claude->noAIConnected());
        QCOMPARE(f.claude->statusName(), std::optional<QString>("OpenRouter"));
    }

    void withNothingChosenAModelServerAlreadyRunningHereIsTheAI_data()
    {
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QByteArray>("tags");
        QTest::addColumn<bool>("taken");
        QTest::newRow("nothing chosen, a model installed")
            << false << QByteArray(R"({"models":[{"name":"gemma4:12b"}]})") << true;
        QTest::newRow("nothing chosen, no model yet") << false << QByteArray(R"({"models":[]})") << false;
        QTest::newRow("nothing chosen, not a model server") << false << QByteArray("<html></html>") << false;
        QTest::newRow("an AI chosen that isn't ready") << true << QByteArray(R"({"models":[{"name":"gemma4:12b"}]})")
                                                       << false;
    }
    // "Check Again" and the start both check the status.
    void withNothingChosenAModelServerAlreadyRunningHereIsTheAI()
    {
        QFETCH(bool, chosen);
        QFETCH(QByteArray, tags);
        QFETCH(bool, taken);
        ServiceFixture f;
        GraphStub ollama;
        ollama.script("/api/tags", {GraphStub::Reply::json(tags)});
        // Named as the server's default address names it.
        f.prefs.set("ai.ollama.host", QStringLiteral("http://localhost:%1").arg(ollama.port()));
        f.prefs.remove("ai.provider");
        f.prefs.remove("ai.openai.preset");
        if (chosen) {
            f.prefs.set("ai.provider", "openAICompatible");
            f.prefs.set("ai.openai.preset", "openrouter");
        }
        f.claude->providerSettingsChanged();
        if (f.claude->provider() != AIProviderKind::openAICompatible)
            QSKIP("a built-in AI serves this machine");
        QTRY_VERIFY(!std::holds_alternative<ClaudeCLI::Checking>(f.claude->status()));
        if (taken) {
            QCOMPARE(f.claude->provider(), AIProviderKind::ollama);
            QVERIFY2(std::holds_alternative<ClaudeCLI::Ready>(f.claude->status()), qPrintable(f.claude->statusMessage()));
            QCOMPARE(f.claude->modelInEffect(AITier::deep), "gemma4:12b");
            QVERIFY(!f.claude->noAIConnected());
            QCOMPARE(f.prefs.stringList("ai.yours"), QStringList{"ollama"});
            QCOMPARE(f.prefs.boolean("aiSetup.everConnected"), true);
            return;
        }
        QCOMPARE(f.claude->provider(), AIProviderKind::openAICompatible);
        QVERIFY(std::holds_alternative<ClaudeCLI::Failed>(f.claude->status()));
        QVERIFY(f.prefs.stringList("ai.yours").value_or(QStringList()).isEmpty());
        QVERIFY(!f.prefs.boolean("aiSetup.everConnected").value_or(false));
        // A chosen AI is the user's: the local server is not even asked.
        QCOMPARE(ollama.targets().contains("/api/tags"), !chosen);
        if (!chosen) {
            // "Check Again" asks the server again: one started since is found.
            const qsizetype asked = ollama.targets().size();
            ollama.script("/api/tags", {GraphStub::Reply::json(QByteArray(R"({"models":[{"name":"qwen3.5:9b"}]})"))});
            f.claude->checkStatus();
            QTRY_COMPARE(f.claude->provider(), AIProviderKind::ollama);
            QVERIFY(ollama.targets().size() > asked);
            QTRY_VERIFY(std::holds_alternative<ClaudeCLI::Ready>(f.claude->status()));
        }
    }

    void aResetMoreThanAWeekAheadIsSpokenNeitherInTheReasonNorInTheNotice()
    {
        ServiceFixture f;
        f.claude->record(ClaudeFailure::UsageLimit{f.clock.now().addDays(30)}, false);
        QCOMPARE(f.clock.now().secsTo(*f.claude->blockedUntil()), 1800);
        QCOMPARE(*f.claude->blockReason(), "Your AI's usage limit is reached.");
        QCOMPARE(f.claude->limitNotice()->message, "Your AI's usage limit is reached.");
    }

    void thePauseLineSaysOnlyWhatTheNoticeDoesNot()
    {
        ServiceFixture f;
        QCOMPARE(pauseLine(*f.claude), std::nullopt);
        f.claude->record(ClaudeFailure::UsageLimit{}, false);
        QCOMPARE(pauseLine(*f.claude), std::nullopt);
        const QString reason = *f.claude->blockReason();
        f.claude->setLimitNotice(ClaudeService::LimitNotice{"Something else", AIConnection::ollama()});
        QCOMPARE(pauseLine(*f.claude), reason);
        f.claude->setLimitNotice(std::nullopt);
        QCOMPARE(pauseLine(*f.claude), reason);
        f.clock.advance(1801s);
        QCOMPARE(pauseLine(*f.claude), std::nullopt);
    }

    void statusTextsNameTheChosenAI_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("providerName");
        QTest::addColumn<std::optional<QString>>("statusName");
        QTest::newRow("gemini") << "gemini" << "" << "Google Gemini" << std::optional<QString>("Google Gemini");
        QTest::newRow("custom host") << "custom" << "https://llm.example.org/v1" << "llm.example.org"
                                     << std::optional<QString>();
        QTest::newRow("custom, not an address") << "custom" << "::nope" << "OpenAI-compatible" << std::optional<QString>();
    }
    void statusTextsNameTheChosenAI()
    {
        QFETCH(QString, preset);
        QFETCH(QString, base);
        QFETCH(QString, providerName);
        QFETCH(std::optional<QString>, statusName);
        ServiceFixture f;
        f.prefs.set("ai.openai.preset", preset);
        f.prefs.set("ai.openai.customBaseURL", base);
        QCOMPARE(f.claude->providerName(), providerName);
        QCOMPARE(f.claude->statusName(), statusName);
        QCOMPARE(f.claude->statusMessage(), "Checking " + providerName + "…");
    }

    void theProviderChoiceResetsPausesAndFollowsTheDefaultOnlyWhenNothingIsSaved()
    {
        ServiceFixture f;
        f.readyAndAllowed();
        f.prefs.set("aiSetup.keptAI", "key:xai");
        f.claude->record(ClaudeFailure::Unavailable{}, false);
        const qint64 version = f.claude->settingsVersion();
        f.claude->setProvider(AIProviderKind::openAICompatible);
        QVERIFY(!f.prefs.contains("aiSetup.keptAI"));
        QCOMPARE(f.claude->blockedUntil(), std::nullopt);
        QCOMPARE(f.claude->limitNotice(), std::nullopt);
        QCOMPARE(f.claude->backoffLevel(), 0);
        QCOMPARE(f.claude->settingsVersion(), version + 1);
        QVERIFY(std::holds_alternative<ClaudeCLI::Checking>(f.claude->status()));

        QVERIFY(!f.claude->followDefault());
        f.prefs.set("ai.provider", "noSuchKind");
        QVERIFY(!f.claude->followDefault());
        f.prefs.remove("ai.provider");
        QVERIFY(!f.claude->followDefault()); // the default is the endpoint already
    }

    void aReadyCheckAddsTheConnectionAndAFailedOneEndsTheSessions()
    {
        ServiceFixture f;
        f.readyAndAllowed();
        f.claude->checkStatus();
        QTRY_VERIFY(std::holds_alternative<ClaudeCLI::Ready>(f.claude->status()));
        QCOMPARE(f.prefs.stringList("ai.yours"), QStringList{"key:custom"});
        QCOMPARE(f.prefs.boolean("aiSetup.everConnected"), true);
        f.claude->run(f.request());
        QCOMPARE(f.claude->pooledCount(), 1);
        f.prefs.set("ai.openai.customBaseURL", "ftp://127.0.0.1/v1");
        f.claude->checkStatus();
        QTRY_VERIFY(std::holds_alternative<ClaudeCLI::Failed>(f.claude->status()));
        QCOMPARE(f.claude->statusMessage(), "Set the endpoint's base URL in Settings ▸ AI.");
        QCOMPARE(f.claude->pooledCount(), 0);
        QCOMPARE(f.sessions.made[0]->shutdowns, 1);
    }

    void theAdviceModelIsTheGeminiDeepModelUntilChosenOrUsedUp()
    {
        ServiceFixture f;
        QCOMPARE(f.claude->adviceModel(), f.claude->passModel());
        f.prefs.set("ai.openai.preset", "gemini");
        const QString deep = AIConfig(f.prefs).model(AIProviderKind::openAICompatible, AITier::deep);
        QCOMPARE(f.claude->adviceModel(), deep);
        f.prefs.set("ai.model.chosen.key:gemini", true);
        QCOMPARE(f.claude->adviceModel(), f.claude->passModel());
    }
};

QTEST_GUILESS_MAIN(TestClaudeService)
#include "tst_claudeservice.moc"
