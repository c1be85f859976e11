// The Settings window's panes without widgets: every control writes its setting the moment it changes, reads
// what is stored once, tolerates what a hand-edited settings file holds, and refuses a library folder Velt
// may not write to; the Search pane's counts come from the index without the window waiting for it.
#include "App/Core/AppSettings.h"
#include "App/Core/FriendlyError.h"
#include "App/Core/SceneRegistry.h"
#include "App/Core/SheetHost.h"
#include "App/Search/SearchIndexSession.h"
#include "App/Search/SearchSettings.h"
#include "App/Shell/Settings/GeneralSettingsModel.h"
#include "App/Shell/Settings/SearchSettingsModel.h"
#include "App/Shell/Settings/SettingsScene.h"
#include "App/Shell/Settings/SettingsTexts.h"
#include "Support/FailingCalls.h"
#include "Support/ModelFixture.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Has to match the script the model sends character for character, since the fake page's calls are
// told apart by their text.
const QString fontScaleScript = QStringLiteral("window.velt.setFontScale(s)");

// The scales the fake page was asked to show, in order.
QList<double> scalesSent(const FakeEditorPage &page)
{
    // Calls to other scripts are passed over. A call without the argument "s" would show up as 0.
    QList<double> scales;
    for (const FakeEditorPage::Call &call : page.calls)
        if (call.script == fontScaleScript)
            scales << call.arguments.value(QStringLiteral("s")).toDouble();
    return scales;
}

// The model with its search index in the fixture's folder, loading in the background as the application does.
struct IndexedModel {
    // The model is declared last and so is destroyed first, while the library, page and clock it
    // was given still exist.
    SmallLibrary lib;
    FakeEditorPage page;
    ManualClock clock;
    std::unique_ptr<AppModel> model;
    IndexedModel()
    {
        AppModelOptions options = background();
        // The index folder is what gives the model an index. It lies in the fixture's own
        // directory, beside the library root, so each test starts with a fresh one.
        options.indexFolder = lib.dir.filePath(QStringLiteral("support"));
        model = std::make_unique<AppModel>(lib.root, &page, options, *lib.prefs, clock);
    }
};

} // namespace

// A pane reads the preferences when makeGeneral() or makeSearch() creates it, so a test stores its
// values first and makes the pane afterwards. What a pane changes is then checked in the
// preferences, in the fake page's calls or in the status message.
class TestSettingsPanes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theTextSizeStartsFromAStoredPositiveNumberOnly_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("step");
        // Steps are 0.05 apart and start at 0.85, so the default 1.0 is step 3: (1.0 - 0.85) /
        // 0.05.
        QTest::newRow("missing") << QVariant() << 1.0 << 3;
        QTest::newRow("zero") << QVariant(0.0) << 1.0 << 3;
        QTest::newRow("negative") << QVariant(-1.5) << 1.0 << 3;
        QTest::newRow("text") << QVariant(QStringLiteral("large")) << 1.0 << 3;
        QTest::newRow("a boolean") << QVariant(true) << 1.0 << 3;
        // (1.2 - 0.85) / 0.05 = 7.
        QTest::newRow("1.2") << QVariant(1.2) << 1.2 << 7;
        // The stored scale is kept as it is, beyond the slider's 1.4; only the handle's position
        // is held at the last step.
        QTest::newRow("past the slider") << QVariant(3.0) << 3.0 << GeneralSettingsModel::scaleSteps;
    }
    void theTextSizeStartsFromAStoredPositiveNumberOnly()
    {
        QFETCH(QVariant, stored);
        QFETCH(double, scale);
        QFETCH(int, step);
        ModelFixture<> f;
        // An invalid variant stands for a missing key, so nothing is written for that row.
        if (stored.isValid())
            f.lib.prefs->set(QStringLiteral("editorFontScale"), stored);
        const auto general = f.model.settings().makeGeneral();
        QCOMPARE(general->fontScale(), scale);
        QCOMPARE(general->fontScaleStep(), step);
        // A page loaded now gets the same scale.
        QCOMPARE(AppSettings::editorFontScale(*f.lib.prefs), scale);
    }

    void eachTextSizeStepIsStoredAndSentToTheEditorAtOnce()
    {
        ModelFixture<> f;
        const auto general = f.model.settings().makeGeneral();
        // Forgets what the page was asked while the model and the pane were set up, so the list
        // below holds only what the steps send.
        f.page.calls.clear();
        // Step 4 is 0.85 + 4 × 0.05 = 1.05.
        general->setFontScaleStep(4);
        QCOMPARE(f.lib.prefs->number(QStringLiteral("editorFontScale")), 1.05);
        general->setFontScaleStep(5);
        // The slider's ends hold: nothing below 0.85 or above 1.4 reaches the file or the page.
        general->setFontScaleStep(-2);
        general->setFontScaleStep(40);
        // Four settings give four calls, none merged or held back: -2 is taken as step 0, which is
        // 0.85, and 40 as the last step, which is 1.4.
        QCOMPARE(scalesSent(f.page), (QList<double>{1.05, 1.1, 0.85, 1.4}));
        QCOMPARE(f.lib.prefs->number(QStringLiteral("editorFontScale")), 1.4);
    }

    void aChosenLibraryFolderIsStoredForTheNextLaunch_data()
    {
        QTest::addColumn<bool>("inUse");
        QTest::newRow("another folder") << false;
        QTest::newRow("the folder in use") << true;
    }
    void aChosenLibraryFolderIsStoredForTheNextLaunch()
    {
        QFETCH(bool, inUse);
        ModelFixture<> f;
        const QString chosen = inUse ? f.lib.root : f.lib.dir.filePath(QStringLiteral("Elsewhere"));
        // The folder has to exist, since a missing one is refused with ENOENT.
        QVERIFY(QDir().mkpath(chosen));
        // A value that no choice here produces, so the comparison below can only succeed if the
        // choice was written.
        AppSettings::storedLibraryRoot.write(*f.lib.prefs, QStringLiteral("/before"));
        const auto general = f.model.settings().makeGeneral();
        // The slash at the end has to be cleaned away before storing. It matters for the message
        // too: QFileInfo gives an empty file name for a path that ends in a slash.
        general->chooseLibrary(chosen + QStringLiteral("/"));
        QCOMPARE(AppSettings::storedLibraryRoot.read(*f.lib.prefs), QDir::cleanPath(chosen));
        QCOMPARE(f.model.messages().statusMessage(),
                 SettingsTexts::libraryNextLaunch(QFileInfo(chosen).fileName()));
        // The running library stays, and so does the folder the pane shows.
        QCOMPARE(general->libraryFolder(), f.lib.root);
        QCOMPARE(f.model.library().store().root(), f.lib.root);
        QVERIFY(!general->libraryProblem());
    }

    void aCancelledOrRefusedFolderChangesNothing()
    {
        ModelFixture<> f;
        AppSettings::storedLibraryRoot.write(*f.lib.prefs, QStringLiteral("/before"));
        const auto general = f.model.settings().makeGeneral();
        // Made before the first choice, so that the count at the end covers all four.
        QSignalSpy problems(general.get(), &GeneralSettingsModel::libraryProblemChanged);
        // No value means the folder dialog was cancelled: no message, no problem, no signal.
        general->chooseLibrary(std::nullopt);
        QVERIFY(!f.model.messages().statusMessage());
        QVERIFY(problems.isEmpty());

        const QString readOnly = f.lib.dir.filePath(QStringLiteral("Shared"));
        QVERIFY(QDir().mkpath(readOnly));
        {
            // The folder exists and could be written to; the replaced file calls make the access
            // check answer EACCES. The block ends the replacement, so the later choices meet the
            // real file system again.
            FailingCalls calls;
            calls.accessError = EACCES;
            FileOps::ScopedCalls scoped(calls);
            general->chooseLibrary(readOnly);
        }
        // The sentence is built from the same error number and path, so this holds whatever its
        // wording.
        QCOMPARE(general->libraryProblem(), FriendlyError::forErrorNumber(EACCES, readOnly));
        QCOMPARE(AppSettings::storedLibraryRoot.read(*f.lib.prefs), QStringLiteral("/before"));
        QVERIFY(!f.model.messages().statusMessage());

        // A folder that is not there cannot hold a library either.
        general->chooseLibrary(f.lib.dir.filePath(QStringLiteral("Gone")));
        QCOMPARE(general->libraryProblem(), FriendlyError::forErrorNumber(ENOENT, f.lib.dir.filePath("Gone")));

        // The next good choice clears the sentence.
        general->chooseLibrary(f.lib.root);
        QVERIFY(!general->libraryProblem());
        // One signal for the refused folder, one for the missing folder and one when the good
        // choice clears the sentence; the cancelled choice sent none.
        QCOMPARE(problems.size(), 3);
    }

    void theTourShowsAgainWithoutTouchingWhetherItWasSeen()
    {
        ModelFixture<> f;
        f.lib.prefs->set(QStringLiteral("hasSeenTour"), true);
        // The pane is not kept. The sheet is shown by the model's sheet host, so it is still there
        // to check on the next line.
        f.model.settings().makeGeneral()->showTour();
        QCOMPARE(f.model.sheets().shown(), QStringLiteral("tour"));
        QCOMPARE(f.lib.prefs->boolean(QStringLiteral("hasSeenTour")), true);
    }

    void theMeetingOfferShowsWhatTheSwitchAnswers()
    {
        ModelFixture<> f;
        QList<bool> asked;
        bool allowed = false;
        // Plays the meeting feature: it records the question, writes the setting itself and
        // answers with the state that now holds. Switching off succeeds in any case, switching on
        // only while allowed is true.
        f.model.settings().setMeetingSwitch([&](bool on) {
            asked << on;
            const bool now = on && allowed;
            GeneralSettings::offerToRecord.write(*f.lib.prefs, now);
            return QtFuture::makeReadyFuture(now);
        });
        const auto general = f.model.settings().makeGeneral();
        QSignalSpy shown(general.get(), &GeneralSettingsModel::offerMeetingsChanged);
        // Calendar access refused: the toggle goes back off, and its going back asks nothing more.
        general->setOfferMeetings(true);
        // The answer comes as a future, so the toggle may fall back only after the event loop has
        // run.
        QTRY_VERIFY(!general->offerMeetings());
        // The toggle is already off, so this asks nothing and the list keeps its single entry.
        general->setOfferMeetings(false);
        QCOMPARE(asked, QList<bool>{true});
        QCOMPARE(GeneralSettings::offerToRecord.read(*f.lib.prefs), false);

        allowed = true;
        general->setOfferMeetings(true);
        QTRY_VERIFY(general->offerMeetings());
        // This time the toggle really was on, so switching it off is a change and the switch is
        // asked a third time.
        general->setOfferMeetings(false);
        QCOMPARE(asked, (QList<bool>{true, true, false}));
        QVERIFY(!general->offerMeetings());
        QCOMPARE(GeneralSettings::offerToRecord.read(*f.lib.prefs), false);
    }

    void withoutTheCalendarTheMeetingOfferSaysSoAndStaysOff()
    {
        ModelFixture<> f;
        const auto general = f.model.settings().makeGeneral();
        // No meeting switch was set on this model, so there is nothing to ask: the toggle goes
        // back and the status line says the feature is not available.
        general->setOfferMeetings(true);
        QTRY_VERIFY(!general->offerMeetings());
        QCOMPARE(f.model.messages().statusMessage(), CommandRegistry::notAvailable(SettingsTexts::meetingFeature));
        // boolean() returns an optional, so this checks that no value was stored at all; a stored
        // false would fail here.
        QVERIFY(!f.lib.prefs->boolean(QStringLiteral("meetings.offerToRecord")));
    }

    void theCrashReportChoiceIsStoredAsItChanges()
    {
        ModelFixture<> f;
        auto general = f.model.settings().makeGeneral();
        QVERIFY(!general->alwaysSendCrashes());
        general->setAlwaysSendCrashes(true);
        QCOMPARE(f.lib.prefs->boolean(QStringLiteral("crash.alwaysSend")), true);
        // A pane made later reads it; the one open does not follow the file.
        QVERIFY(f.model.settings().makeGeneral()->alwaysSendCrashes());
    }

    void settingsOpensItsWindowFromTheEndOfTheEditMenuAndFromThePalette()
    {
        ModelFixture<> f;
        const CommandRegistry::Command *command = f.model.commands().find(QStringLiteral("app.settings"));
        QVERIFY(command);
        QCOMPARE(command->shortcut, QStringLiteral("Ctrl+,"));
        QCOMPARE(command->place.menu, QStringLiteral("Edit"));
        // Someone who looks for it in the palette types its name, and finds it there.
        QVERIFY(command->paletteRank > 0);
        QCOMPARE(command->keyFocus, KeyFocus::commandFirst);
        // Being last in the Edit menu means that each other command there has a lower order. A
        // failure names the command that is in the way.
        for (const CommandRegistry::Command &other : f.model.commands().commands())
            if (other.place.menu == command->place.menu && other.id != command->id)
                QVERIFY2(other.place.order < command->place.order, qPrintable(other.id));
        // The request below carries only the scene's id, so a scene has to be registered under it.
        QVERIFY(f.model.scenes().scene(SettingsScene::sceneID));
        QSignalSpy opened(&f.model.scenes(), &SceneRegistry::openRequested);
        QVERIFY(f.model.commands().run(QStringLiteral("app.settings")));
        QCOMPARE(opened.size(), 1);
        // The first argument of the first signal is the id of the scene to open.
        QCOMPARE(opened.constFirst().constFirst().toString(), SettingsScene::sceneID);
    }

    void theSearchExtrasStartOnAndAreStoredAsTheyChange()
    {
        ModelFixture<> f;
        // Stored before the pane is made, as the pane will not look again.
        f.lib.prefs->set(QStringLiteral("ocrEnabled"), QStringLiteral("no")); // not a boolean: the default
        auto search = f.model.settings().makeSearch();
        QVERIFY(search->semanticSearch());
        QVERIFY(search->ocr());
        // No save step follows: each switch is in the preferences by the time the setter returns.
        search->setOCR(false);
        search->setSemanticSearch(false);
        QCOMPARE(SearchSettings::ocr.stored(*f.lib.prefs), false);
        QCOMPARE(SearchSettings::semanticSearch.stored(*f.lib.prefs), false);
        QVERIFY(!f.model.settings().makeSearch()->ocr());
    }

    void withoutAnIndexTheCountsAreZeroAndTheActionsDoNothing()
    {
        ModelFixture<> f; // no index folder: no index
        auto search = f.model.settings().makeSearch();
        QCOMPARE(search->pageCount(), 0);
        QCOMPARE(search->vectorCount(), 0);
        QVERIFY(!search->lastPassLine());
        // Without an index, both actions have to return without a status and without a message, or
        // the user would be told of a rebuild that never ran.
        QSignalSpy status(&f.model.searchIndex(), &SearchIndexSession::indexStatusChanged);
        search->rebuildIndex();
        search->rereadAttachments();
        QVERIFY(status.isEmpty());
        QVERIFY(!f.model.messages().statusMessage());
    }

    void theCountsArriveFromTheIndexAndFollowARebuild()
    {
        IndexedModel m;
        auto search = m.model->settings().makeSearch();
        // The library is read and indexed in the background, so the count reaches the fixture's
        // two pages only after some turns of the event loop.
        QTRY_COMPARE(search->pageCount(), 2);
        // Compared with what the index itself reports, so the test does not depend on how many
        // vectors two pages make.
        QCOMPARE(search->vectorCount(), m.model->searchIndex().index()->vectorCount());

        QSignalSpy status(&m.model->searchIndex(), &SearchIndexSession::indexStatusChanged);
        search->rebuildIndex();
        // The status is set before rebuildIndex() returns, so it can be checked without waiting.
        QCOMPARE(m.model->searchIndex().indexStatus(), QStringLiteral("Rebuilding the search index…"));
        QTRY_VERIFY(!m.model->searchIndex().indexStatus());
        QCOMPARE(m.model->messages().statusMessage(), QStringLiteral("Search index rebuilt: 2 pages."));

        // A page added outside shows in the count once the index has it, with the pane still open.
        m.lib.page(QStringLiteral("p3"), QStringLiteral("Wednesday"), m.lib.s2);
        // The fixture only wrote the file; the model learns of the page when it reads the library
        // again, and the index follows from there.
        m.model->library().reloadInBackground();
        QTRY_COMPARE(search->pageCount(), 3);
    }

    void theLastPassLineStandsOnceAnAttachmentPassDidSomething()
    {
        IndexedModel m;
        auto search = m.model->settings().makeSearch();
        // No attachment pass has run yet, so there is no line, rather than one full of zeros.
        QVERIFY(!search->lastPassLine());
        QSignalSpy changed(search.get(), &SearchSettingsModel::changed);
        // chopped(3) cuts ".md" off the page's path, which puts the attachment folder beside the
        // page under the same base name.
        const QString assets = m.lib.p1.chopped(3) + QStringLiteral(".assets");
        QVERIFY(QDir().mkpath(assets));
        LibraryFixture::write(assets + QStringLiteral("/agenda.txt"), "Budget review with the board");
        search->rereadAttachments();
        QTRY_VERIFY(m.model->searchIndex().lastDeepPass());
        // A copy, so the numbers compared below all belong to one pass.
        const DeepIndexer::Stats pass = *m.model->searchIndex().lastDeepPass();
        QCOMPARE(search->lastPassLine(), SettingsTexts::lastPass(pass.pdfs, pass.images, pass.vectors));
        // An open pane shows the new line only if it is told, hence the wait for its signal as
        // well.
        QTRY_VERIFY(!changed.isEmpty());
    }
};

// Creates the GUI application object when the target links Qt's GUI or widgets module, unlike the
// guiless variant.
QTEST_MAIN(TestSettingsPanes)
#include "tst_settingspanes.moc"
