/*
 * Exercises creating, renaming, moving, nesting, sorting, deleting, pinning and colouring of pages
 * and folders, with undo and redo, over a small library of real files. Most tests build a Setup,
 * whose model loads synchronously and does not watch the folder, call an operation by id and then
 * look at the snapshot, the files, the open editor, the messages and the number of undo steps. The
 * state of the disk is compared through pictures of the library folder taken before and after a
 * step. renamePage, deletePage and deletePages hand back a future, as they can end after the call
 * returns. Files written past the model show up in it only after a reload.
 */
#include "Storage/FolderKind.h"
#include "Storage/LibraryScanner.h"
#include "Storage/LibrarySnapshot.h"
#include "Storage/LibraryStore.h"
#include "Storage/PageDocument.h"
#include "Storage/SortMode.h"
#include "Support/FailingCalls.h"
#include "Support/LibraryFiles.h"
#include "Support/ModelFixture.h"

#include <QtTest>

using LibraryFiles::picture;

class TestLibraryOps : public QObject {
    Q_OBJECT

    // Work: Meetings (A ▸ a1 ▸ a11, B), Archive (Old), Projects ▸ Alpha (Roadmap); Home: Chores.
    struct Setup {
        // The initialisers run in declaration order and each creates a folder or page on disk, so
        // the library comes first and a parent stands before whatever lies in it. The strings are
        // paths as of creation and don't follow a rename or move. Tests use them to check that an
        // old place is empty or filled again, and url() for the present place.
        LibraryFixture lib;
        QString nb = lib.notebook("nb", "Work");
        QString s1 = lib.section("s1", "Meetings", nb);
        QString s2 = lib.section("s2", "Archive", nb);
        QString g1 = lib.group("g1", "Projects", nb);
        QString s3 = lib.section("s3", "Alpha", g1);
        QString nb2 = lib.notebook("nb2", "Home");
        QString s4 = lib.section("s4", "Chores", nb2);
        QString a = page("a", "A", s1);
        QString a1 = page("a1", "a1", s1, QStringLiteral("a"));
        QString a11 = page("a11", "a11", s1, QStringLiteral("a1"));
        QString b = page("b", "B", s1);
        QString old = page("old", "Old", s2);
        QString roadmap = page("roadmap", "Roadmap", s3);
        FakeEditorPage editor;
        ManualClock clock;
        // Created in the constructor's body, once all the files exist, so that its first load
        // finds them. As the last member it is destroyed first, while the editor, the clock and
        // the preferences it was given are still alive.
        std::unique_ptr<AppModel> model;

        Setup()
        {
            model = std::make_unique<AppModel>(lib.root, &editor, AppModelOptions{.watch = false, .loadSynchronously = true}, *lib.prefs, clock);
            // Deleted items go to a folder of the fixture, which the tests can list and which
            // keeps them out of the user's own Trash. It has to be set before the first delete.
            model->library().store().trashOverride = lib.dir.filePath("Trash");
        }
        // Writes through the fixture's store and not through the model, as it runs before the
        // model exists. The body follows from the title, "Text of B" for B, so an untouched page
        // differs from one with typed text.
        QString page(const QString &id, const QString &title, const QString &section,
                     const std::optional<QString> &parent = std::nullopt)
        {
            LibraryStore::NewPage p;
            p.id = id;
            p.title = title;
            p.body = QStringLiteral("Text of ") + title + u'\n';
            p.parentID = parent;
            return lib.store->createPage(p, section).url;
        }
        // Looks in the present snapshot at each call, so the answer follows renames and moves. An
        // unknown id gives a default PageInfo with empty fields, since value() neither fails nor
        // inserts.
        PageInfo info(const QString &id) const { return model->library().snapshot().pagesByID.value(id); }
        QString url(const QString &id) const { return info(id).url; }
        // Counts the steps that can be undone now: an undo lowers the number and a redo raises it
        // again.
        int steps() const { return model->undo().manager().undoCount(); }
        std::optional<QString> error() const { return model->messages().errorMessage(); }
    };

private Q_SLOTS:
    // ------------------------------------------------------------ creating

    void newPageNeedsASectionAndSaysSoAsAHintNotAnError()
    {
        LibraryFixture lib;
        FakeEditorPage editor;
        ManualClock clock;
        AppModel model(lib.root, &editor, AppModelOptions{.watch = false, .loadSynchronously = true}, *lib.prefs, clock);
        // No section is named and the empty library has none to choose, so no page can be made.
        QVERIFY(!model.operations().createPage(std::nullopt, "Untitled"));
        QCOMPARE(model.messages().statusMessage(), std::optional<QString>("Create a notebook first."));
        QVERIFY(!model.messages().errorMessage());

        Setup s;
        QVERIFY(!s.model->operations().createPage(QStringLiteral("no-such-section"), "Untitled"));
        QCOMPARE(s.model->messages().statusMessage(), std::optional<QString>("Create a notebook first."));
        // Still A, a1, a11 and B: an unknown section id doesn't fall back to the place a new page
        // would take without one.
        QCOMPARE(s.model->library().snapshot().sectionsByID.value("s1").pages.size(), 4);
    }

    void newPageWithANotebookOrGroupSelectedGoesIntoIt_data()
    {
        QTest::addColumn<QString>("openPage");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("isGroup");
        QTest::addColumn<QString>("expectedSection");
        // Page a is in Work, not in the selected Home, so the open page has no say and Home's only
        // section is taken.
        QTest::newRow("another notebook's page open: the notebook's first section") << "a" << "nb2" << false << "s4";
        // The open page lies in Archive, within the selected notebook, and so wins over Meetings,
        // the notebook's first section.
        QTest::newRow("a page of the notebook open: the section it is in") << "old" << "nb" << false << "s2";
        // The open page shares the notebook with the group but isn't inside the group, so its own
        // section doesn't count.
        QTest::newRow("a group selected: its first section") << "a" << "g1" << true << "s3";
    }
    void newPageWithANotebookOrGroupSelectedGoesIntoIt()
    {
        QFETCH(QString, openPage);
        QFETCH(QString, selected);
        QFETCH(bool, isGroup);
        QFETCH(QString, expectedSection);
        Setup s;
        s.model->editor().openPageByID(openPage);
        s.model->selection().setSelectedPageID(openPage);
        s.model->selection().setSidebarSelection(isGroup ? SidebarItem::group(selected) : SidebarItem::notebook(selected));
        const std::optional<PageInfo> created = s.model->operations().createPage(std::nullopt, "Untitled");
        QVERIFY(created);
        QCOMPARE(created->sectionID, expectedSection);
    }

    void newPagesTakeTheNextOrderAfterSubpagesToo()
    {
        Setup s;
        // A subpage holds the highest order of the section.
        PageDocument doc = s.model->library().store().readPage(s.a11);
        // setRaw puts the text into the front matter as it stands, so the number is given as a
        // string.
        doc.meta.setRaw("order", "7");
        s.model->library().store().writePage(doc, s.a11);
        // The store was written to directly, so the snapshot learns of the 7 only by reading the
        // library again.
        s.model->library().reload();

        // The false at the end creates the page without opening it, which the last checks of this
        // test rely on.
        const auto page = s.model->operations().createPage(QStringLiteral("s1"), "Agenda", QString(), std::nullopt, {}, std::nullopt,
                                              false);
        QVERIFY(page);
        // The highest order in the section is 7, on a page two levels down, and 7 + 1 is 8.
        // Counting only the top-level pages would give a number already passed.
        QCOMPARE(page->order, std::optional<qint64>(8));
        QCOMPARE(page->sectionID, QStringLiteral("s1"));
        // A file the model wrote itself must be known as such, or its appearance would be taken
        // for a change from outside.
        QVERIFY(s.model->library().isOwnWrite(page->url));

        // Sections whose pages carry no order start at 0.
        LibraryFixture::write(s.old, "---\nid: old\ntitle: Old\n---\nNo order here\n");
        s.model->library().reload();
        // A missing order reads as no value, not as 0; otherwise the next page would get 1 here.
        QCOMPARE(s.info("old").order, std::nullopt);
        QCOMPARE(s.model->operations().createPage(QStringLiteral("s2"), "Next", QString(), std::nullopt, {}, std::nullopt, false)->order,
                 std::optional<qint64>(0));
        // Creating is no undo step, and a page created closed changes neither selection nor editor.
        QCOMPARE(s.steps(), 0);
        QVERIFY(!s.model->editor().openPage());
    }

    void newPageGoesWhereTheUserIs_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("expected");
        QTest::newRow("selected section") << "s3" << "s3";
        QTest::newRow("no selection: first section of the first notebook") << "" << "s1";
    }
    void newPageGoesWhereTheUserIs()
    {
        QFETCH(QString, selected);
        QFETCH(QString, expected);
        Setup s;
        // The first notebook as the sidebar shows it: "Home" would come first by name, the order puts Work first.
        s.model->selection().setSidebarSelection(selected.isEmpty() ? std::nullopt
                                                        : std::optional<SidebarItem>(SidebarItem::section(selected)));
        const auto page = s.model->operations().createPage(std::nullopt, "Untitled");
        QVERIFY(page);
        QCOMPARE(page->sectionID, expected);
        // The selection moves to the section the page landed in, also when nothing was selected
        // before.
        QCOMPARE(s.model->selection().sidebarSelection(), std::optional<SidebarItem>(SidebarItem::section(expected)));
        QCOMPARE(s.model->editor().openPage()->id, page->id);
        QVERIFY(s.model->window().focusTitleRequested());
    }

    // Moving the selection to an empty section opens its first page, which is the new one: the title
    // must still take the focus.
    void theNewPageOfAnEmptySectionTakesTheTitleFocus()
    {
        LibraryFixture lib;
        const QString nb = lib.notebook("nb", "Work");
        lib.section("s1", "Quick Notes", nb);
        FakeEditorPage editor;
        ManualClock clock;
        AppModel model(lib.root, &editor, AppModelOptions{.watch = false, .loadSynchronously = true}, *lib.prefs, clock);
        // The notebook is selected and not its section, so creating the page has to move the
        // selection itself, which is the step that can open a page of its own accord.
        model.selection().setSidebarSelection(SidebarItem::notebook(QStringLiteral("nb")));
        const auto page = model.operations().createPage(std::nullopt, "Untitled");
        QVERIFY(page);
        QCOMPARE(model.editor().openPage()->id, page->id);
        // The request may come only after the event loop has run, so it is waited for.
        QTRY_VERIFY(model.window().focusTitleRequested());
    }

    void subpageIsCreatedUnderItsParentAndOpened()
    {
        Setup s;
        // An unknown parent gives no page, where falling back to a top-level page would put it in
        // a place nobody asked for.
        QVERIFY(!s.model->operations().createSubpage("missing"));
        // Only the parent is named: the section is taken from it, and the title falls to
        // "Untitled".
        const auto sub = s.model->operations().createSubpage("b");
        QVERIFY(sub);
        QCOMPARE(sub->parentID, std::optional<QString>("b"));
        QCOMPARE(sub->sectionID, QStringLiteral("s1"));
        QCOMPARE(sub->title, QStringLiteral("Untitled"));
        QCOMPARE(s.model->editor().openPage()->id, sub->id);
    }

    void creatingFolders()
    {
        Setup s;
        // Sections hold pages, not folders.
        QVERIFY(!s.model->operations().createSection("s1", "Inner"));
        QVERIFY(!s.model->operations().createGroup("s1", "Inner"));
        // A container is a folder that can hold other folders, so a section has no such place to
        // offer although folder() knows it.
        QVERIFY(!s.model->operations().containerURL("s1"));
        QCOMPARE(s.model->operations().folder("s1")->kind, FolderKind::section);
        QCOMPARE(s.model->operations().folder("g1")->kind, FolderKind::group);
        // Pages and folders both have ids, but the id of a page finds no folder.
        QVERIFY(!s.model->operations().folder("a"));

        const auto section = s.model->operations().createSection("g1", "Beta");
        QVERIFY(section);
        QCOMPARE(s.model->selection().sidebarSelection(), std::optional<SidebarItem>(SidebarItem::section(section->id)));
        // The same title twice gives two folders.
        const auto again = s.model->operations().createSection("g1", "Beta");
        QVERIFY(again && again->id != section->id && again->url != section->url);

        // A group comes with a first section, so that a page can go into it at once.
        const auto group = s.model->operations().createGroup("nb2", "Plans");
        QVERIFY(group);
        QCOMPARE(group->children.size(), 1);
        QCOMPARE(group->children.first().section()->title, QStringLiteral("New Section"));
        // Unlike a new section or notebook, a new group leaves the selection alone: it is still on
        // the second Beta.
        QCOMPARE(s.model->selection().sidebarSelection(), std::optional<SidebarItem>(SidebarItem::section(again->id)));

        // Read before the notebook is made, since the new notebook may change which colour comes
        // next.
        const QString nextColor = s.model->library().nextNotebookColor();
        const auto notebook = s.model->operations().createNotebook("Travel", std::nullopt, "Quick Notes");
        QVERIFY(notebook);
        QCOMPARE(notebook->meta.color(), std::optional<QString>(nextColor));
        QCOMPARE(notebook->children.size(), 1);
        const QString quickNotes = notebook->children.first().section()->id;
        QCOMPARE(s.model->selection().sidebarSelection(), std::optional<SidebarItem>(SidebarItem::section(quickNotes)));
        QVERIFY(s.model->library().isOwnWrite(notebook->url));
        // A colour that is given wins over the next one in turn. With this, two sections, one
        // group and two notebooks have been made, which are the five steps counted below; the
        // section that comes with a group or notebook adds no step of its own.
        QCOMPARE(s.model->operations().createNotebook("Red", QStringLiteral("red"), "Quick Notes")->meta.color(),
                 std::optional<QString>("red"));
        // Each creation is a step of its own, so Undo takes away the newest folder first.
        QCOMPARE(s.steps(), 5);
    }

    void aFailingCreateIsReportedAndWritesNothing()
    {
        Setup s;
        // The store refuses an empty name with its own sentence.
        QVERIFY(!s.model->operations().createSection("nb", "   "));
        QCOMPARE(s.error(), std::optional<QString>("A name can't be empty."));
        // Meetings, Archive and Projects, the same three as before the refused call.
        QCOMPARE(s.model->library().snapshot().notebooksByID.value("nb").children.size(), 3);
    }

    // ------------------------------------------------------------ renaming

    void renamingAFolderIsOneStepThatUndoesExactly_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("kind");
        QTest::newRow("notebook") << "nb" << int(FolderKind::notebook);
        QTest::newRow("group") << "g1" << int(FolderKind::group);
        QTest::newRow("section") << "s1" << int(FolderKind::section);
    }
    void renamingAFolderIsOneStepThatUndoesExactly()
    {
        QFETCH(QString, id);
        QFETCH(int, kind);
        Setup s;
        // Picks the operation that fits the row's kind, so that one test body serves all three.
        // The kind travels through the table as an int and is cast back here.
        auto rename = [&](const QString &title) {
            switch (FolderKind(kind)) {
            case FolderKind::notebook:
                return s.model->operations().renameNotebook(id, title);
            case FolderKind::group:
                return s.model->operations().renameGroup(id, title);
            case FolderKind::section:
                return s.model->operations().renameSection(id, title);
            }
        };
        // undoTitle gives the name in curly quotes, such as “Meetings”, which is how it appears in
        // the menu texts compared below.
        const QString title = s.model->operations().folder(id) ? s.model->undo().undoTitle(id) : QString();
        const auto before = picture(s.lib.root);
        // Strips the two quotes again: “Work” has six characters, so four are kept from index 1.
        rename(title.mid(1, title.size() - 2)); // its own title: nothing at all
        QCOMPARE(s.steps(), 0);
        QCOMPARE(picture(s.lib.root), before);

        rename("Renamed");
        QCOMPARE(s.steps(), 1);
        QCOMPARE(s.model->undo().undoMenuTitle(), std::optional<QString>("Undo Rename " + title));
        QCOMPARE(s.model->undo().undoTitle(id), QStringLiteral("“Renamed”"));
        // The folder on disk takes the new title as its name, not only the metadata inside it.
        QVERIFY(s.model->operations().folder(id)->url.endsWith("/Renamed"));
        // Kept for the redo, which has to bring back this very state and not merely a similar one.
        const auto after = picture(s.lib.root);

        s.model->undo().undoCommand();
        QCOMPARE(picture(s.lib.root), before);
        QCOMPARE(s.model->undo().undoTitle(id), title);
        s.model->undo().redoCommand();
        QCOMPARE(picture(s.lib.root), after);
        QVERIFY(!s.error());
    }

    void aTrailingBlankStillRenamesAFolder()
    {
        Setup s;
        // The new title differs from "Work" as it was typed, so this counts as a rename and makes
        // a step, although the blank is trimmed and the title reads as before.
        s.model->operations().renameNotebook("nb", "Work ");
        QCOMPARE(s.steps(), 1);
        QCOMPARE(s.model->undo().undoTitle("nb"), QStringLiteral("“Work”"));
        // Blanks alone trim to an empty name. That is refused with an error, and the count stays
        // at the one earlier step.
        s.model->operations().renameNotebook("nb", " ");
        QCOMPARE(s.error(), std::optional<QString>("A name can't be empty."));
        QCOMPARE(s.steps(), 1);
    }

    void renamingAFolderKeepsTheOpenPageOpen()
    {
        Setup s;
        s.model->editor().openPageByID("b");
        // Leaves text in the model that isn't saved yet. The rename has to write it and then point
        // the open page at the new path, or the text would be lost or go to the old one.
        s.editor.postChange("Typed before the rename\n");
        s.model->operations().renameSection("s1", "Minutes");
        QCOMPARE(s.model->editor().openPage()->url, s.url("b"));
        QVERIFY(s.url("b").contains("/Minutes/"));
        QVERIFY(LibraryFixture::read(s.url("b")).endsWith("Typed before the rename\n"));
        // Typing after the rename lands in the page at its new place.
        s.editor.postChange("And after\n");
        s.model->editor().flushPendingSave();
        QVERIFY(LibraryFixture::read(s.url("b")).endsWith("And after\n"));
        // A save to the path remembered from before the rename would have created this file again.
        QVERIFY(!QFileInfo::exists(s.b));
    }

    void renamingTheOpenPageTakesTheEditorsLastTyping()
    {
        Setup s;
        // A page's attachments lie in a folder beside it that bears its name, so renaming B has to
        // rename B.assets too. The link in the body writes the blank of the file name as %20 and
        // must keep that form.
        LibraryFiles::put(QFileInfo(s.b).path() + "/B.assets/photo 1.png", "png");
        PageDocument doc = s.model->library().store().readPage(s.b);
        doc.body = "![photo](B.assets/photo%201.png)\n";
        s.model->library().store().writePage(doc, s.b);
        s.model->editor().openPageByID("b");
        // Taken after the body with the link was stored but before the typing, so it shows later
        // whether the typing outlived the undo.
        const auto untouched = picture(s.lib.root);
        s.editor.type("![photo](B.assets/photo%201.png)\nTyped just now\n");

        // The editor is asked for its last text before the file is touched, so the rename may end
        // after the call returns. The blanks and the line break around the title are dropped,
        // which leaves "Budget".
        QFuture<void> done = s.model->operations().renamePage("b", "  Budget \n");
        QTRY_VERIFY(done.isFinished());
        const QString renamed = s.url("b");
        QVERIFY(renamed.endsWith("/Budget.md"));
        QCOMPARE(s.info("b").title, QStringLiteral("Budget"));
        QCOMPARE(s.model->editor().openPage()->url, renamed);
        // Both the old and the new path count as the model's own writes, so neither the file's
        // going nor its coming is taken for somebody else's change.
        QVERIFY(s.model->library().isOwnWrite(s.b) && s.model->library().isOwnWrite(renamed));
        // The typing reached the file, and the links follow the attachment folder's new name.
        const QString body = s.model->library().store().readPage(renamed).body;
        QCOMPARE(body, QStringLiteral("![photo](Budget.assets/photo%201.png)\nTyped just now\n"));
        QVERIFY(QFileInfo::exists(QFileInfo(renamed).path() + "/Budget.assets/photo 1.png"));
        // The open document and, on the next line, the text in the editor must both take the
        // rewritten link; if either kept the old one, its next save would put the link to B.assets
        // back into the file.
        QCOMPARE(s.model->editor().openPage()->doc.body, body);
        QCOMPARE(s.editor.lastArguments(kSetContent).value("md").toString(), body);
        QCOMPARE(s.model->undo().undoMenuTitle(), std::optional<QString>("Undo Rename “B”"));

        // The typing was saved before the step: undo takes back the rename only.
        const auto after = picture(s.lib.root);
        s.model->undo().undoCommand();
        QVERIFY(!QFileInfo::exists(renamed));
        QCOMPARE(s.model->editor().openPage()->url, s.b);
        QCOMPARE(s.model->library().store().readPage(s.b).body,
                 QStringLiteral("![photo](B.assets/photo%201.png)\nTyped just now\n"));
        // The library still differs from the state before the typing, because the typed line was
        // saved and stays.
        QVERIFY(picture(s.lib.root) != untouched);
        s.model->undo().redoCommand();
        QCOMPARE(picture(s.lib.root), after);
        QVERIFY(!s.error());
    }

    void renamingAPageToNothingNewDoesNothing_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << " \n\t";
        QTest::newRow("same") << "B";
        QTest::newRow("same with blanks") << "  B ";
    }
    void renamingAPageToNothingNewDoesNothing()
    {
        QFETCH(QString, title);
        Setup s;
        s.model->editor().openPageByID("b");
        // Counted after the page was opened. A rename that changes nothing has to return before it
        // asks the editor for its text, so the number must be the same at the end.
        const int flushes = s.editor.count("window.velt.flush()");
        const auto before = picture(s.lib.root);
        // Even a rename that does nothing gives back a future that ends, so a caller can wait on
        // it without a special case.
        QFuture<void> done = s.model->operations().renamePage("b", title);
        QTRY_VERIFY(done.isFinished());
        QCOMPARE(picture(s.lib.root), before);
        QCOMPARE(s.steps(), 0);
        QCOMPARE(s.editor.count("window.velt.flush()"), flushes);
        QVERIFY(!s.error());
    }

    // ------------------------------------------------------------ moving

    void movingAPageTakesItsSubpagesAlong()
    {
        Setup s;
        const auto before = picture(s.lib.root);
        // a1 sits in the middle of a family: its parent A stays behind and its subpage a11 goes
        // along, although only a1 is named.
        s.model->operations().movePage("a1", "s2");
        QCOMPARE(s.model->undo().undoMenuTitle(), std::optional<QString>("Undo Move “a1”"));
        QCOMPARE(s.info("a1").sectionID, QStringLiteral("s2"));
        QCOMPARE(s.info("a11").sectionID, QStringLiteral("s2"));
        QCOMPARE(s.info("a1").parentID, std::nullopt);               // top-level in its new section
        QCOMPARE(s.info("a11").parentID, std::optional<QString>("a1")); // the family keeps its shape
        QCOMPARE(s.info("a").sectionID, QStringLiteral("s1"));
        // The subpage's old and new paths are recorded as well, not only those of the page that
        // was named.
        QVERIFY(s.model->library().isOwnWrite(s.a11) && s.model->library().isOwnWrite(s.url("a11")));
        const auto after = picture(s.lib.root);

        s.model->undo().undoCommand();
        // One undo brings back the whole family, with a1 under A again.
        QCOMPARE(picture(s.lib.root), before);
        QCOMPARE(s.info("a11").sectionID, QStringLiteral("s1"));
        s.model->undo().redoCommand();
        QCOMPARE(picture(s.lib.root), after);

        // Into its own section: nothing.
        s.model->operations().movePage("a1", "s2");
        // A section that doesn't exist is passed over in the same way; the one step counted next
        // is the redone move from above.
        s.model->operations().movePage("a1", "missing");
        QCOMPARE(s.steps(), 1);
    }

    void movingTheOpenPageFollowsItsFileAndKeepsTheTyping()
    {
        Setup s;
        s.model->editor().openPageByID("a11");
        s.editor.postChange("Typed in a11\n");
        // The page moved is A, two levels above the open one, so the open page changes its place
        // only as part of the family.
        s.model->operations().movePage("a", "s4");
        QCOMPARE(s.model->editor().openPage()->url, s.url("a11"));
        QVERIFY(s.url("a11").contains("/Home/Chores/"));
        QCOMPARE(s.model->library().store().readPage(s.url("a11")).body, QStringLiteral("Typed in a11\n"));
        // The open document is the moved file, front matter included.
        QCOMPARE(s.model->editor().openPage()->doc, s.model->library().store().readPage(s.url("a11")));
        // The typing was written on the way. If it were still pending, it would be text held back
        // for a file that has since moved.
        QVERIFY(!s.model->editor().pendingBody());
    }

    void movingAFolder()
    {
        Setup s;
        s.model->editor().openPageByID("old");
        const auto before = picture(s.lib.root);
        s.model->operations().moveFolder("s2", "g1");
        QCOMPARE(s.model->undo().undoMenuTitle(), std::optional<QString>("Undo Move “Archive”"));
        // The maps of the snapshot are checked along with the files, since other operations look
        // up a folder's place in them.
        QCOMPARE(s.model->library().snapshot().containerOf.value("s2"), QStringLiteral("g1"));
        QCOMPARE(s.model->editor().openPage()->url, s.url("old"));
        QVERIFY(s.url("old").contains("/Projects/Archive/"));

        // Archive lies in Projects by now, so moving the group into Home takes it along, and its
        // notebook changes without its being named.
        s.model->operations().moveFolder("g1", "nb2");
        QCOMPARE(s.model->library().snapshot().notebookOf.value("s2"), QStringLiteral("nb2"));
        // The newest step goes first: the group returns to Work, and only then can Archive leave
        // it for its old place.
        s.model->undo().undoCommand();
        s.model->undo().undoCommand();
        QCOMPARE(picture(s.lib.root), before);
        QCOMPARE(s.model->editor().openPage()->url, s.old);

        // Notebooks stay where they are, and a folder can't go into itself.
        s.model->operations().moveFolder("nb2", "nb");
        QCOMPARE(s.steps(), 0);
        // Unlike the notebook above, which is passed over in silence, this is an error the user
        // sees; neither of them leaves a step.
        s.model->operations().moveFolder("g1", "g1");
        QCOMPARE(s.error(), std::optional<QString>("Can't move a folder into itself."));
        QCOMPARE(picture(s.lib.root), before);
    }

    // ------------------------------------------------------------ subpages

    void indentingFindsTheNearestPageAboveAtTheSameDepth()
    {
        Setup s;
        // Rows: A, a1, a11, B.
        s.model->operations().indentPage("a"); // first row
        s.model->operations().indentPage("a1"); // first child of its parent
        // The only child of a1, so there is no page above it at its own depth either.
        s.model->operations().indentPage("a11");
        QCOMPARE(s.steps(), 0);

        const auto before = picture(s.lib.root);
        // The search goes up from B past the deeper rows a11 and a1 to A, the nearest page that is
        // top-level like B.
        s.model->operations().indentPage("b"); // passes over a1 and a11, lands under A
        QCOMPARE(s.info("b").parentID, std::optional<QString>("a"));
        QCOMPARE(s.model->undo().undoMenuTitle(), std::optional<QString>("Undo Make “B” a Subpage"));
        // The file keeps its place, since a subpage lies in the same folder as its parent and only
        // the front matter names the parent. That is why the old path still serves here.
        QVERIFY(s.model->library().isOwnWrite(s.b));
        s.model->undo().undoCommand();
        QCOMPARE(picture(s.lib.root), before);
    }

    void indentingFollowsTheOrderShown()
    {
        Setup s;
        // Sorted Z to A the rows read B, A, a1, a11: B has nothing above it, A goes under B.
        s.model->operations().setSortMode(SortMode::titleDescending, SortList::pages("s1"));
        s.model->operations().indentPage("b");
        // In the stored order the same call makes B a subpage of A, so it is the sort mode alone
        // that changes the outcome.
        QCOMPARE(s.info("b").parentID, std::nullopt);
        s.model->operations().indentPage("a");
        QCOMPARE(s.info("a").parentID, std::optional<QString>("b"));
    }

    void promoting()
    {
        Setup s;
        // There is no level above to go to, so no step is made.
        s.model->operations().outdentPage("a"); // top-level already
        QCOMPARE(s.steps(), 0);
        // One level at a time: a11 goes from under a1 to under A, its former grandparent, and only
        // the second call makes it top-level.
        s.model->operations().outdentPage("a11");
        QCOMPARE(s.info("a11").parentID, std::optional<QString>("a"));
        QCOMPARE(s.model->undo().undoMenuTitle(), std::optional<QString>("Undo Promote “a11”"));
        s.model->operations().outdentPage("a11");
        QCOMPARE(s.info("a11").parentID, std::nullopt);
        // A top-level page has no parent entry at all, rather than one with an empty value.
        QVERIFY(!s.model->library().store().readPage(s.a11).meta.contains(u"parent"));
        // Each promotion was a step of its own, so two undos are needed to get a11 back under a1.
        s.model->undo().undoCommand();
        s.model->undo().undoCommand();
        QCOMPARE(s.info("a11").parentID, std::optional<QString>("a1"));
    }

    // ------------------------------------------------------------ deleting

    void deletingAPageTakesItsSubpagesToTheTrash()
    {
        Setup s;
        s.model->editor().openPageByID("a1");
        // Typed into a1, which is deleted only as a subpage of A, so the saving must reach pages
        // that aren't named in the call.
        s.editor.postChange("Last words\n");
        // Two of the three selected pages will go as subpages of A. They have to leave the
        // selection, or later operations on it would run into ids that no longer exist.
        s.model->selection().setSelectedPageOrder({"b", "a1", "a11"});
        const auto before = picture(s.lib.root);

        QFuture<void> deleted = s.model->operations().deletePage("a");
        QTRY_VERIFY(deleted.isFinished());
        QCOMPARE(s.model->undo().undoMenuTitle(), std::optional<QString>("Undo Delete “A”"));
        for (const QString &path : {s.a, s.a1, s.a11})
            QVERIFY(!QFileInfo::exists(path));
        QVERIFY(QFileInfo::exists(s.b));
        QCOMPARE(s.model->library().snapshot().sectionsByID.value("s1").pages.size(), 1);
        QVERIFY(!s.model->editor().openPage());
        // Text left pending for a deleted page could be written later and bring its file back.
        QVERIFY(!s.model->editor().pendingBody());
        QCOMPARE(s.model->selection().selectedPageOrder(), QStringList{"b"});
        // Each page goes to the Trash as an entry of its own, the subpages included: A, a1 and
        // a11.
        QCOMPARE(LibraryFiles::entries(s.lib.dir.filePath("Trash")).size(), 3);

        // The typing was saved before the step, so the page comes back with it.
        s.model->undo().undoCommand();
        QCOMPARE(s.model->library().store().readPage(s.a1).body, QStringLiteral("Last words\n"));
        QCOMPARE(s.info("a11").parentID, std::optional<QString>("a1"));
        // The picture was taken before the typing was saved, so the restored library differs from
        // it in the body of a1.
        QVERIFY(picture(s.lib.root) != before);
        // The redo has to delete the restored files once more, with the saved typing in them.
        s.model->undo().redoCommand();
        QVERIFY(!QFileInfo::exists(s.a1));
        QVERIFY(!s.error());
    }

    void deletingAFolderClosesTheEditorOnlyWhenItHoldsTheOpenPage_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("closes");
        // The open page is Roadmap, in Alpha, in Projects, in Work. Deleting any of these three
        // takes the page along, at whatever depth it lies.
        QTest::newRow("its section") << "s3" << int(FolderKind::section) << true;
        QTest::newRow("its group") << "g1" << int(FolderKind::group) << true;
        QTest::newRow("its notebook") << "nb" << int(FolderKind::notebook) << true;
        QTest::newRow("another section") << "s1" << int(FolderKind::section) << false;
        QTest::newRow("another notebook") << "nb2" << int(FolderKind::notebook) << false;
    }
    void deletingAFolderClosesTheEditorOnlyWhenItHoldsTheOpenPage()
    {
        QFETCH(QString, folder);
        QFETCH(int, kind);
        QFETCH(bool, closes);
        Setup s;
        s.model->editor().openPageByID("roadmap");
        s.editor.postChange("Saved before the delete\n");
        // The place and the title are read now, because after the delete the snapshot knows the
        // folder no longer.
        const QString place = s.model->operations().folder(folder)->url;
        const QString title = s.model->undo().undoTitle(folder);
        const auto before = picture(s.lib.root);
        switch (FolderKind(kind)) {
        case FolderKind::notebook:
            s.model->operations().deleteNotebook(folder);
            break;
        case FolderKind::group:
            s.model->operations().deleteGroup(folder);
            break;
        case FolderKind::section:
            s.model->operations().deleteSection(folder);
            break;
        }
        QVERIFY(!QFileInfo::exists(place));
        QVERIFY(!s.model->operations().folder(folder));
        QCOMPARE(s.model->undo().undoMenuTitle(), std::optional<QString>("Undo Delete " + title));
        // A folder elsewhere must leave the page open, or a delete in the sidebar would interrupt
        // the writing.
        QCOMPARE(s.model->editor().openPage().has_value(), !closes);

        s.model->undo().undoCommand();
        QVERIFY(QFileInfo::exists(place));
        // This holds for every row: the typing is on disk even where the deleted folder doesn't
        // hold the open page. The path is the one from creation, so the page must also be back in
        // its first place.
        QCOMPARE(s.model->library().store().readPage(s.roadmap).body, QStringLiteral("Saved before the delete\n"));
        QVERIFY(picture(s.lib.root) != before); // the typing stays saved
        QVERIFY(!s.error());
    }

    void aRecordingBlocksDeletingWhatHoldsIt_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("recorded");
        // The kind and the id are joined by a colon, so that one column can name a page or any
        // sort of folder.
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<bool>("refused");
        const int recording = int(LibraryOperations::RecorderState::Phase::recording);
        QTest::newRow("the page") << recording << "a11" << "page:a11" << true;
        // Deleting a1 would take its subpage a11 along, so the check has to look through the
        // family and not only at the page named.
        QTest::newRow("its parent") << recording << "a11" << "page:a1" << true;
        QTest::newRow("its section") << recording << "a11" << "section:s1" << true;
        QTest::newRow("its notebook") << recording << "roadmap" << "notebook:nb" << true;
        QTest::newRow("its group") << recording << "roadmap" << "group:g1" << true;
        // The time before and after the recording itself counts as well, as this row and the next
        // show.
        QTest::newRow("starting") << int(LibraryOperations::RecorderState::Phase::starting) << "b" << "page:b" << true;
        QTest::newRow("finishing") << int(LibraryOperations::RecorderState::Phase::finishing) << "b" << "section:s1" << true;
        // The page id is still set here, so it is the phase that decides and not the mere presence
        // of an id.
        QTest::newRow("idle") << int(LibraryOperations::RecorderState::Phase::idle) << "b" << "page:b" << false;
        QTest::newRow("a page elsewhere") << recording << "old" << "section:s1" << false;
        // B stands beside A and not below it, so deleting A leaves the recorded page alone.
        QTest::newRow("a sibling") << recording << "b" << "page:a" << false;
    }
    void aRecordingBlocksDeletingWhatHoldsIt()
    {
        QFETCH(int, phase);
        QFETCH(QString, recorded);
        QFETCH(QString, deleted);
        QFETCH(bool, refused);
        Setup s;
        // The state is set by hand and no recorder runs: the operations go only by these two
        // fields.
        s.model->operations().recorder.phase = LibraryOperations::RecorderState::Phase(phase);
        s.model->operations().recorder.pageID = recorded;
        const auto before = picture(s.lib.root);
        // The part before the colon is the kind and the rest is the id, so "section:s1" gives
        // "section" and "s1".
        const QString kind = deleted.section(u':', 0, 0);
        const QString id = deleted.section(u':', 1);
        if (kind == "page")
            s.model->operations().deletePage(id);
        else if (kind == "section")
            s.model->operations().deleteSection(id);
        else if (kind == "group")
            s.model->operations().deleteGroup(id);
        else
            s.model->operations().deleteNotebook(id);
        if (refused) {
            // The message names the recorded page and not what was to be deleted: refusing to
            // delete the notebook Work speaks of “Roadmap”.
            QCOMPARE(s.model->messages().statusMessage(),
                     std::optional<QString>("“" + s.info(recorded).title + "” is being recorded. Stop the recording first."));
            QCOMPARE(picture(s.lib.root), before);
            QCOMPARE(s.steps(), 0);
        } else {
            QVERIFY(!s.model->messages().statusMessage());
            // The delete went through as usual, with a single step and no hint.
            QCOMPARE(s.steps(), 1);
        }
    }

    // ------------------------------------------------------------ pins and colours

    void pinsAndColoursAreWrittenDirectly()
    {
        Setup s;
        // The bytes of the file as created, against which setting and clearing both entries is
        // measured at the end.
        const QByteArray original = LibraryFixture::read(s.b);
        s.model->operations().setPinnedPage("b", true);
        s.model->operations().setColorPage("b", QStringLiteral("teal"));
        QVERIFY(s.info("b").pinned);
        QCOMPARE(s.info("b").color, std::optional<QString>("teal"));
        // The file is written without the user saving anything, so it must be marked as the
        // model's own write.
        QVERIFY(s.model->library().isOwnWrite(s.b));
        const PageDocument doc = s.model->library().store().readPage(s.b);
        QCOMPARE(doc.meta.raw(u"pinned"), std::optional<QString>("true"));
        // Neither "modified" nor the body moves.
        QCOMPARE(doc.meta.raw(u"modified"), PageDocument::parse(QString::fromUtf8(original)).meta.raw(u"modified"));
        s.model->operations().setPinnedPage("b", false);
        s.model->operations().setColorPage("b", std::nullopt);
        // Unpinning and clearing the colour take the entries out again instead of writing "false"
        // or an empty value, so the file ends up exactly as it began.
        QCOMPARE(LibraryFixture::read(s.b), original);

        s.model->operations().setPinnedFolder("s2", true);
        s.model->operations().setColorFolder("g1", QStringLiteral("rose"));
        QVERIFY(s.model->library().snapshot().sectionsByID.value("s2").meta.pinned());
        QCOMPARE(s.model->library().snapshot().groupsByID.value("g1").meta.color(), std::optional<QString>("rose"));
        // An empty colour clears it just as no value does, and the entry leaves the metadata
        // altogether.
        s.model->operations().setColorFolder("g1", QStringLiteral(""));
        QVERIFY(!s.model->library().snapshot().groupsByID.value("g1").meta.map.contains(u"color"));
        // None of it is an undo step.
        QCOMPARE(s.steps(), 0);
        QVERIFY(!s.model->undo().undoMenuTitle());
    }

    void aPinDoesNotTouchUnsavedTyping()
    {
        Setup s;
        s.model->editor().openPageByID("b");
        s.editor.postChange("Still typing\n");
        s.model->operations().setPinnedPage("b", true);
        // A pin writes to the file of a page that is being typed in. It must neither save the
        // unfinished text along with it nor drop it.
        QCOMPARE(s.model->editor().pendingBody(), std::optional<QString>("Still typing\n"));
        // The save now has to join the new body with the front matter as the pin left it; writing
        // the front matter from when the page was opened would undo the pin.
        s.model->editor().flushPendingSave();
        const PageDocument doc = s.model->library().store().readPage(s.b);
        QCOMPARE(doc.body, QStringLiteral("Still typing\n"));
        QCOMPARE(doc.meta.raw(u"pinned"), std::optional<QString>("true"));
    }

    void aFullDiskIsReportedAndLeavesNoStep()
    {
        Setup s;
        s.model->editor().openPageByID("b");
        s.editor.postChange("Typed on a full disk\n");
        const auto before = picture(s.lib.root);
        FailingCalls calls;
        // ENOSPC is the system's error for a disk with no room left.
        calls.writeError = ENOSPC;
        {
            // The failing calls apply only while this guard lives. The checks and the last save
            // come after the block and write to the disk as usual.
            FileOps::ScopedCalls guard(calls);
            s.model->operations().movePage("a", "s2");
            s.model->operations().setPinnedPage("a", true);
        }
        // One error is enough to look for: both calls failed, and what counts is that neither left
        // a trace on disk or in the undo list.
        QVERIFY(s.error());
        QCOMPARE(picture(s.lib.root), before);
        QCOMPARE(s.steps(), 0);
        // The typing that couldn't be written is still there to be saved.
        QCOMPARE(s.model->editor().pendingBody(), std::optional<QString>("Typed on a full disk\n"));
        s.model->editor().flushPendingSave();
        QCOMPARE(s.model->library().store().readPage(s.b).body, QStringLiteral("Typed on a full disk\n"));
    }

    // ------------------------------------------------------------ undo after outside changes

    void anOutsideChangeRefusesTheUndo_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("sentence");
        // The sentence names first the step and then the file that stands in its way. For a page
        // that is the title, so the same name appears twice.
        QTest::newRow("rename page") << "renamePage"
                                     << "Couldn't undo Rename “B”: “B” has changed since, so nothing was changed.";
        QTest::newRow("move page") << "movePage"
                                   << "Couldn't undo Move “B”: “B” has changed since, so nothing was changed.";
        QTest::newRow("promote") << "outdentPage"
                                 << "Couldn't undo Promote “a11”: “a11” has changed since, so nothing was changed.";
        // Here the two names differ: the step renamed a folder, but what was edited is the file
        // inside it that holds the title.
        QTest::newRow("rename section")
            << "renameSection" << "Couldn't undo Rename “Meetings”: “.section.yml” has changed since, so nothing was changed.";
        // The only row that says "fully". The page can't return because its place is taken, and
        // the step ends in part instead of being refused as a whole.
        QTest::newRow("delete page") << "deletePage"
                                     << "Couldn't fully undo Delete “B”: Something else is now where “B” was, so it "
                                        "was left in the Trash.";
    }
    void anOutsideChangeRefusesTheUndo()
    {
        QFETCH(QString, operation);
        QFETCH(QString, sentence);
        Setup s;
        // The file that the other program will edit. It is found only after the operation, since a
        // rename or move gives it a new path.
        QString touched;
        if (operation == "renamePage") {
            QFuture<void> done = s.model->operations().renamePage("b", "Budget");
            QTRY_VERIFY(done.isFinished());
            touched = s.url("b");
        } else if (operation == "movePage") {
            s.model->operations().movePage("b", "s2");
            touched = s.url("b");
        } else if (operation == "outdentPage") {
            s.model->operations().outdentPage("a11");
            touched = s.a11;
        } else if (operation == "renameSection") {
            s.model->operations().renameSection("s1", "Minutes");
            touched = s.model->operations().folder("s1")->url + "/.section.yml";
        } else {
            s.model->operations().deletePage("b");
            touched = s.b; // someone puts a new file where the page was
        }
        // The added line makes the file differ from what the step left behind, which the undo must
        // notice before it writes anything.
        LibraryFixture::write(touched, LibraryFixture::read(touched) + "Edited in another app\n");
        // Taken after the outside edit, so the refused undo is measured against the edited state
        // and not the one before.
        const auto edited = picture(s.lib.root);
        s.model->undo().undoCommand();
        QCOMPARE(s.error(), std::optional<QString>(sentence));
        if (operation == "deletePage") {
            // The newcomer stays (the rescan gives it an id), and the page stays in the Trash.
            QVERIFY(LibraryFixture::read(s.b).endsWith("Edited in another app\n"));
            // The single entry is B itself: neither lost nor put over the newcomer.
            QCOMPARE(LibraryFiles::entries(s.lib.dir.filePath("Trash")).size(), 1);
        } else {
            QCOMPARE(picture(s.lib.root), edited);
        }
        // Refused or partly replayed, the step moves to the redo side under its own name.
        QVERIFY(!s.model->undo().undoMenuTitle());
        // The text before the colon is cut out first, and its last two words are the step's name.
        // This works because each title in the table is a single word.
        const QString step = sentence.section(u':', 0, 0).section(u' ', -2); // "Rename “B”"
        QCOMPARE(s.model->undo().redoMenuTitle(), std::optional<QString>("Redo " + step));
    }

    // ------------------------------------------------------------ reading the library again

    void aPageOperationReadsOnlyItsSectionsAndLeavesTheLibraryAsAWholeScanReadsIt_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("sections");
        QTest::newRow("new page") << "create" << QStringList{"s1"};
        QTest::newRow("rename") << "rename" << QStringList{"s1"};
        // Both ends of the move have changed, the section the pages left and the one they entered,
        // so both must be read again.
        QTest::newRow("move with subpages") << "move" << QStringList{"s1", "s2"};
        QTest::newRow("delete with subpages") << "delete" << QStringList{"s1"};
        // The section that holds Roadmap. Even a change of one front matter entry has its section
        // read again.
        QTest::newRow("pin") << "pin" << QStringList{"s3"};
        QTest::newRow("make a subpage") << "indent" << QStringList{"s1"};
    }
    void aPageOperationReadsOnlyItsSectionsAndLeavesTheLibraryAsAWholeScanReadsIt()
    {
        QFETCH(QString, operation);
        QFETCH(QStringList, sections);
        Setup s;
        LibrarySession &library = s.model->library();
        // The outer optional tells whether the signal came at all, the inner one is the value of
        // changedSections(), which is optional itself. With a single one, a missing signal would
        // look like a signal without a set of sections.
        std::optional<std::optional<QSet<QString>>> told;
        // Connected before the operation runs. Each signal overwrites the value, so the comparison
        // below sees the last one.
        connect(&library, &LibrarySession::libraryChanged, this, [&] { told = library.changedSections(); });
        if (operation == "create") {
            QVERIFY(s.model->operations().createPage(QStringLiteral("s1"), QStringLiteral("Fresh"), QString(),
                                                     std::nullopt, {}, std::nullopt, false));
        } else if (operation == "rename") {
            QFuture<void> renamed = s.model->operations().renamePage(QStringLiteral("b"), QStringLiteral("Bee"));
            QTRY_VERIFY(renamed.isFinished());
            QCOMPARE(s.info("b").title, QStringLiteral("Bee"));
        } else if (operation == "move") {
            s.model->operations().movePage(QStringLiteral("a"), QStringLiteral("s2"));
            QCOMPARE(s.info("a11").sectionID, QStringLiteral("s2"));
        } else if (operation == "delete") {
            QFuture<void> deleted = s.model->operations().deletePages({QStringLiteral("a")});
            QTRY_VERIFY(deleted.isFinished());
            // Only A was named in the list, so the missing a1 shows that its subpages went with
            // it.
            QVERIFY(!library.snapshot().pagesByID.contains(QStringLiteral("a1")));
        } else if (operation == "pin") {
            s.model->operations().setPinnedPage(QStringLiteral("roadmap"), true);
            QVERIFY(s.info("roadmap").pinned);
        } else {
            s.model->operations().indentPage(QStringLiteral("b"));
            QCOMPARE(s.info("b").parentID, std::optional<QString>("a"));
        }
        QVERIFY(told);
        QCOMPARE(*told, std::optional<QSet<QString>>(QSet<QString>(sections.cbegin(), sections.cend())));
        // A scan of the whole folder from disk is the yardstick. Reading only some sections again
        // must leave the same notebooks and the same lookup maps; an entry left over from before,
        // such as a page still listed under its old section, would show up as a difference here.
        const LibrarySnapshot whole = LibraryScanner(s.lib.root).scan();
        const LibrarySnapshot &shown = library.snapshot();
        QCOMPARE(shown.notebooks, whole.notebooks);
        QCOMPARE(shown.pagesByID, whole.pagesByID);
        QCOMPARE(shown.sectionsByID, whole.sectionsByID);
        QCOMPARE(shown.groupsByID, whole.groupsByID);
        QCOMPARE(shown.notebooksByID, whole.notebooksByID);
    }
};

QTEST_GUILESS_MAIN(TestLibraryOps)
#include "tst_libraryops.moc"
