#include "AI/Onboarding/OnboardingCopy.h"

#include <QtTest>

using namespace OnboardingCopy;
using OptText = std::optional<QString>;

class OnboardingCopyTest : public QObject {
    Q_OBJECT
private slots:
    void theConnectedAIIsNamedByItsProviderAndPreset_data()
    {
        QTest::addColumn<std::optional<AIProviderKind>>("provider");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<OptText>("name");
        QTest::addColumn<QString>("found");
        using P = std::optional<AIProviderKind>;
        QTest::newRow("ChatGPT connector") << P(AIProviderKind::codex) << "openrouter" << OptText("ChatGPT")
                                           << "ChatGPT is already set up on this device, and it works.";
        QTest::newRow("Gemini key") << P(AIProviderKind::openAICompatible) << "gemini" << OptText("Gemini")
                                    << "Gemini is already set up on this device.";
        QTest::newRow("Claude key") << P(AIProviderKind::openAICompatible) << "claude" << OptText("Claude")
                                    << "Claude is already set up on this device.";
        QTest::newRow("another preset") << P(AIProviderKind::openAICompatible) << "xai" << OptText("Status Name")
                                        << "Status Name is already set up on this device.";
        QTest::newRow("Ollama") << P(AIProviderKind::ollama) << "gemini" << OptText("Status Name")
                                << "Status Name is already set up on this device, and it works.";
        QTest::newRow("built-in") << P(AIProviderKind::builtIn) << "openrouter" << OptText("Status Name")
                                  << "Velt's built-in AI is ready. It runs on this device, so your notes stay here.";
    }
    void theConnectedAIIsNamedByItsProviderAndPreset()
    {
        QFETCH(std::optional<AIProviderKind>, provider);
        QFETCH(QString, preset);
        QFETCH(OptText, name);
        QFETCH(QString, found);
        const Service service{provider, QStringLiteral("Status Name"), preset, std::nullopt};
        QCOMPARE(OnboardingCopy::name(service), name);
        QCOMPARE(OnboardingCopy::found(service), found);
    }

    void aKeyEndpointAnswersOnlyAfterAPassedTestAndNoNameIsAnAI()
    {
        Service service{AIProviderKind::openAICompatible, std::nullopt, QStringLiteral("xai"), true};
        QVERIFY(answers(service));
        QCOMPARE(found(service), "An AI is already set up on this device, and it works.");
        service.connectionTestPassed = false;
        QVERIFY(!answers(service));
    }

    void theBuiltInSentenceNamesTheCloudOnlyWhereItExists()
    {
        const Service builtIn{AIProviderKind::builtIn, {}, QStringLiteral("openrouter"), {}};
        QCOMPARE(found(builtIn, {.appStore = true, .builtInAvailable = true, .cloudEntitled = true, .privateCloudSystem = true}),
                 "Velt's built-in AI is ready. It runs on this device. Very long notes can use Apple's Private Cloud "
                 "Compute, only if you allow it.");
        QCOMPARE(found(builtIn, {.appStore = true, .builtInAvailable = true, .cloudEntitled = true, .privateCloudSystem = false}),
                 "Velt's built-in AI is ready. It runs on this device, so your notes stay here.");
    }

    void theClaudeHintFollowsTheBuild_data()
    {
        QTest::addColumn<bool>("appStore");
        QTest::addColumn<bool>("builtIn");
        QTest::addColumn<QString>("hint");
        QTest::newRow("this build") << false << false << "Gemini (free) or ChatGPT are easier to set up.";
        QTest::newRow("store") << true << false << "Gemini (free) is easier to set up.";
        QTest::newRow("store with the built-in AI")
            << true << true
            << "Gemini (free) is easier to set up. The built-in AI works right away with no account, but it's slower.";
    }
    void theClaudeHintFollowsTheBuild()
    {
        QFETCH(bool, appStore);
        QFETCH(bool, builtIn);
        QFETCH(QString, hint);
        QCOMPARE(claudeEasier({.appStore = appStore, .builtInAvailable = builtIn}), hint);
    }

    void notesTilesMatchTheirIdExactly_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("line");
        QTest::newRow("onenote") << "onenote" << "OneNote" << "Sign in with Microsoft. No export needed.";
        QTest::newRow("appleNotes, no direct reader")
            << "appleNotes" << "Apple Notes" << "From Notes' Markdown export, with short steps";
        QTest::newRow("evernote") << "evernote" << "Evernote" << "From an export, with short steps";
        QTest::newRow("notion") << "notion" << "Notion" << "From an export, with short steps";
        QTest::newRow("keep") << "keep" << "Google Keep" << "From an export, with short steps";
        QTest::newRow("capitalised") << "Evernote" << "Start fresh" << "A blank note, ready to type in";
        QTest::newRow("empty") << "" << "Start fresh" << "A blank note, ready to type in";
    }
    void notesTilesMatchTheirIdExactly()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, line);
        QCOMPARE(noteTile(id), (Tile{name, line}));
    }

    void geminiProblemsPreferTheWarning_data()
    {
        QTest::addColumn<OptText>("warning");
        QTest::addColumn<OptText>("problem");
        QTest::addColumn<OptText>("sentence");
        const QString offline = "You seem to be offline. Connect to the internet and try again.";
        QTest::newRow("neither") << OptText() << OptText() << OptText();
        QTest::newRow("both: the warning")
            << OptText("Clipboard is EMPTY") << OptText("offline")
            << OptText("Nothing's copied yet. On Google's page, click Copy next to your code, then click Paste.");
        QTest::newRow("incomplete") << OptText("incomplete code") << OptText()
                                    << OptText("Part of the code is missing. On Google's page, click Copy next to it again.");
        QTest::newRow("other warning") << OptText("odd") << OptText()
                                       << OptText("That isn't the code from Google. On Google's page, click Copy next to your code, then click Paste.");
        QTest::newRow("offline") << OptText() << OptText("You are Offline") << OptText(offline);
        QTest::newRow("not accepted") << OptText() << OptText("Google didn't accept it")
                                      << OptText("Google didn't accept that code. On Google's page, click Copy next to it again, then click Paste.");
        QTest::newRow("limit") << OptText() << OptText("rate limit")
                               << OptText("Google's free limit is reached for now. Wait a minute and try again.");
        QTest::newRow("country") << OptText() << OptText("Not in your Country")
                                 << OptText("Google's free AI isn't available where you are. Choose ChatGPT instead.");
        QTest::newRow("other") << OptText() << OptText("500")
                               << OptText("Velt couldn't check the code with Google just now. Try again in a minute, or choose ChatGPT.");
    }
    void geminiProblemsPreferTheWarning()
    {
        QFETCH(OptText, warning);
        QFETCH(OptText, problem);
        QFETCH(OptText, sentence);
        QCOMPARE(geminiProblem(warning, problem), sentence);
    }

    void chatGPTProblemsTestTheTextBeforeTheStep_data()
    {
        QTest::addColumn<OptText>("problem");
        QTest::addColumn<QString>("step");
        QTest::addColumn<OptText>("sentence");
        QTest::newRow("none") << OptText() << "install" << OptText();
        QTest::newRow("work account") << OptText("Work and School accounts") << "signin"
                                      << OptText("ChatGPT work and school accounts can't connect yet. Sign in with a personal ChatGPT account, or choose Gemini.");
        QTest::newRow("offline at install") << OptText("offline") << "install"
                                            << OptText("You seem to be offline. Connect to the internet and try again.");
        QTest::newRow("install") << OptText("exit 1") << "install"
                                 << OptText("Velt couldn't get ChatGPT ready on this device just now. Check that you're online, then click Sign in with ChatGPT again.");
        QTest::newRow("sign-in before limit") << OptText("limit") << "signin"
                                              << OptText("The sign-in didn't finish. Click Sign in with ChatGPT to try again.");
        QTest::newRow("limit") << OptText("usage LIMIT") << "test"
                               << OptText("You've reached your ChatGPT plan's limit for now. Try again later, or choose Gemini.");
        QTest::newRow("other") << OptText("??") << "Install"
                               << OptText("ChatGPT didn't answer just now. Click Sign in with ChatGPT to try again, or choose Gemini.");
    }
    void chatGPTProblemsTestTheTextBeforeTheStep()
    {
        QFETCH(OptText, problem);
        QFETCH(QString, step);
        QFETCH(OptText, sentence);
        QCOMPARE(chatGPTProblem(problem, step), sentence);
    }
};

QTEST_MAIN(OnboardingCopyTest)
#include "tst_onboardingcopy.moc"
