/*
 * Drives the setup controller along its Ollama route: waiting for the server, downloading a model,
 * testing it and connecting. RouteRig joins the controller to a stub server, a hand-moved clock
 * and made-up amounts of memory and disk space. A pull comes either from the stub through the real
 * transport or from FakePull, where the test writes each line and decides how the transfer ends.
 * Progress arrives from another thread and the stub answers over the network, so most results are
 * awaited with QTRY macros rather than read at once.
 */
#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIKeys.h"
#include "AI/Service/ServiceFixture.h"
#include "AI/Setup/AISetupController.h"
#include "AI/Setup/AISetupState.h"
#include "AI/Setup/SetupTesting.h"
#include "AI/Setup/StepDetailModel.h"
#include "Support/AIStub.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The pull as the route sees it when the test writes the stream: lines are handed over from a thread of
// their own, as the transport's reader does, and the test says how the transfer ends.
struct FakePull {
    // Every request the route hands over is kept, so a test can check which model was asked for,
    // or that nothing was asked at all.
    QList<HTTPRequest> requests;
    // Set when the route starts a pull. A test must therefore call startPull before lines, ends or
    // breaks, as there is no handler and no promise until then.
    std::function<void(const QByteArray &)> onLine;
    std::shared_ptr<QPromise<int>> promise;

    // The returned function keeps a pointer to this object, so the object must outlive the setup
    // that uses it. A second pull replaces the handler and the promise, and the test then steers
    // only the newer one.
    decltype(SetupServices::streamLines) streamer()
    {
        return [this](const HTTPRequest &request, std::function<void(const QByteArray &)> handler) {
            requests.append(request);
            onLine = std::move(handler);
            promise = std::make_shared<QPromise<int>>();
            promise->start();
            return promise->future();
        };
    }
    void lines(const QList<QByteArray> &lines)
    {
        // Capturing by reference works because the thread is joined before this method returns. By
        // then every line has been handed over, though the route may still have to take it in on
        // its own thread, which is why tests wait for the effect.
        std::thread reader([&] {
            for (const QByteArray &line : lines)
                onLine(line);
        });
        reader.join();
    }
    // Delivers the HTTP status as the transfer's result. The status alone doesn't mean success:
    // ends(200) with no "success" line before it leaves the download paused.
    void ends(int status)
    {
        promise->addResult(status);
        promise->finish();
    }
    // Ends the transfer with the exception a stalled connection gives. Its sentence comes back in
    // the setup's last error, where the test of bad streams looks for it.
    void breaks()
    {
        promise->setException(std::make_exception_ptr(HTTPTransport::Failure(
            HTTPTransport::Failure::Kind::timedOut, "The server stopped answering.", "POST api/pull", true)));
        promise->finish();
    }
};

QByteArray progressLine(qint64 completed, qint64 total)
{
    // The digest is the same in every line, so all of them speak of one layer and a later line
    // replaces the progress of an earlier one.
    return AIStub::pullProgress(QStringLiteral("sha256:") + QString(64, QLatin1Char('a')), completed, total);
}

// The route's step actions as the step table joins them: waiting on the first three steps, the test by itself.
AISetupController::StepActions ollamaSteps()
{
    auto enter = [](AISetupController &setup, SetupOptionID option, const QString &step) {
        // The same actions are called for every option, so anything but Ollama has to leave here
        // untouched.
        if (option != SetupOptionID::ollama)
            return;
        if (step == QLatin1String("install") || step == QLatin1String("detect"))
            setup.startOllamaPolling();
        // Entering the test step starts the test by itself. This is what lets a finished download
        // end in a connection with no further click.
        if (step == QLatin1String("test"))
            setup.runOllamaTest();
    };
    auto returned = [](AISetupController &setup, SetupOptionID option, const QString &step) {
        // Coming back to the download step starts the waiting as well, although entering it
        // doesn't.
        if (option == SetupOptionID::ollama && QStringList{"download", "install", "detect"}.contains(step))
            setup.startOllamaPolling();
    };
    return {enter, returned};
}

struct RouteRig {
    ServiceFixture f;
    AIStub ollama;
    // Atomic because the stub's handler reads it and the test changes it, possibly on different
    // threads. While false, every request to the handler is answered with 404, which stands for a
    // server that isn't up yet.
    std::atomic<bool> serving{true};
    // About 500 GB, plenty for any model here. Tests that care about space lower it while the
    // setup is running.
    std::atomic<qint64> freeBytes{500'000'000'000};
    // What the server holds; set before the setup is made.
    QStringList installed;
    // Declared before the setup, as are the fixture and the stub, so the setup is destroyed first
    // and never outlives what it refers to.
    FakePull fake;
    std::unique_ptr<AISetupController> setup;
    QList<AISetupController::Transfer> transfers;

    RouteRig()
    {
        // Written before any setup is made, so the route finds the stub's address from its first
        // request on.
        f.prefs.set("ai.ollama.host", ollama.base().toString());
        // Answers the two questions the route asks about the server, its version and its models.
        // Pulls and chats are scripted by path in the tests that need them.
        ollama.setHandler([this](const AIStub::Request &request) {
            const QByteArray path = request.target.split('?').value(0);
            if (!serving)
                return AIStub::ollamaError(404, "not yet");
            if (path == "/api/version")
                return AIStub::Reply::body(200, "application/json", R"({"version":"0.13.0"})");
            if (path == "/api/tags")
                return AIStub::ollamaTags(installed);
            return AIStub::ollamaError(404, "not found");
        });
    }
    // `throughFake`: the pull's stream is the test's; otherwise the stub's through the real transport.
    AISetupController &make(bool throughFake)
    {
        SetupServices s;
        s.http = &f.transport;
        // Only the streaming function is taken from the real services. The rest stays under the
        // rig's control, so a test through the real transport still has made-up memory, disk space
        // and time.
        s.streamLines = throughFake ? fake.streamer()
                                    : SetupServices::real(*f.claude, f.prefs, f.aiKeys, f.transport, {}).streamLines;
        // Shifting by 30 turns 16 into 17,179,869,184 bytes, or 16 GiB. The recommended model
        // depends on this, and one test below names the model it leads to.
        s.memoryBytes = [] { return quint64(16) << 30; };
        // Reads the value at each call instead of fixing it here, so a test can change the free
        // space between a pull and its resumption.
        s.freeDiskBytes = [this] { return qint64(freeBytes); };
        s.home = f.dir.path();
        // Time passes only when a test calls advance, so waiting rounds and remaining times come
        // out the same on a slow machine.
        s.clock = &f.clock;
        setup = std::make_unique<AISetupController>(f.prefs, f.aiKeys, std::move(s));
        setup->setService(f.claude.get());
        // Has to be in place before a test chooses an option or changes the step, since the
        // waiting and the test start from these actions.
        setup->setStepActions(ollamaSteps());
        QObject::connect(setup.get(), &AISetupController::transferChanged, setup.get(), [this] {
            // The signal also comes when the transfer is cleared, and then there is no value to
            // keep. The list lets tests check every state passed through and not just the last.
            if (setup->transfer())
                transfers.append(*setup->transfer());
        });
        return *setup;
    }
    QString stepID() const { return setup->step() ? setup->step()->id : QString(); }
    // Both the recommendation and its model are dereferenced unchecked, so call this only after
    // Ollama has been chosen and the model is known.
    OllamaModelChoice model() const { return *setup->recommendation()->model; }
    // Chosen with the server up: the steps start at the model.
    void atTheModelStep()
    {
        // The server's answer arrives later, so the step is awaited. This works only while serving
        // is true; otherwise the route would stay at the earlier steps.
        setup->choose(SetupOptionID::ollama);
        QTRY_COMPARE(stepID(), QStringLiteral("model"));
    }
};

} // namespace

class TestOllamaRoute : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test and every data row. These two values are static and would otherwise
    // carry over from one setup to the next.
    void init()
    {
        AISetupState::pendingStart.reset();
        AISetupState::openToChoices = false;
    }

    void aServerFoundWhileWaitingDownloadsTheModelResumesAfterABreakAndConnects()
    {
        RouteRig rig;
        rig.serving = false;
        const QString key = QStringLiteral("sk-or-v1-") + QString(48, QLatin1Char('7'));
        // A key for a different provider, stored only so that the end of the test can show that
        // the Ollama route writes it to no file, log or email.
        QVERIFY(AIKeys(rig.f.aiKeys).setKey(key, OpenAIPreset::named("openrouter")));
        AISetupController &setup = rig.make(false);
        setup.choose(SetupOptionID::ollama);
        setup.go("detect");
        QTRY_COMPARE(setup.notice(), QStringLiteral("Waiting for Ollama to start…"));

        rig.serving = true;
        // The next round of waiting hangs on the rig's clock, so the server is noticed only after
        // time is moved on by hand.
        rig.f.clock.advance(2s);
        QTRY_COMPARE(rig.stepID(), QStringLiteral("model"));
        QVERIFY(setup.log().contains("Ollama detected"));
        const OllamaModelChoice model = rig.model();
        const qint64 size = model.downloadBytes;
        // 99.6 percent, picked so that rounding shows: the notice rounds to 100% while the log
        // line below cuts to 99%.
        const qint64 broken = size * 996 / 1000;
        AIStub::Reply first = AIStub::Reply::lines("application/x-ndjson", {AIStub::pullStatus("pulling manifest")});
        // Four steps of a quarter each, at about 24.9, 49.8, 74.7 and 99.6 percent of the whole
        // model.
        for (int i = 1; i <= 4; ++i)
            first.then(progressLine(broken * i / 4, size));
        AIStub::Reply rest = AIStub::Reply::lines("application/x-ndjson", {progressLine(size, size)});
        rest.then(AIStub::pullStatus("verifying sha256 digest")).then(AIStub::pullStatus("success"));
        // The first pull loses its connection without a closing line, and the second is served
        // only when the route asks again. Its first line already reports the full size, as a
        // server does that kept the earlier part.
        rig.ollama.script("/api/pull", {first.endingWith(AIStub::End::drop), rest});
        rig.ollama.script("/api/chat", {AIStub::Reply::body(200, "application/json",
                                                            R"({"message":{"role":"assistant","content":"OK"}})")});

        setup.startPull();
        QVERIFY(setup.busy());
        QTRY_VERIFY(setup.downloadPaused());
        QCOMPARE(setup.transfer()->label, QStringLiteral("Paused"));
        QCOMPARE(setup.transfer()->done, broken);
        QCOMPARE(setup.notice(),
                 QStringLiteral("The download paused at 100%. Click Resume download — it carries on where it stopped."));
        QVERIFY(setup.log().contains("pull interrupted at 99%"));
        QVERIFY(setup.lastError()->startsWith("download interrupted ("));
        // A broken connection counts as a pause and not as a problem, so the person sees a notice
        // and a button to resume.
        QCOMPARE(setup.problem(), std::nullopt);
        QCOMPARE(setup.primaryLabel(), QStringLiteral("Resume download"));

        // Far too little room for the whole model, enough for what is missing.
        rig.freeBytes = size / 100;
        // One percent of the size is free and 0.4 percent is missing, so this start succeeds only
        // if the check for space leaves out what is already there.
        setup.startPull();
        QVERIFY(setup.log().contains("pulling " + model.id + " (resuming)"));
        // No further call is needed: the "success" line leads to the test step, entering it sends
        // the chat request, and the answer "OK" connects.
        QTRY_COMPARE(setup.stage(), AISetupController::Stage::connected);

        QCOMPARE(rig.stepID(), QStringLiteral("test"));
        QCOMPARE(setup.transfer()->label, model.name + " is ready");
        QCOMPARE(setup.connected()->title, QStringLiteral("Connected — private, nothing leaves this device."));
        QCOMPARE(setup.connected()->detail, "Velt uses " + model.name + " through Ollama, entirely on this device.");
        QCOMPARE(rig.f.prefs.string("ai.provider"), QStringLiteral("ollama"));
        // The one model serves both tiers, so the fast and the deep setting have to be written
        // together.
        QCOMPARE(AIConfig(rig.f.prefs).model(AIProviderKind::ollama, AITier::fast), model.id);
        QCOMPARE(AIConfig(rig.f.prefs).model(AIProviderKind::ollama, AITier::deep), model.id);
        QCOMPARE(rig.f.prefs.boolean("aiSetup.everConnected"), true);
        QVERIFY(setup.log().contains("connected: Ollama " + model.id));
        const QList<AIStub::Request> pulls = rig.ollama.requestsTo("/api/pull");
        QCOMPARE(pulls.size(), 2);
        // The resuming request is an ordinary pull of the same model and carries no offset. Where
        // to go on is left to the server.
        QCOMPARE(pulls[1].json(), (QJsonObject{{"model", model.id}, {"stream", true}}));
        QCOMPARE(rig.ollama.requestsTo("/api/chat").value(0).json().value("stream"), false);
        for (const AISetupController::Transfer &t : rig.transfers)
            QVERIFY2(t.fraction >= 0 && t.fraction <= 1, qPrintable(QString::number(t.fraction)));

        QVERIFY(!SetupTesting::everyFileUnder(rig.f.dir.path()).contains(key));
        QVERIFY(!setup.log().join('\n').contains(key));
        QVERIFY(!setup.helpEmail().body.contains(key));
    }

    void aBadPullStreamEndsPausedOrFailedAndNeverConnects_data()
    {
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<bool>("breaks");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("problem");
        // The placeholder takes the percentage each row expects. A row with a notice expects no
        // problem, and a row with a problem expects no notice.
        const QString paused = "The download paused at %1%. Click Resume download — it carries on where it stopped.";
        // Four ways to be unreadable: a web page, JSON cut short, bytes that aren't UTF-8, and
        // valid JSON that isn't an object. All are passed over, so the progress stays at 0.
        QTest::newRow("lines that aren't JSON") << QList<QByteArray>{"<html>", "{\"status\":", "\xff\xfe", "[1,2]"}
                                                << false << paused.arg(0) << "";
        // Dividing -500 by -1000 gives a believable 50 percent, so the signs must be checked
        // before the division. The expected notice says 0%.
        QTest::newRow("negative sizes") << QList<QByteArray>{progressLine(-500, -1000), progressLine(-1, 10)} << false
                                        << paused.arg(0) << "";
        QTest::newRow("sizes of a petabyte")
            << QList<QByteArray>{progressLine(500'000'000'000'000, 1'000'000'000'000'000)} << false << paused.arg(50)
            << "";
        QTest::newRow("a stall the transport gives up on")
            << QList<QByteArray>{progressLine(250'000'000'000, 1'000'000'000'000)} << true << paused.arg(25) << "";
        QTest::newRow("an end without success")
            << QList<QByteArray>{progressLine(1'000'000'000'000, 1'000'000'000'000), AIStub::pullStatus("writing manifest")}
            << false << paused.arg(100) << "";
        QTest::newRow("an error about space in capitals")
            << QList<QByteArray>{AIStub::errorLine("write failed: no SPACE left on device")} << false << ""
            << "This device ran out of space while downloading. Free up some space, or choose the smaller model.";
        QTest::newRow("another error") << QList<QByteArray>{AIStub::errorLine("pull model manifest: file does not exist")}
                                       << false << "" << "Ollama couldn't download the model. Click Resume to try again.";
    }
    void aBadPullStreamEndsPausedOrFailedAndNeverConnects()
    {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(bool, breaks);
        QFETCH(QString, notice);
        QFETCH(QString, problem);
        RouteRig rig;
        AISetupController &setup = rig.make(true);
        rig.atTheModelStep();
        setup.startPull();
        rig.fake.lines(lines);
        // The rows with an error line end with status 200 as well: Ollama reports such errors
        // inside the stream, so the route has to read the lines to notice them.
        breaks ? rig.fake.breaks() : rig.fake.ends(200);

        // Holds for the failed rows too. They differ from a pause only in showing a problem
        // instead of a notice, and both can be resumed.
        QTRY_VERIFY(setup.downloadPaused());
        QVERIFY(!setup.busy());
        QCOMPARE(setup.notice().value_or(QString()), notice);
        QCOMPARE(setup.problem() ? setup.problem()->message : QString(), problem);
        QCOMPARE(setup.stage(), AISetupController::Stage::steps);
        QCOMPARE(setup.connected(), std::nullopt);
        QCOMPARE(rig.stepID(), QStringLiteral("model"));
        // Compares two truths, so it checks both directions: the transport's sentence must be
        // there after a break and must be absent in all other rows.
        QCOMPARE(breaks, setup.lastError().value_or(QString()).startsWith("download interrupted (The server stopped answering."));
        for (const AISetupController::Transfer &t : rig.transfers) {
            QVERIFY2(t.fraction >= 0 && t.fraction <= 1, qPrintable(QString::number(t.fraction)));
            QVERIFY(t.done >= 0);
        }
    }

    void theRemainingTimeCountsOnlyBytesBeyondWhereTheDownloadResumed()
    {
        RouteRig rig;
        AISetupController &setup = rig.make(true);
        rig.atTheModelStep();
        const qint64 size = rig.model().downloadBytes;
        setup.startPull();
        // The first line already stands at 60 percent, as after a resumed download. Those bytes
        // took no time in this session.
        rig.fake.lines({progressLine(size * 6 / 10, size)});
        QTRY_COMPARE(setup.transfer()->done, size * 6 / 10);
        // One report gives a starting point but no speed, so there is no estimate yet.
        QCOMPARE(setup.transfer()->remaining, std::nullopt);
        rig.f.clock.advance(2s);
        // Ten percent came in two seconds. Had the first 60 percent been counted as well, the
        // speed would seem to be 35 percent a second and the estimate would drop below one second.
        rig.fake.lines({progressLine(size * 7 / 10, size)});
        QTRY_VERIFY(setup.transfer()->remaining.has_value());
        // A tenth in two seconds: the remaining three tenths take six.
        QCOMPARE(qRound(*setup.transfer()->remaining), 6);
        QCOMPARE(setup.transfer()->fraction, 0.7);
    }

    void aSmallerModelAfterAPauseStartsAfreshWithTheStepsOwnButton()
    {
        RouteRig rig;
        AISetupController &setup = rig.make(true);
        rig.atTheModelStep();
        // Kept to compare at the end: the button's text is filled in for the model, so it must
        // change along with the model.
        const QString ownLabel = *setup.primaryLabel();
        const OllamaModelChoice first = rig.model();
        setup.startPull();
        rig.fake.lines({progressLine(first.downloadBytes / 2, first.downloadBytes)});
        // Ends without a "success" line, which is the shortest way to a paused download.
        rig.fake.ends(200);
        QTRY_COMPARE(setup.primaryLabel(), QStringLiteral("Resume download"));

        // The pause belongs to the first model. Choosing another one has to clear the paused state
        // and the transfer, or the button would offer to resume a download that never began.
        setup.useSmallerModel();
        QVERIFY(rig.model().downloadBytes < first.downloadBytes);
        QVERIFY(!setup.downloadPaused());
        QCOMPARE(setup.transfer(), std::nullopt);
        QCOMPARE(*setup.primaryLabel(), setup.fill(setup.step()->button));
        QVERIFY(*setup.primaryLabel() != ownLabel);
    }

    void aModelTheServerAlreadyHoldsIsOfferedFirstAndConnectsWithoutADownload_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("step"); // where the steps start
        QTest::addColumn<QString>("used");
        // 16 GB of memory: the recommended model is gemma4:12b.
        QTest::newRow("the recommended model") << QStringList{"gemma4:12b"} << "test" << "gemma4:12b";
        QTest::newRow("another model") << QStringList{"llama3.2:3b", "qwen3.5:9b"} << "model" << "llama3.2:3b";
    }
    void aModelTheServerAlreadyHoldsIsOfferedFirstAndConnectsWithoutADownload()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, step);
        QFETCH(QString, used);
        RouteRig rig;
        rig.installed = installed;
        rig.ollama.script("/api/chat", {AIStub::Reply::body(200, "application/json",
                                                            R"({"message":{"role":"assistant","content":"OK"}})")});
        AISetupController &setup = rig.make(false);
        setup.choose(SetupOptionID::ollama);
        // Two endings are accepted because the test step runs by itself and may have connected
        // before the next look at the step.
        QTRY_VERIFY(rig.stepID() == step || setup.stage() == AISetupController::Stage::connected);
        if (step == QLatin1String("model")) {
            QCOMPARE(rig.stepID(), QStringLiteral("model"));
            QCOMPARE(setup.primaryLabel(), "Use " + used + ", already on this device");
            // The download isn't taken away when an installed model is offered. It moves to the
            // second button, with "instead" added to its usual text.
            const std::optional<StepDetailModel::Secondary> download =
                StepDetailModel::secondary(StepDetailModel::State::of(setup));
            QVERIFY(download);
            QCOMPARE(download->action, StepDetailModel::Secondary::Action::download);
            QCOMPARE(download->label, setup.fill(setup.step()->button) + " instead");
            // The main button uses the installed model. In the other row nothing is pressed, since
            // the test has started without it.
            setup.primary();
        }
        QTRY_COMPARE(setup.stage(), AISetupController::Stage::connected);
        QVERIFY(rig.ollama.requestsTo("/api/pull").isEmpty());
        QCOMPARE(rig.ollama.requestsTo("/api/chat").value(0).json().value("model").toString(), used);
        QCOMPARE(rig.f.prefs.string("ai.provider"), QStringLiteral("ollama"));
        QCOMPARE(AIConfig(rig.f.prefs).model(AIProviderKind::ollama, AITier::deep), used);
        QCOMPARE(setup.connected()->detail, "Velt uses " + used + " through Ollama, entirely on this device.");
    }

    void aDownloadChosenOverAnInstalledModelStillFetchesTheRecommendedOne()
    {
        RouteRig rig;
        rig.installed = {"llama3.2:3b"};
        AISetupController &setup = rig.make(true);
        setup.choose(SetupOptionID::ollama);
        QTRY_COMPARE(rig.stepID(), QStringLiteral("model"));
        // Called directly, as the second button would do, so the offer of the installed model is
        // passed over.
        setup.startPull();
        QCOMPARE(rig.fake.requests.size(), 1);
        // The request must name the recommended model and not the installed one, though that one
        // was on offer until now.
        QCOMPARE(QJsonDocument::fromJson(rig.fake.requests[0].body).object().value("model").toString(), rig.model().id);
        // While the download runs, the installed model is no longer what the main button does.
        QCOMPARE(setup.installedOffer(), std::nullopt);
        QCOMPARE(*setup.primaryLabel(), setup.fill(setup.step()->button));
    }

    void waitingIsSilentWhileInstallingAndEndsOnTheModelStep()
    {
        RouteRig rig;
        rig.serving = false;
        AISetupController &setup = rig.make(true);
        setup.choose(SetupOptionID::ollama);
        setup.go("install");
        for (int round = 1; round <= 3; ++round) {
            // Waits until the next round is set on the clock. Moving the time earlier, while the
            // last answer is still on its way, would find nothing due and lose a round.
            QTRY_COMPARE(rig.f.clock.pendingCount(), 1);
            rig.f.clock.advance(2s);
        }
        // One request before the loop and one for each of its three rounds. None of them may show
        // a notice, unlike on the detect step.
        QTRY_COMPARE(rig.ollama.requestsTo("/api/version").size(), 4);
        QCOMPARE(setup.notice(), std::nullopt);
        QCOMPARE(rig.stepID(), QStringLiteral("install"));

        // Leaving for a step that doesn't wait must stop the rounds. The server comes up
        // afterwards and time moves on, yet the number of requests has to stay as it was.
        setup.go("model");
        const qsizetype asked = rig.ollama.requestsTo("/api/version").size();
        rig.serving = true;
        rig.f.clock.advance(2s);
        QCoreApplication::processEvents();
        QCOMPARE(rig.ollama.requestsTo("/api/version").size(), asked);
        QCOMPARE(rig.stepID(), QStringLiteral("model"));
    }

    void anAnswerOfOnlyBlanksFailsTheTestWithTheReplyAsDetails()
    {
        RouteRig rig;
        // The reply is valid and has content, but nothing remains of it once blanks and line
        // breaks are removed, so it can't count as an answer.
        rig.ollama.script("/api/chat", {AIStub::Reply::body(200, "application/json",
                                                            R"({"message":{"role":"assistant","content":" \n "}})")});
        AISetupController &setup = rig.make(true);
        rig.atTheModelStep();
        setup.go("test");
        QTRY_VERIFY(setup.problem().has_value());
        QCOMPARE(setup.problem()->message, QStringLiteral("Ollama didn't answer the test. Start Ollama (ollama serve, or "
                                                          "its system service), then click Test again."));
        // The details begin with the status and the raw body, so the person can see what the
        // server really said.
        QVERIFY(setup.problem()->details->startsWith(R"(HTTP 200: {"message")"));
        QCOMPARE(setup.stage(), AISetupController::Stage::steps);
        QVERIFY(!setup.busy());
    }

    void anOllamaAddressThatIsNotAWebAddressSaysSo_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("check") << "detect";
        QTest::newRow("download") << "model";
        QTest::newRow("test") << "test";
    }
    void anOllamaAddressThatIsNotAWebAddressSaysSo()
    {
        QFETCH(QString, step);
        RouteRig rig;
        // The space makes the host invalid, so no usable address can be built from it.
        rig.f.prefs.set("ai.ollama.host", "local host:11434");
        AISetupController &setup = rig.make(true);
        setup.choose(SetupOptionID::ollama);
        // The three ways a request can start, each called directly. All of them have to notice the
        // bad address themselves and show the same sentence.
        if (step == "detect")
            setup.checkOllamaNow();
        else if (step == "model")
            setup.startPull();
        else
            setup.runOllamaTest();
        QTRY_VERIFY(setup.problem().has_value());
        QCOMPARE(setup.problem()->message, QStringLiteral("The Ollama address in Settings ▸ AI isn't a web address. Fix "
                                                          "it, then click Check again."));
        QVERIFY(rig.fake.requests.isEmpty());
    }

    void theLiveDownloadRefusesPlainHttpEvenOnThisComputer()
    {
        RouteRig rig;
        rig.ollama.script("/codex.tar.gz", {AIStub::Reply::body(200, "application/gzip", "program")});
        // Takes the complete real services here, since it is their own download function that is
        // under test and not the rig's.
        const SetupServices live = SetupServices::real(*rig.f.claude, rig.f.prefs, rig.f.aiKeys, rig.f.transport, {});
        const QString target = rig.f.dir.filePath("bin/codex");
        QFuture<void> refused = live.download(rig.ollama.url("/codex.tar.gz"), target, {});
        QTRY_VERIFY(refused.isFinished());
        // The refusal is stored in the future and comes out when it is waited for. The two checks
        // below show that nothing was asked of the server and no target file was created.
        QVERIFY_THROWS_EXCEPTION(VeltError, refused.waitForFinished());
        QVERIFY(rig.ollama.requestsTo("/codex.tar.gz").isEmpty());
        QVERIFY(!QFile::exists(target));
    }

    void aDownloadAbandonedByStopReportsNothing()
    {
        RouteRig rig;
        AISetupController &setup = rig.make(true);
        rig.atTheModelStep();
        setup.startPull();
        setup.stop();
        // The fake still holds the handler after the stop, so these lines reach the route late, as
        // they would from a reader already under way.
        rig.fake.lines({progressLine(100, 1000)});
        rig.fake.ends(200);
        // Gives late deliveries the chance to run, with a second turn for whatever the first one
        // queued. Without this the checks below could pass merely because nothing had arrived yet.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(!setup.downloadPaused());
        QCOMPARE(setup.notice(), std::nullopt);
        // The transfer is still there but stays at 0, so the 100 bytes reported after the stop
        // weren't counted.
        QCOMPARE(setup.transfer()->done, 0);
    }
};

QTEST_GUILESS_MAIN(TestOllamaRoute)
#include "tst_ollamaroute.moc"
