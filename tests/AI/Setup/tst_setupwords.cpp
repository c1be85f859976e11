/*
 * Exercises the lookups in SetupWords: matching a wanted model name against a list, mapping setup
 * options to connections and presets, and wording where the notes would go. Name matching runs
 * from a data table that holds the expected result of both matchers side by side, so rows can show
 * where they part. The other tests compare results directly, and only the last one needs stored
 * settings, which it keeps in a temporary directory.
 */
#include "AI/Setup/SetupWords.h"
#include "Platform/Prefs.h"

#include <QTemporaryDir>
#include <QtTest>

class TestSetupWords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aListedModelAnswersToItsNameOnlyAsTheRuleAllows_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<bool>("has");
        QTest::addColumn<bool>("serves");
        QTest::newRow("exact") << "llama3" << QStringList{"llama3"} << true << true;
        QTest::newRow("listed with latest") << "llama3" << QStringList{"llama3:latest"} << true << true;
        // The ":latest" tag is implied on the listed side only: "llama3" finds "llama3:latest",
        // but the reverse fails both checks.
        QTest::newRow("asked with latest") << "llama3:latest" << QStringList{"llama3"} << false << false;
        // The two matchers part here: a size tag after the colon fails hasModel and passes
        // servesModel.
        QTest::newRow("listed with a size tag") << "Y" << QStringList{"Y:7b"} << false << true;
        // "Yi:6b" starts with "Y" but has no colon right after it, so a bare prefix comparison
        // would wrongly match.
        QTest::newRow("another model sharing the start") << "Y" << QStringList{"Yi:6b"} << false << false;
    }
    void aListedModelAnswersToItsNameOnlyAsTheRuleAllows()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, listed);
        QFETCH(bool, has);
        QFETCH(bool, serves);
        QCOMPARE(SetupWords::hasModel(name, listed), has);
        QCOMPARE(SetupWords::servesModel(name, listed), serves);
    }

    void optionsMapToTheirConnectionsAndPresets()
    {
        QCOMPARE(SetupWords::connectionFor(SetupOptionID::websearch), std::nullopt);
        QCOMPARE(SetupWords::connectionFor(SetupOptionID::chatgpt), AIConnection::chatGPT());
        QCOMPARE(SetupWords::connectionFor(SetupOptionID::xai), AIConnection::key("xai"));
        // Web search takes a key yet has neither a connection nor a preset, so being key-based
        // does not promise a value from the other two lookups.
        QVERIFY(SetupWords::isKeyBased(SetupOptionID::websearch));
        QCOMPARE(SetupWords::presetOf(SetupOptionID::websearch), std::nullopt);
        QVERIFY(!SetupWords::isKeyBased(SetupOptionID::ollama));
        QCOMPARE(SetupWords::forPreset("openrouter"), SetupOptionID::openrouter);
        QCOMPARE(SetupWords::forPreset("deepseek"), std::nullopt);
        QCOMPARE(setupOptionIDFromRaw("ChatGPT"), std::nullopt);
    }

    void whereNotesGoNamesTheCompanyOrTheCustomHost()
    {
        QTemporaryDir dir;
        // Declared after dir, so it is destroyed before the directory is removed.
        Prefs prefs(dir.filePath("settings.json"));
        prefs.set("ai.openai.customBaseURL", "https://llm.example.net/v1");
        QCOMPARE(SetupWords::whereNotesGo(SwitchTarget::key(OpenAIPreset::named("claude")), prefs),
                 "Your notes would then go to Anthropic.");
        QCOMPARE(SetupWords::whereNotesGo(SwitchTarget::key(OpenAIPreset::named("custom")), prefs),
                 "Your notes would then go to llm.example.net.");
        QCOMPARE(SetupWords::whereNotesGo(SwitchTarget::codex(), prefs), "Your notes would then go to OpenAI.");
        QCOMPARE(SetupWords::aiName(SwitchTarget::ollama({}), prefs), "Ollama");
    }
};

QTEST_GUILESS_MAIN(TestSetupWords)
#include "tst_setupwords.moc"
