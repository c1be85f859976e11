/*
 * Runs a whole AppModel on a small library on disk and checks how its parts work together: library
 * loading, window state, selection, the open page and the status line. A synchronous model has its
 * library loaded when the constructor returns; a background one needs the event loop before
 * anything shows. Outside changes enter through filesChanged(), and a manual clock then steps over
 * the delays that follow, so few tests wait in real time. The library's version counts applied
 * snapshots, which is how the tests see whether a reload took place. Stored preferences have to be
 * set before the model is built.
 */
#include "App/Core/StatusCapsule.h"
#include "Platform/FileOps.h"
#include "Platform/Job.h"
#include "Platform/JobRegistry.h"
#include "Platform/ThreadPriority.h"
#include "Storage/FolderKind.h"
#include "Storage/SafeWrite.h"
#include "Storage/YAMLMap.h"
#include "Support/ModelFixture.h"

#include <QSignalSpy>
#include <QtTest>

#include <cerrno>

using namespace std::chrono_literals;

// In each test the library, the fake page and the clock are declared before the model that uses
// them, so the model is destroyed first. Where the page is a null pointer, the model runs without
// an editor.
class TestAppModel : public QObject {
    Q_OBJECT

    using Small = SmallLibrary;

private Q_SLOTS:
    void observedStateNotifiesOnlyOnChange()
    {
        ModelFixture<Small> m;
        AppModel &model = m.model;
        QSignalSpy status(&model.messages(), &Messages::statusMessageChanged);
        QSignalSpy panel(&model.window(), &WindowState::showClaudePanelChanged);
        QSignalSpy order(&model.selection(), &Selection::selectedPageOrderChanged);
        QSignalSpy library(&model.library(), &LibrarySession::libraryChanged);

        // The second, equal text must not notify again, or views would redraw for nothing.
        model.messages().setStatusMessage(QStringLiteral("Saved."));
        model.messages().setStatusMessage(QStringLiteral("Saved."));
        model.window().setShowClaudePanel(true); // its initial value
        model.selection().setSelectedPageOrder({"p1", "p2"});
        model.selection().setSelectedPageOrder({"p1", "p2"});
        QCOMPARE(status.count(), 1);
        QCOMPARE(panel.count(), 0);
        QCOMPARE(order.count(), 1);

        // The snapshot is the exception: every assignment counts, equal or not.
        const int version = model.library().version();
        // Even the model's own snapshot handed back raises the version, here by one for each of
        // the two calls.
        model.library().setSnapshot(model.library().snapshot());
        model.library().setSnapshot(model.library().snapshot());
        QCOMPARE(library.count(), 2);
        QCOMPARE(model.library().version(), version + 2);
    }

    void startsFromStoredWindowState_data()
    {
        QTest::addColumn<QVariant>("panel");
        QTest::addColumn<bool>("expectedPanel");
        QTest::newRow("nothing stored") << QVariant() << true;
        QTest::newRow("hidden") << QVariant(false) << false;
        QTest::newRow("shown") << QVariant(true) << true;
        // The text "false" is not a boolean, so it counts as nothing stored and the panel shows,
        // as it does by default.
        QTest::newRow("string flag") << QVariant("false") << true;
    }
    void startsFromStoredWindowState()
    {
        QFETCH(QVariant, panel);
        QFETCH(bool, expectedPanel);
        Small lib;
        lib.prefs->set("showClaudePanel", panel);
        // Stored as a list but held as a set, so the order of the ids is lost and the comparison
        // below does not depend on it.
        lib.prefs->set("expandedIDs", QStringList{"nb", "g"});
        ManualClock clock;
        AppModel model(lib.root, nullptr, synchronous(), *lib.prefs, clock);
        QCOMPARE(model.window().showClaudePanel(), expectedPanel);
        QCOMPARE(model.selection().expandedIDs(), (QSet<QString>{"nb", "g"}));
        QCOMPARE(model.window().palette(), ThemePalette::graphite());
    }

    void rememberedWindowStateIsWrittenEvenWhenUnchanged()
    {
        Small lib;
        ManualClock clock;
        AppModel model(lib.root, nullptr, synchronous(), *lib.prefs, clock);
        QSignalSpy spy(&model.window(), &WindowState::showClaudePanelChanged);
        // Removed after the model has read it, so the value found below can only come from the
        // setter.
        lib.prefs->remove("showClaudePanel");
        // Writing and notifying follow different rules: the setter writes each time, but signals
        // only when the value differs.
        model.window().setShowClaudePanel(model.window().showClaudePanel());
        QCOMPARE(lib.prefs->boolean("showClaudePanel"), std::optional<bool>(true));
        QCOMPARE(spy.count(), 0);
        model.window().setShowClaudePanel(false);
        QCOMPARE(lib.prefs->boolean("showClaudePanel"), std::optional<bool>(false));
        QCOMPARE(spy.count(), 1);
    }

    void synchronousLoadRestoresNothing()
    {
        Small lib;
        lib.prefs->set("selectedPage", "p2");
        FakeEditorPage page;
        ManualClock clock;
        AppModel model(lib.root, &page, synchronous(), *lib.prefs, clock);
        // No event loop has run since the constructor, so the scan was finished inside it.
        QVERIFY(model.library().isLoaded());
        QCOMPARE(model.library().snapshot().pagesByID.size(), 2);
        // The stored page is known to the library and still stays closed; restoring belongs to the
        // background load.
        QVERIFY(!model.selection().selectedPageID());
        QVERIFY(!model.editor().openPage());
    }

    void backgroundLoadRestoresTheSavedPage()
    {
        Small lib;
        lib.prefs->set("selectedPage", "p2");
        FakeEditorPage page;
        ManualClock clock;
        AppModel model(lib.root, &page, background(), *lib.prefs, clock);
        // The scan's result is applied through the event loop, which has not run yet, so this
        // holds however fast the scan is.
        QVERIFY(!model.library().isLoaded());
        QVERIFY(model.library().snapshot().notebooks.isEmpty());
        QTRY_VERIFY(model.library().isLoaded());
        // The sidebar follows the restored page: p2 lies in section s1.
        QCOMPARE(model.selection().sidebarSelection(), std::optional<SidebarItem>(SidebarItem::section("s1")));
        QCOMPARE(model.editor().openPage()->id, QStringLiteral("p2"));
        // At least once, since the test does not fix how often the content is sent while the page
        // opens.
        QVERIFY(page.count("window.velt.setContent(md, base, fresh, undoable)") >= 1);
    }

    void aNewerBackgroundLoadWins()
    {
        Small lib;
        lib.prefs->set("selectedPage", "p1");
        ManualClock clock;
        AppModel model(lib.root, nullptr, background(), *lib.prefs, clock);
        // Written while the constructor's scan may already be running; that scan can miss the
        // page, while the next one is sure to find it.
        lib.page("p3", "Wednesday", lib.s1);
        model.library().reloadInBackground();
        QTRY_VERIFY(model.library().isLoaded());
        // Let the first scan's result arrive too: it must be dropped.
        lowPriorityPool().waitForDone(); // the library scans there
        // Waiting for the pool ends the scans, but their results are still queued; this delivers
        // them.
        QCoreApplication::processEvents();
        // Two scans ran and one snapshot was applied. A 2 here would mean that the overtaken
        // result was applied as well.
        QCOMPARE(model.library().version(), 1);
        QVERIFY(model.library().snapshot().pagesByID.contains("p3"));
        // The restore asked for by the overtaken first load still happens.
        QCOMPARE(model.selection().selectedPageID(), std::optional<QString>("p1"));
    }

    void whenLibraryLoadedRunsOnce()
    {
        Small lib;
        ManualClock clock;
        AppModel model(lib.root, nullptr, background(), *lib.prefs, clock);
        int early = 0;
        // Registered before the library is there, so the action has to wait; the count right after
        // proves that it did not run at once.
        model.library().whenLibraryLoaded(nullptr, [&] { ++early; });
        QCOMPARE(early, 0);
        QTRY_VERIFY(model.library().isLoaded());
        QCOMPARE(early, 1);
        // The waiting action was used up by the first load, so later reloads leave the count at 1.
        model.library().reload();
        model.library().reload();
        QCOMPARE(early, 1);
        int late = 0;
        // The library is already loaded, so the action runs inside this call, without the event
        // loop.
        model.library().whenLibraryLoaded(nullptr, [&] { ++late; });
        QCOMPARE(late, 1);
    }

    // An outside change while the first scan runs replaces that scan with the debounced reload; the
    // library must still count as loaded, the waiting actions must run and the saved page must open.
    void firstLoadOvertakenByAnOutsideChange()
    {
        Small lib;
        lib.prefs->set("selectedPage", "p2");
        FakeEditorPage page;
        ManualClock clock;
        AppModel model(lib.root, &page, background(), *lib.prefs, clock);
        int waited = 0;
        model.library().whenLibraryLoaded(nullptr, [&] { ++waited; });
        // Has to watch before the change is reported, or the signal could be missed.
        QSignalSpy applied(&model.library(), &LibrarySession::outsideChangeApplied);
        model.library().filesChanged({lib.p1});
        // The clock passes the 150 ms delay, but the scan it starts runs on a real thread; hence
        // the real wait on the next line.
        clock.advance(150ms);
        QVERIFY(applied.wait());
        QVERIFY(model.library().isLoaded());
        QCOMPARE(waited, 1);
        QCOMPARE(model.editor().openPage()->id, QStringLiteral("p2"));
        // Whether the first scan finished before the outside change's scan depends on the machine's timing;
        // what matters is that no older snapshot lands after it.
        const int versionAfterReload = model.library().version();
        lowPriorityPool().waitForDone(); // the library scans there
        QCoreApplication::processEvents();
        QCOMPARE(model.library().version(), versionAfterReload);
        QCOMPARE(waited, 1);
    }

    // Saved searches, templates and modes live in the data folder, outside the snapshot: their readers are
    // told, and the library is not read again for them.
    void outsideChangesThatCount_data()
    {
        // counts says whether the path is announced to listeners, reloads whether the library is
        // read again. A template, for example, is announced without a new read.
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("counts");
        QTest::addColumn<bool>("reloads");
        QTest::newRow("page") << "Work/Meetings/Other.md" << true << true;
        // A leading dot and a ".tmp" ending, the shape of a file that is on its way to replacing a
        // page.
        QTest::newRow("temporary file") << "Work/Meetings/.Monday.md.1a2b3c4d.tmp" << false << false;
        QTest::newRow("desktop litter") << "Work/.DS_Store" << false << false;
        // Inside the data folder it depends on the path: this file and the trash are ignored,
        // while templates, modes and saved searches are announced.
        QTest::newRow("library meta") << ".velt/library.yml" << false << false;
        QTest::newRow("trash") << ".velt/Trash/Old.md" << false << false;
        QTest::newRow("template") << ".velt/templates/Standup.md" << true << false;
        QTest::newRow("modes") << ".velt/modes/sales.yml" << true << false;
        QTest::newRow("saved searches") << ".velt/saved-searches.json" << true << false;
    }
    void outsideChangesThatCount()
    {
        QFETCH(QString, relative);
        QFETCH(bool, counts);
        QFETCH(bool, reloads);
        Small lib;
        ManualClock clock;
        AppModel model(lib.root, nullptr, synchronous(), *lib.prefs, clock);
        QStringList seen;
        QObject::connect(&model.library(), &LibrarySession::externalPathsChanged,
                         [&](const QStringList &paths) { seen << paths; });
        const QString path = lib.root + u'/' + relative;
        model.library().filesChanged({path});
        // Checked before the clock moves: the announcement is immediate, and only the reload waits
        // for the delay.
        QCOMPARE(seen, counts ? QStringList{path} : QStringList{});
        clock.advance(150ms);
        // The first load made version 1, so 2 means exactly one reload.
        QCOMPARE(model.library().version(), reloads ? 2 : 1);
    }

    // Whatever the store writes is an own write, without the caller saying so: a page, a new folder.
    void theStoresWritesAreIgnoredForThreeSeconds_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("page written") << false;
        QTest::newRow("section created") << true;
    }
    void theStoresWritesAreIgnoredForThreeSeconds()
    {
        QFETCH(bool, folder);
        Small lib;
        ManualClock clock;
        AppModel model(lib.root, nullptr, synchronous(), *lib.prefs, clock);
        LibraryStore &store = model.library().store();
        QString path = lib.p1;
        if (folder)
            path = store.createFolder(QStringLiteral("Later"), lib.nb, FolderKind::section);
        else
            store.writePage(store.readPage(lib.p1), lib.p1);
        // Neither branch reported its write; the store's own record is what makes the path known
        // here.
        QVERIFY(model.library().isOwnWrite(path));
        // One millisecond short of the three seconds, so the change reported next still counts as
        // an echo of the write.
        clock.advance(2999ms);
        model.library().filesChanged({path});
        // Far more than the 150 ms delay: had the change been accepted, its reload would have run
        // by now and the version would be 2.
        clock.advance(1s);
        QCOMPARE(model.library().version(), 1);
        // 2999 + 1000 + 1 = 4000 ms since the write, so the window is over and the same path now
        // counts as an outside change.
        clock.advance(1ms);
        model.library().filesChanged({path}); // the entry is now 3 s old and dropped
        QVERIFY(!model.library().isOwnWrite(path));
        clock.advance(150ms);
        QCOMPARE(model.library().version(), 2);
    }

    // A change to the data folder's files that comes with a page's still reads the library again.
    void aPageChangedWithATemplateReadsTheLibraryAgain()
    {
        Small lib;
        ManualClock clock;
        AppModel model(lib.root, nullptr, synchronous(), *lib.prefs, clock);
        const int version = model.library().version();
        // The template alone would leave the version as it is; the page in the same batch is what
        // calls for the read, and the two together cause only one.
        model.library().filesChanged({model.library().store().dataDirectory() + QStringLiteral("/templates/Standup.md"), lib.p1});
        clock.advance(1s);
        QCOMPARE(model.library().version(), version + 1);
    }

    // Own writes expire oldest first: one older than the window goes, a later one still hides its echo.
    void onlyOwnWritesOlderThanThreeSecondsExpire()
    {
        Small lib;
        ManualClock clock;
        AppModel model(lib.root, nullptr, synchronous(), *lib.prefs, clock);
        LibraryStore &store = model.library().store();
        // Time 0 for p1. The write of p2 follows at 2 s, so the two entries expire at 3 s and 5 s.
        store.writePage(store.readPage(lib.p1), lib.p1);
        clock.advance(2s);
        store.writePage(store.readPage(lib.p2), lib.p2);
        // Now at 3 s: p1 is exactly three seconds old and goes, while p2 is one second old and
        // stays. The limit itself already counts as expired.
        clock.advance(1s);
        model.library().filesChanged({lib.p2});
        QVERIFY(!model.library().isOwnWrite(lib.p1));
        QVERIFY(model.library().isOwnWrite(lib.p2));
        // Now at 5 s, where p2 reaches the same limit.
        clock.advance(2s);
        model.library().filesChanged({lib.p2});
        QVERIFY(!model.library().isOwnWrite(lib.p2));
    }

    void aBurstEndsInOneReload()
    {
        Small lib;
        FakeEditorPage page;
        ManualClock clock;
        AppModel model(lib.root, &page, synchronous(), *lib.prefs, clock);
        // Each batch starts the 150 ms wait anew. They come 100 ms apart, so the wait never runs
        // out during the burst, although a full second passes.
        for (int i = 0; i < 10; ++i) {
            model.library().filesChanged({lib.p2});
            clock.advance(100ms);
        }
        // Litter neither starts nor cancels the pending reload.
        model.library().filesChanged({lib.root + "/x.tmp"});
        // 100 ms have gone by since the last batch. The 50 ms that follow complete the 150, and
        // the single reload runs then, which also shows that the litter did not start the wait
        // again.
        QCOMPARE(model.library().version(), 1);
        clock.advance(50ms);
        QCOMPARE(model.library().version(), 2);
        QCOMPARE(page.count("window.velt.flush()"), 0); // no page open, no editor call
    }

    void reloadWithAnOpenPageFlushesTheEditorFirst()
    {
        Small lib;
        FakeEditorPage page;
        ManualClock clock;
        AppModel model(lib.root, &page, synchronous(), *lib.prefs, clock);
        model.editor().openPageByID("p1");
        // Forgets the calls made while the page opened, so that the flushes counted below belong
        // to the reload.
        page.calls.clear();
        // The text is in the editor but not yet in the model. Without a flush, the reload would
        // compare an outdated body with the file.
        page.type("Typed but not yet reported\n");
        model.library().filesChanged({lib.p2});
        clock.advance(150ms);
        // The reload goes on only when the editor has answered the flush, so advancing the clock
        // alone is not enough.
        QTRY_COMPARE(model.library().version(), 2);
        // Once before the reload, once more before the open page is compared with its file.
        QCOMPARE(page.count("window.velt.flush()"), 2);
        // The typed text outlives the reload as a pending body: it is neither lost nor saved yet.
        QCOMPARE(model.editor().pendingBody(), std::optional<QString>("Typed but not yet reported\n"));
        // Long enough for the delayed save to run; then the file holds the text and nothing is
        // pending.
        clock.advance(600ms);
        QVERIFY(LibraryFixture::read(lib.p1).endsWith("Typed but not yet reported\n"));
        QVERIFY(!model.editor().pendingBody());
    }

    // A batch that arrives while the reload waits for the editor's flush replaces that reload.
    void aReloadWaitingForTheEditorIsReplacedByANewerBatch()
    {
        Small lib;
        FakeEditorPage page;
        ManualClock clock;
        AppModel model(lib.root, &page, synchronous(), *lib.prefs, clock);
        model.editor().openPageByID("p1");
        page.calls.clear();
        // A page that is not ready records the call but does not answer it, which keeps the first
        // reload waiting.
        page.ready = false;
        model.library().filesChanged({lib.p2});
        clock.advance(150ms);
        QCOMPARE(page.count("window.velt.flush()"), 1);
        // The second batch goes through its own delay and asks for a flush of its own, hence the
        // count of 2 below.
        model.library().filesChanged({lib.p2});
        clock.advance(150ms);
        QCOMPARE(page.count("window.velt.flush()"), 2);
        // Lets the held-back flushes be answered. Both reloads could go on now, but only the newer
        // one may.
        page.becomeReady();
        QTRY_COMPARE(model.library().version(), 2);
        // Gives the replaced reload a chance to run after all; version 3 would show that it did.
        QCoreApplication::processEvents();
        QCOMPARE(model.library().version(), 2);
    }

    void reportShowsASentenceAndRedactedDetails()
    {
        Small lib;
        ManualClock clock;
        AppModel model(lib.root, nullptr, synchronous(), *lib.prefs, clock);
        model.messages().report(VeltError(QStringLiteral("Velt couldn't do that.")));
        QCOMPARE(model.messages().errorMessage(), std::optional<QString>("Velt couldn't do that."));
        // A plain sentence has nothing to add, so no details are offered.
        QVERIFY(!model.messages().errorDetails());

        // The sentence comes from the error number, ENOSPC for a full disk; the path goes into the
        // details, where it does not clutter the message.
        model.messages().report(SafeWrite::Failure(SafeWrite::Failure::Kind::write, lib.p1, ENOSPC, "write"));
        QCOMPARE(model.messages().errorMessage(), std::optional<QString>("The disk is full. Free up some space, then try again."));
        QVERIFY(model.messages().errorDetails() && model.messages().errorDetails()->contains(lib.p1));

        // Details that carry a key lose it; the sentence stays as written.
        model.messages().report(VeltError(QStringLiteral("The server refused the request."),
                                          QStringLiteral("HTTP 401 for key sk-abcdefghijklmnopqrstuvwx")));
        QCOMPARE(model.messages().errorDetails(), std::optional<QString>("HTTP 401 for key [key removed]"));

        // No details are given, but the sentence itself holds a key. The details then repeat it
        // with the key taken out, whereas the plain sentence at the start of this test had none.
        model.messages().report(VeltError(QStringLiteral("Refused key sk-abcdefghijklmnopqrstuvwx by the server.")));
        QCOMPARE(model.messages().errorMessage(), std::optional<QString>("Refused key sk-abcdefghijklmnopqrstuvwx by the server."));
        QCOMPARE(model.messages().errorDetails(), std::optional<QString>("Refused key [key removed] by the server."));
    }

    // A job's progress never hides a sentence meant for the user (a conflict, the library's own "Preparing"
    // line) and comes back once that one has gone.
    void theForemostJobsProgressStandsInTheStatusLineWheneverNoOtherSentenceDoes()
    {
        Small lib;
        ManualClock clock;
        AppModel model(lib.root, nullptr, synchronous(), *lib.prefs, clock);
        Messages &messages = model.messages();
        QObject exporter;
        // The job registers with the model's own jobs; that is how its progress reaches the status
        // line without a call to Messages.
        auto *job = new Job(model.jobs(), QStringLiteral("Exporting “Travel”"), &exporter);
        job->setProgress({0.25, QStringLiteral("Exporting 1 of 4 pages…")});
        QCOMPARE(messages.statusMessage(), std::optional<QString>("Exporting 1 of 4 pages…"));
        clock.advance(StatusCapsule::passingTime); // it stays while the job runs
        QCOMPARE(messages.statusMessage(), std::optional<QString>("Exporting 1 of 4 pages…"));

        messages.setStatusMessage(QStringLiteral("Copied the link."));
        // Progress moves on behind the user's message, so the line that returns later is this
        // newer one and not "1 of 4".
        job->setProgress({0.5, QStringLiteral("Exporting 2 of 4 pages…")});
        QCOMPARE(messages.statusMessage(), std::optional<QString>("Copied the link."));
        // An ordinary message leaves after this time, and the running job's line takes its place
        // again.
        clock.advance(StatusCapsule::passingTime);
        QCOMPARE(messages.statusMessage(), std::optional<QString>("Exporting 2 of 4 pages…"));

        const QString conflict = QStringLiteral("“Plan” changed in another app while you were typing.");
        // A sentence about the user's data does not give way to the job, and the end of the job
        // does not clear it either.
        messages.setStatusMessage(conflict, Messages::StatusKind::aboutData);
        job->succeed();
        QCOMPARE(messages.statusMessage(), std::optional<QString>(conflict));
        messages.dismissStatus();
        // The job has ended, so nothing is left to come back once the sentence is dismissed.
        QCOMPARE(messages.statusMessage(), std::nullopt);
    }

    void nextNotebookColor_data()
    {
        QTest::addColumn<QStringList>("colours");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QStringList{} << "teal";
        // The answer is the least used colour, and among equals the first in the list, which
        // starts teal, indigo, orange, pink.
        QTest::newRow("teal used") << QStringList{"teal"} << "indigo";
        QTest::newRow("three used") << QStringList{"teal", "indigo", "orange"} << "pink";
        // Spaces, quotes and capitals are ignored when colours are counted, so this is one use of
        // teal.
        QTest::newRow("written loosely") << QStringList{"  \"TEAL\" "} << "indigo";
        // Colours outside the list are not counted, so teal is still unused.
        QTest::newRow("outside the list") << QStringList{"brown", "#112233"} << "teal";
        QStringList all = {"teal", "indigo", "orange", "pink", "green", "blue", "purple", "mint", "yellow", "red"};
        // With each colour used once, the counts are equal again and the list starts over.
        QTest::newRow("all once") << all << "teal";
        // Teal stands at 2 and the others at 1, so the first of the others wins. The append
        // changes the list itself, but the row above already holds its own copy.
        QTest::newRow("teal twice") << (all << "teal") << "indigo";
    }
    void nextNotebookColor()
    {
        QFETCH(QStringList, colours);
        QFETCH(QString, expected);
        LibraryFixture lib;
        // Numbers the notebooks, so that two with the same colour still get different ids and
        // titles.
        int n = 0;
        for (const QString &colour : colours) {
            const QString folder = lib.notebook(QStringLiteral("nb%1").arg(n), QStringLiteral("Notebook %1").arg(n));
            ++n;
            // setRaw puts the text in as given, which is how the quotes and spaces of the loosely
            // written row get into the file.
            lib.store->updateFolderMeta(folder, FolderKind::notebook, false,
                                        [&](YAMLMap &map) { map.setRaw("color", colour); });
        }
        ManualClock clock;
        AppModel model(lib.root, nullptr, synchronous(), *lib.prefs, clock);
        // Makes sure that each notebook was read; a missing one would change the counts and make
        // the colour below meaningless.
        QCOMPARE(model.library().snapshot().notebooks.size(), colours.size());
        QCOMPARE(model.library().nextNotebookColor(), expected);
    }

    void paletteGoesToTheEditorOnlyWhenItChanges()
    {
        Small lib;
        FakeEditorPage page;
        ManualClock clock;
        AppModel model(lib.root, &page, synchronous(), *lib.prefs, clock);
        // Equal to the palette the window starts with, so nothing is sent.
        model.window().setPalette(ThemePalette::graphite());
        QCOMPARE(page.count("window.velt.setTheme(v)"), 0);
        ThemePalette light = ThemePalette::graphite();
        // A new id and one changed colour are enough to make the palette count as different.
        light.id = "paper";
        light.text = 0x111111;
        model.window().setPalette(light);
        QCOMPARE(page.count("window.velt.setTheme(v)"), 1);
        // The palette travels as a map under "v", with its colours as text: 0x111111 arrives as
        // "#111111", six hex digits after the hash.
        QCOMPARE(page.lastArguments("window.velt.setTheme(v)").value("v").toMap().value("text"), QVariant("#111111"));
    }
};

// The editor is a fake and no window opens, so a core application is enough. It also provides the
// event loop that the background loads need.
QTEST_GUILESS_MAIN(TestAppModel)
#include "tst_appmodel.moc"
