/*
 * Drives AISetupController through its setup steps and checks what the main button, entering a
 * step and going back each set off. KeyRig supplies the controller and records opened pages and
 * sign-in checks, while RouteCalls puts recorders in place of the route operations, so no install,
 * sign-in or pull runs. Tests of the button alone first clear the step actions, because entering a
 * step can start work too. The others leave those actions in place.
 */
#include "AI/Setup/KeyRig.h"

#include <QtTest>

namespace {

// Every joined route operation, recorded by name when it runs.
struct RouteCalls {
    // In the order they ran, so comparing the whole list also catches extra or repeated calls.
    QStringList calls;
    // The lambdas hold a pointer to this object, so it must stay where it is for as long as a
    // route may run.
    void join(AISetupController &setup)
    {
        SetupStepActions::Routes &routes = setup.routes();
        routes.runInstall = [this] { calls.append("runInstall"); };
        routes.startSignIn = [this] { calls.append("startSignIn"); };
        routes.runChatGPTTest = [this] { calls.append("runChatGPTTest"); };
        routes.checkOllamaNow = [this] { calls.append("checkOllamaNow"); };
        routes.startPull = [this] { calls.append("startPull"); };
        routes.runOllamaTest = [this] { calls.append("runOllamaTest"); };
        routes.startOllamaPolling = [this] { calls.append("startOllamaPolling"); };
    }
};

// The setup on that option, every joined route recording.
AISetupController &joinedAt(KeyRig &rig, RouteCalls &routes, SetupOptionID option)
{
    // Routes are joined before choose(), so anything that choosing an option starts is recorded as
    // well. The returned reference belongs to the rig's setup and must not be used after the rig
    // is gone.
    AISetupController &setup = rig.make();
    routes.join(setup);
    setup.choose(option);
    return setup;
}

} // namespace

class TestSetupStepActions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An empty called means that no route may run, and an empty opened that no page may open.
    // Where stepAfter equals step, the button starts work or warns without moving on.
    void theMainButtonRunsItsStepsRow_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("called");
        QTest::addColumn<QString>("stepAfter");
        QTest::addColumn<QString>("opened");
        QTest::newRow("chatgpt install") << "chatgpt" << "install" << "runInstall" << "install" << "";
        QTest::newRow("chatgpt signin") << "chatgpt" << "signin" << "startSignIn" << "signin" << "";
        QTest::newRow("chatgpt test") << "chatgpt" << "test" << "runChatGPTTest" << "test" << "";
        QTest::newRow("ollama download opens its page")
            << "ollama" << "download" << "" << "install" << "https://ollama.com/download/linux";
        // The button only moves on to detect here; the check itself belongs to the button on that
        // next step, as the row below shows.
        QTest::newRow("ollama install") << "ollama" << "install" << "" << "detect" << "";
        QTest::newRow("ollama detect") << "ollama" << "detect" << "checkOllamaNow" << "detect" << "";
        QTest::newRow("ollama model pulls, not a typed name") << "ollama" << "model" << "startPull" << "model" << "";
        QTest::newRow("ollama test") << "ollama" << "test" << "runOllamaTest" << "test" << "";
        QTest::newRow("a key option's signin opens its key page")
            << "openai" << "signin" << "" << "create" << OpenAIPreset::named("openai").keyPage;
        QTest::newRow("a step no row names only advances") << "gemini" << "create" << "" << "copy" << "";
        QTest::newRow("an empty clipboard on paste warns") << "xai" << "paste" << "" << "paste" << "";
    }
    void theMainButtonRunsItsStepsRow()
    {
        QFETCH(QString, option);
        QFETCH(QString, step);
        QFETCH(QString, called);
        QFETCH(QString, stepAfter);
        QFETCH(QString, opened);
        KeyRig rig;
        RouteCalls routes;
        AISetupController &setup = joinedAt(rig, routes, *setupOptionIDFromRaw(option));
        setup.setStepActions({}); // only the button, not what entering a step starts
        setup.go(step);
        QCOMPARE(setup.step()->id, step);
        // Leaves an old problem in place so that the last check can show the button clears it.
        setup.fail("an earlier problem");
        setup.primary();
        // The list is not cleared after joinedAt, so this also shows that choosing the option and
        // going to the step ran no route.
        QCOMPARE(routes.calls, called.isEmpty() ? QStringList() : QStringList{called});
        QCOMPARE(setup.step()->id, stepAfter);
        QCOMPARE(rig.opened.isEmpty() ? QString() : rig.opened.first().toString(), opened);
        if (step == "paste")
            QCOMPARE(setup.keyWarning(), "The clipboard is empty. Copy your key first, then click Paste key.");
        else
            QCOMPARE(setup.problem(), std::nullopt);
    }

    void aSigninStepAdvancesEvenWhenNoPageCouldBeOpened()
    {
        KeyRig rig;
        AISetupController &setup = rig.choosing(SetupOptionID::gemini);
        setup.setStepActions({});
        // Takes the page opener away. The step must still advance to create, so a user who cannot
        // be shown the page is not stuck on signin.
        setup.setOpener({});
        setup.primary();
        QCOMPARE(setup.step()->id, "create");
        QVERIFY(rig.opened.isEmpty());
    }

    void aRowWhoseRouteIsNotJoinedDoesNothing()
    {
        KeyRig rig;
        AISetupController &setup = rig.choosing(SetupOptionID::ollama);
        setup.setStepActions({});
        setup.go("model");
        // No route was joined in this test, so the button has to cope with an operation nobody
        // assigned and stay on the model step.
        setup.primary();
        QCOMPARE(setup.step()->id, "model");
    }

    void reachingATestStepStartsTheTest()
    {
        KeyRig rig;
        // The reply is scripted before the button is pressed, because reaching the test step sends
        // the request at once. An empty JSON object with status 200 is enough to end up connected.
        rig.server.script("/v1/chat/completions", {GraphStub::Reply::json(QByteArray("{}"), 200)});
        AISetupController &setup = rig.choosing(SetupOptionID::openrouter);
        setup.go("paste");
        rig.board->copy("sk-or-v1-abcdefghijklmnopqrstuvwxyz012345");
        setup.primary();
        QCOMPARE(setup.step()->id, "test");
        // Checked before the rig waits for the answer, while the test is still under way.
        QVERIFY(setup.busy());
        rig.answered();
        QCOMPARE(setup.stage(), AISetupController::Stage::connected);
    }

    // The step actions stay on here. The model row expects an empty list, which shows that
    // choosing ollama does not start polling by itself.
    void enteringAStepStartsWhatItsRowSays_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("called");
        QTest::newRow("chatgpt test") << "chatgpt" << "test" << QStringList{"runChatGPTTest"};
        QTest::newRow("ollama install polls") << "ollama" << "install" << QStringList{"startOllamaPolling"};
        QTest::newRow("ollama detect polls") << "ollama" << "detect" << QStringList{"startOllamaPolling"};
        QTest::newRow("ollama model waits") << "ollama" << "model" << QStringList();
        QTest::newRow("a key option's paste waits") << "claude" << "paste" << QStringList();
    }
    void enteringAStepStartsWhatItsRowSays()
    {
        QFETCH(QString, option);
        QFETCH(QString, step);
        QFETCH(QStringList, called);
        KeyRig rig;
        RouteCalls routes;
        AISetupController &setup = joinedAt(rig, routes, *setupOptionIDFromRaw(option));
        setup.go(step);
        QCOMPARE(routes.calls, called);
        QCOMPARE(setup.step()->id, step);
    }

    void aSignedInConnectorSkipsToItsTestOnEnteringSignin_data()
    {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("step");
        QTest::newRow("signed in") << true << "test";
        QTest::newRow("not signed in") << false << "signin";
    }
    void aSignedInConnectorSkipsToItsTestOnEnteringSignin()
    {
        QFETCH(bool, ready);
        QFETCH(QString, step);
        KeyRig rig;
        RouteCalls routes;
        AISetupController &setup = joinedAt(rig, routes, SetupOptionID::chatgpt);
        // Set after the option is chosen but before signin is entered, so the check made on
        // entering sees it. That check must happen exactly once, and its result decides between
        // skipping to test and staying on signin.
        rig.codexReady = ready;
        setup.go("signin");
        QCOMPARE(rig.checked.count(AIProviderKind::codex), 1);
        QCOMPARE(setup.step()->id, step);
        // Not being signed in yet is an ordinary state, so it must not be reported as a problem.
        QCOMPARE(setup.problem(), std::nullopt);
    }

    void goingBackRestartsOllamaPollingOnlyWhereItWaitsForTheServer_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QStringList>("called");
        // Going back from install lands on download, and polling starts there even though choosing
        // ollama afresh starts none.
        QTest::newRow("back to download") << "install" << QStringList{"startOllamaPolling"};
        QTest::newRow("back to detect") << "model" << QStringList{"startOllamaPolling"};
        QTest::newRow("back to model") << "test" << QStringList();
    }
    void goingBackRestartsOllamaPollingOnlyWhereItWaitsForTheServer()
    {
        QFETCH(QString, from);
        QFETCH(QStringList, called);
        KeyRig rig;
        RouteCalls routes;
        AISetupController &setup = joinedAt(rig, routes, SetupOptionID::ollama);
        setup.go(from);
        // Entering install has already recorded a startOllamaPolling, so the list is emptied to
        // leave only what back() causes.
        routes.calls.clear();
        setup.back();
        QCOMPARE(routes.calls, called);
    }
};

QTEST_GUILESS_MAIN(TestSetupStepActions)
#include "tst_setupstepactions.moc"
