#include "AI/Service/PanelStatus.h"

#include <QtTest>

using namespace PanelStatus;
using Status = ClaudeCLI::Status;

Q_DECLARE_METATYPE(Status)
Q_DECLARE_METATYPE(PanelStatus::Dot)

class TestPanelStatus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theDotsColourAndHelpFollowTheStatus_data()
    {
        QTest::addColumn<Status>("status");
        QTest::addColumn<Dot>("dot");
        QTest::newRow("not installed") << Status(ClaudeCLI::NotInstalled{{"/usr/bin"}})
                                       << Dot{DotColour::red, "Claude not found"};
        QTest::newRow("not signed in") << Status(ClaudeCLI::NotLoggedIn{"/usr/bin/x", "1.0"})
                                       << Dot{DotColour::orange, "Not signed in"};
        QTest::newRow("ready names the version") << Status(ClaudeCLI::Ready{"/usr/bin/x", "2.1.4"})
                                                 << Dot{DotColour::green, "Claude 2.1.4"};
        QTest::newRow("failed says why") << Status(ClaudeCLI::Failed{"Start Ollama first."})
                                         << Dot{DotColour::red, "Start Ollama first."};
        QTest::newRow("checking") << Status(ClaudeCLI::Checking{}) << Dot{DotColour::gray, "Checking…"};
    }
    void theDotsColourAndHelpFollowTheStatus()
    {
        QFETCH(Status, status);
        QFETCH(Dot, dot);
        QCOMPARE(PanelStatus::dot(status, "Claude"), dot);
    }

    void theSetupCardSaysCheckingOrWhatIsWrong()
    {
        const Setup checking = setup(ClaudeCLI::Checking{}, "Ollama", "ignored while checking", false);
        QVERIFY(checking.checking);
        QCOMPARE(checking.checkingText, "Checking Ollama…");
        QVERIFY(checking.headline.isEmpty() && checking.message.isEmpty());

        const Setup direct = setup(ClaudeCLI::Failed{"x"}, "Ollama", "Start Ollama first.", false);
        QVERIFY(!direct.checking);
        QCOMPARE(direct.headline, "Connect your AI");
        QCOMPARE(direct.message, "Start Ollama first.");
        QVERIFY(direct.hint.contains("sign in with ChatGPT or Google"));
        QVERIFY(!setup(ClaudeCLI::Failed{"x"}, "Ollama", "m", true).hint.contains("ChatGPT"));
    }

    void theWayToConnectAnAIIsSaidOnce_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("hinted");
        QTest::newRow("no AI yet") << "No AI is connected yet. Choose Connect Another AI… (Settings ▸ AI) to connect "
                                      "one in a few clicks."
                                   << false;
        QTest::newRow("a tool not installed")
            << "Gemini isn't installed. Choose Connect Another AI… (Settings ▸ AI) to connect an AI." << false;
        QTest::newRow("a missing key") << "Add your OpenRouter API key in Settings ▸ AI." << true;
    }
    void theWayToConnectAnAIIsSaidOnce()
    {
        QFETCH(QString, message);
        QFETCH(bool, hinted);
        const Setup shown = setup(ClaudeCLI::Failed{message}, "OpenRouter", message, false);
        QCOMPARE(shown.message, message);
        QCOMPARE(!shown.hint.isEmpty(), hinted);
        const QString all = shown.message + u' ' + shown.hint;
        QCOMPARE(all.count("Connect Another AI…"), 1);
    }

    void aHostShowsTheSetupUntilReadyAndTheQuestionWhilePending_data()
    {
        QTest::addColumn<Status>("status");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("setup");
        QTest::newRow("ready, nothing asked") << Status(ClaudeCLI::Ready{"p", "v"}) << false << false;
        QTest::newRow("ready, a question") << Status(ClaudeCLI::Ready{"p", "v"}) << true << false;
        QTest::newRow("checking") << Status(ClaudeCLI::Checking{}) << false << true;
        QTest::newRow("failed, a question") << Status(ClaudeCLI::Failed{"s"}) << true << true;
        QTest::newRow("not signed in") << Status(ClaudeCLI::NotLoggedIn{"p", "v"}) << false << true;
    }
    void aHostShowsTheSetupUntilReadyAndTheQuestionWhilePending()
    {
        QFETCH(Status, status);
        QFETCH(bool, pending);
        QFETCH(bool, setup);
        QCOMPARE(shown(status, pending), (Shown{setup, pending}));
    }
};

QTEST_GUILESS_MAIN(TestPanelStatus)
#include "tst_panelstatus.moc"
