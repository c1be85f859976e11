/*
 * Tests the page list and its context menu against a library of real files, with a fake editor
 * page and a clock set by hand. The sidebar selection picks a section, whose pages become the
 * rows; renames, drops and menu entries go through the library operations, which write the files,
 * renew the snapshot and record an undo step, and the list then adjusts its rows. Many tests
 * therefore compare rows, files and undo steps together. Some results arrive through the event
 * loop and are waited for with the QTRY macros.
 */
#include "App/Shell/AppModel.h"
#include "App/Core/CommandRegistry.h"
#include "App/Editing/EditorSession.h"
#include "App/Operations/LibraryOperations.h"
#include "App/Library/LibrarySession.h"
#include "App/Editing/LibraryUndo.h"
#include "App/Core/Messages.h"
#include "App/Organize/MoveChooser.h"
#include "App/Organize/PageContextMenuModel.h"
#include "App/Organize/PageListModel.h"
#include "App/Search/SearchIndexSession.h"
#include "App/Library/Selection.h"
#include "App/Core/SidebarItem.h"
#include "App/Core/SortList.h"
#include "Storage/LibraryStore.h"
#include "Storage/YAMLMap.h"
#include "Storage/LibrarySnapshot.h"
#include "Storage/SortMode.h"
#include "Support/LibraryFiles.h"
#include "Support/ModelFixture.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QtTest>

namespace {
// Work: Meetings (A ▸ a1 ▸ a11, B, C), Archive (Old), Projects ▸ Alpha; Home: Chores.
struct Setup {
    // The initialisers below run from top to bottom and use what earlier ones returned: a section
    // needs its notebook's value and a page its section's. The library must stay first.
    LibraryFixture lib;
    QString nb = lib.notebook("nb", "Work");
    QString s1 = lib.section("s1", "Meetings", nb);
    QString s2 = lib.section("s2", "Archive", nb);
    QString g1 = lib.group("g1", "Projects", nb);
    QString s3 = lib.section("s3", "Alpha", g1);
    QString nb2 = lib.notebook("nb2", "Home");
    QString s4 = lib.section("s4", "Chores", nb2);
    QString a = lib.page("a", "A", s1);
    // A subpage takes its section's value like any page, but names its parent by id. So a11 hangs
    // under a1, and a1 under a.
    QString a1 = lib.subpage("a1", "a1", s1, "a");
    QString a11 = lib.subpage("a11", "a11", s1, "a1");
    QString b = lib.page("b", "B", s1);
    QString c = lib.page("c", "C", s1);
    QString old = lib.page("old", "Old", s2);
    FakeEditorPage editor;
    ManualClock clock;
    // Built in the constructor's body and destroyed in reverse order: the menu goes before the
    // list it refers to, and the list before the model.
    std::unique_ptr<AppModel> model;
    std::unique_ptr<PageListModel> list;
    QStringList shownInFolder;
    std::unique_ptr<PageContextMenuModel> menu;

    Setup()
    {
        model = std::make_unique<AppModel>(lib.root, &editor, synchronous(), *lib.prefs, clock);
        // Sends deleted pages to a folder inside the fixture's own directory instead of the
        // desktop's trash. It has to be set before a test deletes anything.
        model->library().store().trashOverride = lib.dir.filePath("Trash");
        // Selected before the list is made, so the list starts out with the rows of Meetings.
        model->selection().setSidebarSelection(SidebarItem::section("s1"));
        list = std::make_unique<PageListModel>(model->library(), model->selection(), model->editor(),
                                               model->operations(), model->undo());
        // The callback notes the path instead of opening a file manager. It captures this, so a
        // Setup must stay where it was built.
        menu = std::make_unique<PageContextMenuModel>(model->library(), model->operations(), *list, model->commands(),
                                                      [this](const QString &file) { shownInFolder << file; });
    }
    // Reads the current snapshot on each call, so a value fetched before an operation is out of
    // date after it. An unknown id gives a default PageInfo with an empty title.
    PageInfo info(const QString &id) const { return model->library().snapshot().pagesByID.value(id); }
    Selection &selection() const { return model->selection(); }
    std::optional<QString> open() const { return selection().selectedPageID(); }
    int steps() const { return model->undo().manager().undoCount(); }
    // Runs the menu entry of the page with this title.
    void choose(const QString &pageID, const QString &title)
    {
        // Kept in a local variable because find returns a pointer into this list.
        const QList<PageMenuEntry> entries = menu->entries(pageID);
        // The search goes down into submenus: "Home › Chores", for one, is a child of "Move To"
        // and is still found from the top level.
        const PageMenuEntry *entry = PageMenuEntry::find(entries, title);
        // QVERIFY2 returns from this helper only. The failure is recorded, but the calling test
        // goes on.
        QVERIFY2(entry, qPrintable(title));
        QVERIFY2(entry->enabled, qPrintable(title));
        entry->run();
    }
};
} // namespace

// Slots ending in _data give the rows for the test of the same name. Most tests make a fresh
// Setup, so files, selection and undo steps start out the same.
class TestPageList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ------------------------------------------------------------ rows

    void rowsAreTheSelectedSectionsPagesWithSubpagesUnderTheirParents()
    {
        Setup s;
        // Depth first: a page is followed by its whole subtree before its next sibling, so a11
        // stands between a1 and b.
        QCOMPARE(s.list->rowOrder(), (QStringList{"a", "a1", "a11", "b", "c"}));
        // Depth counts the parents above a page: a is 0, a1 is 1 and a11 is 2.
        QCOMPARE(s.list->index(2).data(PageListModel::DepthRole).toInt(), 2);
        QCOMPARE(s.list->index(0).data(PageListModel::TopLevelRole).toBool(), true);
        QCOMPARE(s.list->index(2).data(PageListModel::TopLevelRole).toBool(), false);

        s.selection().setSidebarSelection(SidebarItem::section("s2"));
        QCOMPARE(s.list->rowOrder(), QStringList{"old"});
        s.selection().setSidebarSelection(SidebarItem::section("s3"));
        QCOMPARE(s.list->rowCount(), 0);
        // An empty section is still a section and keeps its id, whereas the tags entry below has
        // no section at all.
        QCOMPARE(s.list->sectionID(), std::optional<QString>("s3"));
        s.selection().setSidebarSelection(SidebarItem::tags());
        QCOMPARE(s.list->sectionID(), std::nullopt);
    }

    void aRowShowsUntitledItsColourItsPinAndItsFirstThreeTags()
    {
        Setup s;
        // A changed copy is enough, since rowValues works from the PageInfo it is given; nothing
        // is written to the library.
        PageInfo page = s.info("b");
        page.title.clear();
        page.color = QStringLiteral("indigo");
        page.pinned = true;
        page.tags = QStringList{"one", "two", "three", "four", "five"};
        // Noon UTC keeps the date on 5 March in nearly every time zone.
        page.created = QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC);
        // The locale is passed in so that the date text does not depend on the machine's settings.
        const auto row = s.list->rowValues(page, 1, QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(row.title, QStringLiteral("Untitled"));
        QVERIFY(row.stripe.has_value());
        QVERIFY(row.pinned);
        QCOMPARE(row.facts, QStringLiteral("Mar 5, 2024  #one #two #three"));

        // An unknown colour name gives no stripe instead of some default colour.
        page.color = QStringLiteral("no such colour");
        QVERIFY(!s.list->rowValues(page, 0).stripe);
    }

    void snippet_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<std::optional<QString>>("expected");
        // Traced through: "Plans" equals the title and is skipped, the blank line is skipped, "
        // Buy milk\t" is trimmed and returned, and "More" is never reached.
        QTest::newRow("the title line is skipped") << "Plans\n\n  Buy milk\t\nMore" << "Plans"
                                                   << std::optional<QString>("Buy milk");
        QTest::newRow("only the title") << "Plans\n" << "Plans" << std::optional<QString>();
        QTest::newRow("blank lines of spaces") << "Plans\n \t \nNext" << "Plans" << std::optional<QString>("Next");
        // Each break must end a line. If one did not, two pieces would stay joined, no longer
        // equal the title "T" and be returned in place of "Last".
        QTest::newRow("every kind of line break")
            << QStringLiteral("T\r\nT\rT\vT\fT\u0085T\u2028T\u2029Last") << "T" << std::optional<QString>("Last");
        QTest::newRow("cut at 120 characters") << QString(130, u'x') << "T" << std::optional<QString>(QString(120, u'x'));
        // The e and its combining accent are two code units but one character, the 120th. Cutting
        // by code units would leave a bare e, so the result is 121 units long.
        QTest::newRow("cut between whole characters")
            << QString(119, u'x') + QStringLiteral("e\u0301zz") << "T"
            << std::optional<QString>(QString(119, u'x') + QStringLiteral("e\u0301"));
        // Every line equal to the title is skipped until another text turns up, not just the first
        // one.
        QTest::newRow("the title repeated as a heading under it") << "Plans\nPlans\n\nPlans\nBody" << "Plans"
                                                                   << std::optional<QString>("Body");
        QTest::newRow("an indented title still counts as the title") << "  Plans  \nBody" << "Plans"
                                                                       << std::optional<QString>("Body");
    }
    // Each row is checked twice, on the full text and on the shortened text that the list stores.
    // snippetSource is not given the title, so it must keep enough for the title lines to be
    // skipped later.
    void snippet()
    {
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(PageListModel::snippet(text, title), expected);
        // What the list keeps of a page's text from the index gives the same snippet.
        QCOMPARE(PageListModel::snippet(PageListModel::snippetSource(text), title), expected);
    }

    void aPageOutOfTheIndexHasNoSnippetAndANewIndexRedrawsTheRows()
    {
        Setup s;
        QVERIFY(!s.list->index(0).data(PageListModel::SnippetRole).isValid());
        QHash<QString, QString> texts{{"a", "A\nFirst line"}};
        // The source of page texts can be replaced. No value means that the page is not in the
        // index, which differs from an indexed page without text. The lambda reads texts by
        // reference, so texts must live as long as the list asks for snippets.
        s.list->plainText = [&](const QString &id) -> std::optional<QString> {
            return texts.contains(id) ? std::optional<QString>(texts.value(id)) : std::nullopt;
        };
        QSignalSpy redraw(s.list.get(), &PageListModel::dataChanged);
        // Setting plainText alone tells the views nothing; this call makes the list announce that
        // its rows changed, in one signal.
        s.list->indexChanged();
        QCOMPARE(redraw.count(), 1);
        QCOMPARE(s.list->index(0).data(PageListModel::SnippetRole).toString(), QStringLiteral("First line"));
        // Row 3 is b, which has no entry in texts. The role then gives an invalid value, not an
        // empty string.
        QVERIFY(!s.list->index(3).data(PageListModel::SnippetRole).isValid());
    }

    void theRowsShowTheIndexedTextAndKeepItUntilTheIndexAnswersAgain()
    {
        SmallLibrary lib(QStringLiteral("Stand-up at nine\n"));
        FakeEditorPage page;
        ManualClock clock;
        // With background options the index is built while the test runs, so the index's results
        // are waited for below.
        AppModelOptions options = background();
        options.indexFolder = lib.dir.filePath(QStringLiteral("support"));
        AppModel model(lib.root, &page, options, *lib.prefs, clock);
        // A revision above zero means that the index has answered once, before the list is
        // connected to it.
        QTRY_VERIFY(model.searchIndex().indexRevision() > 0);
        model.selection().setSidebarSelection(SidebarItem::section("s1"));
        PageListModel list(model.library(), model.selection(), model.editor(), model.operations(), model.undo());
        list.readSnippetsFrom(model.searchIndex());
        // Looks the row up again on each call, because added pages can shift the rows.
        auto snippetOf = [&list](const QString &id) { return list.index(list.rowOf(id)).data(PageListModel::SnippetRole); };

        QTRY_COMPARE(snippetOf("p1").toString(), QStringLiteral("Stand-up at nine"));

        const quint64 revision = model.searchIndex().indexRevision();
        lib.page(QStringLiteral("p3"), QStringLiteral("Wednesday"), lib.s1, QStringLiteral("Retro\n"));
        model.library().reload();
        QTRY_VERIFY(model.searchIndex().indexRevision() > revision);
        // Compared without waiting, on purpose: the known snippet has to be there at once,
        // although the index has moved on and p3 may not have been read yet.
        QCOMPARE(snippetOf("p1").toString(), QStringLiteral("Stand-up at nine"));
        QTRY_COMPARE(snippetOf("p3").toString(), QStringLiteral("Retro"));

        // The index's later revisions redraw only the rows whose text they changed.
        lib.page(QStringLiteral("p4"), QStringLiteral("Thursday"), lib.s1, QStringLiteral("Planning\n"));
        model.library().reload();
        // Created after the reload call, so signals sent during that call are not counted and the
        // loop below sees the later ones.
        QSignalSpy redraws(&list, &QAbstractItemModel::dataChanged);
        QTRY_COMPARE(snippetOf("p4").toString(), QStringLiteral("Planning"));
        QVERIFY(!redraws.isEmpty());
        // The first and the last row of each signal must both be p4's, which rules out a wider
        // range that merely includes it.
        for (const QList<QVariant> &redraw : std::as_const(redraws)) {
            QCOMPARE(redraw.at(0).toModelIndex().row(), list.rowOf(QStringLiteral("p4")));
            QCOMPARE(redraw.at(1).toModelIndex().row(), list.rowOf(QStringLiteral("p4")));
        }

        model.selection().setSidebarSelection(SidebarItem::section("s2"));
        QCOMPARE(list.rowCount(), 0);
    }

    // ------------------------------------------------------------ following the library

    void aChangeToAnotherSectionLeavesTheRowsAlone()
    {
        Setup s;
        QSignalSpy resets(s.list.get(), &QAbstractItemModel::modelAboutToBeReset);
        QSignalSpy redraws(s.list.get(), &QAbstractItemModel::dataChanged);
        QSignalSpy inserts(s.list.get(), &QAbstractItemModel::rowsInserted);
        // This page goes into Archive while the list shows Meetings.
        QVERIFY(s.model->operations().createPage(QStringLiteral("s2"), QStringLiteral("Newer"), QString(), std::nullopt,
                                                 {}, std::nullopt, false));
        s.model->operations().setPinnedPage(QStringLiteral("old"), true);
        // Proves that both changes reached the library; otherwise the zero counts below could mean
        // that nothing had happened.
        QCOMPARE(s.model->library().snapshot().sectionsByID.value("s2").pages.size(), 2);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(redraws.count(), 0);
        QCOMPARE(inserts.count(), 0);
        QCOMPARE(s.list->rowOrder(), (QStringList{"a", "a1", "a11", "b", "c"}));
    }

    void aChangeInTheShownSectionMovesRowsAndKeepsTheSelectedRow_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("a page added") << "create" << QStringList{"a", "a1", "a11", "b", "c", "new"};
        QTest::newRow("a page and its subpages deleted") << "delete" << QStringList{"b", "c"};
        QTest::newRow("a page moved away") << "move" << QStringList{"a", "a1", "a11", "c"};
        // b already stands right below a's subtree, so becoming a's last subpage changes its depth
        // but not its place.
        QTest::newRow("a page made a subpage") << "indent" << QStringList{"a", "a1", "a11", "b", "c"};
        QTest::newRow("pages reordered by hand") << "reorder" << QStringList{"c", "a", "a1", "a11", "b"};
        QTest::newRow("the library read as a whole") << "reload" << QStringList{"a", "a1", "a11", "b", "c"};
    }
    void aChangeInTheShownSectionMovesRowsAndKeepsTheSelectedRow()
    {
        QFETCH(QString, operation);
        QFETCH(QStringList, rows);
        Setup s;
        // Watches the model during the operation and fails the test if its row signals and its
        // contents disagree.
        QAbstractItemModelTester tester(s.list.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The move takes b out of the section, so c is the row to follow there.
        const QString kept = operation == "move" ? QStringLiteral("c") : QStringLiteral("b");
        // A persistent index follows its row through inserts, moves and removals elsewhere, but a
        // model reset invalidates it. That makes it a check that the view would keep its
        // selection.
        const QPersistentModelIndex selected = s.list->index(s.list->rowOf(kept));
        QSignalSpy resets(s.list.get(), &QAbstractItemModel::modelAboutToBeReset);
        LibraryOperations &operations = s.model->operations();
        if (operation == "create") {
            QVERIFY(operations.createPage(QStringLiteral("s1"), QStringLiteral("New"), QString(), std::nullopt, {},
                                          std::nullopt, false));
        } else if (operation == "delete") {
            // Deleting answers through a future, so the rows are read only once it has finished.
            QFuture<void> deleted = operations.deletePages({QStringLiteral("a")});
            QTRY_VERIFY(deleted.isFinished());
        } else if (operation == "move") {
            operations.movePage(QStringLiteral("b"), QStringLiteral("s2"));
        } else if (operation == "indent") {
            operations.indentPage(QStringLiteral("b"));
        } else if (operation == "reorder") {
            // Takes row numbers and the row to insert before: c goes from row 4 to row 0.
            s.list->movePages({int(s.list->rowOf(QStringLiteral("c")))}, 0);
        } else {
            s.model->library().reload();
        }
        QStringList shown = s.list->rowOrder();
        // A new page's id is made by the store: it stands in the table as "new".
        for (QString &id : shown)
            if (!s.info(id).title.isEmpty() && s.info(id).title == QStringLiteral("New"))
                id = QStringLiteral("new");
        QCOMPARE(shown, rows);
        QCOMPARE(resets.count(), 0);
        QVERIFY(selected.isValid());
        QCOMPARE(selected.data(PageListModel::PageIDRole).toString(), kept);
    }

    // ------------------------------------------------------------ selection

    void select_data()
    {
        // Columns: the page open at first, the pages gathered before, the set the view reports,
        // then the gathered order and the open page expected afterwards. An empty order means that
        // no group is gathered.
        QTest::addColumn<QString>("open");
        QTest::addColumn<QStringList>("gathered");
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QString>("openAfter");
        QTest::newRow("one row opens its page") << "a" << QStringList{} << QStringList{"b"} << QStringList{} << "b";
        QTest::newRow("the open page's row again") << "a" << QStringList{} << QStringList{"a"} << QStringList{} << "a";
        // The open page leads the gathering even though it stands lower in the list, so the order
        // is c, a and not a, c.
        QTest::newRow("Ctrl-click gathers from the open page")
            << "c" << QStringList{} << QStringList{"c", "a"} << QStringList{"c", "a"} << "c";
        // c comes first as the open page; the others follow as the rows stand, with a1 between a
        // and b.
        QTest::newRow("Shift-click joins in row order")
            << "c" << QStringList{} << QStringList{"a", "b", "c", "a1"} << QStringList{"c", "a", "a1", "b"} << "c";
        // Pages gathered earlier keep b, a, and only the new page c is added at the end.
        QTest::newRow("gathering keeps its order")
            << "a" << QStringList{"b", "a"} << QStringList{"a", "b", "c"} << QStringList{"b", "a", "c"} << "a";
        // Leaving the gathered group does not close a page: a is no longer gathered but stays in
        // the editor.
        QTest::newRow("Ctrl-click takes the open page away, it stays open")
            << "a" << QStringList{"a", "b", "c"} << QStringList{"b", "c"} << QStringList{"b", "c"} << "a";
        // A single remaining page is not a group, so the gathering is emptied and that page is
        // opened.
        QTest::newRow("narrowing to one opens it")
            << "a" << QStringList{"a", "b"} << QStringList{"b"} << QStringList{} << "b";
        QTest::newRow("deselecting everything changes nothing") << "a" << QStringList{} << QStringList{}
                                                                << QStringList{} << "a";
        // The page old exists, but in another section, so it is no row here and is dropped from
        // the order.
        QTest::newRow("ids that are no rows are not gathered")
            << "a" << QStringList{} << QStringList{"a", "b", "old"} << QStringList{"a", "b"} << "a";
    }
    void select()
    {
        QFETCH(QString, open);
        QFETCH(QStringList, gathered);
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, order);
        QFETCH(QString, openAfter);
        Setup s;
        s.model->editor().openPageByID(open);
        s.selection().setSelectedPageOrder(gathered);
        // The number of editor calls so far; selecting the page that is already open must add
        // none.
        const int scripts = int(s.editor.calls.size());
        // The chosen ids arrive as a set, which has no order. The row order passed along is what
        // puts newly gathered pages in sequence.
        s.list->select(QSet<QString>(chosen.cbegin(), chosen.cend()), s.list->rowOrder());
        QCOMPARE(s.selection().selectedPageOrder(), order);
        QCOMPARE(s.open(), std::optional<QString>(openAfter));
        if (openAfter == open) // the open page is not loaded again
            QCOMPARE(int(s.editor.calls.size()), scripts);
    }

    void theListShowsTheOpenPageOrTheGatheredPagesAsSelected()
    {
        Setup s;
        s.model->editor().openPageByID("a");
        // With nothing gathered, the open page counts as the selection.
        QCOMPARE(s.list->selectedIDs(), QSet<QString>{"a"});
        s.selection().setSelectedPageOrder({"b", "c"});
        QCOMPARE(s.list->selectedIDs(), (QSet<QString>{"b", "c"}));
        // The open page keeps its selected look while others are gathered.
        QVERIFY(s.list->index(0).data(PageListModel::SelectedRole).toBool());
        QVERIFY(!s.list->index(1).data(PageListModel::SelectedRole).toBool());
    }

    // ------------------------------------------------------------ rename in place

    void returnThenTheLossOfFocusRenamesOnce()
    {
        Setup s;
        s.list->setRenamingID(QStringLiteral("b"));
        // Committing also ends the rename. The second commit finds that b is no longer being
        // renamed and is ignored, so "Budget again" never reaches the library.
        s.list->commitRename("b", "Budget");
        QCOMPARE(s.list->renamingID(), std::nullopt);
        s.list->commitRename("b", "Budget again"); // the field's loss of focus
        QTRY_COMPARE(s.info("b").title, QStringLiteral("Budget"));
        QCOMPARE(s.steps(), 1);
        // The url is read again from the snapshot, because the rename may have given the file a
        // new name.
        QVERIFY(QFileInfo::exists(s.info("b").url));
        QCOMPARE(s.model->library().store().readPage(s.info("b").url).meta.value(u"title"), std::optional<QString>("Budget"));
    }

    void renamePageStartsTheRenameInTheOpenPagesRowAndWaitsForAPage()
    {
        Setup s;
        // The command's rule is a function of the current state, so it can be called here with
        // states made up for the test.
        const CommandRule waitsFor = s.model->commands().find("page.rename")->enabledWhen;
        QVERIFY(!waitsFor({}));
        QVERIFY(waitsFor({.selectedPage = true}));
        s.model->editor().openPageByID("b");
        s.list->renameOpenPage();
        QCOMPARE(s.list->renamingID(), std::optional<QString>("b"));
        QVERIFY(s.list->index(s.list->rowOf("b")).data(PageListModel::RenamingRole).toBool());
    }

    void renamesThatChangeNothing_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("escape");
        QTest::newRow("an empty field") << "" << false;
        QTest::newRow("spaces only") << "   " << false;
        QTest::newRow("the unchanged title") << "B" << false;
        QTest::newRow("Escape, then the loss of focus") << "Other" << true;
    }
    void renamesThatChangeNothing()
    {
        QFETCH(QString, draft);
        QFETCH(bool, escape);
        Setup s;
        // Taken before the rename starts and compared at the end, so a file written without need
        // would show even if the title stayed the same.
        const auto before = LibraryFiles::picture(s.lib.root);
        s.list->setRenamingID(QStringLiteral("b"));
        // Escape clears the renaming id first. The commit that follows from the loss of focus then
        // has no rename to finish, although its draft "Other" is a valid new title.
        if (escape)
            s.list->setRenamingID(std::nullopt);
        s.list->commitRename("b", draft);
        // Gives queued work a chance to run. Without it a rename started by mistake might not show
        // yet.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(s.info("b").title, QStringLiteral("B"));
        QCOMPARE(s.steps(), 0);
        QCOMPARE(LibraryFiles::picture(s.lib.root), before);
    }

    // ------------------------------------------------------------ drag

    void aDraggedRowCarriesItsPageAndADropReordersTheSection()
    {
        Setup s;
        std::unique_ptr<QMimeData> data(s.list->mimeData({s.list->index(3)}));
        // The payload is the prefix "page:" and the page's id; the drop reads the same form back.
        QCOMPARE(data->text(), QStringLiteral("page:b"));
        // C above A: a drop on a row lands before it.
        std::unique_ptr<QMimeData> dragged(s.list->mimeData({s.list->index(4)}));
        QVERIFY(s.list->dropMimeData(dragged.get(), Qt::MoveAction, 0, 0, QModelIndex()));
        // a keeps its subpages directly below it, and c goes before the whole group.
        QCOMPARE(s.list->rowOrder(), (QStringList{"c", "a", "a1", "a11", "b"}));
        QCOMPARE(s.steps(), 1);
        // The order is written into the pages, so a rescan keeps it.
        s.model->library().reload();
        QCOMPARE(s.list->rowOrder(), (QStringList{"c", "a", "a1", "a11", "b"}));
    }

    // The destination is the row to insert before, with a, a1, a11, b, c as rows 0 to 4. For b at
    // row 3, both 3 and 4 mean its present place. A parent moves with its subtree, a being rows 0
    // to 2, so every destination from 0 to 3 leaves it where it is.
    void aRowLetGoWhereItStandsChangesNothing_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("destination");
        QTest::newRow("on its own row") << "b" << 3;
        QTest::newRow("just below itself") << "b" << 4;
        QTest::newRow("the last row below the list") << "c" << 5;
        QTest::newRow("a parent among its subpages") << "a" << 2;
        QTest::newRow("a parent below its subpages") << "a" << 3;
        QTest::newRow("a subpage below its own subpage") << "a1" << 3;
    }
    void aRowLetGoWhereItStandsChangesNothing()
    {
        QFETCH(QString, page);
        QFETCH(int, destination);
        Setup s;
        // Sorted by title: a real move would turn the section manual and number every page.
        s.model->operations().setSortMode(SortMode::titleAscending, SortList::pages("s1"));
        const auto before = LibraryFiles::picture(s.lib.root);
        const QStringList rows = s.list->rowOrder();
        QMimeData data;
        data.setText("page:" + page);
        // The drop is still accepted, although it changes nothing; refusing is kept for payloads
        // that are not rows of this list.
        QVERIFY(s.list->dropMimeData(&data, Qt::MoveAction, destination, 0, QModelIndex()));
        QCOMPARE(s.list->rowOrder(), rows);
        QCOMPARE(s.steps(), 0);
        QCOMPARE(LibraryFiles::picture(s.lib.root), before);
    }

    void theListTakesNoDropFromOutsideItself_data()
    {
        QTest::addColumn<QString>("text");
        // A real page, but not in the shown section: the id has to be one of the list's rows, not
        // merely known to the library.
        QTest::newRow("a page of another section") << "page:old";
        QTest::newRow("an unknown page") << "page:nothing";
        QTest::newRow("plain text") << "hello";
        QTest::newRow("an empty page reference") << "page:";
    }
    void theListTakesNoDropFromOutsideItself()
    {
        QFETCH(QString, text);
        Setup s;
        QMimeData data;
        data.setText(text);
        // Both are checked because a drop can reach dropMimeData directly; it must refuse by
        // itself and not rely on an earlier canDropMimeData.
        QVERIFY(!s.list->canDropMimeData(&data, Qt::MoveAction, 0, 0, QModelIndex()));
        QVERIFY(!s.list->dropMimeData(&data, Qt::MoveAction, 0, 0, QModelIndex()));
        QMimeData files;
        // A page's own file, carried as a URL the way a file manager would, is refused too.
        files.setUrls({QUrl::fromLocalFile(s.old)});
        QVERIFY(!s.list->canDropMimeData(&files, Qt::MoveAction, 0, 0, QModelIndex()));
        QCOMPARE(s.steps(), 0);
    }

    // ------------------------------------------------------------ trash

    void deleteTakesTheGatheredPagesToTheTrashAsOneStep()
    {
        Setup s;
        s.model->editor().openPageByID("b");
        s.selection().setSelectedPageOrder({"b", "a"});
        // The pages come in the order they were gathered, not in row order.
        QCOMPARE(s.list->pagesToTrash(), (QStringList{"b", "a"}));
        s.list->trashSelected();
        QTRY_VERIFY(!QFileInfo::exists(s.b));
        // Only a was gathered, but its subpages a1 and a11 go with it.
        for (const QString &path : {s.a, s.a1, s.a11})
            QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(s.list->rowOrder(), QStringList{"c"});
        // The title counts the two chosen pages, not the four files that went away.
        QCOMPARE(s.model->undo().undoMenuTitle(), std::optional<QString>("Undo Delete 2 Pages"));
        s.model->undo().undoCommand();
        QCOMPARE(s.list->rowOrder(), (QStringList{"a", "a1", "a11", "b", "c"}));
    }

    void trashingTheOpenPageWritesItsTypingFirstSoThatUndoBringsItBack()
    {
        Setup s;
        s.model->editor().openPageByID("a1");
        // The text exists only in the editor at this point; the file of a1 still has its old body.
        s.editor.type("Typed just now\n"); // not yet handed over by the editor
        // Deletes the parent of the open page. The open page has to be recognised inside the
        // deleted subtree, or its typing would not be written first.
        QFuture<void> done = s.model->operations().deletePage("a");
        QTRY_VERIFY(done.isFinished());
        QVERIFY(!QFileInfo::exists(s.a1));
        QVERIFY(!s.model->editor().openPage());
        s.model->undo().undoCommand();
        // Undo restores the file as it was when it was trashed, so the new text can only be here
        // if it was saved before the move.
        QCOMPARE(s.model->library().store().readPage(s.a1).body, QStringLiteral("Typed just now\n"));
    }

    // ------------------------------------------------------------ page menu

    void promoteSubpageIsOfferedOnlyToSubpages_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("a top-level page") << "a" << false;
        QTest::newRow("a subpage") << "a1" << true;
    }
    void promoteSubpageIsOfferedOnlyToSubpages()
    {
        QFETCH(QString, page);
        QFETCH(bool, enabled);
        Setup s;
        const auto entries = s.menu->entries(page);
        QCOMPARE(PageMenuEntry::find(entries, "Promote Subpage")->enabled, enabled);
        // Enabled in both rows of the table, even for a, which has no page above it to go under.
        QVERIFY(PageMenuEntry::find(entries, "Make Subpage")->enabled);
    }

    // The steps build on each other: b is made a subpage before it is promoted, and pinned before
    // it is unpinned. Moving one step changes what the next one finds.
    void theMenuChangesThePageOnDisk()
    {
        Setup s;
        s.choose("b", "Make Subpage");
        QCOMPARE(s.info("b").parentID, std::optional<QString>("a"));
        QCOMPARE(s.model->undo().undoMenuTitle(), std::optional<QString>("Undo Make “B” a Subpage"));
        s.choose("b", "Promote Subpage");
        QCOMPARE(s.info("b").parentID, std::nullopt);

        s.choose("b", "Pin to Top");
        QVERIFY(s.info("b").pinned);
        // A pinned page offers "Unpin" in place of "Pin to Top", so the entries are asked for
        // again after each change.
        QVERIFY(PageMenuEntry::find(s.menu->entries("b"), "Unpin"));
        s.choose("b", "Unpin");
        QVERIFY(!s.info("b").pinned);

        s.choose("b", "Indigo");
        QCOMPARE(s.model->library().store().readPage(s.b).meta.value(u"color"), std::optional<QString>("indigo"));
        // Choosing "None" removes the color key from the file instead of writing an empty value.
        s.choose("b", "None");
        QVERIFY(!s.model->library().store().readPage(s.b).meta.contains(u"color"));

        // This entry only starts the rename in the row; the title changes later, through
        // commitRename.
        s.choose("b", "Rename…");
        QCOMPARE(s.list->renamingID(), std::optional<QString>("b"));

        s.choose("b", "Show in Folder");
        QCOMPARE(s.shownInFolder, QStringList{s.info("b").url});

        // The store makes the new page's id, so the test finds the page through the selection,
        // which the entry moves to it.
        s.choose("a", "New Subpage");
        QCOMPARE(s.open().has_value(), true);
        QCOMPARE(s.info(*s.open()).parentID, std::optional<QString>("a"));
        QCOMPARE(s.info(*s.open()).title, QStringLiteral("Untitled"));
    }

    void moveToListsEverySectionByItsPlaceAndMovesThePageWithItsSubpages()
    {
        Setup s;
        const auto entries = s.menu->entries("a");
        const PageMenuEntry *moveTo = PageMenuEntry::find(entries, "Move To");
        QStringList titles;
        for (const PageMenuEntry &entry : moveTo->children)
            titles << entry.title;
        // The sidebar's order (here the order of making), not the folders' names.
        QCOMPARE(titles, (QStringList{"Work", "Work › Meetings", "Work › Archive", "Work › Projects › Alpha", "Home",
                                      "Home › Chores"}));
        // The page's own section stays in the list, so the places read the same for every page,
        // but it cannot be chosen.
        QVERIFY(!PageMenuEntry::find(entries, "Work › Meetings")->enabled);

        s.choose("a", "Home › Chores");
        QCOMPARE(s.info("a").sectionID, QStringLiteral("s4"));
        QCOMPARE(s.info("a1").sectionID, QStringLiteral("s4"));
        // The subtree moves as one: a11 still hangs under a1, and not directly under a.
        QCOMPARE(s.info("a11").parentID, std::optional<QString>("a1"));
        QCOMPARE(s.model->undo().undoMenuTitle(), std::optional<QString>("Undo Move “A”"));
    }

    void moveToFilteredByTypingMovesThePage()
    {
        Setup s;
        const auto entries = s.menu->entries("a");
        const PageMenuEntry *moveTo = PageMenuEntry::find(entries, "Move To");
        // This submenu is shown as a filter field with a list, which is what MoveChooser works on
        // below.
        QCOMPARE(moveTo->kind, PageMenuEntry::Kind::chooser);
        MoveChooser chooser(moveTo->children);
        // Matches "Home › Chores" regardless of case and from the middle of the title; choose then
        // runs that entry.
        chooser.setText("chor");
        QVERIFY(chooser.choose());
        QCOMPARE(s.info("a").sectionID, QStringLiteral("s4"));
        QCOMPARE(s.model->undo().undoMenuTitle(), std::optional<QString>("Undo Move “A”"));
    }

    // The sort word stands in the library's own metadata. An unknown word gives the same order as
    // no word at all, the order in which the notebooks were made.
    void moveToFollowsTheLibrarysNotebookOrder_data()
    {
        QTest::addColumn<QString>("sort");
        QTest::addColumn<QStringList>("notebooks");
        QTest::newRow("ascending titles") << "az" << QStringList{"Home", "Work"};
        QTest::newRow("an unknown word") << "sideways" << QStringList{"Work", "Home"};
        QTest::newRow("no key") << "" << QStringList{"Work", "Home"};
    }
    void moveToFollowsTheLibrarysNotebookOrder()
    {
        QFETCH(QString, sort);
        QFETCH(QStringList, notebooks);
        Setup s;
        if (!sort.isEmpty())
            s.model->library().store().updateLibraryMeta([&](YAMLMap &map) { map.setRaw("sort", sort); });
        // The metadata was changed through the store, so the snapshot the menu reads needs a
        // reload to take it in.
        s.model->library().reload();
        QStringList titles;
        for (const PageMenuEntry &entry : PageMenuEntry::find(s.menu->entries("a"), "Move To")->children)
            if (entry.kind == PageMenuEntry::Kind::groupTitle)
                titles << entry.title;
        QCOMPARE(titles, notebooks);
    }

    void moveToTrashAndExportRunTheirOperations()
    {
        Setup s;
        const auto entries = s.menu->entries("a");
        const PageMenuEntry *trash = PageMenuEntry::find(entries, "Move to Trash");
        QVERIFY(trash->destructive);
        const PageMenuEntry *exportMenu = PageMenuEntry::find(entries, "Export");
        QCOMPARE(exportMenu->children.size(), 5);
        QCOMPARE(exportMenu->children.first().title, QStringLiteral("Markdown…"));
        s.model->editor().openPageByID("a");
        // The export is real now: without the window's dialogs to ask where to write, it writes and says nothing.
        exportMenu->children.first().run();
        QVERIFY(!s.model->messages().statusMessage());
        QVERIFY(!s.model->messages().errorMessage());

        // The entries were fetched before the export ran; each holds its own action and can be run
        // later.
        trash->run();
        QTRY_VERIFY(!QFileInfo::exists(s.a));
        QCOMPARE(s.model->undo().undoMenuTitle(), std::optional<QString>("Undo Delete “A”"));
    }

    void aPageTheLibraryNoLongerHoldsHasNoMenu()
    {
        Setup s;
        // A menu may be asked for just after its page was deleted. An id missing from the snapshot
        // gives an empty list rather than entries for a default page.
        QVERIFY(s.menu->entries("gone").isEmpty());
    }
};

// Starts a QCoreApplication instead of a GUI one: the QTRY macros get their event loop, but
// nothing built in these tests may need a window.
QTEST_GUILESS_MAIN(TestPageList)
#include "tst_pagelist.moc"
