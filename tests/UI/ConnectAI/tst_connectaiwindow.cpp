#include "AI/Service/AIService.h"
#include "AI/Service/YourAIs.h"
#include "AI/Settings/AISettingsController.h"
#include "AI/Setup/AISetupController.h"
#include "AI/Setup/AISetupState.h"
#include "AI/Setup/ChooseModel.h"
#include "App/Shell/Settings/SettingsScene.h"
#include "Net/HTTPTransport.h"
#include "Support/ConnectAIRig.h"
#include "Support/ModelFixture.h"
#include "Support/WindowFixture.h"
#include "UI/AI/ProviderSetupView.h"
#include "UI/ConnectAI/ChooseOptionView.h"
#include "UI/ConnectAI/CompareView.h"
#include "UI/ConnectAI/ConnectAIViews.h"
#include "UI/ConnectAI/ConnectAIWindow.h"
#include "UI/ConnectAI/ConnectAIWizard.h"

#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The main window as the application builds it, with the Connect-AI window's controller on fakes: the back
// ends answer from `statuses`, and a check can be held open until the test lets it answer.
struct Window : ModelFixture<SmallLibrary> {
    BuiltWindow built{model, nullptr};
    ConnectAIRig::NoServer http;
    QTemporaryDir home;
    QHash<AIProviderKind, ClaudeCLI::Status> statuses;
    std::optional<QPromise<ClaudeCLI::Status>> held;

    Window()
    {
        model.prefs().set("ai.ollama.host", "http://127.0.0.1:1");
        ConnectAIRig::registerWindow(built.windows, model.prefs(), built.ai, model.window(), [this] { return services(); });
    }
    ~Window()
    {
        if (ConnectAIWindow *open = window())
            delete open;
        AISetupState::pendingStart.reset();
        AISetupState::openToChoices = false;
    }
    SetupServices services()
    {
        return ConnectAIRig::answeringAtOnce(http, home.path(), [this](AIProviderKind kind) {
            if (held) {
                held->start();
                return held->future();
            }
            return QtFuture::makeReadyFuture(statuses.value(kind, ClaudeCLI::Status(ClaudeCLI::NotInstalled{})));
        });
    }
    ConnectAIWindow *window() const
    {
        return qobject_cast<ConnectAIWindow *>(built.windows.window(ConnectAIViews::sceneID));
    }
    AISetupController &setup() const { return window()->controller(); }
    // Waits for the setup to leave its first look around.
    bool settled() const
    {
        return QTest::qWaitFor([this] {
            return window() && setup().stage() != AISetupController::Stage::detecting;
        }, 5000);
    }
    template <class T>
    T *find(const QString &name) const
    {
        return window() ? window()->findChild<T *>(name) : nullptr;
    }
    // A screen the wizard left is hidden until it is deleted, so only a shown one counts.
    bool shows(const QString &name) const
    {
        if (!window())
            return false;
        const QList<QWidget *> named = window()->findChildren<QWidget *>(name);
        return std::any_of(named.cbegin(), named.cend(), [this](QWidget *w) { return w->isVisibleTo(window()); });
    }
    int chosenTimes(SetupOptionID option) const
    {
        return int(setup().log().count("chose " + toRaw(option)));
    }
};

} // namespace

class TestConnectAIWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aPendingOptionAtOpenGoesStraightToItsSteps()
    {
        Window w;
        ConnectAIViews::openAt(w.built.host, SetupOptionID::openrouter);
        QVERIFY(w.window());
        QVERIFY(w.window()->isVisible());
        QVERIFY(w.settled());
        QCOMPARE(w.setup().stage(), AISetupController::Stage::steps);
        QCOMPARE(w.setup().optionID(), std::optional(SetupOptionID::openrouter));
        QVERIFY(!AISetupState::pendingStart);
        QVERIFY(w.shows("guidedSteps"));
        // The window is titled and sized by its scene, never below its content's minimum.
        QCOMPARE(w.window()->windowTitle(), QStringLiteral("Connect your AI"));
        QCOMPARE(w.window()->minimumSize(), QSize(780, 560));
        QCOMPARE(w.window()->size(), QSize(860, 620));
        QCOMPARE(w.find<QLabel>("connectSubtitle")->text(), ConnectAIWizard::subtitle(w.setup()));
        QVERIFY(w.find<QLabel>("connectSubtitle")->text().startsWith(w.setup().providerTitle() + " · "));
    }

    void aStartRequestWhileOpenSwitchesTheOptionOnce()
    {
        Window w;
        ConnectAIViews::openAt(w.built.host, SetupOptionID::openrouter);
        QVERIFY(w.settled());
        ConnectAIWindow *first = w.window();
        // Showing the wizard again must not add a second listener.
        w.window()->wizard().hide();
        w.window()->wizard().show();
        w.setup().startListening();

        ConnectAIViews::openAt(w.built.host, SetupOptionID::xai);
        QCOMPARE(w.window(), first);
        QCOMPARE(w.setup().optionID(), std::optional(SetupOptionID::xai));
        QCOMPARE(w.chosenTimes(SetupOptionID::xai), 1);
        QVERIFY(!AISetupState::pendingStart);

        ConnectAIViews::openAtChoices(w.built.host);
        QCOMPARE(w.setup().stage(), AISetupController::Stage::choose);
        QVERIFY(!AISetupState::openToChoices);
        QVERIFY(w.shows("chooseOptionView"));
        QVERIFY(!w.shows("guidedSteps"));
    }

    void closingDuringDetectionLeavesLateResultsWithoutEffect()
    {
        Window w;
        w.built.ai.service().claude().setProvider(AIProviderKind::codex);
        w.held.emplace();
        ConnectAIViews::reopen(w.built.host);
        QVERIFY(w.window());
        QPointer<AISetupController> setup = &w.setup();
        QCOMPARE(setup->stage(), AISetupController::Stage::detecting);
        QVERIFY(w.shows("detectingStage"));
        QVERIFY(!w.model.prefs().contains("aiSetup.everConnected"));
        QSignalSpy stages(setup.data(), &AISetupController::stageChanged);

        w.window()->close();
        w.held->addResult(ClaudeCLI::Status(ClaudeCLI::Ready{}));
        w.held->finish();
        QCoreApplication::processEvents();
        if (setup) {
            QCOMPARE(setup->stage(), AISetupController::Stage::detecting);
            QVERIFY(!setup->connected());
        }
        QTRY_VERIFY(!setup);
        QCOMPARE(stages.count(), 0);
        QVERIFY(!w.model.prefs().contains("aiSetup.everConnected"));

        // The next opening starts afresh with a controller of its own.
        w.held.reset();
        ConnectAIViews::reopen(w.built.host);
        QVERIFY(w.settled());
        QCOMPARE(w.setup().stage(), AISetupController::Stage::choose);
    }

    void backShowsOnlyInTheSteps()
    {
        Window w;
        ConnectAIViews::openAtChoices(w.built.host);
        QVERIFY(w.settled());
        QCOMPARE(w.setup().stage(), AISetupController::Stage::choose);
        QVERIFY(!w.shows("back"));
        QVERIFY(!w.shows("chooseDifferent"));
        QVERIFY(w.shows("whichShouldIPick"));
        QVERIFY(w.shows("getHelp"));

        ConnectAIViews::openAt(w.built.host, SetupOptionID::gemini);
        QCOMPARE(w.setup().stage(), AISetupController::Stage::steps);
        QVERIFY(w.shows("back"));
        QVERIFY(w.shows("chooseDifferent"));

        // From the first step, Back returns to the choice of options.
        w.find<QPushButton>("back")->click();
        QCOMPARE(w.setup().stage(), AISetupController::Stage::choose);
        QVERIFY(!w.shows("back"));
        QVERIFY(w.shows("chooseOptionView"));
        QCOMPARE(w.find<QLabel>("connectSubtitle")->text(),
                 QStringLiteral("Velt's AI features need one AI connection. Pick one; you can change it any time."));

        ConnectAIViews::openAt(w.built.host, SetupOptionID::gemini);
        w.find<QPushButton>("chooseDifferent")->click();
        QCOMPARE(w.setup().stage(), AISetupController::Stage::choose);
    }

    void theOllamaStepsSubtitleCarriesTheControllersCostLine()
    {
        Window w;
        ConnectAIViews::openAt(w.built.host, SetupOptionID::ollama);
        QVERIFY(w.settled());
        QCOMPARE(w.setup().stage(), AISetupController::Stage::steps);
        const QString cost = w.setup().ollamaCost();
        QVERIFY(!cost.isEmpty());
        QCOMPARE(w.find<QLabel>("connectSubtitle")->text(), w.setup().providerTitle() + " · " + cost);
        QVERIFY(cost != w.setup().provider()->cost);
    }

    void eachDoorOpensTheWindowAtItsScreenAndNoneOpensSettings_data()
    {
        QTest::addColumn<QString>("door");
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("option");
        const int steps = int(AISetupController::Stage::steps);
        const int choose = int(AISetupController::Stage::choose);
        QTest::newRow("the AI column's Connect Another AI") << "panel" << choose << QString();
        QTest::newRow("Settings' Connect Another AI") << "choices" << choose << QString();
        QTest::newRow("Connect Web Search") << "webSearch" << steps << "websearch";
        QTest::newRow("Reconnect") << "reconnect" << choose << QString();
        QTest::newRow("Make Active on an AI not set up") << "pick" << steps << "xai";
    }
    void eachDoorOpensTheWindowAtItsScreenAndNoneOpensSettings()
    {
        QFETCH(QString, door);
        QFETCH(int, stage);
        QFETCH(QString, option);
        Window w;
        if (door == "panel") {
            auto *setupView = w.built.window.findChild<ProviderSetupView *>();
            QVERIFY(setupView);
            setupView->connectButton()->click();
        } else if (door == "choices") {
            ConnectAIViews::openAtChoices(w.built.host);
        } else if (door == "webSearch") {
            w.built.ai.settings().connectWebSearch();
        } else if (door == "reconnect") {
            ConnectAIViews::reopen(w.built.host);
        } else {
            ClaudeService &claude = w.built.ai.service().claude();
            const AIProviderKind before = claude.provider();
            QVERIFY(!ConnectAIViews::pick(w.built.host, AIConnection::key("xai"),
                                          YourAIs(w.model.prefs(), w.built.ai.service().aiKeys()), claude));
            QCOMPARE(claude.provider(), before);
        }
        QVERIFY(w.window());
        QVERIFY(w.window()->isVisible());
        QVERIFY(w.settled());
        QCOMPARE(int(w.setup().stage()), stage);
        if (!option.isEmpty())
            QCOMPARE(w.setup().optionID(), setupOptionIDFromRaw(option));
        // The web search key is no AI, and its window says so in its title bar and its header.
        const QString title = option == "websearch" ? QStringLiteral("Connect web search") : QStringLiteral("Connect your AI");
        QCOMPARE(w.window()->windowTitle(), title);
        QCOMPARE(w.find<QLabel>("connectTitle")->text(), title);
        if (option == "websearch") {
            w.setup().chooseDifferent();
            QCOMPARE(w.window()->windowTitle(), QStringLiteral("Connect your AI"));
            QCOMPARE(w.find<QLabel>("connectTitle")->text(), QStringLiteral("Connect your AI"));
        }
        QVERIFY(!AISetupState::pendingStart);
        QVERIFY(!AISetupState::openToChoices);
        QVERIFY(!w.built.windows.window(SettingsScene::sceneID));
    }

    void reconnectLeavesAnOpenWindowWhereItIs()
    {
        Window w;
        ConnectAIViews::openAt(w.built.host, SetupOptionID::gemini);
        QVERIFY(w.settled());
        ConnectAIViews::reopen(w.built.host);
        QCOMPARE(w.setup().stage(), AISetupController::Stage::steps);
        QCOMPARE(w.setup().optionID(), std::optional(SetupOptionID::gemini));
    }

    void escapeClosesTheWindowAndStopsTheSetup()
    {
        Window w;
        ConnectAIViews::openAt(w.built.host, SetupOptionID::gemini);
        QVERIFY(w.settled());
        QPointer<ConnectAIWindow> window = w.window();
        const int generation = w.setup().generation();
        QPointer<AISetupController> setup = &w.setup();
        QTest::keyClick(window.data(), Qt::Key_Escape);
        QVERIFY(!window || !window->isVisible());
        if (setup)
            QVERIFY(setup->generation() > generation);
        QTRY_VERIFY(!window);
    }

    void theTilesFollowTheBuildAndTheCatalog()
    {
        Window w;
        ConnectAIViews::openAtChoices(w.built.host);
        QVERIFY(w.settled());
        auto *choose = w.find<ChooseOptionView>("chooseOptionView");
        QVERIFY(choose);
        QStringList titles;
        for (OptionTile *tile : choose->tiles())
            titles << tile->text();
        const QList<ChooseModel::Tile> front = ChooseModel::tiles(ChooseModel::frontOptions(), w.setup().help());
        for (const ChooseModel::Tile &tile : front)
            QVERIFY2(titles.contains(ChooseModel::title(tile, ChooseModel::Size::big)), qPrintable(titles.join(", ")));
        QVERIFY(titles.contains("Free AI on this device"));
        QVERIFY(!w.find<QWidget>("tile_websearch"));

        // The first tile has the focus; the arrow keys move across and down the grid, Return chooses.
        OptionTile *first = choose->tiles().first();
        QCOMPARE(w.window()->focusWidget(), first);
        QTest::keyClick(first, Qt::Key_Right);
        auto *second = qobject_cast<OptionTile *>(w.window()->focusWidget());
        QVERIFY(second && second != first);
        QTest::keyClick(second, Qt::Key_Down);
        auto *below = qobject_cast<OptionTile *>(w.window()->focusWidget());
        QVERIFY(below && below != second);
        const SetupOptionID chosen = below->option();
        QTest::keyClick(below, Qt::Key_Return);
        QTRY_COMPARE(w.setup().optionID(), std::optional(chosen));
    }

    void withNoAIOfTheUsersThereIsNoYourAIsHeadingAndNoTileIsConnected()
    {
        Window w;
        if (!YourAIs(w.model.prefs(), w.built.ai.service().aiKeys()).list().isEmpty())
            QSKIP("a built-in AI serves this machine");
        ConnectAIViews::openAtChoices(w.built.host);
        QVERIFY(w.settled());
        QVERIFY(w.find<QWidget>("yourAIsRow"));
        QVERIFY(!w.shows("yourAIsRow"));
        auto *choose = w.find<ChooseOptionView>("chooseOptionView");
        for (OptionTile *tile : choose->tiles())
            QVERIFY2(!tile->isConnected(), qPrintable(tile->text()));
    }

    void aTileOfAnAIAlreadyConnectedSaysSo()
    {
        Window w;
        YourAIs(w.model.prefs(), w.built.ai.service().aiKeys()).add(AIConnection::ollama());
        ConnectAIViews::openAtChoices(w.built.host);
        QVERIFY(w.settled());
        QVERIFY(w.shows("yourAIsRow"));
        auto *ollama = w.find<OptionTile>("tile_ollama");
        QVERIFY(ollama);
        QVERIFY(ollama->isConnected());
        QVERIFY(ollama->accessibleName().startsWith("Free AI on this device, connected: "));
        QVERIFY(ollama->findChild<QLabel *>("connectedCapsule"));
        QVERIFY(ollama->toolTip().endsWith(" — " + w.setup().ollamaCost()));
        auto *gemini = w.find<OptionTile>("tile_gemini");
        QVERIFY(gemini && !gemini->isConnected());
        QVERIFY(gemini->accessibleName().contains(", Free API key: "));
        QVERIFY(!gemini->findChild<QLabel *>("connectedCapsule"));
    }

    void aThemeChangeWhileOpenRedrawsTheWindow()
    {
        Window w;
        ConnectAIViews::openAtChoices(w.built.host);
        QVERIFY(w.settled());
        const ThemePalette light = ThemePalette::lightPalettes().first();
        QVERIFY(light.panel != w.model.window().palette().panel);
        QPointer<OptionTile> before = w.find<OptionTile>("tile_ollama");
        QVERIFY(before);
        w.model.window().setPalette(light);
        QCOMPARE(w.find<QWidget>("connectHeader")->palette().color(QPalette::Window).rgb() & 0xFFFFFF, light.panel);
        QCOMPARE(w.find<QWidget>("connectFooter")->palette().color(QPalette::Window).rgb() & 0xFFFFFF, light.panel);
        QCOMPARE(w.find<QWidget>("connectAIWizard")->palette().color(QPalette::Window).rgb() & 0xFFFFFF, light.editor);
        // The tiles are drawn again in the new colours, the keyboard's place kept.
        QTRY_VERIFY(!before);
        QVERIFY(w.find<OptionTile>("tile_ollama"));
    }

    void theCompareTableKeepsItsValueCellsAtOneWidth()
    {
        Window w;
        ConnectAIViews::openAtChoices(w.built.host);
        QVERIFY(w.settled());
        w.find<QPushButton>("whichShouldIPick")->click();
        auto *compare = w.window()->findChild<CompareView *>();
        QVERIFY(compare);
        QVERIFY(compare->isVisible());
        QVERIFY(compare->windowFlags().testFlag(Qt::Popup));
        const ConnectHelp::Compare &table = w.setup().help().compare;
        const QList<QLabel *> values = compare->findChildren<QLabel *>("compareValue");
        QCOMPARE(values.size(), int(table.rows.size() * table.columns.size()));
        for (QLabel *value : values)
            QCOMPARE(value->width(), CompareView::kValueWidth);
        QTest::keyClick(compare, Qt::Key_Escape);
        QTRY_VERIFY(!w.window()->findChild<CompareView *>());
        QVERIFY(w.window()->isVisible());
    }
};

QTEST_MAIN(TestConnectAIWindow)
#include "tst_connectaiwindow.moc"
