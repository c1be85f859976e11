#include "AI/Backends/AIKeys.h"
#include "AI/Service/ProviderProbe.h"
#include "Net/HTTPTransport.h"
#include "Platform/Clock.h"
#include "Platform/Prefs.h"
#include "Platform/SecretStore.h"
#include "Support/GraphStub.h"

#include <QTemporaryDir>
#include <QtTest>

using Status = ClaudeCLI::Status;

class TestProviderProbe : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_n = 0;

    struct Fixture {
        Prefs prefs;
        ManualClock clock;
        NetworkTransport transport;
        MemorySecretStore secrets;
        KeychainStore keys{QStringLiteral("test.velt.ai"), secrets};
        ProviderProbe probe{prefs, clock, transport, keys, CLIHost{}};
        explicit Fixture(const QString &path) : prefs(path) {}

        Status check(AIProviderKind kind)
        {
            QFuture<ProbeResult> future = probe.check(kind);
            if (!QTest::qWaitFor([&] { return future.isFinished(); }, 10000))
                return ClaudeCLI::Failed{QStringLiteral("(never finished)")};
            return future.result().status;
        }
    };
    std::unique_ptr<Fixture> fixture() { return std::make_unique<Fixture>(m_dir.filePath(QString::number(++m_n))); }

private Q_SLOTS:
    void anOllamaServerIsReadyOnlyWhenItAnswersTheTags_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("version");
        QTest::newRow("three models") << 200 << QByteArray(R"({"models":[{"name":"a"},{"name":"b"},{"name":"c"}]})")
                                      << "3 models installed";
        QTest::newRow("one model") << 200 << QByteArray(R"({"models":[{"name":"a"}]})") << "1 model installed";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>hi</html>") << "0 models installed";
        QTest::newRow("no models array") << 200 << QByteArray(R"({"models":3})") << "0 models installed";
        QTest::newRow("server error") << 500 << QByteArray("{}") << QString();
    }
    void anOllamaServerIsReadyOnlyWhenItAnswersTheTags()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, version);
        auto f = fixture();
        GraphStub ollama;
        ollama.script("/api/tags", {GraphStub::Reply::json(body, status)});
        const QString host = ollama.base().toString();
        f->prefs.set("ai.ollama.host", host);
        const Status found = f->check(AIProviderKind::ollama);
        if (version.isEmpty())
            QCOMPARE(found, Status(ClaudeCLI::Failed{ProviderProbe::ollamaNotRunning(host)}));
        else
            QCOMPARE(found, Status(ClaudeCLI::Ready{host, version}));
        QCOMPARE(ollama.targets(), QList<QByteArray>{"/api/tags"});
    }

    void aStalledOrMissingOllamaServerIsNotRunningWithinTheLimit()
    {
        auto f = fixture();
        GraphStub stalled;
        stalled.setHandler([](const GraphStub::Request &) { return GraphStub::Reply{0, {}, {}}; });
        const QString host = stalled.base().toString();
        f->prefs.set("ai.ollama.host", host);
        QFuture<ProbeResult> future = f->probe.check(AIProviderKind::ollama);
        QTRY_COMPARE(stalled.requests().size(), 1);
        QVERIFY(!future.isFinished());
        f->clock.advance(ProviderProbe::ollamaLimit);
        QVERIFY(future.isFinished());
        QCOMPARE(future.result().status, Status(ClaudeCLI::Failed{ProviderProbe::ollamaNotRunning(host)}));
        QCOMPARE(ProviderProbe::ollamaNotRunning("http://h"),
                 "Ollama isn't running at http://h. Start Ollama (ollama serve, or its system service), or choose "
                 "Connect Another AI… (Settings ▸ AI) to install it.");

        f->prefs.set("ai.ollama.host", "not an address");
        QCOMPARE(f->check(AIProviderKind::ollama), Status(ClaudeCLI::Failed{"“not an address” isn't a valid address."}));
    }

    void anEndpointNeedsAnHttpAddressAndAKeyUnlessItIsLocal_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QString>("keyFor");
        QTest::addColumn<Status>("expected");
        const Status noKey = ClaudeCLI::Failed{"Add your API key in Settings ▸ AI."};
        QTest::newRow("local, no key") << "custom" << "http://localhost:8080/v1" << true << ""
                                       << Status(ClaudeCLI::Ready{"http://localhost:8080/v1", "custom endpoint"});
        QTest::newRow("loopback, any path") << "custom" << "https://127.0.0.1/x/y" << true << ""
                                            << Status(ClaudeCLI::Ready{"https://127.0.0.1/x/y", "custom endpoint"});
        QTest::newRow("elsewhere, no key") << "custom" << "https://llm.example.org/v1" << true << "" << noKey;
        QTest::newRow("elsewhere, key") << "custom" << "https://llm.example.org/v1" << true << "custom"
                                        << Status(ClaudeCLI::Ready{"https://llm.example.org/v1", "custom endpoint"});
        QTest::newRow("ftp") << "custom" << "ftp://llm.example.org/v1" << true << ""
                             << Status(ClaudeCLI::Failed{"Set the endpoint's base URL in Settings ▸ AI."});
        QTest::newRow("no scheme") << "custom" << "llm.example.org" << true << ""
                                   << Status(ClaudeCLI::Failed{"Set the endpoint's base URL in Settings ▸ AI."});
        QTest::newRow("preset without key") << "xai" << "" << true << ""
                                            << Status(ClaudeCLI::Failed{"Add your xAI Grok API key in Settings ▸ AI."});
        QTest::newRow("never chosen, no key anywhere")
            << "openai" << "" << false << ""
            << Status(ClaudeCLI::Failed{"No AI is connected yet. Choose Connect Another AI… (Settings ▸ AI) to connect "
                                        "one in a few clicks."});
        QTest::newRow("never chosen, another preset's key") << "openai" << "" << false << "gemini"
                                                            << Status(ClaudeCLI::Failed{"Add your OpenAI API key in Settings ▸ AI."});
    }
    void anEndpointNeedsAnHttpAddressAndAKeyUnlessItIsLocal()
    {
        QFETCH(QString, preset);
        QFETCH(QString, base);
        QFETCH(bool, chosen);
        QFETCH(QString, keyFor);
        QFETCH(Status, expected);
        auto f = fixture();
        f->prefs.set("ai.openai.preset", preset);
        f->prefs.set("ai.openai.customBaseURL", base);
        if (chosen)
            f->prefs.set("ai.provider", "openAICompatible");
        if (!keyFor.isEmpty())
            AIKeys(f->keys).setKey("a-key-of-some-sort", OpenAIPreset::named(keyFor));
        QCOMPARE(f->check(AIProviderKind::openAICompatible), expected);
    }

    void missingOllamaModelsFollowTheirTags()
    {
        auto f = fixture();
        GraphStub ollama;
        ollama.script("/api/tags",
                      {GraphStub::Reply::json(QByteArray(
                          R"({"models":[{"name":"llama3:latest"},{"name":"qwen2.5:7b-instruct"},{"size":1},{"name":"phi3"}]})"))});
        QFuture<std::optional<QStringList>> asked = f->probe.missingOllamaModels(
            {"llama3", "qwen2.5:7b", "qwen2.5", "phi3:latest", "mistral", "llama3:8b"}, ollama.base().toString());
        QTRY_VERIFY(asked.isFinished());
        QCOMPARE(asked.result(), QStringList({"qwen2.5:7b", "phi3:latest", "mistral", "llama3:8b"}));

        ollama.script("/api/tags", {GraphStub::Reply::json(QByteArray(R"({"models":[1,2]})"))});
        asked = f->probe.missingOllamaModels({"llama3"}, ollama.base().toString());
        QTRY_VERIFY(asked.isFinished());
        QCOMPARE(asked.result(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestProviderProbe)
#include "tst_providerprobe.moc"
