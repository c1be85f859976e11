/*
 * Checks how the sidebar selection, the open page and the stored preferences follow each other
 * over a small library on disk. Each test builds its own library and model, drives the selection
 * or the editor, then compares the model's state, the calls the fake web page received and the
 * preference strings. The later tests change files behind the model's back and call reload, so the
 * selection and editor must repair themselves. Steps within a test build on each other, while the
 * tests share no state.
 */
#include "Support/ModelFixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;

class TestSelection : public QObject {
    Q_OBJECT

    // Work: Meetings (Monday, Tuesday), a group Plans holding Roadmap (Q1), Empty.
    // Home: Garden (Roses).
    struct Lib : LibraryFixture {
        // Paths on disk, not ids. Tests hand these to QFile and QDir, and hand the short ids, such
        // as "tuesday", to the selection and the editor.
        QString work, meetings, plans, roadmap, empty, home, garden, monday, tuesday, q1, roses;
        Lib()
        {
            // Each call returns the path its children are created under, so a parent has to be
            // made before what it holds.
            work = notebook("work", "Work");
            meetings = section("meetings", "Meetings", work);
            plans = group("plans", "Plans", work);
            roadmap = section("roadmap", "Roadmap", plans);
            empty = section("empty", "Empty", work);
            home = notebook("home", "Home");
            garden = section("garden", "Garden", home);
            monday = page("monday", "Monday", meetings);
            tuesday = page("tuesday", "Tuesday", meetings);
            q1 = page("q1", "Q1", roadmap);
            roses = page("roses", "Roses", garden);
        }
    };

    using Setup = ModelFixture<Lib>;

private Q_SLOTS:
    void sectionSelection()
    {
        Setup s;
        s.model.selection().setSidebarSelection(SidebarItem::section("meetings"));
        QCOMPARE(s.model.editor().openPage()->id, QStringLiteral("monday")); // first page
        s.model.editor().openPageByID("tuesday");
        s.model.selection().setSidebarSelection(SidebarItem::section("garden"));
        // Garden has no remembered page yet, so its first and only page opens.
        QCOMPARE(s.model.selection().selectedPageID(), std::optional<QString>("roses"));
        // Back to Meetings: its remembered page, not its first.
        s.model.selection().setSidebarSelection(SidebarItem::section("meetings"));
        QCOMPARE(s.model.selection().selectedPageID(), std::optional<QString>("tuesday"));
        // The remembered page is stored per section, under "lastPage." plus the section's id.
        QCOMPARE(s.lib.prefs->string("lastPage.meetings"), std::optional<QString>("tuesday"));
        QCOMPARE(s.lib.prefs->string("sidebarSelection"), std::optional<QString>("section:meetings"));
        QCOMPARE(s.lib.prefs->string("selectedPage"), std::optional<QString>("tuesday"));

        // The section that holds the selected page keeps it.
        s.model.selection().setSidebarSelection(SidebarItem::notebook("home"));
        s.model.editor().openPageByID("monday");
        // The selected page would look the same if it were reopened; only an unchanged count of
        // content loads shows that the editor was left alone.
        const int loads = s.page.count(kSetContent);
        s.model.selection().setSidebarSelection(SidebarItem::section("meetings"));
        QCOMPARE(s.model.selection().selectedPageID(), std::optional<QString>("monday"));
        QCOMPARE(s.page.count(kSetContent), loads);
    }

    void notebookSelection()
    {
        Setup s;
        // Q1 lies two levels down, in Work, Plans, Roadmap, so the notebook check has to look
        // inside groups as well.
        s.model.editor().openPageByID("q1");
        s.model.selection().setSidebarSelection(SidebarItem::notebook("work"));
        QCOMPARE(s.model.selection().selectedPageID(), std::optional<QString>("q1")); // a page of the notebook stays
        s.model.selection().setSidebarSelection(SidebarItem::notebook("home"));
        QCOMPARE(s.model.selection().selectedPageID(), std::optional<QString>("roses"));
        QCOMPARE(s.lib.prefs->string("sidebarSelection"), std::optional<QString>("notebook:home"));
        QCOMPARE(s.model.selection().selectedNotebookID(), std::optional<QString>("home"));
        // The sidebar item names only the notebook; the section reported is the one holding the
        // selected page.
        QCOMPARE(s.model.selection().selectedSectionID(), std::optional<QString>("garden"));
    }

    void listSelectionsOpenNothing()
    {
        Setup s;
        s.model.selection().setSidebarSelection(SidebarItem::section("garden"));
        s.model.selection().setSelectedPageOrder({"roses", "q1"});
        QCOMPARE(s.model.selection().summarizeTitle(), std::optional<QString>("Summarize 2 notes"));
        s.model.selection().setSidebarSelection(SidebarItem::smartFolder("f1"));
        // A new sidebar selection drops the multiple page selection, and with it the summarize
        // title, but the open page stays.
        QVERIFY(s.model.selection().selectedPageOrder().isEmpty());
        QVERIFY(!s.model.selection().summarizeTitle());
        QCOMPARE(s.model.selection().selectedPageID(), std::optional<QString>("roses"));
        // The smart folder is not stored: the preference still names the section selected before
        // it.
        QCOMPARE(s.lib.prefs->string("sidebarSelection"), std::optional<QString>("section:garden"));
        QCOMPARE(s.model.selection().selectedNotebookID(), std::optional<QString>("home"));

        // The same value again does nothing at all.
        s.model.selection().setSelectedPageOrder({"roses", "q1"});
        // The spies come after the page order is set again, or that change would be counted. The
        // order is filled first so that a wrongful clearing would show.
        QSignalSpy selection(&s.model.selection(), &Selection::sidebarSelectionChanged);
        QSignalSpy order(&s.model.selection(), &Selection::selectedPageOrderChanged);
        QSignalSpy open(&s.model.editor(), &EditorSession::openPageChanged);
        s.model.selection().setSidebarSelection(SidebarItem::smartFolder("f1"));
        QCOMPARE(s.model.selection().selectedPageOrder().size(), 2);
        QCOMPARE(selection.count() + order.count() + open.count(), 0);
    }

    void emptySectionClosesTheEditor()
    {
        Setup s;
        s.model.editor().openPageByID("monday");
        s.model.selection().setSidebarSelection(SidebarItem::section("empty"));
        QVERIFY(!s.model.editor().openPage());
        QVERIFY(!s.model.selection().selectedPageID());
        QCOMPARE(s.page.lastArguments(kSetContent).value("base"), QVariant("velt://app/"));
    }

    void restoreFallsBackToTheFirstSection()
    {
        // Built by hand instead of with Setup, because the stale page id must be in the
        // preferences before the model reads them. The model is declared last, so it is destroyed
        // before the preferences and clock it was given.
        Lib lib;
        lib.prefs->set("selectedPage", "deleted");
        ManualClock clock;
        AppModel model(lib.root, nullptr, AppModelOptions{.watch = false, .loadSynchronously = false}, *lib.prefs, clock);
        // Loading is asynchronous here, so the test runs the event loop until the library is
        // there.
        QTRY_VERIFY(model.library().isLoaded());
        QCOMPARE(model.selection().sidebarSelection(), std::optional<SidebarItem>(SidebarItem::section("meetings")));
        QCOMPARE(model.selection().selectedPageID(), std::optional<QString>("monday"));
    }

    void expandedIDsArePersisted()
    {
        Setup s;
        QSignalSpy spy(&s.model.selection(), &Selection::expandedIDsChanged);
        s.model.selection().setExpandedIDs({"work", "plans"});
        s.model.selection().setExpandedIDs({"work", "plans"});
        QCOMPARE(spy.count(), 1);
        // Set as work, plans but expected back as plans, work: the stored list is in sorted order.
        QCOMPARE(s.lib.prefs->stringList("expandedIDs"), std::optional<QStringList>({"plans", "work"}));
    }

    void repairAfterOutsideChanges()
    {
        Setup s;
        s.model.selection().setSidebarSelection(SidebarItem::section("meetings"));
        s.model.editor().openPageByID("tuesday");
        // The clock stands still until advanced below, so this text is still unsaved when the file
        // moves.
        s.page.postChange("Typing kept across the move\n");

        // Another program moves the open page into another section's folder.
        const QString moved = QDir(s.lib.roadmap).filePath("Tuesday.md");
        QVERIFY(QFile::rename(s.lib.tuesday, moved));
        s.model.library().reload();
        QCOMPARE(s.model.editor().openPage()->url, moved);
        QCOMPARE(s.model.editor().pendingBody(), std::optional<QString>("Typing kept across the move\n"));
        // The base follows the page's new folder, and the web page is told of it as well.
        QCOMPARE(s.model.editor().editorBase(), std::optional<QString>("velt://lib/Work/Plans/Roadmap/"));
        QCOMPARE(s.page.lastArguments("window.velt.setBase(b)").value("b"),
                 QVariant("velt://lib/Work/Plans/Roadmap/"));
        // Lets the delayed save run; the typing must land in the file at its new path.
        s.clock.advance(600ms);
        QVERIFY(LibraryFixture::read(moved).endsWith("Typing kept across the move\n"));

        // The selected section vanishes: the selection is cleared, the stored one stays.
        QVERIFY(QDir(s.lib.meetings).removeRecursively());
        s.model.library().reload();
        QVERIFY(!s.model.selection().sidebarSelection());
        QCOMPARE(s.lib.prefs->string("sidebarSelection"), std::optional<QString>("section:meetings"));
        QCOMPARE(s.model.selection().selectedPageID(), std::optional<QString>("tuesday"));
    }

    void typingOfAVanishedPageIsKept()
    {
        Setup s;
        s.model.editor().openPageByID("roses");
        // The typing must be pending before the file goes, since it is what gets recovered.
        s.page.postChange("Unsaved thoughts about roses\n");
        QVERIFY(QFile::remove(s.lib.roses));
        s.model.library().reload();
        QVERIFY(s.model.editor().openPage()); // the editor goes on in the recovered page
        QCOMPARE(s.model.messages().statusMessage(),
                 std::optional<QString>("“Roses” was deleted or moved in another app while you were typing. Your "
                                        "typing is kept in “Roses (recovered)”."));
        // One page means that Roses is gone and its recovered copy is listed. It also guards
        // first() below, which needs a list that isn't empty.
        QTRY_VERIFY(s.model.library().snapshot().sectionsByID.value("garden").pages.size() == 1);
        // Kept as a copy, since value() returns a temporary that ends with this statement.
        const PageInfo kept = s.model.library().snapshot().sectionsByID.value("garden").pages.first();
        QCOMPARE(kept.title, QStringLiteral("Roses (recovered)"));
        QVERIFY(LibraryFixture::read(kept.url).contains("Unsaved thoughts about roses"));
        QCOMPARE(s.model.editor().openPage()->id, kept.id);
        QCOMPARE(s.model.selection().selectedPageID(), std::optional<QString>(kept.id));
    }
};

// No test needs a window, so a core application is enough to run the event loop.
QTEST_GUILESS_MAIN(TestSelection)
#include "tst_selection.moc"
