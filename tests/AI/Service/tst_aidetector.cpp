#include "AI/Backends/AIKeys.h"
#include "AI/Service/AIDetector.h"
#include "AI/Service/ServiceFixture.h"
#include "AI/Service/YourAIs.h"

#include <QtTest>

class TestAIDetector : public QObject {
    Q_OBJECT

    // The service's fixture lends its settings, keyring and probe.
    struct Fixture : ServiceFixture {
        AIDetector detector{claude->probe(), prefs, aiKeys};
        GraphStub ollama;

        Fixture() { prefs.set(QStringLiteral("ai.ollama.host"), ollama.base().toString()); }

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
        const AIKeys keys(f.aiKeys);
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
        AIKeys(f.aiKeys).setKey("sk-or-v1-abc", OpenAIPreset::named("openrouter"));
        f.secrets.setRefusing(true);
        QCOMPARE(f.detected(), QStringList());
    }

    void suggestionsLeaveOutWhatTheUserAlreadyHas()
    {
        Fixture f;
        f.ollama.script("/api/tags", {GraphStub::Reply::json(QByteArray(R"({"models":[{"name":"llama3"}]})"))});
        AIKeys(f.aiKeys).setKey("sk-or-v1-abc", OpenAIPreset::named("openrouter"));
        AIKeys(f.aiKeys).setKey("xai-abc", OpenAIPreset::named("xai"));
        f.prefs.set("ai.provider", "ollama");
        f.prefs.set("ai.yours", QStringList{"key:xai"});
        const YourAIs yours(f.prefs, f.aiKeys);
        QStringList ids;
        for (const AIConnection &connection : Fixture::wait(f.detector.suggestions(yours)))
            ids << connection.id();
        QCOMPARE(ids, QStringList({"key:openrouter"}));
    }
};

QTEST_GUILESS_MAIN(TestAIDetector)
#include "tst_aidetector.moc"
