// One pass the whole way: the engine, the AI service and the HTTP chat conversation of a local model server,
// played by a stub on 127.0.0.1 that the catalog rates below "best", so the pass asks in steps: the subject,
// then the clean-up, then the advice.
#include "AI/Backends/AICatalog.h"
#include "AI/Backends/CatalogFixture.h"
#include "AI/Proactive/ProactiveEngine.h"
#include "AI/Proactive/SideFiles.h"
#include "AI/Service/AIService.h"
#include "AI/Service/ClaudeService.h"
#include "Advice/AdviceFiles.h"
#include "Net/HTTPTransport.h"
#include "Platform/SecretStore.h"
#include "Support/AIStub.h"
#include "Support/ModelFixture.h"

#include <QFile>
#include <QtTest>

class TestPassOverOllama : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aSteppedPassAsksTheSubjectThenCleansUpThenAdvisesAndKeepsACutCleanVersionStale()
    {
        const QString body = QStringLiteral("Met Ann Lee about the rollout\nAnn will send the pricing deck by Friday\n");
        ModelFixture<> m{SmallLibrary(body)};
        AIStub stub;
        NetworkTransport transport;
        MemorySecretStore secrets;
        KeychainStore aiKeys{QStringLiteral("test.velt.ai"), secrets};
        Prefs &prefs = *m.lib.prefs;
        prefs.set(QStringLiteral("ai.provider"), QStringLiteral("ollama"));
        prefs.set(QStringLiteral("ai.ollama.host"), stub.base().toString());
        stub.script("/api/tags", {AIStub::ollamaTags({QStringLiteral("small:4b"), QStringLiteral("mid:12b")})});
        stub.script("/api/chat",
                    {AIStub::ollamaChat({QStringLiteral("{\"read\":\"A rollout meeting"), QStringLiteral(" with Ann Lee.\",\"mode\":\"meeting\"}")}),
                     AIStub::ollamaChat({QStringLiteral("{\"heading\":\"\",\"markdown\":\"Met Ann Lee about"), QStringLiteral(" the rollout.\",\"source\":[]}\n{\"heading\":\"Next")},
                                        QStringLiteral("length")),
                     AIStub::ollamaChat({QStringLiteral("{\"point\":{\"kind\":\"action\",\"text\":\"Send the pricing deck\","),
                                         QStringLiteral("\"owner\":\"Ann\",\"due\":\"Friday\"}}\n")})});
        const ConnectHelp::Catalog before = AICatalog::current();
        AICatalog::setCurrent(fixtureCatalog());
        ClaudeService claude(ClaudeService::Setup{prefs, m.clock, transport, aiKeys, {}},
                             AIService::allSessions({}, m.clock, transport, prefs));
        claude.setModel(&m.model);
        QFuture<void> checked = claude.checkStatusNow();
        QVERIFY(QTest::qWaitFor([&] { return checked.isFinished(); }, 10000));
        QVERIFY2(std::holds_alternative<ClaudeCLI::Ready>(claude.status()), qPrintable(claude.statusMessage()));
        SideFiles files(m.model.library());
        ProactiveEngine engine(m.model, claude, files);

        QFuture<bool> pass = engine.pass(QStringLiteral("p1"), PassTrigger::manual);
        QVERIFY(QTest::qWaitFor([&] { return pass.isFinished(); }, 20000));
        AICatalog::setCurrent(before);
        QVERIFY(pass.result());
        QCOMPARE(engine.state().kind, EngineState::Kind::updated);

        const QList<AIStub::Request> chats = stub.requestsTo("/api/chat");
        QCOMPARE(chats.size(), 3);
        const auto systemOf = [](const AIStub::Request &r) {
            return r.json().value("messages").toArray().first().toObject().value("content").toString();
        };
        QVERIFY(systemOf(chats[0]).startsWith(QStringLiteral("You read notes and say what they are about.")));
        QVERIFY(systemOf(chats[1]).startsWith(QStringLiteral("Inside Velt you keep a clean version")));
        QVERIFY(systemOf(chats[2]).startsWith(QStringLiteral("You are the note-taking partner inside Velt.")));
        // The subject's read reaches the advice message.
        QVERIFY(QString::fromUtf8(chats[2].body).contains(QStringLiteral("A rollout meeting with Ann Lee.")));

        QVERIFY(engine.longNotes().contains(QStringLiteral("p1")));
        const PolishedLayer clean = AdviceFiles::loadPolished(m.lib.p1).value();
        QCOMPARE(clean.sections.size(), 1);
        QCOMPARE(clean.basisHash, QString());
        QCOMPARE(AdviceFiles::loadAdvice(m.lib.p1)->actionItems.value(0).owner, std::optional<QString>(QStringLiteral("Ann")));
    }
};

QTEST_GUILESS_MAIN(TestPassOverOllama)
#include "tst_passoverollama.moc"
