/*
 * Checks AIConnection, the value that stands for one way to reach an AI: its stored id, its names,
 * its match with the saved settings and the builds that offer it. Ids are read back without any
 * settings, while names and the active connection are worked out from Prefs at the time of the
 * call. The tests therefore change the settings between calls on the same object and expect new
 * answers.
 */
#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIConnection.h"
#include "Platform/Prefs.h"

#include <QTemporaryDir>
#include <QtTest>

class TestAIConnection : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Made anew by init() for each test, on a file numbered by m_n, so a test starts without saved
    // settings.
    std::unique_ptr<Prefs> m_prefs;
    int m_n = 0;

private Q_SLOTS:
    void init() { m_prefs = std::make_unique<Prefs>(m_dir.filePath(QStringLiteral("settings-%1.json").arg(++m_n))); }

    void everyConnectionComesBackFromItsStoredIdAndOtherWordsGiveNone()
    {
        const QList<AIConnection> all{AIConnection::claudeCode(), AIConnection::chatGPT(),
                                      AIConnection::geminiCLI(),  AIConnection::ollama(),
                                      AIConnection::key("claude"), AIConnection::key("custom"),
                                      AIConnection::builtIn()};
        // The id is what gets stored, so turning it back has to give an equal connection for the
        // plain kinds and for those that carry a preset.
        for (const AIConnection &connection : all)
            QCOMPARE(AIConnection::fromID(connection.id()), connection);
        QCOMPARE(AIConnection::chatGPT().id(), "codex");
        QCOMPARE(AIConnection::key("openrouter").id(), "key:openrouter");
        // After "key:" there must be a current preset in its exact case: a removed one, an empty
        // one and "Claude" all fail. "chatGPT" fails too, because that connection's id is "codex".
        for (const char *unknown : {"key:deepseek", "key:", "key:Claude", "Codex", "", "chatGPT"})
            QCOMPARE(AIConnection::fromID(unknown), std::nullopt);
    }

    void namesFollowTheConnectionAndTheCustomHostIsReadAfresh()
    {
        QCOMPARE(AIConnection::ollama().name(*m_prefs), "Ollama (on this device)");
        QCOMPARE(AIConnection::key("xai").shortName(*m_prefs), "xAI Grok");
        QCOMPARE(AIConnection::key("xai").name(*m_prefs), "xAI Grok (API key)");
        const auto custom = AIConnection::key("custom");
        QCOMPARE(custom.shortName(*m_prefs), "Not listed service");
        // No host can be read from this text, so the general name stays.
        m_prefs->set("ai.openai.customBaseURL", "not a url at all");
        QCOMPARE(custom.name(*m_prefs), "Not listed service (API key)");
        m_prefs->set("ai.openai.customBaseURL", "https://llm.example.org:8443/v1");
        // Only the host is shown; the port 8443 and the path /v1 are left out.
        QCOMPARE(custom.shortName(*m_prefs), "llm.example.org");
        QCOMPARE(custom.name(*m_prefs), "llm.example.org (API key)");
    }

    void aKeyEntryNamedLikeAnotherEntryIsToldApart()
    {
        const QList<AIConnection> list{AIConnection::claudeCode(), AIConnection::key("claude"), AIConnection::ollama()};
        // The key entry and the Claude Code entry would both read "Claude", so the key entry gets
        // its longer name. The other one keeps the short form, which is enough to tell them apart.
        QCOMPARE(AIConnection::key("claude").label(list, *m_prefs), "Claude (API key)");
        QCOMPARE(AIConnection::claudeCode().label(list, *m_prefs), "Claude");
        // Nothing in the list is called OpenAI, so the short name will do.
        QCOMPARE(AIConnection::key("openai").label(list, *m_prefs), "OpenAI");
    }

    void theActiveConnectionFollowsTheSavedKind()
    {
        const AIConfig config(*m_prefs, false);
        m_prefs->set("ai.provider", "openAICompatible");
        QCOMPARE(AIConnection::active(config), AIConnection::key("openrouter"));
        // An unknown preset gives the OpenRouter connection, the same fallback AIConfig uses, so
        // the two agree on what is active.
        m_prefs->set("ai.openai.preset", "no-such-preset");
        QCOMPARE(AIConnection::active(config), AIConnection::key("openrouter"));
        m_prefs->set("ai.openai.preset", "gemini");
        QCOMPARE(AIConnection::active(config), AIConnection::key("gemini"));
        m_prefs->set("ai.provider", "codex");
        // The Gemini preset is still saved, but it counts only while the saved kind is the
        // OpenAI-compatible one.
        QCOMPARE(AIConnection::active(config), AIConnection::chatGPT());
    }

    void onlyTheDirectBuildOffersTheOtherCommandLineTools()
    {
        // The argument is true for the store build. Claude Code is refused even in the direct
        // build, the Gemini CLI only in the store build, and connections without a tool are
        // allowed there.
        QVERIFY(!AIConnection::claudeCode().allowed(false));
        QVERIFY(AIConnection::geminiCLI().allowed(false));
        QVERIFY(!AIConnection::geminiCLI().allowed(true));
        QVERIFY(AIConnection::key("custom").allowed(true));
        QVERIFY(AIConnection::builtIn().allowed(true));
    }
};

QTEST_GUILESS_MAIN(TestAIConnection)
#include "tst_aiconnection.moc"
