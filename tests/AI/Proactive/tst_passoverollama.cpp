// One pass the whole way: the engine, the AI service and the HTTP chat conversation of a local model server,
// played by a stub on 127.0.0.1 that the catalog rates below "best", so the pass asks in steps: the subject,
// then the clean-up, then the advice; and the warm-ups typing asks for.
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

#include <memory>

namespace {

// The engine and the AI service as the application makes them, over a page "p1" about a rollout, on a model
// server the stub plays with the two models of the fixture catalog, which is the current one while the rig lives.
struct OllamaRig {
    ModelFixture<> m{SmallLibrary(QStringLiteral("Met Ann Lee about the rollout\nAnn will send the pricing deck by Friday\n"))};
    AIStub stub;
    NetworkTransport transport;
    MemorySecretStore secrets;
    KeychainStore aiKeys{QStringLiteral("test.velt.ai"), secrets};
    const ConnectHelp::Catalog before = AICatalog::current();
    std::unique_ptr<ClaudeService> claude;
    std::unique_ptr<SideFiles> files;
    std::unique_ptr<ProactiveEngine> engine;

    OllamaRig()
    {
        Prefs &prefs = *m.lib.prefs;
        prefs.set(QStringLiteral("ai.provider"), QStringLiteral("ollama"));
        prefs.set(QStringLiteral("ai.ollama.host"), stub.base().toString());
        stub.script("/api/tags", {AIStub::ollamaTags({QStringLiteral("small:4b"), QStringLiteral("mid:12b")})});
        AICatalog::setCurrent(fixtureCatalog());
        claude = std::make_unique<ClaudeService>(ClaudeService::Setup{prefs, m.clock, transport, aiKeys, {}},
                                                 AIService::allSessions({}, m.clock, transport, prefs));
        claude->setModel(&m.model);
        files = std::make_unique<SideFiles>(m.model.library());
        engine = std::make_unique<ProactiveEngine>(m.model, *claude, *files);
    }
    ~OllamaRig() { AICatalog::setCurrent(before); }

    // The status check's message, or nothing once the AI is ready.
    QString checked()
    {
        QFuture<void> check = claude->checkStatusNow();
        if (!QTest::qWaitFor([&] { return check.isFinished(); }, 10000))
            return QStringLiteral("the status check never finished");
        return std::holds_alternative<ClaudeCLI::Ready>(claude->status()) ? QString() : claude->statusMessage();
    }
    // Runs a pass of "p1" to its end.
    bool pass()
    {
        QFuture<bool> pass = engine->pass(QStringLiteral("p1"), PassTrigger::manual);
        return QTest::qWaitFor([&] { return pass.isFinished(); }, 20000) && pass.result();
    }
};

} // namespace

class TestPassOverOllama : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aSteppedPassAsksTheSubjectThenCleansUpThenAdvisesAndKeepsACutCleanVersionStale()
    {
        OllamaRig rig;
        auto &m = rig.m;
        AIStub &stub = rig.stub;
        ProactiveEngine &engine = *rig.engine;
        stub.script("/api/chat",
                    {AIStub::ollamaChat({QStringLiteral("{\"read\":\"A rollout meeting"), QStringLiteral(" with Ann Lee.\",\"mode\":\"meeting\"}")}),
                     AIStub::ollamaChat({QStringLiteral("{\"heading\":\"\",\"markdown\":\"Met Ann Lee about"), QStringLiteral(" the rollout.\",\"source\":[]}\n{\"heading\":\"Next")},
                                        QStringLiteral("length")),
                     AIStub::ollamaChat({QStringLiteral("{\"point\":{\"kind\":\"action\",\"text\":\"Send the pricing deck\","),
                                         QStringLiteral("\"owner\":\"Ann\",\"due\":\"Friday\"}}\n")})});
        const QString problem = rig.checked();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        QVERIFY(rig.pass());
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

    // Every keystroke asks each role's session to warm its model up; a typed line loads each model once.
    void typingAHundredCharactersLoadsEachModelOnce()
    {
        OllamaRig rig;
        rig.stub.script("/api/generate", {AIStub::ollamaLoaded(QStringLiteral("small:4b"))});
        const QString problem = rig.checked();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        rig.m.model.editor().openPageByID(QStringLiteral("p1"));
        QString text = rig.m.page.shown();
        for (int key = 0; key < 100; ++key) {
            text += QChar(u'a' + key % 26);
            rig.m.page.type(text);
            Q_EMIT rig.m.page.typing();
        }
        QStringList models{rig.claude->adviceModel(), rig.claude->passModel()};
        models.removeDuplicates();
        models.sort();
        QTRY_VERIFY(rig.stub.requestsTo("/api/generate").size() >= models.size());
        // A status check sent after the typing answers after the loads the typing sent have arrived.
        QCOMPARE(rig.checked(), QString());
        QStringList loaded;
        for (const AIStub::Request &load : rig.stub.requestsTo("/api/generate"))
            loaded << load.json().value("model").toString();
        loaded.sort();
        QCOMPARE(loaded, models);
    }
};

QTEST_GUILESS_MAIN(TestPassOverOllama)
#include "tst_passoverollama.moc"
