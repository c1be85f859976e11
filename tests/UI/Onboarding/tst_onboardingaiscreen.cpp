// The "Your AI" screen's choice page: which page the two controllers call for, the tiles by build, the AI
// already set up with its one connection test, and the keyboard; drawn offscreen over the key rig.

#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIKeys.h"
#include "AI/Onboarding/OnboardingCopy.h"
#include "Support/ModelFixture.h"
#include "Support/WindowFixture.h"
#include "UI/Onboarding/OnboardingAIRig.h"
#include "UI/Onboarding/OnboardingAIScreen.h"
#include "UI/Onboarding/OnboardingTile.h"
#include "App/Core/WindowState.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using Page = OnboardingAIPages::Page;
using Choice = OnboardingController::AIChoice;
using Status = OnboardingAIPages::ChatGPTStatus;
Q_DECLARE_METATYPE(OnboardingAIPages::Page)
Q_DECLARE_METATYPE(OnboardingAIPages::ChatGPTStatus)
Q_DECLARE_METATYPE(std::optional<OnboardingController::AIChoice>)
Q_DECLARE_METATYPE(OnboardingController::Step)
Q_DECLARE_METATYPE(std::optional<QStringList>)

namespace {

const QString kLinuxSubtitle = QStringLiteral("Velt doesn't include an AI. Connect the one you already use.");

// Points the settings at `server` as the model server on this computer, listing `models`.
void serveModels(OnboardingAIRig &rig, GraphStub &server, const QStringList &models)
{
    rig.keys.f.prefs.set("ai.ollama.host", server.base().toString());
    QJsonArray listed;
    for (const QString &model : models)
        listed.append(QJsonObject{{"name", model}});
    server.setHandler([listed](const GraphStub::Request &) {
        return GraphStub::Reply::json(QJsonObject{{"models", listed}});
    });
}

// The tiles as a user with a working AI sees them after "Choose a different AI", while the model server on
// this computer holds `models` (none: nothing answers there).
void tilesAfterChoosingAgain(OnboardingAIRig &rig, GraphStub &server, const std::optional<QStringList> &models)
{
    rig.keepEndpoint = true;
    rig.ready = {AIProviderKind::openAICompatible};
    rig.findsAIs = true;
    rig.makeFlow();
    if (models)
        serveModels(rig, server, *models);
    rig.detect();
    rig.show();
    QCOMPARE(rig.screen->page(), Page::alreadySetUp);
    rig.find<QPushButton>("chooseAgain")->click();
    OnboardingAIRig::settle();
}

} // namespace

class TestOnboardingAIScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { AISetupState::pendingStart.reset(); }

    void thePageIsTheFirstRowThatHolds_data()
    {
        QTest::addColumn<std::optional<Choice>>("choice");
        QTest::addColumn<bool>("claudeSteps");
        QTest::addColumn<bool>("offer");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<std::optional<Choice>>("preselected");
        QTest::addColumn<Page>("page");
        const std::optional<Choice> none;
        QTest::newRow("the guided steps win over a chosen AI")
            << std::optional(Choice::gemini) << true << true << true << none << Page::guidedSteps;
        QTest::newRow("ChatGPT") << std::optional(Choice::chatgpt) << false << false << false << none << Page::chatGPT;
        QTest::newRow("Gemini") << std::optional(Choice::gemini) << false << false << true << none << Page::gemini;
        QTest::newRow("no AI leads to Gemini, recommended")
            << std::optional(Choice::none) << false << false << false << none << Page::geminiRecommended;
        QTest::newRow("Claude") << std::optional(Choice::claude) << false << true << false << none << Page::claude;
        QTest::newRow("an offer wins over a connection") << none << false << true << true << none << Page::switchOffer;
        QTest::newRow("a connection with nothing preselected") << none << false << false << true << none
                                                               << Page::alreadySetUp;
        QTest::newRow("a preselected built-in AI keeps the tiles")
            << none << false << false << true << std::optional(Choice::builtIn) << Page::tiles;
        QTest::newRow("a built-in pick shows the choice page as no pick does")
            << std::optional(Choice::builtIn) << false << false << true << none << Page::alreadySetUp;
        QTest::newRow("still detecting") << none << false << false << false << none << Page::tiles;
    }
    void thePageIsTheFirstRowThatHolds()
    {
        QFETCH(std::optional<Choice>, choice);
        QFETCH(bool, claudeSteps);
        QFETCH(bool, offer);
        QFETCH(bool, connected);
        QFETCH(std::optional<Choice>, preselected);
        QFETCH(Page, page);
        QCOMPARE(OnboardingAIPages::pick({choice, claudeSteps, offer, connected, preselected}), page);
    }

    void theChatGPTStatusFollowsTheStepAndItsWork_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("notice");
        QTest::addColumn<Status>("status");
        QTest::newRow("installing") << "install" << true << true << Status::installing;
        QTest::newRow("waiting to install") << "install" << false << false << Status::nothing;
        QTest::newRow("testing") << "test" << true << false << Status::checking;
        QTest::newRow("signing in") << "signin" << false << true << Status::signingIn;
        QTest::newRow("sign-in not started") << "signin" << false << false << Status::nothing;
        QTest::newRow("no step") << "" << true << true << Status::nothing;
    }
    void theChatGPTStatusFollowsTheStepAndItsWork()
    {
        QFETCH(QString, step);
        QFETCH(bool, busy);
        QFETCH(bool, notice);
        QFETCH(Status, status);
        QCOMPARE(OnboardingAIPages::chatGPTStatus(step, busy, notice), status);
    }

    void theTilesFollowTheBuild_data()
    {
        QTest::addColumn<bool>("builtIn");
        QTest::addColumn<bool>("appStore");
        QTest::addColumn<bool>("builtInInUse");
        QTest::addColumn<QStringList>("tiles");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("continues");
        const QString chatgpt = QStringLiteral("ChatGPT: Sign in with your ChatGPT account");
        const QString gemini = QStringLiteral("Gemini: Free with a Google account");
        const QString claude = QStringLiteral("Claude: Paid, from Anthropic");
        const QString builtIn =
            QStringLiteral("Use the built-in AI: Works right away with no account. It's slower than a connected AI.");
        QTest::newRow("this desktop: four tiles, two to a row")
            << false << false << false
            << QStringList{chatgpt, gemini, claude, QStringLiteral("I don't have one: Get Gemini free, in a minute")}
            << QString() << false;
        QTest::newRow("a built-in AI in use is marked above one row of three")
            << true << false << true << QStringList{builtIn, chatgpt, gemini, claude}
            << "For the fastest results, connect your own AI. ChatGPT and Gemini take about a minute to set up." << true;
        QTest::newRow("a built-in AI not in use: nothing to continue with")
            << true << false << false << QStringList{builtIn, chatgpt, gemini, claude}
            << "For the fastest results, connect your own AI. ChatGPT and Gemini take about a minute to set up."
            << false;
        QTest::newRow("the store build's ChatGPT takes a key")
            << true << true << false
            << QStringList{builtIn, QStringLiteral("ChatGPT: Paid, with an OpenAI key"), gemini, claude}
            << "For the fastest results, connect your own AI. Gemini takes about a minute to set up." << false;
    }
    void theTilesFollowTheBuild()
    {
        QFETCH(bool, builtIn);
        QFETCH(bool, appStore);
        QFETCH(bool, builtInInUse);
        QFETCH(QStringList, tiles);
        QFETCH(QString, hint);
        QFETCH(bool, continues);
        OnboardingAIRig rig;
        rig.builtInAvailable = builtIn;
        rig.appStore = appStore;
        if (builtInInUse)
            rig.provider = AIProviderKind::builtIn;
        rig.show();

        QCOMPARE(rig.screen->page(), Page::tiles);
        QCOMPARE(rig.tileNames(), tiles);
        QCOMPARE(rig.text("fastestHint"), hint);
        QCOMPARE(rig.shown<QPushButton>("continue") != nullptr, continues);
        QCOMPARE(rig.text("pageSubtitle") == kLinuxSubtitle, !builtIn);
        auto *first = rig.find<OnboardingTile>("tile-builtIn");
        QCOMPARE(first && first->selected(), builtInInUse);
        // Only the built-in tile is ever marked.
        for (const char *other : {"tile-chatgpt", "tile-gemini", "tile-claude"})
            QVERIFY(!rig.find<OnboardingTile>(other)->selected());
    }

    void returnPressesTheFocusedTileRatherThanContinue()
    {
        OnboardingAIRig rig;
        rig.builtInAvailable = true;
        rig.provider = AIProviderKind::builtIn;
        rig.makeFlow().begin();
        rig.detect();
        rig.show();
        // Even with an AI that answers, the marked tile stands, not the already-set-up form.
        QCOMPARE(rig.screen->page(), Page::tiles);
        QCOMPARE(rig.screen->defaultButton(), rig.find<QPushButton>("continue"));

        rig.find<QAbstractButton>("tile-gemini")->setFocus();
        QTest::keyClick(rig.screen->focusWidget(), Qt::Key_Return);
        QCOMPARE(rig.flow->aiChoice(), std::optional(Choice::gemini));
        QCOMPARE(rig.builtInActivations, 0);
    }

    void returnAnswersTheDefaultButtonWhenNoButtonHasTheKeyboard()
    {
        OnboardingAIRig rig;
        rig.builtInAvailable = true;
        rig.provider = AIProviderKind::builtIn;
        rig.makeFlow().begin();
        rig.show();
        rig.screen->setFocus();
        QTest::keyClick(rig.screen.get(), Qt::Key_Return);
        QCOMPARE(rig.builtInActivations, 1);
        QCOMPARE(rig.flow->step(), OnboardingController::Step::meetings);
    }

    void aTileTakesSpaceAndReturnAndOpensItsPage_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<int>("key");
        QTest::addColumn<Page>("page");
        QTest::addColumn<QString>("title");
        QTest::newRow("Gemini, by Space") << "tile-gemini" << int(Qt::Key_Space) << Page::gemini << "Get Gemini free";
        QTest::newRow("no AI, by Return") << "tile-none" << int(Qt::Key_Return) << Page::geminiRecommended
                                          << "We recommend Gemini. It's free.";
        QTest::newRow("Claude, by Space") << "tile-claude" << int(Qt::Key_Space) << Page::claude
                                          << "Claude needs a paid API key";
    }
    void aTileTakesSpaceAndReturnAndOpensItsPage()
    {
        QFETCH(QString, tile);
        QFETCH(int, key);
        QFETCH(Page, page);
        QFETCH(QString, title);
        OnboardingAIRig rig;
        rig.show();
        auto *pressed = rig.find<QAbstractButton>(tile);
        pressed->setFocus();
        QTest::keyClick(pressed, Qt::Key(key));
        OnboardingAIRig::settle();
        QCOMPARE(rig.screen->page(), page);
        QCOMPARE(rig.text("pageTitle"), title);
        // Only the way from "I don't have one" tells how to go on without an AI.
        QCOMPARE(rig.shown<QLabel>("skipLine") != nullptr, page == Page::geminiRecommended);
        // The page starts at its default button, so the keyboard carries on.
        QCOMPARE(rig.screen->focusWidget(), rig.screen->defaultButton());
    }

    void anEndpointAlreadySetUpIsNamedAndTestedOnce()
    {
        OnboardingAIRig rig;
        rig.keepEndpoint = true;
        rig.ready = {AIProviderKind::openAICompatible};
        rig.keys.f.endpoint.script("/v1/chat/completions", {GraphStub::Reply::json(QByteArray(
            R"({"choices":[{"message":{"role":"assistant","content":"OK"}}]})"))});
        rig.makeFlow();
        rig.detect();
        QCOMPARE(rig.setup().stage(), AISetupController::Stage::connected);
        QSignalSpy tests(rig.keys.f.claude.get(), &ClaudeService::connectionTestChanged);
        rig.show();
        QCOMPARE(rig.screen->page(), Page::alreadySetUp);
        QTRY_VERIFY(rig.keys.f.claude->connectionTest().has_value());
        QCOMPARE(tests.size(), 1);
        const std::optional<QString> name =
            OnboardingCopy::name(OnboardingCopy::Service::of(*rig.keys.f.claude, rig.keys.f.prefs));
        QTRY_COMPARE(rig.text("foundLine"), name.value_or("An AI") + " is already set up on this device, and it works.");

        // Drawn again (the theme changed): the kept result stands and no second test runs.
        rig.screen->redraw();
        QTest::qWait(50);
        QCOMPARE(tests.size(), 1);

        QTest::keyClick(rig.screen->defaultButton(), Qt::Key_Return);
        QCOMPARE(rig.flow->connectedName(), name);
        QCOMPARE(rig.flow->step(), OnboardingController::Step::meetings);
    }

    void aLocalOllamaServerThatAnswersIsNamedWithoutAConnectionTest()
    {
        OnboardingAIRig rig;
        GraphStub ollama;
        rig.makeFlow();
        Prefs &prefs = rig.keys.f.prefs;
        prefs.set("ai.provider", "ollama");
        prefs.set("ai.ollama.host", ollama.base().toString());
        const AIConfig config(prefs);
        QJsonArray models;
        for (AITier tier : {AITier::fast, AITier::deep})
            models.append(QJsonObject{{"name", config.model(AIProviderKind::ollama, tier)}});
        ollama.setHandler([models](const GraphStub::Request &) {
            return GraphStub::Reply::json(QJsonObject{{"models", models}});
        });
        rig.keys.f.claude->setProvider(AIProviderKind::ollama);
        rig.detect();
        QCOMPARE(rig.setup().stage(), AISetupController::Stage::connected);

        QSignalSpy tests(rig.keys.f.claude.get(), &ClaudeService::testingChanged);
        rig.show();
        QCOMPARE(rig.text("foundLine"), "Ollama is already set up on this device, and it works.");
        QTest::qWait(50);
        QCOMPARE(tests.size(), 0);
    }

    void withTheAIServiceGoneTheLineIsGenericAndNoNameIsKept()
    {
        OnboardingAIRig rig;
        rig.keepEndpoint = true;
        rig.ready = {AIProviderKind::openAICompatible};
        rig.makeFlow();
        rig.detect();
        rig.flow->setConnectedName(QStringLiteral("Earlier"));
        rig.show(false);
        QCOMPARE(rig.text("foundLine"), "An AI is already set up on this device.");
        rig.find<QPushButton>("continue")->click();
        QCOMPARE(rig.flow->connectedName(), std::nullopt);
        QCOMPARE(rig.flow->step(), OnboardingController::Step::meetings);
        QVERIFY(!rig.keys.f.claude->connectionTest() && !rig.keys.f.claude->isTestingConnection());
    }

    void chooseADifferentAIBringsTheTilesBack()
    {
        OnboardingAIRig rig;
        rig.keepEndpoint = true;
        rig.ready = {AIProviderKind::openAICompatible};
        rig.makeFlow();
        rig.detect();
        rig.show();
        rig.find<QPushButton>("chooseAgain")->click();
        OnboardingAIRig::settle();
        QCOMPARE(rig.screen->page(), Page::tiles);
        QCOMPARE(rig.tileNames().size(), 4);
    }

    void theAIOnThisComputerIsOfferedOnlyWhenItsServerHoldsModels_data()
    {
        QTest::addColumn<std::optional<QStringList>>("models");
        QTest::addColumn<bool>("offered");
        QTest::newRow("a server holding a model") << std::optional(QStringList{"gemma4:12b"}) << true;
        QTest::newRow("a server holding none") << std::optional(QStringList()) << false;
        QTest::newRow("nothing answers") << std::optional<QStringList>() << false;
    }
    void theAIOnThisComputerIsOfferedOnlyWhenItsServerHoldsModels()
    {
        QFETCH(std::optional<QStringList>, models);
        QFETCH(bool, offered);
        OnboardingAIRig rig;
        GraphStub ollama;
        tilesAfterChoosingAgain(rig, ollama, models);
        QCOMPARE(rig.screen->page(), Page::tiles);

        QCOMPARE(rig.flow->localAI().has_value(), offered);
        auto *local = rig.shown<QAbstractButton>("tile-local");
        QCOMPARE(local != nullptr, offered);
        QCOMPARE(rig.tileNames().size(), offered ? 5 : 4);
        if (local)
            QVERIFY(local->accessibleName().contains("Use the AI on this computer"));
    }

    void usingTheAIOnThisComputerConnectsItAndTheStepIsDone()
    {
        OnboardingAIRig rig;
        GraphStub ollama;
        tilesAfterChoosingAgain(rig, ollama, QStringList{"gemma4:12b"});
        QTRY_VERIFY(rig.shown<QAbstractButton>("tile-local"));

        rig.shown<QAbstractButton>("tile-local")->click();
        QTRY_COMPARE(rig.flow->step(), OnboardingController::Step::meetings);
        QCOMPARE(rig.keys.f.prefs.string("ai.provider"), std::optional<QString>("ollama"));
        QCOMPARE(rig.keys.f.claude->provider(), AIProviderKind::ollama);
        // The models asked are the one the server holds, not defaults it never pulled.
        for (AITier tier : {AITier::fast, AITier::deep})
            QCOMPARE(AIConfig(rig.keys.f.prefs).model(AIProviderKind::ollama, tier), "gemma4:12b");
        QVERIFY(!rig.flow->skipped().contains(OnboardingController::Step::ai));
        QCOMPARE(rig.flow->connectedName(), std::optional<QString>("Ollama"));
    }

    void withNothingChosenAServerHoldingModelsIsSaidToBeInUseRatherThanOffered()
    {
        OnboardingAIRig rig;
        rig.findsAIs = true;
        GraphStub ollama;
        rig.makeFlow();
        serveModels(rig, ollama, {"gemma4:12b"});
        rig.detect();
        rig.show();
        QCOMPARE(rig.screen->page(), Page::alreadySetUp);
        QCOMPARE(rig.text("foundLine"), "Ollama is already set up on this device, and it works.");
        QCOMPARE(rig.text("connectedNotice"), "Velt found Ollama already set up on this device and will use it.");
        QVERIFY(!rig.shown("tile-local"));
        QCOMPARE(rig.keys.f.prefs.string("ai.provider"), std::optional<QString>("ollama"));
    }

    void aSwitchOfferTakesThePlaceOfTheFormsUntilItIsAnswered_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::addColumn<Page>("page");
        QTest::addColumn<OnboardingController::Step>("step");
        QTest::newRow("keeping the AI in use goes on at once")
            << true << Page::tiles << OnboardingController::Step::meetings;
        QTest::newRow("using the offered one shows it set up")
            << false << Page::alreadySetUp << OnboardingController::Step::ai;
    }
    void aSwitchOfferTakesThePlaceOfTheFormsUntilItIsAnswered()
    {
        QFETCH(bool, keep);
        QFETCH(Page, page);
        QFETCH(OnboardingController::Step, step);
        OnboardingAIRig rig;
        rig.keepEndpoint = true; // chosen, but its check fails
        QVERIFY(AIKeys(rig.keys.f.aiKeys).setKey(QStringLiteral("sk-proj-Abcdefghijklmnopqrstuvwxyz0123456789"),
                                                 OpenAIPreset::named("openai")));
        rig.makeFlow();
        rig.detect();
        QVERIFY(rig.setup().switchOffer());
        rig.show();
        QCOMPARE(rig.screen->page(), Page::switchOffer);
        QVERIFY(!rig.shown("aiTiles") && !rig.shown("alreadySetUp"));

        if (keep) {
            // The offer's accent button keeps the AI in use, as in the Connect-AI window, and Return presses it.
            rig.screen->setFocus();
            QTest::keyClick(rig.screen.get(), Qt::Key_Return);
            QVERIFY(rig.keys.f.prefs.contains("aiSetup.keptAI"));
        } else {
            rig.shown<QPushButton>("useOffered")->click();
        }
        OnboardingAIRig::settle();
        QCOMPARE(rig.setup().switchOffer(), std::nullopt);
        QCOMPARE(rig.flow->step(), step);
        if (step == OnboardingController::Step::ai)
            QTRY_COMPARE(rig.screen->page(), page);
    }

    void everyTextOnEveryPageIsPlain_data()
    {
        QTest::addColumn<std::optional<Choice>>("choice");
        QTest::addColumn<bool>("claudeSteps");
        QTest::newRow("tiles") << std::optional<Choice>() << false;
        QTest::newRow("ChatGPT") << std::optional(Choice::chatgpt) << false;
        QTest::newRow("Gemini") << std::optional(Choice::none) << false;
        QTest::newRow("Claude") << std::optional(Choice::claude) << false;
    }
    void everyTextOnEveryPageIsPlain()
    {
        QFETCH(std::optional<Choice>, choice);
        QFETCH(bool, claudeSteps);
        OnboardingAIRig rig;
        rig.makeFlow();
        rig.setup().fail(QStringLiteral("<b>offline</b> <a href='x'>here</a>"));
        rig.flow->setAIChoice(choice);
        rig.flow->setClaudeSteps(claudeSteps);
        rig.show();
        int labels = 0;
        for (QLabel *label : rig.screen->findChildren<QLabel *>()) {
            if (label->text().isEmpty())
                continue;
            ++labels;
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
        }
        QVERIFY(labels > 2);
    }

    void theWindowsScreenIsDrawnFromTheApplicationAndFollowsTheTheme()
    {
        ModelFixture<SmallLibrary> f;
        BuiltWindow built(f.model, nullptr);
        OnboardingController flow(OnboardingController::Services::forApp(f.model, built.ai));
        std::unique_ptr<QWidget> screen(makeOnboardingAIScreen(flow, f.model, built.ai, nullptr));
        auto *view = qobject_cast<OnboardingAIScreen *>(screen.get());
        QVERIFY(view);
        screen->resize(1000, 700);
        screen->show();
        QCOMPARE(view->page(), Page::tiles);
        QCOMPARE(screen->findChild<QLabel *>("pageSubtitle")->text(), kLinuxSubtitle);
        QPointer<QWidget> before = screen->findChild<QWidget *>("choosePage");
        f.model.window().setPalette(ThemePalette::lightPalettes().last());
        QTRY_VERIFY(!before);
        QVERIFY(screen->findChild<QWidget *>("choosePage"));
    }
};

QTEST_MAIN(TestOnboardingAIScreen)
#include "tst_onboardingaiscreen.moc"
