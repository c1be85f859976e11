#include "Platform/Error.h"
#include "Platform/KeyFormats.h"

#include <QJsonDocument>
#include <QtTest>

namespace {
QString repeat(const char *piece, int times) { return QString::fromLatin1(piece).repeated(times); }
} // namespace

Q_DECLARE_METATYPE(KeyVerdict)

class TestKeyFormats : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleaningLeavesTheBareKey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("variable line") << "  OPENAI_API_KEY=\"sk-abc123\"  " << "sk-abc123";
        QTest::newRow("shell export keeps everything") << "export OPENAI_API_KEY=sk-abc" << "export OPENAI_API_KEY=sk-abc";
        QTest::newRow("lower-case name stays") << "api_key=sk-abc" << "api_key=sk-abc";
        QTest::newRow("leading equals stays") << "=sk-abc" << "=sk-abc";
        QTest::newRow("bearer any case") << "BeArEr sk-abc" << "sk-abc";
        QTest::newRow("bearer and a tab stays") << "Bearer\tsk-abc" << "Bearer\tsk-abc";
        QTest::newRow("quotes and backticks") << "`'sk-abc'`" << "sk-abc";
        QTest::newRow("quotes only") << "\" ' ` \"" << "";
        QTest::newRow("line breaks inside") << "sk-abc\r\n123\n" << "sk-abc123";
        QTest::newRow("zero-width and non-breaking spaces")
            << QString::fromUtf8("\u00a0\u200bsk-abc\u200d123\ufeff\u2060\u00a0") << "sk-abc123";
    }
    void cleaningLeavesTheBareKey()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(KeyFormats::clean(text), expected);
    }

    void aKeyIsJudgedAgainstTheOptionBeingSetUp_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<SetupOptionID>("expected");
        QTest::addColumn<KeyVerdict>("verdict");
        const QString classicGoogle = "AIza" + repeat("a", 35);
        const QString project = "sk-proj-" + repeat("Ab1_", 6);
        const QString older = "sk-" + repeat("a1", 24);
        QTest::newRow("classic google fits") << classicGoogle << SetupOptionID::gemini << KeyVerdict{KeyVerdict::Fits{classicGoogle}};
        QTest::newRow("newer google fits") << "AQ." + repeat("x.", 15) << SetupOptionID::gemini
                                           << KeyVerdict{KeyVerdict::Fits{"AQ." + repeat("x.", 15)}};
        QTest::newRow("google cut short") << "AIza" + repeat("a", 10) << SetupOptionID::gemini << KeyVerdict{KeyVerdict::Incomplete{}};
        QTest::newRow("not google at all") << repeat("b", 39) << SetupOptionID::gemini << KeyVerdict{KeyVerdict::DoesNotFit{}};
        QTest::newRow("openai key given as claude") << project << SetupOptionID::claude
                                                    << KeyVerdict{KeyVerdict::OtherProvider{{SetupOptionID::openai}, project}};
        QTest::newRow("openai key given as custom") << project << SetupOptionID::custom << KeyVerdict{KeyVerdict::Fits{project}};
        QTest::newRow("older openai key") << older << SetupOptionID::openai << KeyVerdict{KeyVerdict::Fits{older}};
        QTest::newRow("older openai one short") << "sk-" + repeat("a", 47) << SetupOptionID::openai
                                                << KeyVerdict{KeyVerdict::Incomplete{}};
        QTest::newRow("openrouter with marker") << "sk-or-v1-" + repeat("f", 20) << SetupOptionID::openrouter
                                                << KeyVerdict{KeyVerdict::Fits{"sk-or-v1-" + repeat("f", 20)}};
        QTest::newRow("empty") << " '' " << SetupOptionID::xai << KeyVerdict{KeyVerdict::Empty{}};
        QTest::newRow("ollama 16") << repeat("a1", 8) << SetupOptionID::ollama << KeyVerdict{KeyVerdict::Fits{repeat("a1", 8)}};
        QTest::newRow("chatgpt 15") << repeat("a", 15) << SetupOptionID::chatgpt << KeyVerdict{KeyVerdict::DoesNotFit{}};
        QTest::newRow("space inside") << repeat("a", 10) + " " + repeat("b", 9) << SetupOptionID::ollama
                                      << KeyVerdict{KeyVerdict::DoesNotFit{}};
    }
    void aKeyIsJudgedAgainstTheOptionBeingSetUp()
    {
        QFETCH(QString, text);
        QFETCH(SetupOptionID, expected);
        QFETCH(KeyVerdict, verdict);
        QCOMPARE(KeyFormats::check(text, expected), verdict);
    }

    void formatsMasksAndNamesReadAsTheUserSeesThem()
    {
        QCOMPARE(KeyFormats::formats(SetupOptionID::gemini).size(), 2);
        QCOMPARE(KeyFormats::formats(SetupOptionID::openai).value(1).description,
                 "older keys: “sk-” and 48 letters and digits");
        QVERIFY(KeyFormats::formats(SetupOptionID::custom).isEmpty());
        const KeyFormat tavily = KeyFormats::formats(SetupOptionID::websearch).value(0);
        QCOMPARE(KeyFormat::fromJson(tavily.toJson()), tavily);
        QVERIFY_THROWS_EXCEPTION(VeltError, KeyFormat::fromJson(QJsonObject{{"prefix", "x"}, {"pattern", 3}}));

        QCOMPARE(KeyFormats::mask("abc"), "••••");
        QCOMPARE(KeyFormats::mask("abcdefg"), "•••••••");
        QCOMPARE(KeyFormats::mask("abcdEFGwxyz"), "abcd…wxyz");

        QCOMPARE(KeyFormats::names({}), "");
        QCOMPARE(KeyFormats::names({SetupOptionID::xai}), "xAI Grok");
        QCOMPARE(KeyFormats::names({SetupOptionID::websearch, SetupOptionID::custom}), "Tavily web search or Not listed");
        QCOMPARE(KeyFormats::names({SetupOptionID::gemini, SetupOptionID::openai, SetupOptionID::xai}),
                 "Google Gemini, OpenAI or xAI Grok");
    }

    void keyShapedTextIsRemoved_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("anthropic key") << "Invalid key sk-ant-api03-AbCdEfGhIjKlMnOpQrSt_uv." << "Invalid key [key removed].";
        QTest::newRow("google key in a query") << "?key=AIzaSyA1234567890abcdefghijklmnopqrstu" << "?key=[key removed]";
        QTest::newRow("bearer header") << "Authorization: Bearer abc.def-123" << "Authorization: [key removed]";
        QTest::newRow("token query") << "GET /x?token=abcdefgh1&y=2" << "GET /x?[key removed]&y=2";
        QTest::newRow("groq and nvidia") << "gsk_abcdefghij0 nvapi-abcdefghij" << "[key removed] [key removed]";
        QTest::newRow("digest") << "sha " + repeat("0a", 20) + " ok" << "sha [key removed] ok";
        QTest::newRow("short prefix is no key") << "see sk-short and task-list" << "see sk-short and task-list";
        QTest::newRow("the mark survives a second pass") << "[key removed]" << "[key removed]";
    }
    void keyShapedTextIsRemoved()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(KeyFormats::redact(text), expected);
        QCOMPARE(KeyFormats::redact(expected), expected);
    }

    void heldKeysAndGivenValuesAreRemovedWordForWord()
    {
        MemorySecretStore secrets;
        const KeychainStore store(QStringLiteral("test.ai"), secrets);
        // Dots and a short length: no pattern would catch it.
        store.write("my.key.v2", QStringLiteral("openai-compatible:custom"));
        store.write("\xff\xfe", QStringLiteral("openai-compatible:xai"));
        KeyFormats::holdKeysOf(KeyFormats::HeldKeys{store, {"openai-compatible:custom", "openai-compatible:xai", "websearch"}});
        QCOMPARE(KeyFormats::redactKeys("refused my.key.v2 at my.key.v2"), "refused [key removed] at [key removed]");
        QCOMPARE(KeyFormats::redactKeys("tok hunter2 / p4ss.word!", {"hunter2", " p4ss.word "}),
                 "tok hunter2 / [key removed]!");
        // Stored a moment ago: read afresh.
        store.write("fresh.one.1", QStringLiteral("websearch"));
        QCOMPARE(KeyFormats::redactKeys("x fresh.one.1"), "x [key removed]");
        secrets.setRefusing(true);
        QCOMPARE(KeyFormats::redactKeys("locked my.key.v2 sk-abcdefghijk"), "locked my.key.v2 [key removed]");
        KeyFormats::holdKeysOf(std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestKeyFormats)
#include "tst_keyformats.moc"
