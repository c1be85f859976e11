/*
 * Exercises AppModel against a real library folder on disk: change notification, stored window
 * state, loading, outside changes, error reports and the editor's palette. A test builds its
 * library first and the model last, so the model is destroyed before the preferences, page and
 * clock it was given. Delays are driven by advancing a ManualClock by hand, whereas background
 * scans run on the global thread pool and hand their result over through the event loop, which is
 * why those tests poll with QTRY macros. Most effects are read from libraryVersion, which rises by
 * one with each snapshot assigned, and from the scripts the fake editor page recorded.
 */
#include "App/AppModel.h"
#include "Platform/FileOps.h"
#include "Storage/SafeWrite.h"
#include "Support/FakeEditorPage.h"
#include "Support/LibraryFixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// The first flag turns on the folder watcher, so with it off outside changes arrive only through
// filesChanged. The second makes the constructor load the library before it returns.
AppModelOptions synchronous() { return {false, true}; }
// With the second flag off the constructor returns with an empty library, and a test has to let
// the event loop run before libraryLoaded turns true.
AppModelOptions background() { return {false, false}; }

// The changed signal carries the field as its first argument, so one spy sees every field and has
// to be filtered. Three notifications, two for activeSheet and one for library, give 2, 1 and 0
// for any other field.
int countOf(const QSignalSpy &spy, AppModel::Field field)
{
    int n = 0;
    for (const QList<QVariant> &args : spy)
        if (args.at(0).value<AppModel::Field>() == field)
            ++n;
    return n;
}

} // namespace

// Qt Test runs each private slot as a test of its own and feeds a slot such as nextNotebookColor
// the rows of nextNotebookColor_data one by one. Helpers therefore belong outside the slots
// section.
class TestAppModel : public QObject {
    Q_OBJECT

    // One notebook with two sections, two pages in the first.
    struct Small : LibraryFixture {
        // These hold paths on disk, while the ids are the literals passed below. Tests use lib.p1
        // to touch the file and "p1" to look the page up in the model.
        QString nb, s1, s2, p1, p2;
        Small()
        {
            nb = notebook("nb", "Work");
            s1 = section("s1", "Meetings", nb);
            s2 = section("s2", "Ideas", nb);
            p1 = page("p1", "Monday", s1);
            p2 = page("p2", "Tuesday", s1);
        }
    };

private Q_SLOTS:
    void observedFieldsNotifyOnlyOnChange()
    {
        Small lib;
        FakeEditorPage page;
        ManualClock clock;
        AppModel model(lib.root, &page, synchronous(), *lib.prefs, clock);
        QSignalSpy spy(&model, &AppModel::changed);

        model.setStatusMessage(QStringLiteral("Saved."));
        // Equal to the value already set, so the two calls together must give one notification.
        model.setStatusMessage(QStringLiteral("Saved."));
        model.setFindCurrent(-1); // its initial value
        model.setActiveSheet(AppSheet::tour);
        model.setActiveSheet(AppSheet::tour);
        QCOMPARE(countOf(spy, AppModel::Field::statusMessage), 1);
        QCOMPARE(countOf(spy, AppModel::Field::findCurrent), 0);
        QCOMPARE(countOf(spy, AppModel::Field::activeSheet), 1);

        // The snapshot is the exception: every assignment counts, equal or not.
        const int version = model.libraryVersion();
        model.setLibrary(model.library());
        model.setLibrary(model.library());
        QCOMPARE(countOf(spy, AppModel::Field::library), 2);
        QCOMPARE(model.libraryVersion(), version + 2);
    }

    void startsFromStoredWindowState_data()
    {
        QTest::addColumn<QVariant>("layer");
        QTest::addColumn<QVariant>("panel");
        QTest::addColumn<LayerMode>("expectedLayer");
        QTest::addColumn<bool>("expectedPanel");
        // Invalid variants lead to the defaults: the split layer and a visible panel.
        QTest::newRow("nothing stored") << QVariant() << QVariant() << LayerMode::split << true;
        QTest::newRow("raw, hidden") << QVariant("raw") << QVariant(false) << LayerMode::raw << false;
        QTest::newRow("polished") << QVariant("polished") << QVariant(true) << LayerMode::polished << true;
        // Stored values are matched strictly. "Raw" differs from "raw" in case and falls back to
        // split, and the string "false" is not a boolean, so the panel keeps its default of true.
        QTest::newRow("unknown word, string flag") << QVariant("Raw") << QVariant("false") << LayerMode::split << true;
    }
    void startsFromStoredWindowState()
    {
        QFETCH(QVariant, layer);
        QFETCH(QVariant, panel);
        QFETCH(LayerMode, expectedLayer);
        QFETCH(bool, expectedPanel);
        Small lib;
        lib.prefs->set("layerMode", layer);
        lib.prefs->set("showClaudePanel", panel);
        // Stored as a list but compared as a set, so the order does not matter. No folder in this
        // library has the id "g", yet it is kept: the ids are not filtered against the library.
        lib.prefs->set("expandedIDs", QStringList{"nb", "g"});
        ManualClock clock;
        AppModel model(lib.root, nullptr, synchronous(), *lib.prefs, clock);
        QCOMPARE(model.layerMode(), expectedLayer);
        QCOMPARE(model.showClaudePanel(), expectedPanel);
        QCOMPARE(model.expandedIDs(), (QSet<QString>{"nb", "g"}));
        QCOMPARE(model.palette(), ThemePalette::graphite());
    }

    void rememberedWindowStateIsWrittenEvenWhenUnchanged()
    {
        Small lib;
        ManualClock clock;
        AppModel model(lib.root, nullptr, synchronous(), *lib.prefs, clock);
        QSignalSpy spy(&model, &AppModel::changed);
        // Removing the keys after construction shows that the setters write them. The values set
        // below equal the current ones, so the write is their only effect and the spy stays at 0.
        lib.prefs->remove("layerMode");
        lib.prefs->remove("showClaudePanel");
        model.setLayerMode(model.layerMode());
        model.setShowClaudePanel(model.showClaudePanel());
        QCOMPARE(lib.prefs->string("layerMode"), std::optional<QString>("split"));
        QCOMPARE(lib.prefs->boolean("showClaudePanel"), std::optional<bool>(true));
        QCOMPARE(spy.count(), 0);
        model.setLayerMode(LayerMode::polished);
        QCOMPARE(lib.prefs->string("layerMode"), std::optional<QString>("polished"));
    }

    // The saved page is stored before the model exists and could have been restored. The
    // synchronous path still loads both pages and leaves the selection and the editor empty;
    // restoring belongs to the background load.
    void synchronousLoadRestoresNothing()
    {
        Small lib;
        lib.prefs->set("selectedPage", "p2");
        FakeEditorPage page;
        ManualClock clock;
        AppModel model(lib.root, &page, synchronous(), *lib.prefs, clock);
        QVERIFY(model.libraryLoaded());
        QCOMPARE(model.library().pagesByID.size(), 2);
        QVERIFY(!model.selectedPageID());
        QVERIFY(!model.openPage());
    }

    void backgroundLoadRestoresTheSavedPage()
    {
        Small lib;
        lib.prefs->set("selectedPage", "p2");
        FakeEditorPage page;
        ManualClock clock;
        AppModel model(lib.root, &page, background(), *lib.prefs, clock);
        // The event loop has not run since the constructor, so the scan's result cannot have been
        // applied yet, however fast the scan was.
        QVERIFY(!model.libraryLoaded());
        QVERIFY(model.library().notebooks.isEmpty());
        QTRY_VERIFY(model.libraryLoaded());
        // Restoring p2 also selects s1, the section that holds it.
        QCOMPARE(model.sidebarSelection(), std::optional<SidebarItem>(SidebarItem::section("s1")));
        QCOMPARE(model.openPage()->id, QStringLiteral("p2"));
        QVERIFY(page.count("window.velt.setContent(md, base, fresh, undoable)") >= 1);
    }

    void aNewerBackgroundLoadWins()
    {
        Small lib;
        lib.prefs->set("selectedPage", "p1");
        ManualClock clock;
        AppModel model(lib.root, nullptr, background(), *lib.prefs, clock);
        // Written before the second scan starts, so that scan is sure to find p3. The first one
        // may or may not see it, depending on timing.
        lib.page("p3", "Wednesday", lib.s1);
        // Passing false asks for no restore, so the selection checked at the end can only come
        // from the first load's request.
        model.reloadInBackground(false);
        QTRY_VERIFY(model.libraryLoaded());
        // Let the first scan's result arrive too: it must be dropped.
        QThreadPool::globalInstance()->waitForDone();
        // Waiting for the pool only ends the worker. A result it posted is handled here, on the
        // main thread.
        QCoreApplication::processEvents();
        // One snapshot was applied in all. If the overtaken result had landed too, this would be
        // 2.
        QCOMPARE(model.libraryVersion(), 1);
        QVERIFY(model.library().pagesByID.contains("p3"));
        // The restore asked for by the overtaken first load still happens.
        QCOMPARE(model.selectedPageID(), std::optional<QString>("p1"));
    }

    // An action registered before the library is loaded is held until the load, and later reloads
    // do not run it again. One registered afterwards runs inside the call itself, without a turn
    // of the event loop.
    void whenLibraryLoadedRunsOnce()
    {
        Small lib;
        ManualClock clock;
        AppModel model(lib.root, nullptr, background(), *lib.prefs, clock);
        int early = 0;
        model.whenLibraryLoaded([&] { ++early; });
        QCOMPARE(early, 0);
        QTRY_VERIFY(model.libraryLoaded());
        QCOMPARE(early, 1);
        model.reload();
        model.reload();
        QCOMPARE(early, 1);
        int late = 0;
        model.whenLibraryLoaded([&] { ++late; });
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
        model.whenLibraryLoaded([&] { ++waited; });
        model.filesChanged({lib.p1});
        // Advancing the clock fires the debounced reload within this call, so the library counts
        // as loaded before the event loop has run at all.
        clock.advance(150ms);
        QVERIFY(model.libraryLoaded());
        QCOMPARE(waited, 1);
        QCOMPARE(model.openPage()->id, QStringLiteral("p2"));
        // Whether the first scan finished before the reload depends on the machine's timing; what
        // matters is that no older snapshot lands after the reload.
        const int versionAfterReload = model.libraryVersion();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(model.libraryVersion(), versionAfterReload);
        QCOMPARE(waited, 1);
    }

    // The test creates none of these files, so the verdict rests on the path. Lying under .velt
    // does not settle it: library.yml and the Trash are ignored, while templates, modes and
    // saved-searches.json count.
    void outsideChangesThatCount_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("counts");
        QTest::newRow("page") << "Work/Meetings/Other.md" << true;
        QTest::newRow("temporary file") << "Work/Meetings/.Monday.md.1a2b3c4d.tmp" << false;
        QTest::newRow("desktop litter") << "Work/.DS_Store" << false;
        QTest::newRow("library meta") << ".velt/library.yml" << false;
        QTest::newRow("trash") << ".velt/Trash/Old.md" << false;
        QTest::newRow("template") << ".velt/templates/Standup.md" << true;
        QTest::newRow("modes") << ".velt/modes/sales.yml" << true;
        QTest::newRow("saved searches") << ".velt/saved-searches.json" << true;
    }
    void outsideChangesThatCount()
    {
        QFETCH(QString, relative);
        QFETCH(bool, counts);
        Small lib;
        ManualClock clock;
        AppModel model(lib.root, nullptr, synchronous(), *lib.prefs, clock);
        QStringList seen;
        model.externalPathsChanged.push_back([&](const QStringList &paths) { seen << paths; });
        const QString path = lib.root + u'/' + relative;
        model.filesChanged({path});
        // Listeners hear of the paths at once, before the debounce has run out; the reload comes
        // 150 ms later.
        QCOMPARE(seen, counts ? QStringList{path} : QStringList{});
        clock.advance(150ms);
        // Version 1 is the load in the constructor. A path that counts adds one reload, which
        // gives 2.
        QCOMPARE(model.libraryVersion(), counts ? 2 : 1);
    }

    void ownWritesAreIgnoredForThreeSeconds()
    {
        Small lib;
        ManualClock clock;
        AppModel model(lib.root, nullptr, synchronous(), *lib.prefs, clock);
        model.recordOwnWrite(lib.p1);
        clock.advance(2999ms);
        model.filesChanged({lib.p1});
        // Longer than the 150 ms debounce, so a reload wrongly started by the echo would show as
        // version 2 in the next check.
        clock.advance(1s);
        QCOMPARE(model.libraryVersion(), 1);
        // 2999 + 1000 + 1 ms puts the next change 4000 ms after the recorded write, beyond the
        // three seconds, so it counts as an outside change.
        clock.advance(1ms);
        model.filesChanged({lib.p1}); // the entry is now 3 s old and dropped
        QVERIFY(!model.ownWrites.contains(lib.p1));
        clock.advance(150ms);
        QCOMPARE(model.libraryVersion(), 2);
    }

    void aBurstEndsInOneReload()
    {
        Small lib;
        FakeEditorPage page;
        ManualClock clock;
        AppModel model(lib.root, &page, synchronous(), *lib.prefs, clock);
        // Each batch comes 100 ms after the one before, inside the 150 ms debounce, and starts the
        // wait again. Ten batches over a whole second therefore cause no reload.
        for (int i = 0; i < 10; ++i) {
            model.filesChanged({lib.p2});
            clock.advance(100ms);
        }
        // Litter neither starts nor cancels the pending reload.
        model.filesChanged({lib.root + "/x.tmp"});
        QCOMPARE(model.libraryVersion(), 1);
        // The last page change was 100 ms ago, so 50 ms more complete the 150. Had the litter
        // restarted the wait, the version would still be 1.
        clock.advance(50ms);
        QCOMPARE(model.libraryVersion(), 2);
        QCOMPARE(page.count("window.velt.flush()"), 0); // no page open, no editor call
    }

    void reloadWithAnOpenPageFlushesTheEditorFirst()
    {
        Small lib;
        FakeEditorPage page;
        ManualClock clock;
        AppModel model(lib.root, &page, synchronous(), *lib.prefs, clock);
        model.openPageByID("p1");
        // Opening the page makes editor calls of its own; clearing them lets the counts below
        // cover the reload alone.
        page.calls.clear();
        // The fake editor keeps this text to itself, unlike with postChange, so the model learns
        // of it only from the answer to a flush.
        page.type("Typed but not yet reported\n");
        model.filesChanged({lib.p2});
        clock.advance(150ms);
        QTRY_COMPARE(model.libraryVersion(), 2);
        // Once before the reload, once more before the open page is compared with its file.
        QCOMPARE(page.count("window.velt.flush()"), 2);
        QCOMPARE(model.pendingBody, std::optional<QString>("Typed but not yet reported\n"));
        // Long enough for the delayed save, which writes the typing to the file and clears
        // pendingBody.
        clock.advance(600ms);
        QVERIFY(LibraryFixture::read(lib.p1).endsWith("Typed but not yet reported\n"));
        QVERIFY(!model.pendingBody);
    }

    // A batch that arrives while the reload waits for the editor's flush replaces that reload.
    void aReloadWaitingForTheEditorIsReplacedByANewerBatch()
    {
        Small lib;
        FakeEditorPage page;
        ManualClock clock;
        AppModel model(lib.root, &page, synchronous(), *lib.prefs, clock);
        model.openPageByID("p1");
        page.calls.clear();
        // A page that is not ready leaves the flush unanswered, which keeps the first reload
        // waiting while the second batch arrives.
        page.ready = false;
        model.filesChanged({lib.p2});
        clock.advance(150ms);
        QCOMPARE(page.count("window.velt.flush()"), 1);
        model.filesChanged({lib.p2});
        clock.advance(150ms);
        QCOMPARE(page.count("window.velt.flush()"), 2);
        // The held flushes can now be answered, but only the newer reload may go on. The version
        // stops at 2, and the extra processEvents gives a stale reload its chance to make it 3.
        page.becomeReady();
        QTRY_COMPARE(model.libraryVersion(), 2);
        QCoreApplication::processEvents();
        QCOMPARE(model.libraryVersion(), 2);
    }

    void reportShowsASentenceAndRedactedDetails()
    {
        Small lib;
        ManualClock clock;
        AppModel model(lib.root, nullptr, synchronous(), *lib.prefs, clock);
        model.report(VeltError(QStringLiteral("Velt couldn't do that.")));
        QCOMPARE(model.errorMessage(), std::optional<QString>("Velt couldn't do that."));
        QVERIFY(!model.errorDetails());

        // Error number 28 selects the disk-full sentence. The path of the file stays out of that
        // sentence and appears in the details.
        model.report(SafeWrite::Failure(SafeWrite::Failure::Kind::write, lib.p1, 28));
        QCOMPARE(model.errorMessage(), std::optional<QString>("The disk is full. Free up some space, then try again."));
        QVERIFY(model.errorDetails() && model.errorDetails()->contains(lib.p1));

        model.report(VeltError(QStringLiteral("Refused key sk-abcdefghijklmnopqrstuvwx by the server.")));
        QCOMPARE(model.errorMessage(), std::optional<QString>("Refused key sk-abcdefghijklmnopqrstuvwx by the server."));
        QCOMPARE(model.errorDetails(), std::optional<QString>("Refused key [key removed] by the server."));
    }

    // The colour used least wins, and a tie goes to the one that comes first in the list below.
    // With teal, indigo and orange used once, pink is the first colour at zero.
    void nextNotebookColor_data()
    {
        QTest::addColumn<QStringList>("colours");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QStringList{} << "teal";
        QTest::newRow("teal used") << QStringList{"teal"} << "indigo";
        QTest::newRow("three used") << QStringList{"teal", "indigo", "orange"} << "pink";
        // Spaces, quotes and case are disregarded, so this counts as one use of teal.
        QTest::newRow("written loosely") << QStringList{"  \"TEAL\" "} << "indigo";
        // Colours that are not on the list are not counted, which leaves all ten at zero and teal
        // first.
        QTest::newRow("outside the list") << QStringList{"brown", "#112233"} << "teal";
        QStringList all = {"teal", "indigo", "orange", "pink", "green", "blue", "purple", "mint", "yellow", "red"};
        QTest::newRow("all once") << all << "teal";
        // The row above already holds its own copy of the list, so this append does not alter it.
        // Teal now stands at 2 and the others at 1, so indigo is next.
        QTest::newRow("teal twice") << (all << "teal") << "indigo";
    }
    void nextNotebookColor()
    {
        QFETCH(QStringList, colours);
        QFETCH(QString, expected);
        LibraryFixture lib;
        int n = 0;
        for (const QString &colour : colours) {
            const QString folder = lib.notebook(QStringLiteral("nb%1").arg(n), QStringLiteral("Notebook %1").arg(n));
            ++n;
            lib.store->updateFolderMeta(folder, FolderKind::notebook, false,
                                        [&](YAMLMap &map) { map.setRaw("color", colour); });
        }
        ManualClock clock;
        // The model loads once, in its constructor, so it has to be made after the colours are on
        // disk.
        AppModel model(lib.root, nullptr, synchronous(), *lib.prefs, clock);
        // Guards the setup: a notebook that failed to load would change the colour counts and make
        // the result below meaningless.
        QCOMPARE(model.library().notebooks.size(), colours.size());
        QCOMPARE(model.nextNotebookColor(), expected);
    }

    void paletteGoesToTheEditorOnlyWhenItChanges()
    {
        Small lib;
        FakeEditorPage page;
        ManualClock clock;
        AppModel model(lib.root, &page, synchronous(), *lib.prefs, clock);
        // Equal to the palette the model starts with, so no script may be sent.
        model.setPalette(ThemePalette::graphite());
        QCOMPARE(page.count("window.velt.setTheme(v)"), 0);
        ThemePalette light = ThemePalette::graphite();
        light.id = "paper";
        light.text = 0x111111;
        model.setPalette(light);
        QCOMPARE(page.count("window.velt.setTheme(v)"), 1);
        // The number 0x111111 reaches the editor as the text "#111111".
        QCOMPARE(page.lastArguments("window.velt.setTheme(v)").value("v").toMap().value("text"), QVariant("#111111"));
    }
};

QTEST_GUILESS_MAIN(TestAppModel)
#include "tst_appmodel.moc"
