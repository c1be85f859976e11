/*
 * Drives the onboarding flow through its AI, meetings and notes steps and then its landing, with
 * the rest of the application replaced by fakes. FlowRig holds the state the fakes report and logs
 * effects in `calls`, so tests can compare both the outcome and the order of effects. A test sets
 * the rig's fields, calls `make()`, usually `begin()`, and then moves the flow on. The landing
 * that follows `finish()` may still be running, so tests wait for it before reading the log. The
 * controller's services point back into the rig, which must therefore outlive it.
 */
#include "AI/Onboarding/OnboardingController.h"
#include "AI/Onboarding/OnboardingCopy.h"
#include "AI/Setup/AISetupController.h"
#include "Platform/Prefs.h"
#include "Platform/SecretStore.h"

#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Returns a future that is already finished when the caller gets it, so a fake answers without the
// event loop. The order matters: the promise must be started before it takes a result, and
// finished after it. The result stays with the future when the local promise goes away.
template <typename T>
QFuture<T> ready(T value)
{
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

// Separate from `ready`, because a void future has no value to pass or add.
QFuture<void> readyVoid()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

// The flow over fakes: every effect on the application is written down in `calls`.
struct FlowRig {
    // Member order matters: `prefs` builds its path from `dir`, and `aiKeys` takes `secrets`, so
    // both must be declared after what they use.
    QTemporaryDir dir;
    Prefs prefs{dir.filePath(QStringLiteral("settings.json"))};
    MemorySecretStore secrets;
    KeychainStore aiKeys{QStringLiteral("test.velt.onboarding"), secrets};
    QStringList calls;
    // Set this and `appStore` before `make()`, since `services()` reads them once. The fields used
    // inside the lambdas are read at each call and can be changed later.
    bool withSetup = false;
    bool appStore = false;

    // The library and the AI as the fakes show them.
    bool hasPages = true;
    std::optional<QString> openPage;
    std::optional<QString> picked;
    std::optional<QString> sample;
    std::optional<QString> freshNotebook = QStringLiteral("nb-fresh");
    QString freshPage = QStringLiteral("page-fresh");
    bool aiReady = true;
    // What `aiReady` becomes once the flow asks for a status check, so a test can start with an AI
    // that isn't ready and have it recover.
    bool readyAfterCheck = true;
    QSet<QString> privatePages;
    std::optional<QString> aiName = QStringLiteral("Gemini");
    // Stays open until the test adds a result and finishes it, which plays the user's answer to
    // the permission request.
    std::shared_ptr<QPromise<bool>> meetings = std::make_shared<QPromise<bool>>();
    // Null by default, so the first pass ends at once. A test that sets it must also start it, and
    // keeps the pass running until it calls `finish()`.
    std::shared_ptr<QPromise<void>> pass;

    OnboardingController::Services services()
    {
        OnboardingController::Services s;
        s.prefs = &prefs;
        s.appStore = appStore;
        s.aiName = [this] { return aiName; };
        s.ready = [this] { return aiReady; };
        // Changes `aiReady` before returning the finished future, so the flow sees the new value
        // as soon as it looks again.
        s.checkStatusNow = [this] {
            calls << QStringLiteral("checkStatus");
            aiReady = readyAfterCheck;
            return readyVoid();
        };
        s.isPrivate = [this](const QString &page) { return privatePages.contains(page); };
        s.activateBuiltIn = [this] { calls << QStringLiteral("activateBuiltIn"); };
        s.firstPass = [this](const QString &page) {
            calls << QStringLiteral("pass ") + page;
            if (pass)
                return pass->future();
            return readyVoid();
        };
        s.turnOnMeetings = [this] {
            calls << QStringLiteral("turnOnMeetings");
            // Started here but not finished, so the flow stays in its asking state until the test
            // answers.
            meetings->start();
            return meetings->future();
        };
        s.hasPages = [this] { return hasPages; };
        s.openPageID = [this] { return openPage; };
        s.openPage = [this](const QString &page) {
            calls << QStringLiteral("open ") + page;
            // Remembered so that `openPageID` reports this page from now on, as it would after a
            // real open.
            openPage = page;
        };
        s.offerExample = [this](const QString &page) { calls << QStringLiteral("example ") + page; };
        s.showAdvice = [this] { calls << QStringLiteral("advice"); };
        s.showSplit = [this] { calls << QStringLiteral("split"); };
        s.startFreshBlank = [this]() -> std::optional<QString> {
            calls << QStringLiteral("startFresh");
            // Only a successful start opens a page. The landing for an empty library relies on
            // this to find "page-fresh" after it falls back to a blank notebook.
            if (freshNotebook)
                openPage = freshPage;
            return freshNotebook;
        };
        s.ensureSample = [this] {
            calls << QStringLiteral("ensureSample");
            return ready(sample);
        };
        s.showSample = [this](const QString &page) { calls << QStringLiteral("showSample ") + page; };
        s.pickPage = [this](const std::optional<QString> &notebook) {
            // "-" stands for no notebook, so the log tells a pick over the whole library ("pick
            // -") from one that prefers a notebook ("pick nb-imported").
            calls << QStringLiteral("pick ") + notebook.value_or(QStringLiteral("-"));
            return ready(picked);
        };
        // Left unset by default, so most tests run without a setup controller. The tests that use
        // `flow->ai()` turn it on first.
        if (withSetup) {
            s.makeSetup = [this](QObject *parent) { return new AISetupController(prefs, aiKeys, {}, parent); };
        }
        return s;
    }

    // `close` is a member of the controller rather than of the services, so it is set after
    // construction and before the flow can finish.
    std::unique_ptr<OnboardingController> make()
    {
        auto flow = std::make_unique<OnboardingController>(services());
        flow->close = [this] { calls << QStringLiteral("close"); };
        return flow;
    }
};

// Gives false when there is no landing, because that is tested before the dereference; otherwise
// it waits up to five seconds for the landing to end.
bool landed(const OnboardingController &flow)
{
    return flow.landing() && QTest::qWaitFor([&] { return flow.landing()->isFinished(); }, 5000);
}

} // namespace

using Step = OnboardingController::Step;
using Choice = OnboardingController::AIChoice;

class OnboardingControllerTest : public QObject {
    Q_OBJECT
private slots:
    void skippingEveryStepFinishesOnceAndRecordsWhatWasSkipped()
    {
        FlowRig rig;
        auto flow = rig.make();
        flow->begin();
        QCOMPARE(flow->step(), Step::ai);
        // Moving on from the AI step with `next()` isn't a skip, which is why only meetings and
        // notes are expected in the set below.
        flow->next();
        QCOMPARE(flow->step(), Step::meetings);
        flow->skip();
        QCOMPARE(flow->step(), Step::notes);
        flow->skip();
        QVERIFY(flow->finished());
        QCOMPARE(flow->skipped(), (QSet<Step>{Step::meetings, Step::notes}));
        QCOMPARE(rig.prefs.boolean("start.onboarded"), true);
        QCOMPARE(rig.prefs.boolean("hasSeenTour"), true);
        QVERIFY(landed(*flow));

        // Once finished, `finish()` and `skip()` must do nothing: no new effect, no second close
        // and no further entry in the skipped set.
        const QStringList before = rig.calls;
        flow->finish();
        flow->skip();
        QCOMPARE(rig.calls, before);
        QCOMPARE(rig.calls.count(QStringLiteral("close")), 1);
        QCOMPARE(flow->skipped().size(), 2);
        QVERIFY(!flow->canSkip());

        // `begin()` also restarts a finished flow, going back to the first step and clearing the
        // finished and skipped state.
        flow->begin();
        QCOMPARE(flow->step(), Step::ai);
        QVERIFY(!flow->finished());
        QVERIFY(flow->skipped().isEmpty());
    }

    void meetingPromptsAlreadyOnAreStepppedOverWithoutCountingAsSkipped_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<Step>("after");
        QTest::newRow("on") << QVariant(true) << Step::notes;
        QTest::newRow("off") << QVariant(false) << Step::meetings;
        // The invalid QVariant stands for a setting that isn't there; the meetings step must then
        // be shown, as it is for false.
        QTest::newRow("absent") << QVariant() << Step::meetings;
        // A wrongly typed setting reads as absent.
        QTest::newRow("the text true") << QVariant(QStringLiteral("true")) << Step::meetings;
    }
    void meetingPromptsAlreadyOnAreStepppedOverWithoutCountingAsSkipped()
    {
        QFETCH(QVariant, stored);
        QFETCH(Step, after);
        FlowRig rig;
        rig.prefs.set(QStringLiteral("meetings.offerToRecord"), stored);
        auto flow = rig.make();
        flow->begin();
        flow->next();
        // With the setting on, one `next()` goes from the AI step straight to notes, and the step
        // passed over must not appear in `skipped()`.
        QCOMPARE(flow->step(), after);
        QVERIFY(flow->skipped().isEmpty());
    }

    void anUnchangedValueTellsNobody()
    {
        FlowRig rig;
        auto flow = rig.make();
        // Only the first call changes anything: the second repeats the choice, and the last two
        // set values that a new flow already has. One signal is expected for four calls.
        QSignalSpy changed(flow.get(), &OnboardingController::changed);
        flow->setAIChoice(Choice::claude);
        flow->setAIChoice(Choice::claude);
        flow->setClaudeSteps(false);
        flow->setConnectedName(std::nullopt);
        QCOMPARE(changed.size(), 1);
    }

    void choicesAndTheirRawWords()
    {
        // The lists are compared in order, so this fixes the sequence shown as well as the
        // members. The store list starts with built-in and has no "none".
        QCOMPARE(OnboardingController::shown(false), (QList<Choice>{Choice::chatgpt, Choice::gemini, Choice::claude, Choice::none}));
        QCOMPARE(OnboardingController::shown(true), (QList<Choice>{Choice::builtIn, Choice::chatgpt, Choice::gemini, Choice::claude}));
        for (Choice choice : {Choice::builtIn, Choice::chatgpt, Choice::gemini, Choice::claude, Choice::none})
            QCOMPARE(OnboardingController::aiChoiceFromRaw(OnboardingController::toRaw(choice)), choice);
        // Raw words are matched by case: "Gemini" gives nothing, although the raw word of the
        // Gemini choice reads back correctly above.
        QCOMPARE(OnboardingController::aiChoiceFromRaw(QStringLiteral("Gemini")), std::nullopt);
        FlowRig rig;
        QCOMPARE(rig.make()->preselected(), std::nullopt);
    }

    void eachChoiceStartsItsOwnSetup_data()
    {
        QTest::addColumn<Choice>("choice");
        QTest::addColumn<bool>("appStore");
        QTest::addColumn<std::optional<SetupOptionID>>("option");
        QTest::addColumn<bool>("claudeSteps");
        QTest::addColumn<std::optional<Choice>>("aiChoice");
        QTest::addColumn<Step>("step");
        using O = std::optional<SetupOptionID>;
        using C = std::optional<Choice>;
        QTest::newRow("ChatGPT, direct") << Choice::chatgpt << false << O(SetupOptionID::chatgpt) << false << C(Choice::chatgpt) << Step::ai;
        // In the store build ChatGPT uses the `openai` option and also turns on `claudeSteps`,
        // while the remembered choice stays ChatGPT.
        QTest::newRow("ChatGPT, store") << Choice::chatgpt << true << O(SetupOptionID::openai) << true << C(Choice::chatgpt) << Step::ai;
        QTest::newRow("Gemini") << Choice::gemini << false << O(SetupOptionID::gemini) << false << C(Choice::gemini) << Step::ai;
        // The option and the choice can differ: Gemini is being set up, yet `aiChoice` keeps
        // `none`.
        QTest::newRow("none is set up with Gemini") << Choice::none << false << O(SetupOptionID::gemini) << false << C(Choice::none) << Step::ai;
        QTest::newRow("Claude only stops the setup") << Choice::claude << false << O() << false << C(Choice::claude) << Step::ai;
        // No choice is kept and no option started; the flow is already on the meetings step when
        // `chooseAI` returns.
        QTest::newRow("built-in moves on at once") << Choice::builtIn << false << O() << false << C() << Step::meetings;
    }
    void eachChoiceStartsItsOwnSetup()
    {
        QFETCH(Choice, choice);
        QFETCH(bool, appStore);
        QFETCH(std::optional<SetupOptionID>, option);
        QFETCH(bool, claudeSteps);
        QFETCH(std::optional<Choice>, aiChoice);
        QFETCH(Step, step);
        FlowRig rig;
        rig.withSetup = true;
        rig.appStore = appStore;
        auto flow = rig.make();
        QVERIFY(flow->hasAI());
        // Read before choosing, because Claude and built-in leave no option behind. For those two
        // a higher generation is the sign that the setup was acted on.
        const int generation = flow->ai().generation();
        flow->chooseAI(choice);
        QCOMPARE(flow->ai().optionID(), option);
        QCOMPARE(flow->claudeSteps(), claudeSteps);
        QCOMPARE(flow->aiChoice(), aiChoice);
        QCOMPARE(flow->step(), step);
        if (choice == Choice::claude || choice == Choice::builtIn)
            QVERIFY(flow->ai().generation() > generation);
        if (choice == Choice::builtIn) {
            QCOMPARE(rig.calls, QStringList{QStringLiteral("activateBuiltIn")});
            // The name comes from the rig's `aiName`, so it reads "Gemini" even though built-in
            // was chosen.
            QCOMPARE(flow->connectedName(), QStringLiteral("Gemini"));
        }

        // Runs after every row, so it must clear the choice and the steps whatever was chosen, and
        // also when there was no choice to clear.
        flow->chooseAgain();
        QCOMPARE(flow->aiChoice(), std::nullopt);
        QVERIFY(!flow->claudeSteps());
    }

    void turningOnMeetingPromptsEndsOnTheRightStepAndSentence_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("notifications");
        QTest::addColumn<Step>("step");
        QTest::addColumn<std::optional<QString>>("problem");
        QTest::newRow("both allowed") << true << true << Step::notes << std::optional<QString>();
        // The calendar was allowed, but that isn't enough to move on: the flow stays on meetings
        // and shows the notifications sentence.
        QTest::newRow("notifications refused") << true << false << Step::meetings
                                               << std::optional<QString>(OnboardingCopy::notificationsOff());
        QTest::newRow("calendar refused") << false << false << Step::meetings
                                          << std::optional<QString>(OnboardingCopy::calendarRefused());
    }
    void turningOnMeetingPromptsEndsOnTheRightStepAndSentence()
    {
        QFETCH(bool, on);
        QFETCH(bool, notifications);
        QFETCH(Step, step);
        QFETCH(std::optional<QString>, problem);
        FlowRig rig;
        auto flow = rig.make();
        flow->begin();
        flow->next();
        // Still pending, because the rig's promise is open. The second call below must return a
        // finished future instead of joining this one.
        QFuture<void> first = flow->turnOnMeetings();
        QVERIFY(flow->meetingsAsking());
        // A second press while the desktop asks makes no second request.
        QVERIFY(flow->turnOnMeetings().isFinished());
        QCOMPARE(rig.calls.count(QStringLiteral("turnOnMeetings")), 1);

        // Written after the press but before the answer. The first two rows differ only in this
        // setting, so the flow has to read it once the answer arrives, not when the button is
        // pressed.
        rig.prefs.set(QStringLiteral("meetings.notifications"), notifications);
        rig.meetings->addResult(on);
        rig.meetings->finish();
        QVERIFY(QTest::qWaitFor([&] { return first.isFinished(); }, 5000));
        QVERIFY(!flow->meetingsAsking());
        QCOMPARE(flow->step(), step);
        QCOMPARE(flow->meetingsProblem(), problem);
    }

    void landingChoosesItsPageByHowTheNotesStepEnded_data()
    {
        QTest::addColumn<QString>("ending");  // "imported", "fresh", "pages", "empty"
        QTest::addColumn<bool>("hasPages");
        QTest::addColumn<std::optional<QString>>("open");
        QTest::addColumn<std::optional<QString>>("picked");
        QTest::addColumn<std::optional<QString>>("sample");
        QTest::addColumn<std::optional<QString>>("landed");
        QTest::addColumn<QStringList>("calls");
        using S = std::optional<QString>;
        const QString notebook = QStringLiteral("nb-imported");
        QTest::newRow("import: its meeting page, split, one pass")
            << "imported" << true << S() << S("p-met") << S() << S("p-met")
            << QStringList{"close", "pick nb-imported", "open p-met", "advice", "split", "pass p-met"};
        // An open page is no fallback after an import: "p-open" is neither landed on nor given
        // advice.
        QTest::newRow("import: nothing to pick")
            << "imported" << true << S("p-open") << S() << S() << S() << QStringList{"close", "pick nb-imported"};
        QTest::newRow("fresh start: the open page with the example link")
            << "fresh" << true << S("p-new") << S() << S() << S("p-new")
            << QStringList{"close", "example p-new", "advice"};
        QTest::newRow("fresh start, nothing open") << "fresh" << true << S() << S() << S() << S() << QStringList{"close"};
        // The page already open wins, so "p-met" is never asked for and the log has no "pick"
        // entry.
        QTest::newRow("pages and one open: that page, no link")
            << "pages" << true << S("p-open") << S("p-met") << S() << S("p-open") << QStringList{"close", "advice"};
        // Without an import there is no notebook to prefer, and the picked page gets advice but no
        // split and no pass.
        QTest::newRow("pages, none open: the picked page")
            << "pages" << true << S() << S("p-met") << S() << S("p-met")
            << QStringList{"close", "pick -", "open p-met", "advice"};
        QTest::newRow("empty library: the sample, nothing sent")
            << "empty" << false << S() << S() << S("p-sample") << S("p-sample")
            << QStringList{"close", "ensureSample", "showSample p-sample"};
        // `startFresh` opens "page-fresh" in the rig, and the landing goes on with that page as
        // after a fresh start.
        QTest::newRow("empty library, no sample: a blank notebook with the link")
            << "empty" << false << S() << S() << S() << S("page-fresh")
            << QStringList{"close", "ensureSample", "startFresh", "example page-fresh", "advice"};
    }
    void landingChoosesItsPageByHowTheNotesStepEnded()
    {
        QFETCH(QString, ending);
        QFETCH(bool, hasPages);
        QFETCH(std::optional<QString>, open);
        QFETCH(std::optional<QString>, picked);
        QFETCH(std::optional<QString>, sample);
        QFETCH(std::optional<QString>, landed);
        QFETCH(QStringList, calls);
        FlowRig rig;
        rig.hasPages = hasPages;
        rig.openPage = open;
        rig.picked = picked;
        rig.sample = sample;
        auto flow = rig.make();
        flow->begin();
        // "pages" and "empty" need no call here; `hasPages` and the open page alone tell them
        // apart.
        if (ending == QLatin1String("imported"))
            flow->importedInto(QStringLiteral("nb-imported"));
        else if (ending == QLatin1String("fresh"))
            flow->startedFreshWith(QStringLiteral("nb"));
        flow->finish();
        // The `::` is needed because the fetched variable `landed` hides the helper function of
        // the same name.
        QVERIFY(::landed(*flow));
        QCOMPARE(rig.calls, calls);
        QCOMPARE(flow->landedPageID(), landed);
        // Rows without a landed page have no tab to check, and the "empty" rows are left out
        // because the sample is shown without opening advice.
        if (landed && ending != QLatin1String("empty"))
            QCOMPARE(rig.prefs.string("claudePanelTab"), QStringLiteral("advice"));
    }

    void theFirstPassAfterAnImportNeedsAReadyAIAndASendablePage_data()
    {
        QTest::addColumn<bool>("readyAtFirst");
        QTest::addColumn<bool>("readyAfterCheck");
        QTest::addColumn<bool>("isPrivate");
        QTest::addColumn<QStringList>("afterAdvice");
        QTest::newRow("ready") << true << true << false << QStringList{"split", "pass p-met"};
        // The check runs once, turns `aiReady` on, and only then do the split and the pass follow.
        QTest::newRow("ready after a check") << false << true << false << QStringList{"checkStatus", "split", "pass p-met"};
        QTest::newRow("still not ready") << false << false << false << QStringList{"checkStatus"};
        // The AI is ready, so privacy alone stops the flow: advice is still shown, but neither the
        // split nor the pass follows.
        QTest::newRow("a private page is never sent") << true << true << true << QStringList{};
    }
    void theFirstPassAfterAnImportNeedsAReadyAIAndASendablePage()
    {
        QFETCH(bool, readyAtFirst);
        QFETCH(bool, readyAfterCheck);
        QFETCH(bool, isPrivate);
        QFETCH(QStringList, afterAdvice);
        FlowRig rig;
        rig.picked = QStringLiteral("p-met");
        rig.aiReady = readyAtFirst;
        rig.readyAfterCheck = readyAfterCheck;
        if (isPrivate)
            rig.privatePages.insert(QStringLiteral("p-met"));
        auto flow = rig.make();
        flow->begin();
        flow->importedInto(QStringLiteral("nb-imported"));
        flow->finish();
        QVERIFY(landed(*flow));
        // Compares only what comes after "advice". If that entry were missing, `indexOf` would
        // give -1 and `mid(0)` the whole log, so the comparison would fail on "close" at the
        // latest.
        QCOMPARE(rig.calls.mid(rig.calls.indexOf(QStringLiteral("advice")) + 1), afterAdvice);
    }

    void theLandingKeepsItsControllerUntilThePassEnds()
    {
        FlowRig rig;
        rig.picked = QStringLiteral("p-met");
        rig.pass = std::make_shared<QPromise<void>>();
        rig.pass->start();
        // A plain pointer, because `release` takes over the controller's lifetime; a unique_ptr
        // would delete it a second time.
        auto *flow = new OnboardingController(rig.services());
        // Becomes null when the object is destroyed, so the test can watch its lifetime without
        // touching freed memory.
        QPointer<OnboardingController> alive(flow);
        flow->begin();
        flow->importedInto(QStringLiteral("nb-imported"));
        flow->finish();
        OnboardingController::release(flow);
        QTest::qWait(0);
        QVERIFY(QTest::qWaitFor([&] { return rig.calls.contains(QStringLiteral("pass p-met")); }, 5000));
        // Delivers pending deferred deletes now. Without this, a controller already marked for
        // deletion could still look alive in the next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(alive);
        // Ending the pass lets the landing finish, and only then may the controller go; the wait
        // runs the event loop so that its deletion can happen.
        rig.pass->finish();
        QVERIFY(QTest::qWaitFor([&] { return alive.isNull(); }, 5000));
    }

    void startingFreshTwiceMakesOneNotebook()
    {
        FlowRig rig;
        auto flow = rig.make();
        flow->begin();
        flow->startFresh();
        // By now the first call has finished the flow, so this one must return without asking for
        // another notebook.
        flow->startFresh();
        QCOMPARE(rig.calls.count(QStringLiteral("startFresh")), 1);
        QVERIFY(flow->startedFresh());
        QVERIFY(flow->finished());
    }

    void aBlankStartThatFailsLeavesTheFlowWhereItIs()
    {
        FlowRig rig;
        // With no notebook to return, the fake logs the attempt but opens no page.
        rig.freshNotebook.reset();
        auto flow = rig.make();
        flow->begin();
        flow->startFresh();
        QVERIFY(!flow->finished());
        QVERIFY(!flow->startedFresh());
        // The flag must stay unwritten, not just false, because the user hasn't completed the
        // flow.
        QVERIFY(!rig.prefs.contains("start.onboarded"));
    }
};

// Supplies the application object that the waits and deferred deletes in these tests depend on.
QTEST_MAIN(OnboardingControllerTest)
#include "tst_onboardingcontroller.moc"
