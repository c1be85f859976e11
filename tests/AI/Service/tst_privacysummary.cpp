#include "AI/Backends/AIConfig.h"
#include "AI/Service/PrivacySummary.h"
#include "Platform/Prefs.h"

#include <QTemporaryDir>
#include <QtTest>

using PrivacySummary::Facts;

namespace {
using Settings = QList<QPair<QString, QVariant>>;
} // namespace

Q_DECLARE_METATYPE(Facts)

class TestPrivacySummary : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_n = 0;

    std::unique_ptr<Prefs> prefsWith(const Settings &settings)
    {
        auto prefs = std::make_unique<Prefs>(m_dir.filePath(QString::number(++m_n)));
        for (const auto &[key, value] : settings)
            prefs->set(key, value);
        return prefs;
    }

private Q_SLOTS:
    void theLinesSayWhereNotesGoUnderTheSavedSettings_data()
    {
        QTest::addColumn<Settings>("settings");
        QTest::addColumn<Facts>("facts");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("secondText");
        const QString web = "Web search", device = "On this device", velt = "Velt itself";
        QTest::newRow("built-in, no cloud possible")
            << Settings{{"ai.provider", "builtIn"}} << Facts{}
            << QStringList{device, "Built-in AI", "No cloud AI", web, velt}
            << "Runs on this device. The notes it cleans up and reads don't leave it.";
        QTest::newRow("built-in, cloud possible, not allowed")
            << Settings{{"ai.provider", "builtIn"}} << Facts{true, std::nullopt, true}
            << QStringList{device, "Built-in AI", "Apple's Private Cloud Compute", web, velt}
            << "Runs on this device. What's too long for it can use Apple's Private Cloud Compute (below), only if you "
               "allow it.";
        QTest::newRow("Ollama with recaps shared")
            << Settings{{"ai.provider", "ollama"}} << Facts{false, QString("recaps.example"), false}
            << QStringList{device, "Ollama", web, "Share Recap", velt}
            << "Runs on this device, or on your own computer. The notes it reads go nowhere else.";
        QTest::newRow("an endpoint with no preset saved is OpenRouter")
            << Settings{{"ai.provider", "openAICompatible"}} << Facts{}
            << QStringList{device, "Your own AI: OpenRouter", web, velt}
            << "The text of the notes you work on (and transcripts, when you use them) goes from this device to "
               "OpenRouter, under your own account or key, once you allow it.";
        QTest::newRow("Claude's preset names its maker")
            << Settings{{"ai.provider", "openAICompatible"}, {"ai.openai.preset", "claude"}} << Facts{}
            << QStringList{device, "Your own AI: Claude (Anthropic)", web, velt} << QString();
        QTest::newRow("a custom endpoint is its host")
            << Settings{{"ai.provider", "openAICompatible"},
                        {"ai.openai.preset", "custom"},
                        {"ai.openai.customBaseURL", "https://llm.example.org/v1"}}
            << Facts{} << QStringList{device, "Your own AI: llm.example.org", web, velt} << QString();
        QTest::newRow("ChatGPT's tool")
            << Settings{{"ai.provider", "codex"}} << Facts{}
            << QStringList{device, "Your own AI: ChatGPT (OpenAI)", web, velt} << QString();
        QTest::newRow("a preset of the wrong type reads as none")
            << Settings{{"ai.provider", "openAICompatible"}, {"ai.openai.preset", 7}} << Facts{}
            << QStringList{device, "Your own AI: OpenRouter", web, velt} << QString();
    }
    void theLinesSayWhereNotesGoUnderTheSavedSettings()
    {
        QFETCH(Settings, settings);
        QFETCH(Facts, facts);
        QFETCH(QStringList, titles);
        QFETCH(QString, secondText);
        auto prefs = prefsWith(settings);
        const QList<PrivacySummary::Line> lines = PrivacySummary::lines(*prefs, facts);
        QStringList got;
        for (const PrivacySummary::Line &line : lines)
            got << line.title;
        QCOMPARE(got, titles);
        if (!secondText.isEmpty())
            QCOMPARE(lines.at(1).text, secondText);
    }

    void withNothingChosenNoAIIsNamedAsIfChosen()
    {
        auto prefs = prefsWith({});
        if (AIConfig(*prefs).provider() != AIProviderKind::openAICompatible)
            QSKIP("a built-in AI serves this machine");
        const QList<PrivacySummary::Line> lines = PrivacySummary::lines(*prefs, Facts{});
        QCOMPARE(lines.at(1).title, "No AI connected");
        QCOMPARE(lines.at(1).text, "Nothing goes to an AI until you connect one.");
        prefs->set("ai.openai.preset", "openrouter");
        QCOMPARE(PrivacySummary::lines(*prefs, Facts{}).at(1).title, "Your own AI: OpenRouter");
    }

    void thePrivateCloudLineSaysWhetherItWasAllowed()
    {
        auto prefs = prefsWith({{"ai.provider", "builtIn"}});
        const Facts cloud{true, std::nullopt, true};
        QVERIFY(PrivacySummary::lines(*prefs, cloud).at(2).text.endsWith("once you allow it. Apple says it stores nothing."));
        prefs->set("ai.consent.privateCloud", true);
        QVERIFY(PrivacySummary::lines(*prefs, cloud).at(2).text.endsWith(
            "because you allowed it. Apple says it stores nothing. Stop it under “Allowed to receive your notes”."));
    }

    void webSearchNamesTavilyOnlyWhileAllowed()
    {
        auto prefs = prefsWith({{"ai.provider", "ollama"}});
        const auto webLine = [&] { return PrivacySummary::lines(*prefs, {}).at(2).text; };
        QVERIFY(webLine().startsWith("Off until you connect it."));
        prefs->set("ai.consent.websearch", true);
        QVERIFY(webLine().contains("go to Tavily with your key"));
        prefs->remove("ai.consent.websearch");
        QVERIFY(webLine().startsWith("Off until you connect it."));
    }

    void theShareRecapLineNamesItsHost()
    {
        auto prefs = prefsWith({{"ai.provider", "ollama"}});
        const QString text = PrivacySummary::lines(*prefs, {false, QString("recaps.example"), false}).at(3).text;
        QVERIFY(text.contains("goes to recaps.example, as a page anyone with the link can read"));
    }

    void theOneLineSaysWhetherABuiltInAIRunsHere_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<bool>("builtInAvailable");
        QTest::addColumn<bool>("runsHere");
        QTest::newRow("built-in chosen") << "builtIn" << false << true;
        QTest::newRow("Ollama, built-in available") << "ollama" << true << true;
        QTest::newRow("Ollama, no built-in") << "ollama" << false << false;
    }
    void theOneLineSaysWhetherABuiltInAIRunsHere()
    {
        QFETCH(QString, provider);
        QFETCH(bool, builtInAvailable);
        QFETCH(bool, runsHere);
        auto prefs = prefsWith({{"ai.provider", provider}});
        const QString line = PrivacySummary::oneLine(*prefs, {false, std::nullopt, builtInAvailable});
        QCOMPARE(line.endsWith("The built-in AI runs here too."), runsHere);
        QCOMPARE(line.endsWith("They go to an AI only when you connect one and allow it."), !runsHere);
    }
};

QTEST_GUILESS_MAIN(TestPrivacySummary)
#include "tst_privacysummary.moc"
