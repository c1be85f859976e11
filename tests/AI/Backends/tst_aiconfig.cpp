/*
 * Checks how AIConfig turns raw settings into a provider, preset, model, host and path, and how
 * AIKeys keeps API keys in a secret store. Most tests write a raw settings key and read it back
 * through AIConfig, or the other way round, which pins the names under which users' settings are
 * already saved. An AIConfig reads its Prefs at each call, so one made at the start of a test sees
 * what is set later.
 */
#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIKeys.h"
#include "Platform/Prefs.h"
#include "Platform/SecretStore.h"

#include <QTemporaryDir>
#include <QtTest>

class TestAIConfig : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Replaced before each test, so an AIConfig built on it must not outlive the test function
    // that made it.
    std::unique_ptr<Prefs> m_prefs;
    // Goes into the file name, so the first test uses settings-1.json, the next settings-2.json,
    // and none loads what another one saved.
    int m_n = 0;

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so the rows
    // start from empty settings too.
    void init() { m_prefs = std::make_unique<Prefs>(m_dir.filePath(QStringLiteral("settings-%1.json").arg(++m_n))); }

    void kindsReadFromTheirRawValuesOnly()
    {
        // Each kind has to survive the trip to its raw value and back, because the raw value is
        // what the settings file holds.
        for (AIProviderKind kind : allAIProviderKinds())
            QCOMPARE(aiProviderKindFromRaw(toRaw(kind)), kind);
        // Pins the number of kinds, so adding one makes this test fail until it is looked at
        // again.
        QCOMPARE(allAIProviderKinds().size(), 6);
        // Raw values are matched with their case: "codex" is a kind, "Codex" is not.
        QCOMPARE(aiProviderKindFromRaw("Codex"), std::nullopt);
        QCOMPARE(aiProviderKindFromRaw(""), std::nullopt);
        QVERIFY(AIProvider::isCLI(AIProviderKind::gemini));
        QVERIFY(!AIProvider::isCLI(AIProviderKind::ollama));
        QCOMPARE(AIProvider::modelSuggestions(AIProviderKind::claudeCode), (QStringList{"haiku", "sonnet", "opus"}));
        QVERIFY(AIProvider::modelSuggestions(AIProviderKind::builtIn).isEmpty());
    }

    void theSavedProviderIsHonouredOnlyWhereItIsOffered_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("appStore");
        QTest::addColumn<AIProviderKind>("expected");
        // The provider used whenever the saved one can't be, whatever the reason.
        const auto compatible = AIProviderKind::openAICompatible;
        // Claude Code falls back in the direct build as well, unlike codex, which is kept there
        // and dropped only in the store build.
        QTest::newRow("claudeCode, direct") << QVariant("claudeCode") << false << compatible;
        QTest::newRow("claudeCode, store") << QVariant("claudeCode") << true << compatible;
        QTest::newRow("codex, direct") << QVariant("codex") << false << AIProviderKind::codex;
        QTest::newRow("codex, store") << QVariant("codex") << true << compatible;
        QTest::newRow("gemini, store") << QVariant("gemini") << true << compatible;
        QTest::newRow("ollama") << QVariant("ollama") << true << AIProviderKind::ollama;
        QTest::newRow("builtIn") << QVariant("builtIn") << false << AIProviderKind::builtIn;
        // Nothing saved: the built-in AI is unavailable on this desktop.
        QTest::newRow("missing") << QVariant() << false << compatible;
        // A name that is no kind and a value that isn't text both end at the fallback instead of
        // failing.
        QTest::newRow("unknown") << QVariant("mistral") << false << compatible;
        QTest::newRow("not text") << QVariant(3) << false << compatible;
    }
    void theSavedProviderIsHonouredOnlyWhereItIsOffered()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, appStore);
        QFETCH(AIProviderKind, expected);
        m_prefs->set("ai.provider", stored);
        QCOMPARE(AIConfig(*m_prefs, appStore).provider(), expected);
    }

    void anUnknownPresetReadsAsOpenRouterWithItsModelKeys()
    {
        AIConfig config(*m_prefs);
        // Nothing is saved yet, so this is the default preset.
        QCOMPARE(config.openAIPreset().id, QStringLiteral("openrouter"));
        // A removed preset, a known one in the wrong case and an empty id all read as OpenRouter.
        for (const char *id : {"deepseek", "OpenAI", ""}) {
            m_prefs->set("ai.openai.preset", QString::fromLatin1(id));
            QCOMPARE(config.openAIPreset(), OpenAIPreset::named("openrouter"));
        }
        QVERIFY(OpenAIPreset::removedIDs().contains("deepseek"));
        QCOMPARE(config.model(AIProviderKind::openAICompatible, AITier::fast),
                 QStringLiteral("google/gemma-4-26b-a4b-it:free"));
        // The settings key holds the preset's id and the tier, so a model chosen for one preset
        // stays with it: after the switch to xai below, the deep model is xAI's own default and
        // not "my/model".
        m_prefs->set("ai.openai.openrouter.deep", "my/model");
        QCOMPARE(config.model(AIProviderKind::openAICompatible, AITier::deep), QStringLiteral("my/model"));
        m_prefs->set("ai.openai.preset", "xai");
        QCOMPARE(config.model(AIProviderKind::openAICompatible, AITier::deep), QStringLiteral("grok-4.3"));
        QCOMPARE(config.openAIBaseURL(), QStringLiteral("https://api.x.ai/v1"));
    }

    void choosingAnotherPresetForgetsTheKeptAI()
    {
        AIConfig config(*m_prefs);
        m_prefs->set("aiSetup.keptAI", "something");
        // OpenRouter was in force by default, so choosing Gemini is a real change and drops the
        // kept AI.
        config.setOpenAIPreset(OpenAIPreset::named("gemini"));
        QVERIFY(!m_prefs->contains("aiSetup.keptAI"));
        QCOMPARE(m_prefs->string("ai.openai.preset"), QStringLiteral("gemini"));
        m_prefs->set("aiSetup.keptAI", "something");
        // Choosing the preset that is already in force changes nothing, so the kept AI stays.
        config.setOpenAIPreset(OpenAIPreset::named("gemini"));
        QVERIFY(m_prefs->contains("aiSetup.keptAI"));
    }

    void modelsKeepWhatWasStoredEvenWhenEmpty()
    {
        AIConfig config(*m_prefs);
        // Codex has no default model, so an unset one reads as empty, while Claude Code and Gemini
        // bring their own names.
        QCOMPARE(config.model(AIProviderKind::codex, AITier::deep), QString());
        QCOMPARE(config.model(AIProviderKind::claudeCode, AITier::fast), QStringLiteral("haiku"));
        QCOMPARE(config.model(AIProviderKind::gemini, AITier::deep), QStringLiteral("gemini-2.5-pro"));
        // Models are trimmed before they are saved, including a line break from a paste.
        config.setModel(AIProviderKind::gemini, AITier::fast, "  gemini-2.5-flash-lite\n");
        QCOMPARE(m_prefs->string("ai.gemini.fast"), QStringLiteral("gemini-2.5-flash-lite"));
        // Blanks are saved as an empty text instead of removing the key. That difference matters:
        // an unset model reads as the default, an empty one stays empty.
        config.setModel(AIProviderKind::gemini, AITier::fast, "   ");
        QCOMPARE(m_prefs->string("ai.gemini.fast"), QString(""));
        QCOMPARE(config.model(AIProviderKind::gemini, AITier::fast), QString());
        // Claude Code's models have settings keys of their own, without the "ai." prefix and the
        // provider's name that the others carry.
        config.setModel(AIProviderKind::claudeCode, AITier::deep, "opus");
        QCOMPARE(m_prefs->string("deepModel"), QStringLiteral("opus"));
        config.setModel(AIProviderKind::ollama, AITier::fast, "qwen3.5:4b");
        QCOMPARE(m_prefs->string("ai.ollama.fast"), QStringLiteral("qwen3.5:4b"));

        // An empty model survives a reload of the settings file.
        m_prefs->flush();
        // The second Prefs reads the file, so the flush has to come before it.
        Prefs reloaded(m_prefs->filePath());
        QCOMPARE(AIConfig(reloaded).model(AIProviderKind::gemini, AITier::fast), QString());
    }

    void hostsPathsAndNames()
    {
        AIConfig config(*m_prefs);
        QCOMPARE(config.ollamaHost(), QStringLiteral("http://localhost:11434"));
        // An empty host counts as unset and gives the default address, unlike an empty model,
        // which is kept.
        m_prefs->set("ai.ollama.host", "");
        QCOMPARE(config.ollamaHost(), QStringLiteral("http://localhost:11434"));
        m_prefs->set("ai.ollama.host", "http://box:11434");
        QCOMPARE(config.ollamaHost(), QStringLiteral("http://box:11434"));

        QCOMPARE(config.cliPath(AIProviderKind::codex), QString());
        // The path is saved just as typed, with its spaces and its ~; AICLI::locate trims and
        // expands it when it searches.
        config.setCLIPath(AIProviderKind::claudeCode, " ~/bin/claude ");
        QCOMPARE(m_prefs->string("claudePath"), QStringLiteral(" ~/bin/claude "));
        config.setCLIPath(AIProviderKind::gemini, "/opt/gemini");
        QCOMPARE(config.cliPath(AIProviderKind::gemini), QStringLiteral("/opt/gemini"));
        QCOMPARE(m_prefs->string("ai.gemini.path"), QStringLiteral("/opt/gemini"));

        QCOMPARE(config.statusName(), QStringLiteral("OpenRouter"));
        // The custom preset has no address until the user enters one, and until then there is no
        // name to show either.
        m_prefs->set("ai.openai.preset", "custom");
        QCOMPARE(config.openAIBaseURL(), QString());
        QCOMPARE(config.statusName(), std::nullopt);
        m_prefs->set("ai.openai.customBaseURL", "http://127.0.0.1:9/v1");
        QCOMPARE(config.openAIBaseURL(), QStringLiteral("http://127.0.0.1:9/v1"));
        // The name follows the chosen provider; the custom preset saved above no longer counts.
        m_prefs->set("ai.provider", "gemini");
        QCOMPARE(config.statusName(), QStringLiteral("Gemini"));
        m_prefs->set("ai.provider", "builtIn");
        QCOMPARE(config.statusName(), QStringLiteral("Built-in AI"));
    }

    void keysAreTrimmedAndAnEmptyOneIsDeleted()
    {
        // Kept in memory, so the test doesn't touch the desktop's real keyring.
        MemorySecretStore secrets;
        const AIKeys keys(KeychainStore(AIKeys::serviceName(), secrets));
        QCOMPARE(AIKeys::serviceName(), QStringLiteral("com.tamberfields.velt.ai"));
        const OpenAIPreset openRouter = OpenAIPreset::named("openrouter");
        QCOMPARE(keys.key(openRouter), std::nullopt);
        QVERIFY(keys.setKey("  sk-or-v1-abc \n", openRouter));
        // The account name is "openai-compatible:" and the preset's id, so each preset has its own
        // key. Changing this form would leave saved keys unfound.
        QCOMPARE(secrets.read(AIKeys::serviceName(), "openai-compatible:openrouter"), QByteArray("sk-or-v1-abc"));
        QCOMPARE(keys.key(openRouter), QStringLiteral("sk-or-v1-abc"));
        QCOMPARE(secrets.items().constFirst().label, QStringLiteral("Velt – openai-compatible:openrouter"));

        // A key of blanks is empty after trimming. It deletes the stored item and still reports
        // success.
        QVERIFY(keys.setKey(" \t", openRouter));
        QVERIFY(secrets.items().isEmpty());

        // Written straight to the store, since setKey would not save an empty key. Reading it
        // gives no key instead of an empty one.
        secrets.write(AIKeys::serviceName(), "openai-compatible:xai", "", "empty");
        QCOMPARE(keys.key(OpenAIPreset::named("xai")), std::nullopt);
        // These two bytes are not valid UTF-8, so the key reads as missing instead of as damaged
        // text.
        secrets.write(AIKeys::serviceName(), "openai-compatible:openai", "\xff\xfe", "not text");
        QCOMPARE(keys.key(OpenAIPreset::named("openai")), std::nullopt);

        secrets.setRefusing(true);
        // When the store refuses the write, setKey passes that on as false, so the caller can tell
        // the user.
        QVERIFY(!keys.setKey("sk-new", openRouter));
        QCOMPARE(keys.key(OpenAIPreset::named("openai")), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestAIConfig)
#include "tst_aiconfig.moc"
