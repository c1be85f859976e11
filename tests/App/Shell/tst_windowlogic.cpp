/*
 * Checks the logic behind the application window without opening one: which columns fit, how long
 * a status sentence stays, the title text, the start steps, which sheet is on top, and what is
 * remembered between runs. The test class has no fields, so each test builds the objects it needs,
 * drives them through their public calls and compares the state they report. Time moves only when
 * a test advances a manual clock, and preferences live in a temporary directory, so the tests
 * neither wait nor touch the user's settings. Several tests are one sequence in which every check
 * depends on the calls before it, so steps can't be reordered freely.
 */
#include "App/Shell/ColumnFit.h"
#include "App/Shell/LaunchOptions.h"
#include "App/Core/Messages.h"
#include "App/Shell/StartRoutine.h"
#include "App/Commands/PlannedFeatures.h"
#include "App/Core/Lifecycle.h"
#include "App/Core/SheetHost.h"
#include "App/Core/StatusCapsule.h"
#include "App/Shell/WindowMemory.h"
#include "App/Shell/WindowTitle.h"
#include "Platform/Clock.h"
#include "Platform/Prefs.h"
#include "Support/ModelFixture.h"

#include <QTemporaryDir>
#include <QtTest>

using Fit = ColumnFit::PaneFit;
using Columns = ColumnFit::Columns;

// The order of the members matters. They are built from top to bottom, so the directory exists
// before the settings path is formed and the preferences exist before the fit takes them.
// Destruction runs backwards, which keeps the directory until both users of it are gone.
struct FitFixture {
    QTemporaryDir dir;
    Prefs prefs{dir.filePath(QStringLiteral("settings.json"))};
    ColumnFit fit{prefs};
};

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not a test itself
// but supplies the rows for the slot of the same name, so the two must be renamed together.
class TestWindowLogic : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows sit in pairs on both sides of each limit, which shows that the limits are
    // inclusive: 960 fits all columns and 959 does not. An open panel raises both limits by 320,
    // from 960 to 1280 and from 720 to 1040.
    void theWidthDecidesWhichColumnsFit_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("aiPanel");
        QTest::addColumn<Fit>("expected");
        QTest::newRow("panel shown, wide enough for all") << 1280.0 << true << Fit::all;
        QTest::newRow("panel shown, a point short of all") << 1279.0 << true << Fit::withoutSidebar;
        QTest::newRow("panel shown, just room for the page list") << 1040.0 << true << Fit::withoutSidebar;
        QTest::newRow("panel shown, a point short of the page list") << 1039.0 << true << Fit::editorOnly;
        QTest::newRow("panel hidden, wide enough for all") << 960.0 << false << Fit::all;
        QTest::newRow("panel hidden, a point short of all") << 959.0 << false << Fit::withoutSidebar;
        QTest::newRow("panel hidden, just room for the page list") << 720.0 << false << Fit::withoutSidebar;
        QTest::newRow("panel hidden, a point short of the page list") << 719.0 << false << Fit::editorOnly;
    }
    void theWidthDecidesWhichColumnsFit()
    {
        QFETCH(double, width);
        QFETCH(bool, aiPanel);
        QFETCH(Fit, expected);
        QCOMPARE(ColumnFit::fitFor(width, aiPanel), expected);

        // The static calculation above and the object's own state must agree. The panel is set
        // before the width, so the first real width is already judged with the right limits.
        FitFixture f;
        f.fit.setAIPanelShown(aiPanel);
        f.fit.setWidth(width);
        QCOMPARE(f.fit.sidebarShown(), expected == Fit::all);
        QCOMPARE(f.fit.pageListShown(), expected != Fit::editorOnly);
    }

    void narrowingHidesTheSidebarThenThePageListAndWideningBringsThemBack()
    {
        FitFixture f;
        QSignalSpy changed(&f.fit, &ColumnFit::changed);
        // A width of zero counts as no width yet: the fit stays empty and no change is signalled.
        f.fit.setWidth(0);
        QVERIFY(!f.fit.fit());
        QCOMPARE(changed.count(), 0);
        // With the panel closed, 1400 is above the 960 limit, 800 lies between 720 and 960, and
        // 600 is below 720, so the steps pass through all three fits and then jump straight back
        // to the widest.
        f.fit.setWidth(1400);
        QVERIFY(f.fit.sidebarShown() && f.fit.pageListShown());
        f.fit.setWidth(800);
        QVERIFY(!f.fit.sidebarShown() && f.fit.pageListShown());
        f.fit.setWidth(600);
        QVERIFY(!f.fit.sidebarShown() && !f.fit.pageListShown());
        f.fit.setWidth(1400);
        QVERIFY(f.fit.sidebarShown() && f.fit.pageListShown());
    }

    void openingTheAIPanelAtAMiddleWidthHidesTheSidebarAndClosingItBringsItBack()
    {
        FitFixture f;
        // 1100 is chosen because it lies above 960, the limit with the panel closed, but between
        // 1040 and 1280, the limits with it open. Only the panel changes here, never the width.
        f.fit.setWidth(1100);
        QVERIFY(f.fit.sidebarShown());
        f.fit.setAIPanelShown(true);
        QCOMPARE(f.fit.fit(), Fit::withoutSidebar);
        QVERIFY(!f.fit.sidebarShown());
        f.fit.setAIPanelShown(false);
        QVERIFY(f.fit.sidebarShown());
    }

    void aSidebarHiddenByHandStaysHiddenAtTheNextWideFit()
    {
        FitFixture f;
        f.fit.setWidth(1400);
        f.fit.toggleSidebar();
        QVERIFY(!f.fit.sidebarShown());
        // The toggle writes the choice to the preferences at once, with no separate save call.
        QCOMPARE(f.prefs.boolean(QStringLiteral("window.sidebarHidden")), std::optional<bool>(true));
        // Resizing within one fit leaves the user's choice alone.
        f.fit.setWidth(1300);
        QVERIFY(!f.fit.sidebarShown());
        // Going to 800 and back leaves the widest fit and enters it again, which would bring the
        // sidebar back if the stored choice were not consulted.
        f.fit.setWidth(800);
        f.fit.setWidth(1400);
        QVERIFY(!f.fit.sidebarShown());

        // A second object on the same preferences starts with two columns before it is given any
        // width, so the stored choice alone decides its first state.
        ColumnFit later(f.prefs);
        QCOMPARE(later.columns(), Columns::doubleColumn);
    }

    void inTheEditorOnlyFitTheSidebarToggleShowsThePageListAndIsNotRemembered()
    {
        FitFixture f;
        f.fit.setWidth(600);
        QVERIFY(!f.fit.pageListShown());
        f.fit.toggleSidebar();
        QVERIFY(f.fit.pageListShown());
        QVERIFY(!f.fit.sidebarShown());
        f.fit.toggleSidebar();
        QVERIFY(!f.fit.pageListShown());
        // The key must be absent, not merely false: a toggle in the narrowest fit is a temporary
        // look at the page list and must not affect later wide windows.
        QVERIFY(!f.prefs.contains(QStringLiteral("window.sidebarHidden")));
    }

    void aSearchRequestExpandsACollapsedPageListWithoutChangingTheFit()
    {
        FitFixture f;
        f.fit.setWidth(600);
        f.fit.revealPageList();
        QVERIFY(f.fit.pageListShown());
        QCOMPARE(f.fit.fit(), Fit::editorOnly);
    }

    void aFinderRequestShowsAHiddenSidebar()
    {
        FitFixture f;
        // At 800 the fit leaves the sidebar out, so it is the request that shows it, not the
        // width.
        f.fit.setWidth(800);
        f.fit.revealSidebar();
        QVERIFY(f.fit.sidebarShown());
    }

    void aPassingStatusSentenceClearsAfterItsTimeOnlyWhenUnchanged()
    {
        Messages messages;
        ManualClock clock;
        // Nothing is called on the capsule, but it must exist: the messages object is given no
        // clock, so the timed clearing comes from here.
        StatusCapsule capsule(messages, clock);
        messages.setStatusMessage(QStringLiteral("Moved “Plan”."));
        clock.advance(std::chrono::seconds(2));
        messages.setStatusMessage(QStringLiteral("Copied the link."));
        clock.advance(std::chrono::milliseconds(1600));
        // The first sentence's wait has passed, but found another sentence in its place.
        QCOMPARE(messages.statusMessage(), std::optional<QString>(QStringLiteral("Copied the link.")));
        // The second sentence was set at 2 s. At 3.6 s it is 1.6 s old and still shown; this step
        // takes it to 3.5 s old, by which time it has cleared.
        clock.advance(std::chrono::milliseconds(1900));
        QCOMPARE(messages.statusMessage(), std::nullopt);
    }

    void aSentenceAboutTheUsersPagesStaysUntilDismissedOrReplaced()
    {
        Messages messages;
        ManualClock clock;
        StatusCapsule capsule(messages, clock);
        const QString conflict = QStringLiteral("“Plan” changed in another app while you were typing.");
        messages.setStatusMessage(conflict, Messages::StatusKind::aboutData);
        clock.advance(std::chrono::minutes(5));
        QCOMPARE(messages.statusMessage(), std::optional<QString>(conflict));
        messages.dismissStatus();
        QCOMPARE(messages.statusMessage(), std::nullopt);

        messages.setStatusMessage(conflict, Messages::StatusKind::aboutData);
        // The kind belongs to one sentence and is not inherited. This one replaces the lasting
        // sentence and, having the default kind, clears after the passing time.
        messages.setStatusMessage(QStringLiteral("Copied the link."));
        clock.advance(StatusCapsule::passingTime);
        QCOMPARE(messages.statusMessage(), std::nullopt);
    }

    // The rows cover the edge cases: a trailing slash on the root doesn't change the library name,
    // a title of blanks counts as no title, and with no page open the page part is dropped along
    // with its dash.
    void theTitleNamesTheOpenPageAndTheLibrary_data()
    {
        QTest::addColumn<std::optional<QString>>("page");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a page in a library") << std::optional<QString>(QStringLiteral("Plan")) << "/home/a/Notes/"
                                             << "Plan — Notes — Velt";
        QTest::newRow("a page without a title") << std::optional<QString>(QStringLiteral("  ")) << "/home/a/Notes"
                                                << "Untitled — Notes — Velt";
        QTest::newRow("no page open") << std::optional<QString>() << "/home/a/Notes" << "Notes — Velt";
    }
    void theTitleNamesTheOpenPageAndTheLibrary()
    {
        QFETCH(std::optional<QString>, page);
        QFETCH(QString, root);
        QFETCH(QString, expected);
        QCOMPARE(WindowTitle::text(page, root), expected);
    }

    void theStartRoutineRunsOncePerProcessAndItsStartStepsAfterTheFirstLoad()
    {
        SmallLibrary lib;
        Messages messages;
        ManualClock clock;
        LibrarySession library(lib.root, messages, clock);
        Lifecycle lifecycle(clock);
        StartRoutine routine(library, lifecycle);
        QStringList ran;
        // Both steps are registered before the window is shown. They share a name, yet both run,
        // because shown steps and start steps are kept apart.
        lifecycle.addShownStep(QStringLiteral("note"), [&ran] { ran << QStringLiteral("shown"); });
        lifecycle.addStartStep(QStringLiteral("note"), [&ran] { ran << QStringLiteral("start"); });
        routine.windowShown();
        QCOMPARE(ran, QStringList{QStringLiteral("shown")});
        // The first load releases the start steps, and they have run by the time this call
        // returns. The second round below repeats both triggers and must add nothing to the list.
        library.reload();
        QCOMPARE(ran, (QStringList{QStringLiteral("shown"), QStringLiteral("start")}));
        routine.windowShown();
        library.reload();
        QCOMPARE(ran, (QStringList{QStringLiteral("shown"), QStringLiteral("start")}));
    }

    void gettingStartedOpensOnlyForAUserWhoHasNotBeenThroughIt_data()
    {
        QTest::addColumn<QString>("seenKey");
        QTest::addColumn<bool>("skipTour");
        QTest::addColumn<bool>("opens");
        QTest::newRow("a new user") << QString() << false << true;
        QTest::newRow("asked to skip it") << QString() << true << false;
        QTest::newRow("has seen the tour") << "hasSeenTour" << false << false;
        QTest::newRow("went through onboarding") << "start.onboarded" << false << false;
    }
    void gettingStartedOpensOnlyForAUserWhoHasNotBeenThroughIt()
    {
        QFETCH(QString, seenKey);
        QFETCH(bool, skipTour);
        QFETCH(bool, opens);
        QTemporaryDir dir;
        Prefs prefs(dir.filePath(QStringLiteral("settings.json")));
        // A row without a key leaves the preferences unwritten, as for a new user. Either key
        // alone is enough to keep the tour closed.
        if (!seenKey.isEmpty())
            prefs.set(seenKey, true);
        LaunchOptions options;
        options.skipTour = skipTour;
        QCOMPARE(StartRoutine::opensGettingStarted(prefs, options), opens);
    }

    void theSheetShownFollowsTheRequestsInTheirOrder()
    {
        SheetHost host;
        PlannedFeatures::registerSheets(host);
        QSignalSpy changed(&host, &SheetHost::shownChanged);
        QVERIFY(!host.shown());
        // The three requests stay pending together, and each later one comes out on top. Taking
        // them away again uncovers the audio choice and then the feedback sheet.
        host.request("feedback");
        host.setRequested("audioChoice", true);
        host.request("recoverRecording");
        QCOMPARE(host.shown(), std::optional<QString>("recoverRecording"));
        // Closing a recovery answers nothing: the recorder takes it out itself.
        host.dismiss(*host.shown());
        QCOMPARE(host.shown(), std::optional<QString>("recoverRecording"));
        host.withdraw("recoverRecording");
        QCOMPARE(host.shown(), std::optional<QString>("audioChoice"));
        host.setRequested("audioChoice", false);
        QCOMPARE(host.shown(), std::optional<QString>("feedback"));
        host.request("crashReport");
        QCOMPARE(host.shown(), std::optional<QString>("crashReport"));
        host.dismiss(*host.shown());
        QVERIFY(!host.isRequested("crashReport"));
        host.dismiss(*host.shown());
        QVERIFY(!host.shown());
        // The changes are feedback, audioChoice, recoverRecording, audioChoice, feedback,
        // crashReport, feedback and none. The dismissal that leaves the recovery sheet in place
        // adds no signal.
        QCOMPARE(changed.count(), 8);
    }

    // The application's own sheets stand one at a time; a feature's sheet of a higher priority waits for none.
    void aLaterSheetOfTheApplicationReplacesTheOneShownAndAHigherOneComesFirst()
    {
        SheetHost host;
        host.add({.id = "tour", .title = "Tour"});
        host.add({.id = "feedback", .title = "Feedback"});
        host.add({.id = "consent", .title = "Record This Meeting?", .priority = 30});
        host.request("tour");
        host.request("feedback");
        QCOMPARE(host.shown(), std::optional<QString>("feedback"));
        // Tour and feedback have the same default priority, and the later request drops the
        // earlier one altogether. Consent, at 30, only covers feedback, which is why feedback
        // returns once consent is dismissed.
        QVERIFY(!host.isRequested("tour"));
        host.request("consent");
        QCOMPARE(host.shown(), std::optional<QString>("consent"));
        host.dismiss("consent");
        QCOMPARE(host.shown(), std::optional<QString>("feedback"));
        // The expected warning has to be announced before the call that causes it. Qt Test also
        // fails the test if the warning never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No sheet is registered as \"settings\""));
        host.request("settings");
        QCOMPARE(host.shown(), std::optional<QString>("feedback"));
    }

    void eachLibraryReopensAtItsOwnLastPage()
    {
        QTemporaryDir dir;
        Prefs prefs(dir.filePath(QStringLiteral("settings.json")));
        const QString work = QStringLiteral("/home/a/Work");
        const QString home = QStringLiteral("/home/a/Home/");
        WindowMemory::prepareSelection(prefs, work);
        prefs.set(QStringLiteral("selectedPage"), QStringLiteral("w1"));
        WindowMemory::rememberPage(prefs, work, QStringLiteral("w1"));

        // Nothing is remembered for this library yet, so the selection is removed. Otherwise w1, a
        // page of the other library, would be carried over.
        WindowMemory::prepareSelection(prefs, home);
        QVERIFY(!prefs.contains(QStringLiteral("selectedPage")));
        prefs.set(QStringLiteral("selectedPage"), QStringLiteral("h1"));
        WindowMemory::rememberPage(prefs, home, QStringLiteral("h1"));

        WindowMemory::prepareSelection(prefs, work);
        QCOMPARE(prefs.string(QStringLiteral("selectedPage")), std::optional<QString>(QStringLiteral("w1")));
        // The same library again keeps the selection its last run stored.
        prefs.set(QStringLiteral("selectedPage"), QStringLiteral("w2"));
        WindowMemory::prepareSelection(prefs, work);
        QCOMPARE(prefs.string(QStringLiteral("selectedPage")), std::optional<QString>(QStringLiteral("w2")));
    }

    void paneWidthsComeBackAndABrokenListIsIgnored()
    {
        QTemporaryDir dir;
        Prefs prefs(dir.filePath(QStringLiteral("settings.json")));
        WindowMemory::setPaneWidths(prefs, {240, 280, 700, 0});
        QCOMPARE(WindowMemory::paneWidths(prefs), (QList<int>{240, 280, 700, 0}));
        // One entry that is not a number voids the whole list: the result is empty, not the 240
        // alone.
        prefs.set(QStringLiteral("window.paneWidths"), QVariantList{240, QStringLiteral("wide")});
        QVERIFY(WindowMemory::paneWidths(prefs).isEmpty());
        const QByteArray geometry("\x01\xd9\xd0\xcb\x00\x03");
        WindowMemory::setGeometry(prefs, geometry);
        QCOMPARE(WindowMemory::geometry(prefs), geometry);
    }
};

// The guiless main creates a core application only, so the tests run without a display. The moc
// include has to follow because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestWindowLogic)
#include "tst_windowlogic.moc"
