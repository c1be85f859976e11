#include "AI/Backends/ConnectHelpCatalog.h"
#include "AI/Backends/PullProgress.h"

#include <QtTest>

class TestConnectHelp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theBuiltInCatalogCarriesTheModelAdvice()
    {
        const ConnectHelp::Catalog &catalog = ConnectHelp::bundled();
        QStringList ids;
        for (const ConnectHelp::Provider &entry : catalog.providers)
            ids << entry.id;
        QCOMPARE(ids, QStringList({"chatgpt", "gemini", "claude", "openai", "xai", "openrouter", "ollama", "custom",
                                   "websearch"}));

        const auto ollama = catalog.provider("ollama");
        QVERIFY(ollama);
        QCOMPARE(ollama->recommendedModel, (ConnectHelp::RecommendedModel{"gemma4:12b", "qwen3.5:9b"}));
        QCOMPARE(ollama->quality, "good");
        QCOMPARE(ollama->memoryTiers->size(), 5);
        QCOMPARE(ollama->tooWeak->size(), 5);
        QCOMPARE(ollama->noThinking->request, QJsonObject({{"think", false}}));
        QCOMPARE(*ollama->noThinking->models, QStringList({"qwen3.5:4b", "qwen3.5:9b", "gemma4:12b",
                                                           "gemma4:26b-a4b-it-qat", "gemma4:31b-it-q8_0"}));
        for (const ConnectHelp::MemoryTier &tier : *ollama->memoryTiers)
            QVERIFY2(ConnectHelp::validOllamaTag(tier.model), qPrintable(tier.model));
        for (const ConnectHelp::TooWeak &item : *ollama->tooWeak)
            for (const QString &model : item.models)
                QVERIFY2(ConnectHelp::validOllamaTag(model), qPrintable(model));

        const auto chatgpt = catalog.provider("chatgpt");
        QCOMPARE(chatgpt->planNote, "A paid ChatGPT plan gives better results than free.");
        QCOMPARE(chatgpt->noThinking, std::nullopt);
        QCOMPARE(catalog.provider("gemini")->models, (ConnectHelp::Models{"gemini-3.5-flash-lite", "gemini-3.8-flash"}));
        for (const char *id : {"custom", "websearch"}) {
            const auto entry = catalog.provider(id);
            QVERIFY(entry && !entry->recommendedModel && !entry->quality && !entry->planNote && !entry->noThinking);
        }
        QCOMPARE(catalog.provider("Ollama"), std::nullopt);
        QCOMPARE(catalog.provider("other"), std::nullopt);
    }

    void anOllamaTagIsANameAndAnOptionalTag_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("name") << "llama3.2" << true;
        QTest::newRow("name and tag") << "gemma4:26b-a4b-it-qat" << true;
        QTest::newRow("namespace") << "library/qwen3:8B_Q4" << true;
        QTest::newRow("upper-case name") << "Llama3" << false;
        QTest::newRow("starts with a dash") << "-rm" << false;
        QTest::newRow("two tags") << "a:b:c" << false;
        QTest::newRow("empty tag") << "qwen3:" << false;
        QTest::newRow("space") << "qwen 3" << false;
        QTest::newRow("a line break after") << "qwen3\n" << false;
        QTest::newRow("empty") << "" << false;
    }

    void anOllamaTagIsANameAndAnOptionalTag()
    {
        QFETCH(QString, text);
        QTEST(ConnectHelp::validOllamaTag(text), "valid");
    }

    void aPullFoldsItsLinesIntoProgress()
    {
        PullProgress progress;
        progress.feed(R"({"status":"pulling manifest"})");
        QCOMPARE(progress.status, "pulling manifest");
        QCOMPARE(progress.fraction(0), 0.0);
        progress.feed(R"({"status":"pulling a1","digest":"sha256:a1","total":2000000000,"completed":500000000})");
        progress.feed(R"({"status":"pulling b2","digest":"sha256:b2","total":1000})");
        QCOMPARE(progress.completedBytes(), 500000000);
        // Only the first layers are announced: the expected size keeps the bar honest.
        QCOMPARE(progress.fraction(8000000000), 0.0625);
        QCOMPARE(progress.fraction(0), 500000000.0 / 2000001000.0);

        for (const char *ignored : {"", "not json", "[1,2]", "\"success\"", "{\"status\":42}"})
            progress.feed(ignored);
        QCOMPARE(progress.status, "pulling b2");

        progress.feed(R"({"error":"pull model manifest: file does not exist","status":"success"})");
        QCOMPARE(progress.error, "pull model manifest: file does not exist");
        QCOMPARE(progress.status, "pulling b2");
        QVERIFY(!progress.succeeded);

        progress.feed(R"({"status":"success"})");
        QVERIFY(progress.succeeded);
        progress.feed(R"({"status":"verifying"})");
        QVERIFY(progress.succeeded);

        progress.feed(R"({"digest":"sha256:a1","completed":9000000000})");
        QCOMPARE(progress.fraction(0), 1.0);
        progress.feed(R"({"digest":"sha256:a1","completed":1e30})");
        QCOMPARE(progress.completedBytes(), std::numeric_limits<qint64>::max());
        QCOMPARE(progress.fraction(0), 1.0);
    }
};

QTEST_GUILESS_MAIN(TestConnectHelp)
#include "tst_connecthelp.moc"
