/*
 * Drives the ChatGPT setup option from its sign-in step, with a scripted fake program as the
 * connector and a stub server for the release listing. Controller tests build a RouteRig, call
 * atSignIn(), start a sign-in, check, test question or install, and read the outcome from the
 * controller's step, problem, notice and busy state. The fake program runs in real time, so its
 * output and exit are awaited with QTRY macros, while the sign-in watch moves when the fixture's
 * clock is advanced. A test therefore waits for the output first and calls pass() second. The two
 * wording tables at the end call static functions and need no rig.
 */
#include "AI/Service/ServiceFixture.h"
#include "AI/Setup/AISetupController.h"
#include "AI/Setup/ChatGPTRoute.h"
#include "Support/FakeTool.h"
#include "Support/GraphStub.h"

#include <QtTest>

namespace {

// Compared as a whole sentence with the controller's problem, so a change of wording in the route
// has to be repeated here.
const QString kNotFinished = QStringLiteral("The sign-in didn't finish. Click Sign in to try again.");
// Expected when the provider catalog carries no work-account sentence of its own; a catalog
// sentence takes precedence over it.
const QString kBuiltInWorkAccount =
    QStringLiteral("ChatGPT work and school accounts can't connect yet. Use a personal ChatGPT account or an API key.");

// The ChatGPT option at its sign-in step, over a fake connector that the live launcher starts, a status the
// test sets, and the fixture's clock.
struct RouteRig {
    // Member order matters. codex is initialized from tools.path(), so tools must come first, and
    // setup comes last so that it is destroyed first, while the fixture, the status and the fake
    // program its callbacks reach through this are still alive.
    ServiceFixture f;
    QTemporaryDir tools;
    FakeTool codex{tools.path(), QStringLiteral("codex")};
    // Read afresh by the check callback at the time of the call, so a test can change it halfway
    // through a sign-in and the next check sees the new value.
    ClaudeCLI::Status status = ClaudeCLI::NotLoggedIn{};
    // Weak, so that the rig doesn't keep the process object alive after the controller lets go of
    // it; lock() then gives null.
    std::weak_ptr<SetupProcess> child;
    int launches = 0;
    GraphStub release;
    std::unique_ptr<AISetupController> setup;

    // Register the program's answers with codex.on() before calling this, since the program is
    // written here. The returned controller belongs to the rig, and the reference dangles once
    // setup is reset.
    AISetupController &atSignIn()
    {
        codex.write();
        SetupServices s;
        s.http = &f.transport;
        s.check = [this](AIProviderKind) { return QtFuture::makeReadyFuture(status); };
        // Gives the path without looking whether the file is still there, which lets a test delete
        // the program afterwards and meet a failing launch.
        s.locate = [this](AIProviderKind) -> std::optional<QString> { return codex.path(); };
        CLIHost host = CLIHost::current();
        host.supportFolder = f.dir.filePath(QStringLiteral("support"));
        // Wraps the live launcher to count launches and remember the child. The count goes up
        // before the launch, so an attempt that fails to start is counted too.
        s.launch = [this, launch = SetupServices::launcher(host)](const QString &program, const QStringList &args) {
            ++launches;
            std::shared_ptr<SetupProcess> started = launch(program, args);
            child = started;
            return started;
        };
        s.home = f.dir.path();
        setup = std::make_unique<AISetupController>(f.prefs, f.aiKeys, s);
        setup->setService(f.claude.get());
        // Set before choose(), so that what the option schedules from then on follows the
        // fixture's clock and not real time.
        setup->chatGPT().setClock(f.clock);
        setup->choose(SetupOptionID::chatgpt);
        // The step is reached through the event loop, hence the wait. QVERIFY can't be used in a
        // function that returns a value, because it expands to a bare return, so a failure here
        // aborts the run through qFatal.
        if (!QTest::qWaitFor([&] { return stepID() == QLatin1String("signin"); }, 5000))
            qFatal("the ChatGPT option never reached its sign-in step");
        return *setup;
    }
    // Empty both without a controller and without a current step, so it can be polled at any
    // moment.
    QString stepID() const
    {
        const std::optional<ConnectHelp::Step> current = setup ? setup->step() : std::nullopt;
        return current ? current->id : QString();
    }
    // Empty as soon as the process object is gone. Wait for expected text while the sign-in still
    // holds the process.
    QString output() const
    {
        const std::shared_ptr<SetupProcess> running = child.lock();
        return running ? running->output() : QString();
    }
    // Starts an install whose release listing answers 404.
    void installFromAReleaseThatIsNotThere()
    {
        release.script("/repos/openai/codex/releases/latest", {GraphStub::Reply::json(QByteArray("{}"), 404)});
        // The hosts must be replaced before runInstall(), so that the listing request goes to the
        // local stub.
        setup->chatGPT().setHosts({release.base(), {"127.0.0.1"}});
        setup->chatGPT().runInstall();
    }
    // One pass of the sign-in watch.
    void pass() { f.clock.advance(std::chrono::seconds(2)); }
    QString problem() const { return setup->problem() ? setup->problem()->message : QString(); }
    // How many times the connector's run was asked to end.
    int terminations() const
    {
        // Looks at the first run and counts the lines its TERM trap wrote, one per signal handled.
        // A file that can't be opened counts as 0, so a run without the trap reads the same as one
        // that wasn't signalled.
        QFile terms(codex.path() + QStringLiteral(".d/run-") + codex.runIDs().value(0) + QStringLiteral("/terms"));
        return terms.open(QIODevice::ReadOnly) ? int(terms.readAll().count('\n')) : 0;
    }
};

} // namespace

// Lets the status travel through a QTest data column and QFETCH. The macro specializes a template
// of Qt's and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(ClaudeCLI::Status)

class TestChatGPTRoute : public QObject {
    Q_OBJECT

private slots:
    // The output holds two links, and the help page comes first. The route has to pass over it and
    // offer the authorize link, then move to the test step and end the child once the status turns
    // Ready.
    void theSignInPageComesFromTheConnectorsOutputAndASignInMovesOn()
    {
        RouteRig rig;
        // The sleep keeps the program running after it has printed. It lasts 30 seconds while
        // QTRY_VERIFY gives up after 5 by default, so the final check that the process is gone
        // passes because the route ended it.
        rig.codex.on("login", rig.codex.out("Help: https://help.example.com/codex\nOpen "
                                            "https://auth.example.com/oauth/authorize?client=1 to sign in\n") +
                                  FakeTool::sleepMs(30000));
        AISetupController &setup = rig.atSignIn();

        setup.chatGPT().startSignIn();
        QCOMPARE(setup.primaryLabel(), std::optional<QString>("Check again"));
        // A pass reads what has arrived so far, so the second link must be in the output before
        // the clock moves.
        QTRY_VERIFY(rig.output().contains("oauth"));
        rig.pass();
        QCOMPARE(setup.signInURL(), std::optional(QUrl("https://auth.example.com/oauth/authorize?client=1")));
        QCOMPARE(rig.codex.argv(), QStringList{"login"});

        // The child is still running here; it is the changed status, seen on the next pass, that
        // completes the sign-in.
        rig.status = ClaudeCLI::Ready{rig.codex.path(), "1.0"};
        rig.pass();
        QCOMPARE(rig.stepID(), QString("test"));
        QCOMPARE(setup.signInURL(), std::nullopt);
        QVERIFY(setup.log().contains("signed in"));
        QTRY_VERIFY(!FakeTool::alive(rig.codex.pid()));
    }

    // A prompt asks for a code once. Text that was there when a code was sent must not raise the
    // question again, but a prompt printed after it must.
    void aSentCodeIsNotAskedForAgainByTheOutputThatAskedForIt()
    {
        RouteRig rig;
        // Answers by input line: "again" brings a second prompt, and other lines bring "Thanks.",
        // which asks for nothing.
        rig.codex.on("login", rig.codex.out("Paste code here: ") +
                                  FakeTool::answerLines({{"again", rig.codex.out("Enter code once more: ")},
                                                         {"*", rig.codex.out("Thanks.\n")}}));
        AISetupController &setup = rig.atSignIn();
        setup.chatGPT().startSignIn();
        QTRY_VERIFY(rig.output().contains("Paste code"));
        rig.pass();
        QVERIFY(setup.wantsCode());

        // Surrounding white space is cut and one line break is added: "  4242 \n" reaches the
        // program as "4242\n".
        setup.submitCode("  4242 \n");
        QVERIFY(!setup.wantsCode());
        QTRY_COMPARE(rig.codex.input(), QByteArray("4242\n"));
        QTRY_VERIFY(rig.output().contains("Thanks."));
        // The output now reads "Paste code here: Thanks.", so the old prompt is still in it; this
        // pass shows that it isn't counted twice.
        rig.pass();
        QVERIFY(!setup.wantsCode());

        setup.submitCode("again");
        QTRY_VERIFY(rig.output().contains("once more"));
        rig.pass();
        QVERIFY(setup.wantsCode());
        QVERIFY(setup.log().contains("sign-in code sent"));
    }

    void aRefusedWorkAccountEndsTheSignInWithTheWorkAccountSentence()
    {
        RouteRig rig;
        // Written to the error stream and still expected in output(), so both streams have to be
        // gathered for the refusal to be recognized.
        rig.codex.on("login", rig.codex.err("Error: your workspace admin has disabled Codex for this account\n") +
                                  FakeTool::exitWith(1));
        AISetupController &setup = rig.atSignIn();
        setup.chatGPT().startSignIn();
        QTRY_VERIFY(rig.output().contains("disabled"));
        // The exit must have happened before the pass, which then finds an ended run to judge.
        // Locking the child works here because the route still holds the process until that pass.
        QTRY_VERIFY(!rig.child.lock()->isRunning());
        rig.pass();

        const std::optional<ConnectHelp::Provider> chatgpt = setup.provider();
        QVERIFY(chatgpt.has_value());
        // The expected sentence follows the catalog in use, so the test holds whether or not the
        // catalog words this case.
        QCOMPARE(rig.problem(), chatgpt->messages.workAccount.value_or(kBuiltInWorkAccount));
        QVERIFY(setup.problem()->details.value_or(QString()).contains("workspace admin"));
        QCOMPARE(setup.primaryLabel() == std::optional<QString>("Check again"), false);
    }

    void aSignInThatPrintsNothingEndsAfterFifteenMinutes()
    {
        RouteRig rig;
        // 3,000,000 ms is 50 minutes of real time, so the program doesn't end by itself during the
        // test.
        rig.codex.on("login", FakeTool::sleepMs(3'000'000));
        AISetupController &setup = rig.atSignIn();
        setup.chatGPT().startSignIn();
        QTRY_VERIFY(rig.codex.runs() == 1);

        // Two seconds short of the limit nothing may be reported. The two passes then bring the
        // clock exactly to the limit and two seconds beyond it, so the test doesn't hang on
        // whether reaching the limit already counts.
        rig.f.clock.advance(ChatGPTRoute::signInLimit - std::chrono::seconds(2));
        QCOMPARE(setup.problem(), std::nullopt);
        rig.pass();
        rig.pass();
        QCOMPARE(rig.problem(), kNotFinished);
        QCOMPARE(setup.problem()->details, std::nullopt);
        QCOMPARE(setup.notice(), std::nullopt);
        QTRY_VERIFY(!FakeTool::alive(rig.codex.pid()));
    }

    // Both stop() and the controller's destruction can end the child. Together they may send one
    // signal, and destruction alone must still send it.
    void theSignInChildIsEndedExactlyOnce_data()
    {
        QTest::addColumn<bool>("stopFirst");
        QTest::newRow("stopped, then closed") << true;
        QTest::newRow("closed while running") << false;
    }
    void theSignInChildIsEndedExactlyOnce()
    {
        QFETCH(bool, stopFirst);
        RouteRig rig;
        // The ready file is touched after the trap is set, so a signal sent once isReady() holds
        // is sure to be recorded. The sleeps are short because a shell runs its trap after the
        // current command has finished.
        rig.codex.on("login", {"trap 'echo term >> \"$rec/terms\"; exit 0' TERM", "touch \"$rec/ready\"",
                               "while true; do sleep 0.05; done"});
        AISetupController &setup = rig.atSignIn();
        setup.chatGPT().startSignIn();
        QTRY_VERIFY(rig.codex.isReady());
        if (stopFirst)
            setup.stop();
        rig.setup.reset();
        // The trap writes its line before it exits, so the count is complete once the process is
        // gone.
        QTRY_VERIFY(!FakeTool::alive(rig.codex.pid()));
        QCOMPARE(rig.terminations(), 1);
    }

    void checkingAgainMovesOnOnlyWhenSignedIn_data()
    {
        QTest::addColumn<ClaudeCLI::Status>("status");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("step");
        // The test step, once entered, asks its question at once.
        QTest::newRow("signed in") << ClaudeCLI::Status(ClaudeCLI::Ready{"codex", "1.0"})
                                   << "Asking ChatGPT a test question…" << "test";
        // A check that failed by taking too long becomes a notice with advice; the sign-in goes on
        // and the step stays.
        QTest::newRow("slow") << ClaudeCLI::Status(ClaudeCLI::Failed{"Codex took longer than 15 seconds to answer."})
                              << "ChatGPT is taking longer than usual to answer. Make sure you finished signing in, "
                                 "then click Check again."
                              << "signin";
        QTest::newRow("not yet") << ClaudeCLI::Status(ClaudeCLI::NotLoggedIn{"codex", "1.0"})
                                 << "Velt doesn't see a finished sign-in yet. Finish signing in in your browser; if the "
                                    "page didn't open, click Open sign-in page."
                                 << "signin";
    }
    void checkingAgainMovesOnOnlyWhenSignedIn()
    {
        QFETCH(ClaudeCLI::Status, status);
        QFETCH(QString, notice);
        QFETCH(QString, step);
        RouteRig rig;
        rig.codex.on("login", FakeTool::sleepMs(3'000'000));
        AISetupController &setup = rig.atSignIn();
        setup.chatGPT().startSignIn();
        // Changed after the sign-in has started, so the second press is what meets it. The clock
        // isn't advanced in this test, which keeps the watch from delivering the result instead.
        rig.status = status;

        setup.chatGPT().startSignIn(); // the button says "Check again" while the sign-in runs
        QTRY_COMPARE(rig.stepID(), step);
        QCOMPARE(setup.notice().value_or(QString()), notice);
        // Still one launch: the second startSignIn() checked the status and did not start another
        // program.
        QCOMPARE(rig.launches, 1);
    }

    void aConnectorThatWontStartSaysSo()
    {
        RouteRig rig;
        AISetupController &setup = rig.atSignIn();
        // Removed after the sign-in step is reached, since getting there needs the program. The
        // failure is expected by the time startSignIn() returns, without a wait.
        QFile::remove(rig.codex.path());
        setup.chatGPT().startSignIn();
        QCOMPARE(rig.problem(), QString("Velt couldn't start the sign-in. Try again, or click Get help."));
        QCOMPARE(setup.primaryLabel() == std::optional<QString>("Check again"), false);
    }

    void aFailedTestPutsTheAIServiceBackOnItsFormerBackEnd()
    {
        RouteRig rig;
        AISetupController &setup = rig.atSignIn();
        const AIProviderKind before = rig.f.claude->provider();
        // Were the service on codex already, the switch and the return checked below couldn't be
        // told apart from no change.
        QVERIFY(before != AIProviderKind::codex);

        setup.chatGPT().runChatGPTTest();
        QCOMPARE(rig.f.claude->provider(), AIProviderKind::codex);
        QVERIFY(setup.busy());
        // No answer is registered for the test question, so the test is bound to fail. A real
        // process runs, hence the longer timeout.
        QTRY_VERIFY_WITH_TIMEOUT(setup.problem().has_value(), 20000);
        QCOMPARE(rig.f.claude->provider(), before);
        QVERIFY(!setup.busy());
        QCOMPARE(setup.stage(), AISetupController::Stage::steps);
    }

    void aFailedInstallSaysSoInPlainWordsWithTheReasonBeside()
    {
        RouteRig rig;
        AISetupController &setup = rig.atSignIn();
        rig.installFromAReleaseThatIsNotThere();
        // Busy state and transfer label must be set before runInstall() returns; the event loop
        // hasn't run yet at this point.
        QVERIFY(setup.busy());
        QCOMPARE(setup.transfer().value_or(AISetupController::Transfer{}).label, QString("Downloading…"));
        QTRY_VERIFY(setup.problem().has_value());
        QCOMPARE(rig.problem(), QString("Velt couldn't download ChatGPT's connector right now. Try again in a few minutes."));
        // Compares just the beginning, which leaves the route free to add more detail after the
        // status.
        QVERIFY(setup.problem()->details.value_or(QString()).startsWith("The server answered HTTP 404."));
        QVERIFY(!setup.busy());
        QCOMPARE(setup.transfer(), std::nullopt);
    }

    void stoppingAnInstallLeavesNoTransferShowingAndDropsItsEnd()
    {
        RouteRig rig;
        AISetupController &setup = rig.atSignIn();
        rig.installFromAReleaseThatIsNotThere();
        QVERIFY(setup.transfer().has_value());

        setup.stop();
        QCOMPARE(setup.transfer(), std::nullopt);
        QVERIFY(!setup.busy());
        // The installer goes once its outcome is in; that outcome belongs to the stopped run.
        QTRY_VERIFY(setup.chatGPT().findChildren<CLIInstaller *>().isEmpty());
        // One request shows that the install really had asked for the listing, so the absent
        // problem is a 404 that was dropped and not an install that never began.
        QCOMPARE(rig.release.requests().size(), 1);
        QCOMPARE(setup.problem(), std::nullopt);
    }

    void installFailuresAreWordedByKind_data()
    {
        QTest::addColumn<int>("kind"); // 0 http, 1 checksum, 2 not genuine, 3 transport, 4 failed
        QTest::addColumn<bool>("withNetworkWords");
        QTest::addColumn<QString>("sentence");
        // Shared by the checksum and the not-genuine rows: the user reads the same words for both.
        const QString safety = "The download didn't pass Velt's safety check, so nothing was installed. Try again "
                               "later; if it keeps happening, click Get help.";
        const QString other = "Installing didn't work. Try again, or click Get help.";
        QTest::newRow("http") << 0 << false
                              << "Velt couldn't download ChatGPT's connector right now. Try again in a few minutes.";
        QTest::newRow("checksum") << 1 << false << safety;
        QTest::newRow("not genuine") << 2 << false << safety;
        // The words function receives "the download server" as its second argument and puts it
        // after "offline words for ".
        QTest::newRow("transport") << 3 << true << "offline words for the download server";
        // Network words are supplied here too but must stay unused, as this error is no transport
        // failure.
        QTest::newRow("unpacking") << 4 << true << other;
    }
    void installFailuresAreWordedByKind()
    {
        QFETCH(int, kind);
        QFETCH(bool, withNetworkWords);
        QFETCH(QString, sentence);
        // Indexed by the kind column, so the order has to match the numbers in the data table.
        const std::exception_ptr errors[] = {
            std::make_exception_ptr(SetupError::http(404)), std::make_exception_ptr(SetupError::checksumMismatch()),
            std::make_exception_ptr(SetupError::notGenuine()),
            std::make_exception_ptr(HTTPTransport::Failure(HTTPTransport::Failure::Kind::cannotConnect, "No network.", {})),
            std::make_exception_ptr(SetupError::failed("Couldn't unpack the Codex download: "))};
        ChatGPTRoute::NetworkWords words;
        if (withNetworkWords)
            words = [](const HTTPTransport::Failure &, const QString &who) { return "offline words for " + who; };
        QCOMPARE(ChatGPTRoute::installWords(errors[kind], words), sentence);
    }

    void aFailedTestIsWordedFromItsMessage_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("withMessages");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("work account, catalog") << "Your organization has disabled this" << true << "catalog work";
        QTest::newRow("work account, built in") << "Your organization has disabled this" << false << kBuiltInWorkAccount;
        QTest::newRow("limit, catalog") << "Usage limit reached" << true << "catalog limit";
        QTest::newRow("limit, built in") << "429 Too Many Requests" << false
                                         << "You've reached your ChatGPT plan's limit for now. It resets soon — or "
                                            "upgrade your ChatGPT plan for more.";
        // Matching goes by the phrase: "not signed in" gets its own sentence, while "Not logged
        // in" in the next row falls through to the general one.
        QTest::newRow("signed in") << "You are not signed in" << false
                                   << "ChatGPT says you're not signed in. Click Back, then Sign in.";
        QTest::newRow("logged in is none of the words") << "Not logged in" << false
                                                        << "ChatGPT didn't answer the test. Click Test again; if it "
                                                           "keeps failing, click Get help.";
    }
    void aFailedTestIsWordedFromItsMessage()
    {
        QFETCH(QString, message);
        QFETCH(bool, withMessages);
        QFETCH(QString, sentence);
        // Filled by position: limit first, work account last, and the middle one left unset. With
        // the catalog present its sentence wins over the built-in one.
        const std::optional<ConnectHelp::Messages> messages =
            withMessages ? std::optional(ConnectHelp::Messages{"catalog limit", std::nullopt, "catalog work"})
                         : std::nullopt;
        QCOMPARE(ChatGPTRoute::plainChatGPTFailure(message, messages), sentence);
    }
};

// Supplies the application object whose event loop the processes and futures depend on. The moc
// include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestChatGPTRoute)
#include "tst_chatgptroute.moc"
