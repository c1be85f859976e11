#include "AI/Backends/ClaudeFailure.h"
#include "AI/Service/AIConsent.h"
#include "Platform/Prefs.h"

#include <QTemporaryDir>
#include <QtTest>

class TestAIConsent : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<Prefs> m_prefs;
    int m_n = 0;

    ConsentParty ai(const AIConnection &connection) const { return ConsentParty::of(connection, *m_prefs); }
    // The sentence `require` refuses with, or "allowed".
    QString required(const ConsentParty &party, AIConsentPrompt *prompt = nullptr, bool again = false)
    {
        try {
            AIConsent::require(party, again, *m_prefs, prompt);
            return QStringLiteral("allowed");
        } catch (const ClaudeFailureError &refused) {
            return refused.sentence();
        }
    }

private Q_SLOTS:
    void init() { m_prefs = std::make_unique<Prefs>(m_dir.filePath(QStringLiteral("settings-%1.json").arg(++m_n))); }

    void eachPartyHasItsKeyAndItsName_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QString>("customBase");
        QTest::addColumn<QString>("ollamaHost");
        QTest::addColumn<std::optional<QString>>("key");
        QTest::addColumn<QString>("name");
        using K = std::optional<QString>;
        QTest::newRow("claude code") << "claudeCode" << "" << "" << K("ai.consent.claudeCode") << "Claude (Anthropic)";
        QTest::newRow("chatgpt") << "codex" << "" << "" << K("ai.consent.codex") << "ChatGPT (OpenAI)";
        QTest::newRow("claude key") << "key:claude" << "" << "" << K("ai.consent.key:claude") << "Claude (Anthropic)";
        QTest::newRow("openrouter") << "key:openrouter" << "" << "" << K("ai.consent.key:openrouter") << "OpenRouter";
        QTest::newRow("custom host") << "key:custom" << "https://llm.example.org/v1" << ""
                                     << K("ai.consent.key.custom.llm.example.org") << "the AI at llm.example.org";
        QTest::newRow("custom without base") << "key:custom" << "" << "" << K("ai.consent.key.custom.")
                                             << "the AI at Not listed service";
        QTest::newRow("local ollama") << "ollama" << "" << "" << K() << "Ollama";
        QTest::newRow("ollama on loopback") << "ollama" << "" << "http://[::1]:11434" << K() << "Ollama";
        QTest::newRow("ollama elsewhere") << "ollama" << "" << "http://gpu-box.lan:11434" << K("ai.consent.ollama.gpu-box.lan")
                                          << "the Ollama server at gpu-box.lan";
        QTest::newRow("on-device") << "builtIn" << "" << "" << K() << "Built-in AI";
    }
    void eachPartyHasItsKeyAndItsName()
    {
        QFETCH(QString, connection);
        QFETCH(QString, customBase);
        QFETCH(QString, ollamaHost);
        QFETCH(std::optional<QString>, key);
        QFETCH(QString, name);
        m_prefs->set("ai.openai.customBaseURL", customBase);
        m_prefs->set("ai.ollama.host", ollamaHost);
        const ConsentParty party = ai(*AIConnection::fromID(connection));
        QCOMPARE(AIConsent::key(party), key);
        QCOMPARE(AIConsent::inSentence(party, *m_prefs), name);
        QCOMPARE(required(party), key ? "Velt sends nothing to " + name + " until you allow it." : QString("allowed"));
        if (key) {
            m_prefs->set(*key, true);
            QCOMPARE(required(party), "allowed");
            // A setting of the wrong type is no consent.
            m_prefs->set(*key, "true");
            QVERIFY(required(party) != "allowed");
        }
    }

    void cardTextsNameTheParty()
    {
        const ConsentParty claude = ai(AIConnection::claudeCode());
        QCOMPARE(AIConsent::title(claude, *m_prefs), "Send your notes to Claude (Anthropic)?");
        QVERIFY(AIConsent::message(claude, *m_prefs)
                    .startsWith("To clean up notes, give advice, answer questions and research, Velt sends Claude "
                                "(Anthropic) the text of the notes you work on"));
        QCOMPARE(AIConsent::title(ConsentParty::webSearch(), *m_prefs), "Send names and companies to Tavily?");
        QCOMPARE(AIConsent::key(ConsentParty::privateCloud()), "ai.consent.privateCloud");
    }

    void oneQuestionAtATimeAndNotNowLastsForTheLaunch()
    {
        AIConsentPrompt prompt(*m_prefs);
        const ConsentParty claude = ai(AIConnection::claudeCode());
        QVERIFY(required(claude, &prompt) != "allowed");
        QCOMPARE(prompt.pending(), std::nullopt); // asked on the prompt's own turn, never waited for
        QTRY_VERIFY(prompt.pending() == claude);
        QVERIFY(required(ConsentParty::webSearch(), &prompt) != "allowed");
        QCoreApplication::processEvents();
        QVERIFY(prompt.pending() == claude);

        prompt.notNow();
        QCOMPARE(prompt.pending(), std::nullopt);
        QVERIFY(!m_prefs->contains("ai.consent.claudeCode"));
        prompt.ask(claude, false);
        QCOMPARE(prompt.pending(), std::nullopt);
        prompt.ask(ConsentParty::webSearch(), false);
        QVERIFY(prompt.pending() == ConsentParty::webSearch());
        prompt.notNow();
        prompt.ask(claude, true);
        QVERIFY(prompt.pending() == claude);

        int calls = 0;
        prompt.onAllow([&](const ConsentParty &party) {
            QVERIFY(party == claude);
            ++calls;
        });
        prompt.allow();
        QCOMPARE(calls, 1);
        QCOMPARE(m_prefs->boolean("ai.consent.claudeCode"), true);
        prompt.ask(claude, true);
        QCOMPARE(prompt.pending(), std::nullopt);
        AIConsent::withdraw("ai.consent.claudeCode", *m_prefs);
        prompt.ask(claude, true);
        prompt.allow();
        QCOMPARE(calls, 2);
    }

    void everyStoredConsentIsListedSoItCanBeStopped()
    {
        QCOMPARE(AIConsent::grantedParties({AIConnection::ollama(), AIConnection::builtIn()}, *m_prefs),
                 QList<AIConsent::Granted>());
        m_prefs->set("ai.consent.websearch", true);
        m_prefs->set("ai.consent.key:claude", true);
        m_prefs->set("ai.consent.key:openai", false);
        // An earlier custom host, an AI no longer among the user's and a withdrawn preset.
        m_prefs->set("ai.consent.key.custom.old-host.example", true);
        m_prefs->set("ai.consent.codex", true);
        m_prefs->set("ai.consent.key:groq", true);
        m_prefs->set("ai.consent.ollama.gpu-box.lan", true);
        const QList<AIConsent::Granted> granted = AIConsent::grantedParties(
            {AIConnection::ollama(), AIConnection::key("claude"), AIConnection::key("openai")}, *m_prefs);
        QList<AIConsent::Granted> expected{{"ai.consent.key:claude", "Claude (Anthropic)"},
                                           {"ai.consent.websearch", "Tavily"},
                                           {"ai.consent.codex", "ChatGPT (OpenAI)"},
                                           {"ai.consent.key.custom.old-host.example", "old-host.example"},
                                           {"ai.consent.key:groq", "Groq"},
                                           {"ai.consent.ollama.gpu-box.lan", "Ollama at gpu-box.lan"}};
        QCOMPARE(granted, expected);
        AIConsent::withdraw("ai.consent.key.custom.old-host.example", *m_prefs);
        expected.removeAt(3);
        QCOMPARE(AIConsent::grantedParties({AIConnection::key("claude")}, *m_prefs), expected);
    }
};

QTEST_GUILESS_MAIN(TestAIConsent)
#include "tst_aiconsent.moc"
