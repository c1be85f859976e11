#include "AI/Backends/AIConfig.h"
#include "AI/Backends/PassSchemas.h"
#include "Platform/Prefs.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(PassSchema)

using ConnectHelp::Catalog;
using ConnectHelp::NoThinking;
using ConnectHelp::Provider;

static Provider thinkingOff(const QString &id, std::optional<QStringList> models, QJsonObject request)
{
    return Provider{.id = id, .name = id, .noThinking = NoThinking{std::move(models), std::move(request)}};
}

// An entry for each way a list of models can read, and a "gemini" entry that only the Gemini preset may use.
static Catalog thinkingCatalog()
{
    const QJsonObject think{{"think", false}};
    return Catalog{.schema = 3,
                   .providers = {thinkingOff("ollama", QStringList{"qwen3.5:9b", "tiny:latest", "gemma4:12b"}, think),
                    thinkingOff("openrouter", std::nullopt, QJsonObject{{"reasoning", QJsonObject{{"enabled", false}}}}),
                    thinkingOff("xai", QStringList{}, think),
                    thinkingOff("gemini", std::nullopt, QJsonObject{{"reasoning_effort", "none"}}),
                    thinkingOff("chatgpt", std::nullopt, QJsonObject{{"effort", "low"}})}};
}

class TestPassSchemas : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_n = 0;

private Q_SLOTS:
    void theSchemasAreExactlyTheGoldenOnes_data()
    {
        QTest::addColumn<PassSchema>("schema");
        QTest::addColumn<QString>("name");
        QTest::newRow("clean-up") << PassSchema::cleanUp() << "clean_up";
        QTest::newRow("advice") << PassSchema::advice() << "advice";
    }

    void theSchemasAreExactlyTheGoldenOnes()
    {
        QFETCH(PassSchema, schema);
        QFETCH(QString, name);
        QCOMPARE(schema.name, name);
        QFile golden(QStringLiteral(VELT_SOURCE_DIR "/tests/AI/Backends/golden/%1.schema.json").arg(name));
        QVERIFY2(golden.open(QIODevice::ReadOnly), qPrintable(golden.fileName()));
        const QJsonObject expected = QJsonDocument::fromJson(golden.readAll()).object();
        QVERIFY(!expected.isEmpty());
        QVERIFY2(schema.json == expected, QJsonDocument(schema.json).toJson().constData());
    }

    void onlyPresetsThatEnforceASchemaGetOne_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<bool>("named");
        for (const char *id : {"openai", "gemini", "xai", "openrouter"})
            QTest::newRow(id) << id << true;
        for (const char *id : {"claude", "custom", "deepseek", "OpenAI", ""})
            QTest::newRow(id) << id << false;
    }

    void onlyPresetsThatEnforceASchemaGetOne()
    {
        QFETCH(QString, preset);
        QFETCH(bool, named);
        const auto output = StructuredOutput::forPreset(preset);
        QCOMPARE(output.has_value(), named);
        if (named)
            QCOMPARE(*output, StructuredOutput::schema("reply"));
        QVERIFY(StructuredOutput::jsonObject() == StructuredOutput::jsonObject());
        QVERIFY(StructuredOutput::schema("reply") != StructuredOutput::schema("advice"));
        QVERIFY(StructuredOutput::schema("") != StructuredOutput::jsonObject());
    }

    void thinkingIsSwitchedOffOnlyWhereTheCatalogSaysSo_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QJsonObject>("fields");
        const QJsonObject none;
        const QJsonObject think{{"think", false}};
        QTest::newRow("a listed Ollama model") << "ollama" << "" << "qwen3.5:9b" << think;
        QTest::newRow(":latest on the model") << "ollama" << "" << "gemma4:12b:latest" << think;
        QTest::newRow(":latest on the listed tag") << "ollama" << "" << "tiny" << think;
        QTest::newRow(":latest inside a name stays") << "ollama" << "" << "tiny:latest-q4" << none;
        QTest::newRow("an Ollama model not listed") << "ollama" << "" << "llama3.1" << none;
        QTest::newRow("no list applies to every model")
            << "openAICompatible" << "openrouter" << "any/model" << QJsonObject{{"reasoning", QJsonObject{{"enabled", false}}}};
        QTest::newRow("no saved preset reads as OpenRouter")
            << "openAICompatible" << "" << "any/model" << QJsonObject{{"reasoning", QJsonObject{{"enabled", false}}}};
        QTest::newRow("an empty list applies to none") << "openAICompatible" << "xai" << "grok" << none;
        QTest::newRow("a preset without an entry") << "openAICompatible" << "claude" << "sonnet" << none;
        QTest::newRow("ChatGPT reads the chatgpt entry") << "codex" << "" << "gpt" << QJsonObject{{"effort", "low"}};
        QTest::newRow("the Gemini tool is not the Gemini preset") << "gemini" << "gemini" << "gem" << none;
        QTest::newRow("the on-device model") << "builtIn" << "" << "on-device" << none;
        QTest::newRow("Claude Code reads as the endpoint, which has an entry")
            << "claudeCode" << "openrouter" << "m" << QJsonObject{{"reasoning", QJsonObject{{"enabled", false}}}};
    }

    void thinkingIsSwitchedOffOnlyWhereTheCatalogSaysSo()
    {
        QFETCH(QString, provider);
        QFETCH(QString, preset);
        QFETCH(QString, model);
        Prefs prefs(m_dir.filePath(QStringLiteral("settings-%1.json").arg(++m_n)));
        prefs.set("ai.provider", provider);
        if (!preset.isEmpty())
            prefs.set("ai.openai.preset", preset);
        const AIConfig config(prefs, false);
        QTEST(PassSchemas::noThinking(model, config, thinkingCatalog()), "fields");
    }

    void withoutACatalogGivenTheOneInUseDecides()
    {
        Prefs prefs(m_dir.filePath(QStringLiteral("in-use.json")));
        prefs.set("ai.provider", "ollama");
        const AIConfig config(prefs, false);
        QCOMPARE(PassSchemas::noThinking("gemma4:26b-a4b-it-qat", config), QJsonObject({{"think", false}}));
        QCOMPARE(PassSchemas::noThinking("llama3.2", config), QJsonObject());
    }
};

QTEST_GUILESS_MAIN(TestPassSchemas)
#include "tst_passschemas.moc"
