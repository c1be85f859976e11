#include "AI/Backends/AIKeys.h"
#include "AI/Service/AIDetector.h"
#include "AI/Service/ProviderProbe.h"
#include "AI/Service/YourAIs.h"
#include "Net/HTTPTransport.h"
#include "Platform/Clock.h"
#include "Platform/Prefs.h"
#include "Platform/SecretStore.h"
#include "Support/GraphStub.h"

#include <QTemporaryDir>
#include <QtTest>

class TestAIDetector : public QObject {
    Q_OBJECT

    struct Fixture {
        QTemporaryDir dir;
        Prefs prefs{dir.filePath(QStringLiteral("settings.json"))};
        ManualClock clock;
        NetworkTransport transport;
        MemorySecretStore secrets;
        KeychainStore keys{QStringLiteral("test.velt.ai"), secrets};
        ProviderProbe probe{prefs, clock, transport, keys, CLIHost{}};
        AIDetector detector{probe, prefs, keys};
        GraphStub ollama;

        Fixture() { prefs.set(QStringLiteral("ai.ollama.host"), ollama.base().toString()); }

        template <class T>
        static T wait(QFuture<T> future)
        {
            if (!QTest::qWaitFor([&] { return future.isFinished(); }, 10000))
                qFatal("a future of the detector never finished");
            return future.result();
        }
        QStringList detected()
        {
            QStringList ids;
            for (const AIConnection &connection : wait(detector.detect()))
                ids << connection.id();
            return ids;
        }
    };

private Q_SLOTS:
    void theLocalServersModelsAreReadFromItsTags_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<QStringList>>("models");
        QTest::newRow("names in order, nameless skipped")
            << 200 << QByteArray(R"({"models":[{"name":"b"},{"size":3},{"name":"a"}]})")
            << std::optional<QStringList>({"b", "a"});
        QTest::newRow("no models") << 200 << QByteArray(R"({"models":[]})") << std::optional<QStringList>(QStringList());
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << std::optional<QStringList>();
        QTest::newRow("models not objects") << 200 << QByteArray(R"({"models":["a"]})") << std::optional<QStringList>();
        QTest::newRow("a server error with a good body") << 500 << QByteArray(R"({"models":[{"name":"a"}]})")
                                                         << std::optional<QStringList>();
    }
    void theLocalServersModelsAreReadFromItsTags()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(std::optional<QStringList>, models);
        Fixture f;
        f.ollama.script("/api/tags", {GraphStub::Reply::json(body, status)});
        QCOMPARE(Fixture::wait(f.detector.ollamaModels()), models);
    }

    void aServerOnAnotherMachineIsNeverAsked()
    {
        Fixture f;
        f.prefs.set("ai.ollama.host", "http://192.0.2.7:11434");
        QCOMPARE(Fixture::wait(f.detector.ollamaModels()), std::nullopt);
        f.prefs.set("ai.ollama.host", "not a url at all");
        QCOMPARE(Fixture::wait(f.detector.ollamaModels()), std::nullopt);
        QVERIFY(f.ollama.requests().isEmpty());
    }

    void detectionFindsAServerWithModelsThenStoredKeysInTheirOrder()
    {
        Fixture f;
        f.ollama.script("/api/tags", {GraphStub::Reply::json(QByteArray(R"({"models":[{"name":"llama3"}]})"))});
        const AIKeys keys(f.keys);
        keys.setKey("sk-or-v1-abc", OpenAIPreset::named("openrouter"));
        keys.setKey("AIzaSyA-abc", OpenAIPreset::named("gemini"));
        keys.setKey("", OpenAIPreset::named("openai"));
        QCOMPARE(f.detected(), QStringList({"ollama", "key:gemini", "key:openrouter"}));

        // A server without models, or none at all, is not an AI found.
        f.ollama.script("/api/tags", {GraphStub::Reply::json(QByteArray(R"({"models":[]})"))});
        QCOMPARE(f.detected(), QStringList({"key:gemini", "key:openrouter"}));
    }

    void aLockedKeyringFindsNoKeys()
    {
        Fixture f;
        f.ollama.script("/api/tags", {GraphStub::Reply::json(QByteArray(R"({"models":[]})"))});
        AIKeys(f.keys).setKey("sk-or-v1-abc", OpenAIPreset::named("openrouter"));
        f.secrets.setRefusing(true);
        QCOMPARE(f.detected(), QStringList());
    }

    void suggestionsLeaveOutWhatTheUserAlreadyHas()
    {
        Fixture f;
        f.ollama.script("/api/tags", {GraphStub::Reply::json(QByteArray(R"({"models":[{"name":"llama3"}]})"))});
        AIKeys(f.keys).setKey("sk-or-v1-abc", OpenAIPreset::named("openrouter"));
        AIKeys(f.keys).setKey("xai-abc", OpenAIPreset::named("xai"));
        f.prefs.set("ai.provider", "ollama");
        f.prefs.set("ai.yours", QStringList{"key:xai"});
        const YourAIs yours(f.prefs, f.keys);
        QStringList ids;
        for (const AIConnection &connection : Fixture::wait(f.detector.suggestions(yours)))
            ids << connection.id();
        QCOMPARE(ids, QStringList({"key:openrouter"}));
    }
};

QTEST_GUILESS_MAIN(TestAIDetector)
#include "tst_aidetector.moc"
