// The AI status widgets over a real AI service on a stub endpoint: the button naming the AI in use and its
// list, the limit banner, the editor's connection banner, the badges and the Ollama upgrade's view, in every
// theme.
#include "AI/Backends/AICatalog.h"
#include "AI/Backends/AIConfig.h"
#include "AI/Backends/CatalogFixture.h"
#include "AI/Backends/FakePull.h"
#include "AI/Backends/OllamaUpgrade.h"
#include "AI/Service/ServiceFixture.h"
#include "AI/Setup/AISetupState.h"
#include "App/Core/WindowState.h"
#include "UI/AI/AIBadges.h"
#include "UI/AI/AIButton.h"
#include "UI/AI/AIConnectionBanner.h"
#include "UI/AI/AIDetailsLines.h"
#include "UI/AI/AIPickerPopover.h"
#include "UI/AI/AIStatusColours.h"
#include "UI/AI/LimitBanner.h"
#include "UI/AI/OllamaUpgradeView.h"
#include "UI/Assistant/PanelPeers.h"

#include <QAccessible>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

namespace {

const ConnectHelp::MemoryTier kMid{16, "mid:12b", "Middle.", "7.6 GB"};

// The service on its stub, the window's palette, an Ollama upgrade on a scripted pull, and counters for the
// windows the widgets open.
struct Rig : ServiceFixture {
    WindowState window{prefs};
    FakePull pull;
    OllamaUpgrade upgrade{prefs, pull.streamer(), [] { return quint64(16) << 30; }};
    int connectOpened = 0;
    int settingsOpened = 0;

    Rig()
    {
        AISetupState::pendingStart.reset();
        AISetupState::openToChoices = false;
    }
    ~Rig() { AICatalog::setCurrent(ConnectHelp::bundled()); }
    AIStatusPeers peers()
    {
        return {prefs, *claude, window, [this] { ++connectOpened; }, [this] { ++settingsOpened; }, &upgrade};
    }
    void yours(const QStringList &ids) { prefs.set("ai.yours", ids); }
    // OpenAI chosen with no key stored, and checked: the AI no longer answers.
    void failing()
    {
        prefs.set("ai.openai.preset", "openai");
        claude->providerSettingsChanged();
        checkNow();
    }
    void answering()
    {
        chooseEndpoint(prefs, endpoint);
        claude->providerSettingsChanged();
        checkNow();
    }
};

QPushButton *buttonTitled(const QWidget &parent, const QString &title)
{
    for (QPushButton *button : parent.findChildren<QPushButton *>())
        if (button->text() == title)
            return button;
    return nullptr;
}

QStringList titles(const QList<QPushButton *> &buttons)
{
    QStringList out;
    for (const QPushButton *button : buttons)
        out << button->text();
    return out;
}

// What a label's text is drawn in, and on.
double contrastOf(const QLabel *label, const QWidget *surface)
{
    return Theme::contrast(label->palette().color(QPalette::WindowText).rgb() & 0xFFFFFF,
                           surface->palette().color(QPalette::Window).rgb() & 0xFFFFFF);
}

} // namespace

class TestAIStatusWidgets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theButtonNamesTheAIInUse_data()
    {
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<QString>("label");
        QTest::newRow("a custom endpoint by its host") << QVariantMap{} << "127.0.0.1";
        QTest::newRow("a custom endpoint without a usable address")
            << QVariantMap{{"ai.openai.customBaseURL", "not an address"}} << "Not listed service";
        QTest::newRow("a preset by its name") << QVariantMap{{"ai.openai.preset", "xai"}} << "xAI Grok";
        QTest::newRow("a preset no longer offered is OpenRouter")
            << QVariantMap{{"ai.openai.preset", "withdrawn"}} << "OpenRouter";
        QTest::newRow("a local server") << QVariantMap{{"ai.provider", "ollama"}} << "Ollama";
    }
    void theButtonNamesTheAIInUse()
    {
        QFETCH(QVariantMap, settings);
        QFETCH(QString, label);
        Rig rig;
        AIButton button(rig.peers());
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            rig.prefs.set(it.key(), it.value());
        rig.claude->providerSettingsChanged();
        QCOMPARE(button.nameLabel()->text(), label);
        QCOMPARE(button.accessibleName(), "AI: " + label + ". Switch AI");
        QCOMPARE(button.toolTip(), "Your AIs: switch AI, or connect another");
    }

    void pickingARowSwitchesInOneClickAndClosesTheList()
    {
        Rig rig;
        rig.yours({"key:custom", "ollama"});
        AIButton button(rig.peers());
        button.show();
        QTest::mouseClick(&button, Qt::LeftButton);
        AIPickerPopover *picker = button.picker();
        QVERIFY(picker && picker->isVisible());
        QCOMPARE(picker->rows().size(), 2);
        QCOMPARE(picker->rows().at(0)->text(), "127.0.0.1");
        QCOMPARE(picker->rows().at(0)->accessibleName(), "127.0.0.1, in use");
        QVERIFY2(picker->details() && !picker->details()->upgradeView(), "the active endpoint's lines, no offer");
        QCOMPARE(QApplication::focusWidget(), picker->rows().at(0));
        QCOMPARE(QAccessible::queryAccessibleInterface(picker)->text(QAccessible::Name), "Your AIs");

        QTest::mouseClick(picker->row(AIConnection::ollama()), Qt::LeftButton);
        QCOMPARE(rig.claude->provider(), AIProviderKind::ollama);
        QVERIFY(!button.isOpen());
        QCOMPARE(rig.connectOpened, 0);
        QCOMPARE(button.nameLabel()->text(), "Ollama");

        // Opened again, the check and the detail lines (with the Ollama offer) moved to the new AI.
        button.setOpen(true);
        QCOMPARE(button.picker()->row(AIConnection::ollama())->accessibleName(), "Ollama, in use");
        QVERIFY(button.picker()->details()->upgradeView());
        QTest::keyClick(button.picker(), Qt::Key_Escape);
        QVERIFY(!button.isOpen());

        // From the keyboard: Space opens the list on the AI in use, an arrow moves, Return picks.
        QTest::keyClick(&button, Qt::Key_Space);
        QVERIFY(button.isOpen());
        QCOMPARE(QApplication::focusWidget(), button.picker()->row(AIConnection::ollama()));
        QTest::keyClick(button.picker(), Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), button.picker()->row(AIConnection::key("custom")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(rig.claude->currentConnection(), AIConnection::key("custom"));
        QVERIFY(!button.isOpen());
    }

    void returnPressesTheListsButtonsAsItDoesItsRows_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("Connect Another AI…") << "aiPickerConnectAnother";
        QTest::newRow("AI Settings…") << "aiPickerSettings";
    }
    void returnPressesTheListsButtonsAsItDoesItsRows()
    {
        QFETCH(QString, button);
        Rig rig;
        rig.yours({"key:custom", "ollama"});
        AIButton ai(rig.peers());
        ai.show();
        QTest::keyClick(&ai, Qt::Key_Space);
        QVERIFY(ai.isOpen());
        auto *pressed = ai.picker()->findChild<QPushButton *>(button);
        QVERIFY(pressed);
        pressed->setFocus(Qt::TabFocusReason);
        QTest::keyClick(pressed, Qt::Key_Return);
        QVERIFY2(!ai.isOpen(), "Return left the list open");
        QCOMPARE(rig.connectOpened + rig.settingsOpened, 1);
        QCOMPARE(rig.settingsOpened, button == "aiPickerSettings" ? 1 : 0);
    }

    void whatNeedsSettingUpOpensTheConnectWindowAtItsSteps()
    {
        Rig rig;
        // A Gemini key that was deleted; the Gemini CLI has no steps of its own.
        rig.yours({"key:custom", "key:gemini"});
        AIButton button(rig.peers());
        button.show();
        button.setOpen(true);
        QTest::mouseClick(button.picker()->row(AIConnection::key("gemini")), Qt::LeftButton);
        QCOMPARE(AISetupState::pendingStart, SetupOptionID::gemini);
        QVERIFY(!AISetupState::openToChoices);
        QCOMPARE(rig.connectOpened, 1);
        QCOMPARE(rig.claude->currentConnection(), AIConnection::key("custom"));
        QVERIFY(!button.isOpen());
        QVERIFY(!AIPickerPopover::pick(AIConnection::geminiCLI(), rig.peers()));
        QCOMPARE(AISetupState::pendingStart, std::nullopt);
        QVERIFY(AISetupState::openToChoices);

        AISetupState::openToChoices = false;
        AISetupState::pendingStart = SetupOptionID::xai;
        button.setOpen(true);
        QTest::mouseClick(button.picker()->connectAnotherButton(), Qt::LeftButton);
        QCOMPARE(AISetupState::pendingStart, std::nullopt);
        QVERIFY(AISetupState::openToChoices);
        QCOMPARE(rig.connectOpened, 2);
        QVERIFY(!button.isOpen());

        button.setOpen(true);
        QTest::mouseClick(button.picker()->settingsLink(), Qt::LeftButton);
        QCOMPARE(rig.settingsOpened, 1);
        QVERIFY(!button.isOpen());
    }

    void theEditorBannerShowsOnlyForAnAIOnceConnectedUntilHidden()
    {
        Rig rig;
        QWidget column;
        auto *banner = new AIConnectionBanner(rig.peers(), &column);
        column.show();
        QVERIFY2(!banner->isVisibleTo(&column), "still checking, never connected");
        rig.failing();
        QVERIFY2(!banner->isVisibleTo(&column), "never connected on this machine");
        rig.prefs.set("aiSetup.everConnected", true);
        QVERIFY(banner->isVisibleTo(&column));
        QCOMPARE(banner->title()->text(), "Your AI isn't connected");
        QCOMPARE(banner->fullMessage(), rig.claude->statusMessage());
        QCOMPARE(banner->message()->toolTip(), rig.claude->statusMessage());
        rig.answering();
        QVERIFY(!banner->isVisibleTo(&column));
        rig.failing();
        QVERIFY(banner->isVisibleTo(&column));

        QTest::mouseClick(banner->reconnectButton(), Qt::LeftButton);
        QCOMPARE(rig.connectOpened, 1);
        QCOMPARE(AISetupState::pendingStart, std::nullopt);
        QVERIFY2(!AISetupState::openToChoices, "Reconnect records no start request");

        QCOMPARE(banner->hideButton()->toolTip(), "Hide until next launch");
        QTest::mouseClick(banner->hideButton(), Qt::LeftButton);
        QVERIFY(!banner->isVisibleTo(&column));
        rig.answering();
        rig.failing();
        QVERIFY2(!banner->isVisibleTo(&column), "hidden for the rest of the run");
        // The next launch makes a new banner.
        AIConnectionBanner next(rig.peers());
        QVERIFY(next.shows());
    }

    void theSwitchNoticeComesFirstThenTheLimitWithTheOtherAIsByName()
    {
        Rig rig;
        rig.yours({"key:custom", "ollama", "key:openrouter", "codex"});
        LimitBanner banner(rig.peers());
        QCOMPARE(banner.shown(), AIPicker::LimitBannerNotice::none);
        QVERIFY(banner.isHidden());

        rig.claude->setLimitNotice(ClaudeService::LimitNotice{"127.0.0.1 is limiting requests for now.",
                                                              AIConnection::key("custom")});
        rig.claude->setSwitchNotice("Your Claude key was removed, so Velt now uses Ollama.");
        QCOMPARE(banner.shown(), AIPicker::LimitBannerNotice::switchNotice);
        QCOMPARE(banner.switchText()->text(), "Your Claude key was removed, so Velt now uses Ollama.");
        QTest::mouseClick(banner.closeSwitchButton(), Qt::LeftButton);
        QCOMPARE(rig.claude->switchNotice(), std::nullopt);
        QCOMPARE(banner.shown(), AIPicker::LimitBannerNotice::limitNotice);
        QVERIFY(banner.limitText()->text().endsWith("127.0.0.1 is limiting requests for now."));
        QVERIFY(banner.choices());
        QCOMPARE(titles(banner.choices()->buttons()), (QStringList{"ChatGPT", "Ollama", "OpenRouter"}));

        // OpenRouter has no key: its steps open, and the limit stays.
        QTest::mouseClick(banner.choices()->buttons().at(2), Qt::LeftButton);
        QCOMPARE(AISetupState::pendingStart, SetupOptionID::openrouter);
        QCOMPARE(rig.connectOpened, 1);
        QCOMPARE(banner.shown(), AIPicker::LimitBannerNotice::limitNotice);
        QTest::mouseClick(banner.connectAnotherButton(), Qt::LeftButton);
        QVERIFY(AISetupState::openToChoices);
        QCOMPARE(rig.connectOpened, 2);
        // Ollama is set up: one click switches, and the service drops the limit.
        QTest::mouseClick(banner.choices()->buttons().at(1), Qt::LeftButton);
        QCOMPARE(rig.claude->provider(), AIProviderKind::ollama);
        QCOMPARE(banner.shown(), AIPicker::LimitBannerNotice::none);
    }

    void aLimitWithNoOtherAIOffersOnlyToConnectAnother()
    {
        Rig rig;
        rig.yours({"key:custom"});
        LimitBanner banner(rig.peers());
        rig.claude->setLimitNotice(ClaudeService::LimitNotice{"Limited.", AIConnection::key("custom")});
        QCOMPARE(banner.shown(), AIPicker::LimitBannerNotice::limitNotice);
        QVERIFY(!banner.choices());
        QVERIFY(banner.switchToLabel()->isHidden());
        QVERIFY(!banner.connectAnotherButton()->isHidden());
    }

    // The bright orange of a limit reads at about 2:1 on a light card: it is darkened until it reads.
    void bannerTextsReadInEveryThemeAndFollowAThemeChange()
    {
        Rig rig;
        rig.yours({"key:custom", "ollama"});
        rig.prefs.set("aiSetup.everConnected", true);
        rig.failing();
        rig.claude->setLimitNotice(ClaudeService::LimitNotice{"Limited.", AIConnection::key("custom")});
        LimitBanner limit(rig.peers());
        AIConnectionBanner connection(rig.peers());
        const ThemePalette paper = ThemePalette::lightPalettes().last();
        QVERIFY2(Theme::contrast(AIStatusColours::orange(), paper.card) < 4.5, "the fault this guards against");

        QList<ThemePalette> all = ThemePalette::darkPalettes();
        all << ThemePalette::lightPalettes();
        for (const ThemePalette &palette : all) {
            rig.window.setPalette(palette);
            const QByteArray where = palette.id.toUtf8();
            QCOMPARE(limit.palette().color(QPalette::Window).rgb() & 0xFFFFFF, palette.card);
            QCOMPARE(connection.palette().color(QPalette::Window).rgb() & 0xFFFFFF, palette.card);
            for (const QLabel *label : {limit.limitText(), limit.switchToLabel(), connection.title(), connection.message()})
                QVERIFY2(contrastOf(label, label == limit.limitText() || label == limit.switchToLabel()
                                               ? static_cast<QWidget *>(&limit)
                                               : &connection) >= 4.5,
                         QByteArray(where + ": " + label->objectName().toUtf8()).constData());
        }
        rig.claude->setSwitchNotice("Switched.");
        for (const ThemePalette &palette : all) {
            rig.window.setPalette(palette);
            QVERIFY2(contrastOf(limit.switchText(), &limit) >= 4.5, palette.id.toUtf8());
        }
    }

    void theKeyBadgeSaysWhatKindOfKey_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("help");
        const QString walk = "Velt walks you through getting it.";
        const QString website = "Connects with an API key you create on the AI's website";
        QTest::newRow("Gemini to connect") << "gemini" << false << "Free API key" << walk << walk;
        QTest::newRow("Gemini connected") << "gemini" << true << "Free API key" << QString() << website;
        QTest::newRow("another preset") << "openai" << false << "API key needed" << QString() << website;
    }
    void theKeyBadgeSaysWhatKindOfKey()
    {
        QFETCH(QString, preset);
        QFETCH(bool, connected);
        QFETCH(QString, title);
        QFETCH(QString, line);
        QFETCH(QString, help);
        Rig rig;
        KeyNeededBadge badge(rig.window, preset, connected);
        QCOMPARE(badge.capsule()->text(), title);
        QCOMPARE(badge.walkThroughLabel() ? badge.walkThroughLabel()->text() : QString(), line);
        QCOMPARE(badge.toolTip(), help);
        QCOMPARE(badge.accessibleName(), line.isEmpty() ? title : title + ", " + line);
    }

    void aBadgeOverTheWindowsPaletteRecoloursWithTheTheme()
    {
        ThemePalette palette = ThemePalette::lightPalettes().first();
        KeyNeededBadge badge(palette, QStringLiteral("openai"), false);
        const auto ink = [&] { return badge.capsule()->palette().color(QPalette::WindowText); };
        QCOMPARE(ink(), PanelStyle::colour(palette.secondary));
        palette = ThemePalette::darkPalettes().first();
        QVERIFY(PanelStyle::colour(palette.secondary) != ink());
        badge.setPalette(QPalette(Qt::black)); // as the theme's change reaches every widget
        QCOMPARE(ink(), PanelStyle::colour(palette.secondary));
    }

    void onlyAKeyConnectionIsBadgedAndDetailsMayBeEmpty()
    {
        Rig rig;
        for (const AIConnection &none : {AIConnection::ollama(), AIConnection::chatGPT(), AIConnection::geminiCLI(),
                                         AIConnection::builtIn()})
            QVERIFY(!AIBadges(rig.window, none).keyBadge());
        AIBadges gemini(rig.window, AIConnection::key("gemini"));
        QVERIFY(gemini.keyBadge());
        QVERIFY2(!gemini.keyBadge()->walkThroughLabel(), "a listed AI counts as connected");
        AIDetailsLines cli(rig.peers(), AIConnection::geminiCLI());
        QVERIFY(cli.isEmpty());
    }

    void theUpgradeViewFollowsTheDownloadAndOnlyAFinishedOneSwitches()
    {
        Rig rig;
        AICatalog::setCurrent(fixtureCatalog());
        rig.prefs.set("ai.ollama.deep", "old:1b:latest");
        QWidget place;
        auto *view = new OllamaUpgradeView(rig.upgrade, rig.window, &place);
        QVERIFY(view->isVisibleTo(&place));
        QCOMPARE(view->message()->text(), "Works, but mid:12b gives better notes on this device.");
        QCOMPARE(view->actionButton()->text(), "Download mid:12b (7.6 GB)");

        QTest::mouseClick(view->actionButton(), Qt::LeftButton);
        QCOMPARE(rig.pull.requests.size(), 1);
        QVERIFY(view->progressBar()->isVisibleTo(&place));
        rig.pull.lines({R"({"status":"pulling","digest":"sha256:1","total":8160437862,"completed":8152277424})"});
        QTRY_COMPARE(view->percentLabel()->text(), "99%");
        QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
        QCOMPARE(rig.upgrade.state().kind, OllamaUpgrade::State::Case::idle);
        QVERIFY(view->actionButton()->isVisibleTo(&place));

        // "success" under an error status is no finished download: the model stays.
        view->actionButton()->click();
        rig.pull.lines({R"({"status":"success"})"});
        rig.pull.end(500);
        QTRY_COMPARE(rig.upgrade.state().kind, OllamaUpgrade::State::Case::failed);
        QVERIFY(view->message()->text().endsWith("The download stopped. Try again — it carries on where it stopped."));
        QCOMPARE(view->actionButton()->text(), "Try Again");
        QCOMPARE(rig.prefs.string("ai.ollama.deep"), "old:1b:latest");

        view->actionButton()->click();
        rig.pull.lines({R"({"status":"success"})"});
        rig.pull.end(200);
        QTRY_COMPARE(rig.upgrade.state().kind, OllamaUpgrade::State::Case::done);
        QVERIFY(view->message()->text().endsWith("Now using mid:12b, which gives better notes on this device."));
        QVERIFY(view->actionButton()->isHidden());
        QCOMPARE(AIConfig(rig.prefs).model(AIProviderKind::ollama, AITier::deep), "mid:12b");
    }

    void theUpgradeViewShowsNothingWithoutAnOfferAndKeepsThePercentInRange_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("percent");
        QTest::newRow("almost") << 0.999 << 99;
        QTest::newRow("past the end") << 1.7 << 100;
        QTest::newRow("negative") << -0.2 << 0;
        QTest::newRow("not a number") << std::nan("") << 0;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 0;
    }
    void theUpgradeViewShowsNothingWithoutAnOfferAndKeepsThePercentInRange()
    {
        QFETCH(double, fraction);
        QFETCH(int, percent);
        QCOMPARE(OllamaUpgradeView::percent(fraction), percent);
        Rig rig;
        AICatalog::setCurrent(ConnectHelp::Catalog{});
        QWidget place;
        auto *view = new OllamaUpgradeView(rig.upgrade, rig.window, &place);
        QVERIFY(!view->isVisibleTo(&place));
    }
};

QTEST_MAIN(TestAIStatusWidgets)
#include "tst_aistatuswidgets.moc"
