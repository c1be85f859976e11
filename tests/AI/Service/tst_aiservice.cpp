#include "AI/Backends/AIKeys.h"
#include "AI/Backends/CLIHostFixture.h"
#include "AI/Service/AIService.h"
#include "AI/Service/ServiceFixture.h"
#include "App/Core/AppServices.h"
#include "App/Operations/LibraryOperations.h"
#include "Platform/Error.h"
#include "Support/KeptLogLines.h"
#include "Support/ModelFixture.h"

#include <QFile>
#include <QtTest>

class TestAIService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aPageIsSendableOnlyInsideANotebookThatIsNotPrivate()
    {
        ModelFixture<> f;
        FakeSessions sessions;
        AIService service(f.model, f.model.services(), sessions.factory());
        ClaudeService &claude = service.claude();
        QVERIFY(!claude.isPrivate("p1"));
        QVERIFY(claude.isPrivate("no-such-page"));
        f.model.operations().setAIPrivateNotebook("nb", true);
        QTRY_VERIFY(claude.isPrivate("p1"));
        f.model.operations().setAIPrivateNotebook("nb", false);
        QTRY_VERIFY(!claude.isPrivate("p1"));
        claude.setModel(nullptr);
        QVERIFY(claude.isPrivate("p1"));
    }

    // Save a key, test it, have the endpoint echo it back: it is nowhere a person or a file could read it.
    void aSavedKeyNeverReachesSettingsLogsOrDetails()
    {
        const KeptLogLines logs;
        ModelFixture<> f;
        const QString key = QStringLiteral("my.own.key.v2"); // no pattern would take it for a key
        FakeSessions sessions;
        sessions.answer = [](const QString &) { return std::nullopt; };
        AIService service(f.model, f.model.services(), sessions.factory());
        AIKeys(service.aiKeys()).setKey(key, OpenAIPreset::named("custom"));
        f.lib.prefs->set("ai.openai.preset", "custom");
        f.lib.prefs->set("ai.openai.customBaseURL", "https://llm.example.org/v1");
        ClaudeService &claude = service.claude();
        claude.setProvider(AIProviderKind::openAICompatible);
        QFuture<ClaudeService::ConnectionTest> test = claude.testConnection();
        QTRY_COMPARE(sessions.made.size(), 1);
        QCOMPARE(sessions.specs[0].key, key);
        sessions.made[0]->fail(ClaudeFailure::Other{"401 Unauthorized: the key " + key + " was refused"});
        QTRY_VERIFY(test.isFinished());
        QVERIFY(!test.result().ok);
        QCOMPARE(test.result().message, "llm.example.org failed: 401 Unauthorized: the key [key removed] was refused");
        QCOMPARE(claude.connectionTest()->message, test.result().message);

        f.model.messages().report(VeltError("The AI didn't answer.", "POST https://llm.example.org/v1 with " + key));
        QVERIFY(f.model.messages().errorDetails().has_value());
        QVERIFY(!f.model.messages().errorDetails()->contains(key));
        claude.limitHit("refused " + key);
        QVERIFY(!claude.limitNotice()->message.contains(key));

        f.lib.prefs->flush();
        QFile settings(f.lib.prefs->filePath());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVERIFY(!settings.readAll().contains(key.toUtf8()));
        QVERIFY(!logs.all().contains(key));
    }

    void noChildOfAToolOutlivesAQuitDuringALongTurn()
    {
        CLIHostFixture cli;
        FakeTool codex(cli.dir.path(), "codex");
        codex.on("--version", codex.out("codex-cli 0.46.0\n"));
        codex.on("exec --help", codex.out("  --json  Print events"));
        codex.on("login status", codex.err("Logged in using ChatGPT") + FakeTool::exitWith(0));
        codex.otherwise(FakeTool::ready() + FakeTool::sleepMs(30000));
        codex.write();
        ServiceFixture f(cli.host, AIService::commandLineSessions(cli.host, cli.clock));
        f.prefs.set("ai.codex.path", codex.path());
        f.prefs.set("ai.consent.codex", true);
        f.claude->setProvider(AIProviderKind::codex);
        QTRY_VERIFY_WITH_TIMEOUT(std::holds_alternative<ClaudeCLI::Ready>(f.claude->status()), 20000);
        const int probes = codex.runs();
        QFuture<ClaudeTurn> turn = f.claude->run(f.request());
        QTRY_VERIFY(codex.isReady(probes));
        const qint64 child = codex.pid(probes);
        QVERIFY(FakeTool::alive(child));
        f.claude->quit();
        QTRY_VERIFY(!FakeTool::alive(child));
        QVERIFY(ServiceFixture::failureOf(turn) == ClaudeFailure(ClaudeFailure::Cancelled{}));
    }
};

QTEST_GUILESS_MAIN(TestAIService)
#include "tst_aiservice.moc"
