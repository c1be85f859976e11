/*
 * Drives the Getting Started window with simulated clicks and key presses, then checks the window,
 * the flow behind it, the saved preference and the library. The tests share the fixture
 * Onboarding, which swaps chosen services for ones the test answers itself. services() and the
 * wizard maker in it look at pickedPage and importGate when a flow is built, so a test sets those
 * before open(). Tests that open the window by command or at first show bypass services(), and
 * wait for their own flow to go. Flows are deleted some time after a close, so tests hold them in
 * a QPointer and wait for null while the model is still alive.
 */
#include "AI/Onboarding/OnboardingController.h"
#include "AI/Onboarding/OnboardingCopy.h"
#include "App/Core/CommandRegistry.h"
#include "App/Core/Lifecycle.h"
#include "App/Import/BringNotesController.h"
#include "App/Import/ImportRunner.h"
#include "App/Shell/LaunchOptions.h"
#include "Platform/Prefs.h"
#include "Platform/Setting.h"
#include "Support/LibraryFiles.h"
#include "Support/ModelFixture.h"
#include "Support/WindowFixture.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/ConnectAI/StepBoxes.h"
#include "UI/Onboarding/OnboardingProblem.h"
#include "UI/Onboarding/OnboardingScreens.h"
#include "UI/Onboarding/OnboardingTile.h"
#include "UI/Onboarding/OnboardingViews.h"
#include "UI/Onboarding/OnboardingWindow.h"

#include <QLabel>
#include <QWindow>
#include <QPromise>
#include <QPushButton>
#include <QSemaphore>
#include <QtTest>

using namespace LibraryFiles;
using Step = OnboardingController::Step;

namespace {

// The main window as the application builds it, and a Getting Started window whose flow runs on the live
// application except for the meeting prompt (a promise the test answers) and the blank notebook (counted, with
// a made-up id).
struct Onboarding : ModelFixture<SmallLibrary> {
    // Built from the base class's model, which is constructed before this member and destroyed
    // after it.
    BuiltWindow built{model, nullptr};
    // Holds both the file to import and the runner's temporary folder, and is removed with the
    // fixture.
    QTemporaryDir outside;
    int meetingRequests = 0;
    // Empty until the flow asks, and replaced at each request, so a test may answer only after
    // meetingRequests has gone up.
    std::optional<QPromise<bool>> meetingAnswer;
    int freshNotebooks = 0;
    // Null leaves the application's reader for "bear" in place. Otherwise a stub reader takes one
    // permit before it returns notes: a semaphore made with 1 lets an import run straight through,
    // one made with 0 holds it until release().
    std::shared_ptr<QSemaphore> importGate;
    // When set, the landing's page is what the test answers here, and nothing is open to land on.
    std::optional<QPromise<std::optional<QString>>> pickedPage;
    // Page ids in the order the landing opened them. Filled only when pickedPage was set before
    // open().
    QStringList landedOn;
    // Becomes null when the window is deleted, which is how tests see that it has really gone and
    // was not just hidden.
    QPointer<OnboardingWindow> window;
    // Flows made through open(). Those made by the application's own command are not in it, so the
    // destructor does not wait for them.
    QList<QPointer<OnboardingController>> flows;

    // The order matters: first release whatever a flow may be waiting for, then delete the window,
    // then wait. Members and model are destroyed after this body, so a flow that still runs later
    // would work on dead objects.
    ~Onboarding()
    {
        // More permits than the single one a reader run takes, so a reader still blocked gets
        // through even when a failed check left the test before its own release.
        if (importGate)
            importGate->release(8);
        // A failed QVERIFY returns early and can leave this promise open. Its own destructor would
        // end it too, but that runs after the wait below, which would then time out.
        if (pickedPage && !pickedPage->future().isFinished())
            pickedPage->finish();
        if (meetingAnswer && !meetingAnswer->future().isFinished())
            meetingAnswer->finish();
        // Harmless when the test has already closed the window, since the pointer is null by then.
        delete window;
        // Every flow goes while the model it works on is still here, landing and import job included.
        const bool allGone = QTest::qWaitFor([this] {
            // True at once for an empty list, so tests that did not use open() lose no time here.
            // Otherwise the wait runs the event loop, which carries out pending deletions.
            return std::none_of(flows.cbegin(), flows.cend(), [](const auto &flow) { return !flow.isNull(); });
        });
        if (!allGone)
            qWarning("A Getting Started flow outlived its test");
    }

    // Starts from the application's services and replaces some of them. The replacements capture
    // this fixture, so it must outlive each flow that uses them; the destructor's wait sees to
    // that.
    OnboardingController::Services services()
    {
        OnboardingController::Services s = OnboardingController::Services::forApp(model, built.ai);
        // The future handed back stays unfinished, which keeps the flow in its asking state until
        // the test adds a result and finishes the promise.
        s.turnOnMeetings = [this] {
            ++meetingRequests;
            meetingAnswer.emplace();
            meetingAnswer->start();
            return meetingAnswer->future();
        };
        s.startFreshBlank = [this] {
            ++freshNotebooks;
            return std::optional<QString>("fresh");
        };
        // With no open page the landing has to ask pickPage, whose future ends when the test says
        // so. The promise must already be started here, and openPage just records the id.
        if (pickedPage) {
            s.openPageID = [] { return std::optional<QString>(); };
            s.pickPage = [this](const std::optional<QString> &) { return pickedPage->future(); };
            s.openPage = [this](const QString &pageID) { landedOn << pageID; };
        }
        // Copied before the member is overwritten, so that the wrapper calls the application's
        // maker and not itself.
        auto makeNotes = s.makeNotes;
        s.makeNotes = [this, makeNotes](QObject *parent) {
            BringNotesController *notes = makeNotes(parent);
            notes->runner().temporaryFolder = outside.path();
            // Checked when the wizard is made, not when the import starts. The reader takes its
            // own share of the semaphore, so it needs nothing from the fixture while it runs.
            if (importGate)
                notes->runner().readers[ImportSource::bear] = [gate = importGate](const QStringList &inputs,
                                                                                   const QString &, QStringList &,
                                                                                   const auto &) {
                    // Blocks the thread the reader runs on. The test thread has to stay free
                    // meanwhile, as it is the one that releases the permit.
                    gate->acquire();
                    QList<StagedNote> notes;
                    // One note for each input, named after the file up to its first dot:
                    // "Trips.txt" gives "Trips". The file's content is not read; the body is
                    // fixed.
                    for (const QString &input : inputs)
                        notes << StagedNote{QFileInfo(input).baseName(), "Body\n", {}, {}, {}, {}, {}, {}, {}};
                    return notes;
                };
            return notes;
        };
        return s;
    }

    // Call it once per fixture: window keeps the latest one, and the destructor deletes just that.
    OnboardingWindow *open()
    {
        window = new OnboardingWindow(
            model.window(),
            [this] {
                auto *flow = new OnboardingController(services());
                flows << flow;
                return flow;
            },
            OnboardingViews::screens(model, built.ai));
        window->show();
        return window;
    }
    // Dereferences without a check, so the window must still exist. Tests that look at the flow
    // after a close take a QPointer to it first.
    OnboardingController &flow() const { return *window->flow(); }
    // Looks a child up by object name. Gives null when the window has gone or no child of type T
    // has that name, so check the result before using it where either can happen.
    template <class T>
    T *find(const QString &name) const
    {
        return window ? window->findChild<T *>(name) : nullptr;
    }
    // Goes on to the notes step and starts an import of one note there.
    BringNotesController &importOneNote()
    {
        toStep(Step::notes);
        BringNotesController &notes = flow().notes();
        // The tile may appear late, so this waits up to five seconds. The result is not checked
        // here; callers verify the tile themselves after the return.
        QTest::qWaitFor([&notes] { return notes.catalog().tile(u"bear").has_value(); }, 5000);
        notes.choose("bear");
        put(outside.filePath("Trips.txt"), "Trips\n");
        notes.setInputs({outside.filePath("Trips.txt")});
        // Returns without waiting for the import to end. Callers wait for outcome(), or check
        // importing() while the gate is shut.
        notes.go("import");
        return notes;
    }
    // Moves by skipping, so the steps passed count as skipped, not done. It goes forward only: the
    // step asked for must be the current one or a later one. From the first step, Step::notes
    // takes two skips.
    void toStep(Step step)
    {
        while (flow().step() != step)
            flow().skip();
    }
};

// Key and default must match the setting the application uses, or the tests would read and write a
// value that the window pays no attention to.
const Setting<bool> kOnboarded{"start.onboarded", false};

// Notes, when a Getting Started window shows, whether the main window was on the screen already.
class ShowOrder : public QObject {
public:
    // Installed on the application object, so it sees events for widgets that do not exist yet.
    // Create it before the main window is shown; the main window must outlive it.
    explicit ShowOrder(QWidget &main) : m_main(main) { qApp->installEventFilter(this); }
    // Empty until a Getting Started window shows. Only the first show is recorded.
    std::optional<bool> mainWasOnScreen;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // windowHandle() is null until the native window has been created, and that counts as not
        // on the screen.
        if (event->type() == QEvent::Show && qobject_cast<OnboardingWindow *>(watched) && !mainWasOnScreen)
            mainWasOnScreen = m_main.windowHandle() && m_main.windowHandle()->isVisible();
        // Returning true would swallow the event, and the widget would not get it.
        return false;
    }

private:
    QWidget &m_main;
};

} // namespace

// Each test builds its own fixture, so no preference or flow carries over. A failed check returns
// from the test at once, which is why the fixture can clean up from any point.
class TestOnboardingWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theHeaderMarksDoneStepsGreenSkippedOnesGreyAndEveryOpeningStartsAFreshFlowAtTheFirstStep()
    {
        Onboarding o;
        QVERIFY(o.model.commands().run("help.gettingStarted"));
        auto *opened = qobject_cast<OnboardingWindow *>(o.built.windows.window(OnboardingViews::sceneID));
        QVERIFY(opened && opened->isVisible());
        QVERIFY(opened->minimumWidth() >= 780 && opened->minimumHeight() >= 610);
        QPointer<OnboardingController> first = opened->flow();
        QVERIFY(first);
        QCOMPARE(first->step(), Step::ai);
        OnboardingFrame *frame = opened->frame();
        QStringList titles;
        for (QLabel *title : frame->markerTitles())
            titles << title->text();
        QCOMPARE(titles, QStringList({"Your AI", "Meetings", "Your notes"}));
        QCOMPARE(frame->connectorCount(), 2);
        QVERIFY(frame->skipButton()->isVisible());

        // Skipped steps are passed but not done: neither marker before the notes step is green.
        frame->skipButton()->click();
        QCOMPARE(first->step(), Step::meetings);
        QVERIFY(qobject_cast<OnboardingMeetingsScreen *>(frame->screen()));
        // Return on it, where Tab leaves the keyboard, skips as a click does.
        frame->skipButton()->setFocus();
        QTest::keyClick(frame->skipButton(), Qt::Key_Return);
        QCOMPARE(first->step(), Step::notes);
        QCOMPARE(first->skipped(), QSet<Step>({Step::ai, Step::meetings}));
        QVERIFY(qobject_cast<OnboardingNotesScreen *>(frame->screen()));
        const ThemePalette &palette = o.model.window().palette();
        // The markers follow the step order: 0 is the AI step, 1 meetings, 2 notes. Skipped steps
        // have the secondary colour and the current one the accent.
        QCOMPARE(frame->dotColour(0), themeColour(palette.secondary));
        QCOMPARE(frame->dotColour(1), themeColour(palette.secondary));
        QCOMPARE(frame->dotColour(2), themeColour(palette.accent));
        QCOMPARE(frame->markerTitles().first()->accessibleName(), "Your AI: skipped");
        QVERIFY(frame->skipButton()->isVisible());

        // Closed before the end, it opens again at the first step with a new flow; nothing was finished.
        opened->close();
        QTRY_VERIFY(!first);
        // Read after the flow has gone, so a late write on its way out would be caught as well.
        QVERIFY(!kOnboarded.read(o.model.prefs()));
        QVERIFY(o.model.commands().run("help.gettingStarted"));
        auto *again = qobject_cast<OnboardingWindow *>(o.built.windows.window(OnboardingViews::sceneID));
        QVERIFY(again && again->flow());
        QCOMPARE(again->flow()->step(), Step::ai);
        QPointer<OnboardingController> second = again->flow();
        // A step left by going on, not by skipping, is done: its marker is green.
        second->next();
        QCOMPARE(again->frame()->dotColour(0), PanelStyle::green());
        QCOMPARE(again->frame()->markerTitles().first()->accessibleName(), "Your AI: done");
        // This flow came from the command and is not in the fixture's list, so the test must close
        // the window and wait before the model goes.
        again->close();
        QTRY_VERIFY(!second);
    }

    void theFirstShowOpensGettingStartedOnlyUntilTheFlowIsDoneOrSkippedAtLaunch_data()
    {
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<bool>("skipTour");
        QTest::addColumn<bool>("opens");
        // The last column is the expected result. Either condition alone must keep the window
        // shut, so each has its own row.
        QTest::newRow("new user") << false << false << true;
        QTest::newRow("went through it") << true << false << false;
        QTest::newRow("--skip-tour") << false << true << false;
    }
    void theFirstShowOpensGettingStartedOnlyUntilTheFlowIsDoneOrSkippedAtLaunch()
    {
        QFETCH(bool, onboarded);
        QFETCH(bool, skipTour);
        QFETCH(bool, opens);
        Onboarding o;
        if (onboarded)
            kOnboarded.write(o.model.prefs(), true);
        LaunchOptions options;
        options.skipTour = skipTour;
        // The main window is not shown in this test, so the steps that follow its first show are
        // run by hand once the opening has been registered.
        OnboardingViews::openAtFirstShow(o.built.host, o.model, options);
        o.model.lifecycle().runShownSteps();
        QWidget *shown = nullptr;
        // Also stores the window in shown, so that the cleanup at the end has it.
        const auto opened = [&] {
            shown = o.built.windows.window(OnboardingViews::sceneID);
            return shown && shown->isVisible();
        };
        // That nothing opens can only be checked by giving the event loop some time, here 200 ms.
        // The wait ends early, and fails the check, if the window does appear.
        if (opens)
            QTRY_VERIFY(opened());
        else
            QVERIFY(!QTest::qWaitFor(opened, 200));
        // Null when nothing opened, so the cleanup is passed over in the rows that expect no
        // window.
        if (auto *opened = qobject_cast<OnboardingWindow *>(shown)) {
            QPointer<OnboardingController> flow = opened->flow();
            opened->close();
            QTRY_VERIFY(!flow);
        }
    }

    void gettingStartedOpensOnceTheMainWindowIsOnTheScreenSoItComesUpInFrontOfIt()
    {
        Onboarding o;
        OnboardingViews::openAtFirstShow(o.built.host, o.model, LaunchOptions());
        // As the application runs them: from the main window's show event, before it is on the screen.
        QObject::connect(&o.built.window, &MainWindow::shown, &o.model.lifecycle(), &Lifecycle::runShownSteps);
        // Must be in place before show(), or the one event it records could be missed.
        ShowOrder order(o.built.window);
        o.built.window.show();
        QTRY_VERIFY(order.mainWasOnScreen.has_value());
        // A window opened straight from the shown signal would record false here, so opening has
        // to be put off until the main window is visible.
        QVERIFY(*order.mainWasOnScreen);
        auto *opened = qobject_cast<OnboardingWindow *>(o.built.windows.window(OnboardingViews::sceneID));
        QVERIFY(opened && opened->isVisible());
        QPointer<OnboardingController> flow = opened->flow();
        opened->close();
        QTRY_VERIFY(!flow);
    }

    // Opens by the command instead of open(), so the services checked are the ones the application
    // wires up, not the fixture's.
    void theNotesStepChoosesItsExportInAnOpenPanelAsBringYourNotesDoes()
    {
        Onboarding o;
        QVERIFY(o.model.commands().run("help.gettingStarted"));
        auto *opened = qobject_cast<OnboardingWindow *>(o.built.windows.window(OnboardingViews::sceneID));
        QVERIFY(opened && opened->flow() && opened->flow()->hasNotes());
        // Without them the step's "Choose the Export…" would open nothing at all.
        QVERIFY(opened->flow()->notes().services().choose);
        QVERIFY(opened->flow()->notes().services().chooseAny);
        QPointer<OnboardingController> flow = opened->flow();
        opened->close();
        QTRY_VERIFY(!flow);
    }

    void skippingTheLastStepClosesTheWindowWhileTheFlowLivesOnUntilItHasLanded()
    {
        Onboarding o;
        // Set and started before open(), because services() decides by it whether to replace the
        // landing.
        o.pickedPage.emplace();
        o.pickedPage->start();
        o.open();
        QPointer<OnboardingController> flow = &o.flow();
        o.toStep(Step::notes);
        o.window->frame()->skipButton()->click();
        // Written as soon as the last step is skipped, without waiting for the landing: no page
        // has been picked yet.
        QVERIFY(kOnboarded.read(o.model.prefs()));
        QTRY_VERIFY(!o.window);
        // The landing still looks for its page: the flow stays until it has landed, then goes.
        QVERIFY(flow);
        QVERIFY(flow->finished());
        QVERIFY(!flow->canSkip());
        o.pickedPage->addResult(std::optional<QString>("p1"));
        o.pickedPage->finish();
        // Finishing the promise lets the landing open "p1", after which the flow deletes itself.
        // What is compared next lives in the fixture, not in the flow.
        QTRY_VERIFY(!flow);
        QCOMPARE(o.landedOn, QStringList({"p1"}));
    }

    void turnOnAsksOnceWhateverIsPressedAndARefusalWaitsForContinue()
    {
        Onboarding o;
        o.open();
        o.toStep(Step::meetings);
        auto *screen = qobject_cast<OnboardingMeetingsScreen *>(o.window->frame()->screen());
        QVERIFY(screen);
        QVERIFY(screen->turnOnButton()->isVisible() && screen->notNowButton()->isVisible());
        QVERIFY(!screen->continueButton()->isVisible());

        // Return is "Turn On"; a second press and Return while asking start nothing more.
        QTest::keyClick(screen, Qt::Key_Return);
        QCOMPARE(o.meetingRequests, 1);
        QVERIFY(o.flow().meetingsAsking());
        QVERIFY(!screen->turnOnButton()->isEnabled() && !screen->notNowButton()->isEnabled());
        QVERIFY(screen->findChild<QWidget *>("meetingsAsking")->isVisibleTo(screen));
        // A click on a disabled button does nothing, while Return goes to the screen itself, so
        // the two try separate ways to a second request.
        screen->turnOnButton()->click();
        QTest::keyClick(screen, Qt::Key_Return);
        QCOMPARE(o.meetingRequests, 1);

        // The calendar refused: the sentence and "Continue" stand until pressed; Return presses it.
        o.meetingAnswer->addResult(false);
        o.meetingAnswer->finish();
        // The answer reaches the flow through the event loop, so the problem is waited for.
        QTRY_VERIFY(o.flow().meetingsProblem().has_value());
        QCOMPARE(o.flow().step(), Step::meetings);
        auto *problem = screen->findChild<OnboardingProblem *>();
        QVERIFY(problem->isVisibleTo(screen));
        QCOMPARE(problem->text(), OnboardingCopy::calendarRefused());
        QVERIFY(screen->continueButton()->isVisibleTo(screen));
        QVERIFY(!screen->turnOnButton()->isVisibleTo(screen));
        // The same key pressed "Turn On" earlier and now presses "Continue". The count staying at
        // 1 shows that it did not ask again.
        QTest::keyClick(screen, Qt::Key_Return);
        QCOMPARE(o.flow().step(), Step::notes);
        QCOMPARE(o.meetingRequests, 1);
    }

    void returnPressesTheMeetingsButtonTheKeyboardIsOnSoNotNowTurnsNothingOn()
    {
        Onboarding o;
        o.open();
        o.toStep(Step::meetings);
        auto *screen = qobject_cast<OnboardingMeetingsScreen *>(o.window->frame()->screen());
        // The focus makes the difference: Return sent to the screen itself turns meetings on, but
        // on this button it must go to the notes step with no request made.
        screen->notNowButton()->setFocus();
        QTest::keyClick(screen->notNowButton(), Qt::Key_Return);
        QCOMPARE(o.meetingRequests, 0);
        QCOMPARE(o.flow().step(), Step::notes);
    }

    void theNotesScreenShowsTheSixTilesInOrderAndNamesAConnectedAI()
    {
        Onboarding o;
        o.open();
        o.toStep(Step::notes);
        auto *screen = qobject_cast<OnboardingNotesScreen *>(o.window->frame()->screen());
        QVERIFY(screen);
        QVERIFY(!screen->connectedLine()->isVisibleTo(screen));
        QStringList names;
        for (OnboardingTile *tile : screen->tiles()) {
            names << tile->name();
            QVERIFY(!tile->selected());
            // Masked, because a policy such as Qt::StrongFocus holds click focus too and would
            // fail a plain comparison.
            QCOMPARE(tile->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        }
        QCOMPARE(names, QStringList({"OneNote", "Apple Notes", "Evernote", "Notion", "Google Keep", "Start fresh"}));
        QCOMPARE(screen->tiles()[2]->accessibleName(), QString("Evernote: From an export, with short steps"));
        QCOMPARE(screen->tiles()[1]->line(), OnboardingCopy::noteTile("appleNotes").line);
        QCOMPARE(OnboardingNotesScreen::symbolFor("evernote"), QString("leaf"));
        QCOMPARE(OnboardingNotesScreen::symbolFor("bear"), QString("doc"));

        // Set while the screen is already showing, so the line has to follow the change without
        // the step being opened again.
        o.flow().setConnectedName(QString("Gemini"));
        QVERIFY(screen->connectedLine()->isVisibleTo(screen));
        QCOMPARE(screen->connectedLine()->text(), QString("Gemini is connected."));
    }

    void aSourceTileOpensItsStepsInsideTheWindowAndChoosingAnotherAppReturnsToTheTiles()
    {
        Onboarding o;
        o.open();
        o.toStep(Step::notes);
        auto *screen = qobject_cast<OnboardingNotesScreen *>(o.window->frame()->screen());
        // Index 2 is Evernote in the tile order, so a change to that order breaks this test too.
        OnboardingTile *evernote = screen->tiles()[2];
        evernote->setFocus();
        QTest::keyClick(evernote, Qt::Key_Return);
        QCOMPARE(o.flow().notes().tileID(), std::optional<QString>("evernote"));
        QVERIFY(screen->showsSteps());
        // The header still offers to skip while the steps show.
        QVERIFY(o.window->frame()->skipButton()->isVisible());

        o.find<QPushButton>("notesChooseAnother")->click();
        QCOMPARE(o.flow().notes().stage(), BringNotesController::Stage::choose);
        QCOMPARE(o.flow().notes().tileID(), std::optional<QString>());
        QVERIFY(!screen->showsSteps());
        QCOMPARE(o.flow().step(), Step::notes);
    }

    void startFreshPressedTwiceMakesOneNotebookAndFinishes()
    {
        Onboarding o;
        o.open();
        o.toStep(Step::notes);
        auto *screen = qobject_cast<OnboardingNotesScreen *>(o.window->frame()->screen());
        // The first click may already end the flow, so it is held by a pointer that turns null.
        QPointer<OnboardingController> flow = &o.flow();
        OnboardingTile *fresh = screen->tiles().last();
        QCOMPARE(fresh->name(), QString("Start fresh"));
        fresh->click();
        // No events run between the two clicks, so the tile is still there for the second, which
        // must be ignored.
        fresh->click();
        QCOMPARE(o.freshNotebooks, 1);
        // The flow may have gone by now, and is asked only if it has not.
        QVERIFY(!flow || flow->startedFresh());
        QVERIFY(kOnboarded.read(o.model.prefs()));
        QTRY_VERIFY(!o.window);
    }

    void anImportEndingInTheNotesStepShowsItsReportInTheWindowWithNoSummaryBoxOverIt()
    {
        Onboarding o;
        // One permit is enough for the single import, so the reader does not wait.
        o.importGate = std::make_shared<QSemaphore>(1);
        o.open();
        BringNotesController &notes = o.importOneNote();
        QVERIFY(notes.catalog().tile(u"bear"));
        QTRY_VERIFY(notes.outcome().has_value());
        QCOMPARE(notes.step()->id, QString("done"));
        // The report inside the window takes the place of the main window's summary; both together
        // would tell the user twice.
        QVERIFY(!o.model.messages().importSummary());

        // Return on the report's button, where Tab leaves the keyboard, lands as a click does.
        auto *openImported = o.find<QPushButton>("openImported");
        QVERIFY(openImported && openImported->isVisibleTo(o.window));
        openImported->setFocus();
        QTest::keyClick(openImported, Qt::Key_Return);
        QVERIFY(kOnboarded.read(o.model.prefs()));
        QTRY_VERIFY(!o.window);
    }

    void closingMidImportStopsItAndKeepsTheFlowUntilTheJobHasEnded()
    {
        Onboarding o;
        // No permits, so the reader stays blocked and the window is certain to close in the middle
        // of the import.
        o.importGate = std::make_shared<QSemaphore>();
        o.open();
        BringNotesController &notes = o.importOneNote();
        QVERIFY(notes.catalog().tile(u"bear"));
        QVERIFY(notes.importing());
        QPointer<OnboardingController> flow = &o.flow();
        QPointer<BringNotesController> wizard = &notes;
        // Counted before the close, to show at the end that the stopped import added no notebook.
        const qsizetype notebooks = o.model.library().snapshot().notebooks.size();

        o.window->close();
        QTRY_VERIFY(!o.window);
        // The wizard's job still runs: the flow and its wizard stay until it ends.
        QVERIFY(flow);
        QVERIFY(wizard);
        o.importGate->release();
        // Only the wizard is waited for; the flow must have gone by the same moment, so the next
        // check does not wait.
        QTRY_VERIFY(!wizard);
        QVERIFY(!flow);
        // Read after the job has ended, since a notebook added late would otherwise be missed.
        QCOMPARE(o.model.library().snapshot().notebooks.size(), notebooks);
    }
};

// Supplies main(). The .moc include after it is needed because a class with Q_OBJECT is defined in
// this .cpp and not in a header.
QTEST_MAIN(TestOnboardingWindow)
#include "tst_onboardingwindow.moc"
