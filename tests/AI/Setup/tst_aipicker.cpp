#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIKeys.h"
#include "AI/Service/ServiceFixture.h"
#include "AI/Service/YourAIs.h"
#include "AI/Setup/AIPicker.h"
#include "AI/Setup/AISetupState.h"

#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(ClaudeCLI::Status)
Q_DECLARE_METATYPE(std::optional<SetupOptionID>)

using AIPicker::LimitBannerNotice;

class TestAIPicker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        AISetupState::pendingStart.reset();
        AISetupState::openToChoices = false;
    }

    void eachConnectionIsSetUpByItsOwnOption_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<std::optional<SetupOptionID>>("option");
        QTest::newRow("chatgpt") << "codex" << std::optional(SetupOptionID::chatgpt);
        QTest::newRow("ollama") << "ollama" << std::optional(SetupOptionID::ollama);
        QTest::newRow("gemini key") << "key:gemini" << std::optional(SetupOptionID::gemini);
        QTest::newRow("xai key") << "key:xai" << std::optional(SetupOptionID::xai);
        QTest::newRow("custom key") << "key:custom" << std::optional(SetupOptionID::custom);
        QTest::newRow("claude code") << "claudeCode" << std::optional<SetupOptionID>();
        QTest::newRow("gemini cli") << "gemini" << std::optional<SetupOptionID>();
        QTest::newRow("built-in") << "builtIn" << std::optional<SetupOptionID>();
    }
    void eachConnectionIsSetUpByItsOwnOption()
    {
        QFETCH(QString, id);
        QFETCH(std::optional<SetupOptionID>, option);
        const std::optional<AIConnection> connection = AIConnection::fromID(id);
        QVERIFY2(connection, qPrintable(id));
        QCOMPARE(AIPicker::setupOption(*connection), option);
    }

    void pickingASetUpAIMakesItActiveAndRecordsNoRequest()
    {
        ServiceFixture f;
        const YourAIs yours(f.prefs, f.aiKeys);
        AIKeys(f.aiKeys).setKey(QStringLiteral("AIzaSyExampleExampleExampleExample0000"), OpenAIPreset::named("gemini"));
        QSignalSpy requested(&AISetupState::instance(), &AISetupState::startRequested);
        QVERIFY(AIPicker::pick(AIConnection::key("gemini"), yours, *f.claude));
        QCOMPARE(AIConnection::active(AIConfig(f.prefs)), AIConnection::key("gemini"));
        QCOMPARE(requested.count(), 0);
        QCOMPARE(AISetupState::pendingStart, std::nullopt);
    }

    void pickingAnAIThatIsNotSetUpRequestsItsSteps_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<std::optional<SetupOptionID>>("pending");
        QTest::newRow("a key preset whose key was deleted") << "key:gemini" << std::optional(SetupOptionID::gemini);
        QTest::newRow("ollama never added") << "ollama" << std::optional(SetupOptionID::ollama);
        QTest::newRow("claude code opens the choices") << "claudeCode" << std::optional<SetupOptionID>();
    }
    void pickingAnAIThatIsNotSetUpRequestsItsSteps()
    {
        QFETCH(QString, id);
        QFETCH(std::optional<SetupOptionID>, pending);
        ServiceFixture f;
        const YourAIs yours(f.prefs, f.aiKeys);
        AIKeys keys(f.aiKeys);
        keys.setKey(QStringLiteral("AIzaSyExampleExampleExampleExample0000"), OpenAIPreset::named("gemini"));
        keys.setKey(QString(), OpenAIPreset::named("gemini"));
        const AIConnection before = AIConnection::active(AIConfig(f.prefs));
        QSignalSpy requested(&AISetupState::instance(), &AISetupState::startRequested);

        QVERIFY(!AIPicker::pick(*AIConnection::fromID(id), yours, *f.claude));
        QCOMPARE(AISetupState::pendingStart, pending);
        QCOMPARE(AISetupState::openToChoices, !pending.has_value());
        QCOMPARE(requested.count(), 1);
        QCOMPARE(AIConnection::active(AIConfig(f.prefs)), before);
    }

    void theEditorBannerShowsOnlyAfterAConnectionWhileTheAIFails_data()
    {
        QTest::addColumn<bool>("everConnected");
        QTest::addColumn<ClaudeCLI::Status>("status");
        QTest::addColumn<bool>("dismissed");
        QTest::addColumn<bool>("visible");
        const ClaudeCLI::Status failed = ClaudeCLI::Failed{QStringLiteral("No answer.")};
        QTest::newRow("never connected") << false << failed << false << false;
        QTest::newRow("not installed") << true << ClaudeCLI::Status(ClaudeCLI::NotInstalled{}) << false << true;
        QTest::newRow("not logged in") << true << ClaudeCLI::Status(ClaudeCLI::NotLoggedIn{}) << false << true;
        QTest::newRow("failed") << true << failed << false << true;
        QTest::newRow("checking") << true << ClaudeCLI::Status(ClaudeCLI::Checking{}) << false << false;
        QTest::newRow("ready") << true << ClaudeCLI::Status(ClaudeCLI::Ready{}) << false << false;
        QTest::newRow("hidden until next launch") << true << failed << true << false;
    }
    void theEditorBannerShowsOnlyAfterAConnectionWhileTheAIFails()
    {
        QFETCH(bool, everConnected);
        QFETCH(ClaudeCLI::Status, status);
        QFETCH(bool, dismissed);
        QFETCH(bool, visible);
        QCOMPARE(AIPicker::bannerVisible(everConnected, status, dismissed), visible);
    }

    void aSwitchNoticeHidesTheLimitNoticeUntilItCloses_data()
    {
        QTest::addColumn<bool>("switchNotice");
        QTest::addColumn<bool>("limitNotice");
        QTest::addColumn<LimitBannerNotice>("shown");
        QTest::newRow("neither") << false << false << LimitBannerNotice::none;
        QTest::newRow("limit") << false << true << LimitBannerNotice::limitNotice;
        QTest::newRow("switch") << true << false << LimitBannerNotice::switchNotice;
        QTest::newRow("both") << true << true << LimitBannerNotice::switchNotice;
    }
    void aSwitchNoticeHidesTheLimitNoticeUntilItCloses()
    {
        QFETCH(bool, switchNotice);
        QFETCH(bool, limitNotice);
        QFETCH(LimitBannerNotice, shown);
        QCOMPARE(AIPicker::limitBannerNotice(switchNotice, limitNotice), shown);
    }

    void theLimitBannerOffersTheOtherAIsByNameWithoutClaudeCode()
    {
        ServiceFixture f;
        const QList<AIConnection> among{AIConnection::claudeCode(), AIConnection::ollama(), AIConnection::key("xai"),
                                        AIConnection::key("gemini"), AIConnection::key("openai")};
        const QList<AIConnection> others = YourAIs::limitChoices(AIConnection::key("openai"), among, f.prefs);
        QVERIFY(!others.contains(AIConnection::claudeCode()));
        QVERIFY(!others.contains(AIConnection::key("openai")));
        QCOMPARE(others.size(), 3);
        for (qsizetype i = 1; i < others.size(); ++i)
            QVERIFY(QString::localeAwareCompare(others[i - 1].shortName(f.prefs).toLower(),
                                                others[i].shortName(f.prefs).toLower()) <= 0);
    }
};

QTEST_MAIN(TestAIPicker)
#include "tst_aipicker.moc"
