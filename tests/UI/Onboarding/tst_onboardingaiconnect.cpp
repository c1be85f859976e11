// The pages that connect the chosen AI on the "Your AI" screen: ChatGPT's sign-in over a fake connector,
// Gemini's key over the stub endpoint and the clipboard in memory, Claude's introduction by build and its
// guided steps; drawn offscreen.

#include "AI/Onboarding/OnboardingCopy.h"
#include "AI/Setup/ChatGPTRoute.h"
#include "Support/FakeTool.h"
#include "UI/ConnectAI/GuidedStepsView.h"
#include "UI/Onboarding/OnboardingAIRig.h"
#include "UI/Onboarding/OnboardingProblem.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using Page = OnboardingAIPages::Page;
using Choice = OnboardingController::AIChoice;

namespace {

const QString kGeminiKey = QStringLiteral("AIzaSyAbcdefghijklmnopqrstuvwxyz0123456");
const QString kOpenAIKey = QStringLiteral("sk-proj-Abcdefghijklmnopqrstuvwxyz0123456789");

QString stepOf(const AISetupController &setup)
{
    const std::optional<ConnectHelp::Step> step = setup.step();
    return step ? step->id : QString();
}

// The sentence the page shows under its problem line; empty while none shows.
QString problemLine(const OnboardingAIRig &rig)
{
    auto *problem = rig.shown<OnboardingProblem>("problem");
    return problem ? problem->text() : QString();
}

// The ChatGPT option at its sign-in step over a fake connector the live launcher starts.
struct SignInRig {
    OnboardingAIRig rig;
    QTemporaryDir tools;
    FakeTool codex{tools.path(), QStringLiteral("codex")};
    std::weak_ptr<SetupProcess> child;

    AISetupController &atSignIn()
    {
        codex.write();
        ServiceFixture &f = rig.keys.f;
        rig.ownSetup = [this, &f] {
            SetupServices s;
            s.http = &f.transport;
            s.check = [](AIProviderKind) { return QtFuture::makeReadyFuture(ClaudeCLI::Status(ClaudeCLI::NotLoggedIn{})); };
            s.locate = [this](AIProviderKind) -> std::optional<QString> { return codex.path(); };
            CLIHost host = CLIHost::current();
            host.supportFolder = f.dir.filePath(QStringLiteral("support"));
            s.launch = [this, launch = SetupServices::launcher(host)](const QString &program, const QStringList &args) {
                std::shared_ptr<SetupProcess> started = launch(program, args);
                child = started;
                return started;
            };
            s.open = [this](const QUrl &url) { rig.keys.opened.append(url); };
            s.home = f.dir.path();
            auto setup = std::make_unique<AISetupController>(f.prefs, f.aiKeys, s);
            setup->setService(f.claude.get());
            setup->chatGPT().setClock(f.clock);
            return setup;
        };
        rig.makeFlow();
        rig.flow->setAIChoice(Choice::chatgpt);
        rig.setup().choose(SetupOptionID::chatgpt);
        if (!QTest::qWaitFor([&] { return stepOf(rig.setup()) == QLatin1String("signin"); }, 5000))
            qFatal("the ChatGPT option never reached its sign-in step");
        return rig.setup();
    }
    QString output() const
    {
        const std::shared_ptr<SetupProcess> running = child.lock();
        return running ? running->output() : QString();
    }
    // One pass of the sign-in watch.
    void pass() { rig.keys.f.clock.advance(std::chrono::seconds(2)); }
};

} // namespace

class TestOnboardingAIConnect : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { AISetupState::pendingStart.reset(); }

    void theSignInWaitsInTheBrowserThenOffersItsPageAgainAndTakesACode()
    {
        SignInRig s;
        s.codex.on("login", s.codex.out("Open https://auth.example.com/oauth/authorize?client=1 to sign in\n"
                                        "Paste code here: ") +
                                FakeTool::answerLines({{"*", s.codex.out("Thanks.\n") + FakeTool::sleepMs(30000)}}));
        AISetupController &setup = s.atSignIn();
        OnboardingAIRig &rig = s.rig;
        rig.show();
        QCOMPARE(rig.screen->page(), Page::chatGPT);
        // Before the sign-in starts nothing stands between the words and the button.
        QVERIFY(!rig.shown("signingIn") && !rig.shown("installing") && !rig.shown("checkingChatGPT"));
        QVERIFY(rig.screen->defaultButton()->isEnabled());

        QTest::keyClick(rig.screen->defaultButton(), Qt::Key_Return);
        QVERIFY(setup.notice());
        QVERIFY(rig.shown("signingIn"));
        QVERIFY(!rig.shown("reopenSignIn")); // its address isn't known yet
        QVERIFY(!rig.shown("codeRow"));

        QTRY_VERIFY(s.output().contains("Paste code"));
        s.pass();
        QVERIFY(setup.signInURL());
        auto *reopen = rig.shown<QPushButton>("reopenSignIn");
        QVERIFY(reopen);
        reopen->click();
        QCOMPARE(rig.keys.opened.value(0), QUrl("https://auth.example.com/oauth/authorize?client=1"));

        auto *code = rig.shown<QLineEdit>("codeField");
        QVERIFY(code);
        code->setFocus();
        QTest::keyClicks(code, " 4242 ");
        QTest::keyClick(code, Qt::Key_Return);
        QCOMPARE(code->text(), QString());
        QTRY_COMPARE(s.codex.input(), QByteArray("4242\n"));
        QVERIFY(!setup.wantsCode());
        // The field's Return was its own: the main button wasn't pressed again.
        QCOMPARE(stepOf(setup), QString("signin"));
    }

    void theChatGPTButtonWaitsForDetectionAndAProblemIsSaidPlainly()
    {
        OnboardingAIRig rig;
        rig.makeFlow();
        rig.flow->setAIChoice(Choice::chatgpt);
        rig.show();
        QCOMPARE(rig.setup().stage(), AISetupController::Stage::detecting);
        QVERIFY(!rig.screen->defaultButton()->isEnabled());
        QCOMPARE(problemLine(rig), QString());

        rig.setup().fail(QStringLiteral("The network is offline (<b>code 6</b>)."));
        QCOMPARE(problemLine(rig), "You seem to be offline. Connect to the internet and try again.");
    }

    void geminiKeyTroubleIsSaidInGooglesWords_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<bool>("byPaste");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("Paste with nothing copied")
            << "" << "" << true << "Nothing's copied yet. On Google's page, click Copy next to your code, then click Paste.";
        QTest::newRow("Return on an empty field")
            << "  " << "" << false << "Nothing's copied yet. On Google's page, click Copy next to your code, then click Paste.";
        QTest::newRow("another vendor's key")
            << kOpenAIKey << "" << false
            << "That isn't the code from Google. On Google's page, click Copy next to your code, then click Paste.";
        QTest::newRow("a copied key cut short")
            << "" << "AIzaSyAbc" << true << "Part of the code is missing. On Google's page, click Copy next to it again.";
    }
    void geminiKeyTroubleIsSaidInGooglesWords()
    {
        QFETCH(QString, typed);
        QFETCH(QString, clipboard);
        QFETCH(bool, byPaste);
        QFETCH(QString, sentence);
        OnboardingAIRig rig;
        rig.makeFlow();
        rig.flow->setAIChoice(Choice::gemini);
        rig.setup().choose(SetupOptionID::gemini);
        if (!clipboard.isEmpty())
            rig.keys.board->copy(clipboard);
        rig.show();
        auto *field = rig.shown<QLineEdit>("keyField");
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        field->setFocus();
        QTest::keyClicks(field, typed);
        if (byPaste)
            rig.shown<QPushButton>("paste")->click();
        else
            QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(problemLine(rig), sentence);
        QCOMPARE(field->text(), QString());
        QCOMPARE(rig.setup().pendingKey(), std::nullopt);
    }

    void aGeminiKeyIsCheckedWhileTheRowWaitsAndAWorkingOneMovesOn()
    {
        OnboardingAIRig rig;
        rig.keys.holdReplies = true;
        rig.show();
        rig.find<QAbstractButton>("tile-gemini")->click();
        OnboardingAIRig::settle();
        QCOMPARE(rig.screen->page(), Page::gemini);
        QCOMPARE(rig.setup().optionID(), std::optional(SetupOptionID::gemini));

        auto *field = rig.shown<QLineEdit>("keyField");
        QTest::keyClicks(field, kGeminiKey);
        rig.shown<QPushButton>("paste")->click(); // with a typed key, Paste hands that over
        QVERIFY(rig.setup().busy());
        QVERIFY(!rig.find("keyRow")->isEnabled());
        QVERIFY(rig.shown("checkingKey"));
        QCOMPARE(rig.keys.held.held.size(), 1);
        // A second press while the check runs starts nothing.
        rig.find<QPushButton>("paste")->click();
        QCOMPARE(rig.keys.held.held.size(), 1);

        rig.keys.held.answer(200);
        QTRY_COMPARE(rig.setup().stage(), AISetupController::Stage::connected);
        QCOMPARE(rig.flow->step(), OnboardingController::Step::meetings);
        QCOMPARE(rig.flow->connectedName().has_value(), true);
    }

    void openGoogleIsTheDefaultOfTheGeminiPage()
    {
        OnboardingAIRig rig;
        rig.makeFlow();
        rig.flow->setAIChoice(Choice::none);
        rig.setup().choose(SetupOptionID::gemini);
        rig.show();
        rig.screen->setFocus();
        QTest::keyClick(rig.screen.get(), Qt::Key_Return);
        QCOMPARE(rig.keys.opened.size(), 1);
        QCOMPARE(rig.keys.opened.first().host().isEmpty(), false);
    }

    void theClaudePageOffersWhatThisBuildHas_data()
    {
        QTest::addColumn<bool>("appStore");
        QTest::addColumn<bool>("builtIn");
        QTest::newRow("this desktop") << false << false;
        QTest::newRow("with a built-in AI") << false << true;
        QTest::newRow("the store build") << true << true;
    }
    void theClaudePageOffersWhatThisBuildHas()
    {
        QFETCH(bool, appStore);
        QFETCH(bool, builtIn);
        OnboardingAIRig rig;
        rig.appStore = appStore;
        rig.builtInAvailable = builtIn;
        rig.makeFlow();
        rig.flow->setAIChoice(Choice::claude);
        rig.show();
        QCOMPARE(rig.screen->page(), Page::claude);
        QCOMPARE(rig.shown<QPushButton>("useChatGPT") != nullptr, !appStore);
        QCOMPARE(rig.shown<QPushButton>("useBuiltIn") != nullptr, builtIn);
        QCOMPARE(rig.text("claudeEasier"), OnboardingCopy::claudeEasier({appStore, builtIn}));

        // "Use Gemini (free)" is always there and answers Return.
        rig.screen->setFocus();
        QTest::keyClick(rig.screen.get(), Qt::Key_Return);
        OnboardingAIRig::settle();
        QCOMPARE(rig.flow->aiChoice(), std::optional(Choice::gemini));
        QCOMPARE(rig.setup().optionID(), std::optional(SetupOptionID::gemini));
        QCOMPARE(rig.screen->page(), Page::gemini);
        QCOMPARE(rig.text("pageTitle"), "Get Gemini free");
        QVERIFY(!rig.shown("skipLine"));
    }

    void setUpClaudeFillsTheScreenWithItsStepsUntilTheBarGoesBack()
    {
        OnboardingAIRig rig;
        rig.makeFlow();
        rig.flow->setAIChoice(Choice::claude);
        rig.show();
        rig.shown<QPushButton>("setUpClaude")->click();
        OnboardingAIRig::settle();
        QVERIFY(rig.flow->claudeSteps());
        QCOMPARE(rig.setup().optionID(), std::optional(SetupOptionID::claude));
        QCOMPARE(rig.screen->page(), Page::guidedSteps);
        QVERIFY(rig.screen->findChild<GuidedStepsView *>());
        QVERIFY(!rig.find("onboardingAIScroll"));

        rig.find<QPushButton>("chooseAgain")->click();
        OnboardingAIRig::settle();
        QVERIFY(!rig.flow->claudeSteps());
        QCOMPARE(rig.flow->aiChoice(), std::nullopt);
        QCOMPARE(rig.screen->page(), Page::tiles);
    }
};

QTEST_MAIN(TestOnboardingAIConnect)
#include "tst_onboardingaiconnect.moc"
