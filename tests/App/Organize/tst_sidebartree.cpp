/*
 * Tests the sidebar tree, the alphabet strip, the folder menus and inline renaming against a small
 * fixture library. A test that needs a library builds its own Setup, then usually puts a
 * SidebarTreeModel on top of that model's operations and selection. Changes go in through the
 * operations, the tree's drop methods or files on disk; they reach the library snapshot, and the
 * tree takes its rows from there. The checks read rows and roles, the snapshot and the undo count.
 * Order matters: folders added after Setup need a library reload, and signal spies are attached
 * once the tree has its first rows.
 */
#include "App/Organize/AlphabetIndex.h"
#include "App/Commands/FolderMenus.h"
#include "App/Operations/FolderRename.h"
#include "App/Organize/SidebarTreeModel.h"
#include "Platform/WorkPool.h"
#include "Support/ModelFixture.h"
#include "Support/PageFiles.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

// Test data columns carry their values by meta type, so SortMode has to be known as one for
// addColumn and QFETCH.
Q_DECLARE_METATYPE(SortMode)

using namespace std::chrono_literals;

class TestSidebarTree : public QObject {
    Q_OBJECT

    // Work: Meetings (Monday), a group Plans holding a group Later (Someday) and Roadmap; Home: Garden.
    struct Lib : LibraryFixture {
        // These keep what the fixture helpers return, which later calls take as the parent
        // argument. The tests themselves mostly use the literal ids.
        QString work, meetings, plans, later, someday, roadmap, home, garden;
        Lib()
        {
            // Parents come before children here, because each child call needs the value its
            // parent's call returned.
            work = notebook("work", "Work");
            meetings = section("meetings", "Meetings", work);
            plans = group("plans", "Plans", work);
            later = group("later", "Later", plans);
            someday = section("someday", "Someday", later);
            roadmap = section("roadmap", "Roadmap", plans);
            home = notebook("home", "Home");
            garden = section("garden", "Garden", home);
            // Two pages in Meetings and none elsewhere: the counts of 2 and 0 expected further
            // down rest on this.
            page("monday", "Monday", meetings);
            page("tuesday", "Tuesday", meetings);
        }
    };
    using Setup = ModelFixture<Lib>;

    // Lists one level only, in row order. The default, invalid parent stands for the top level, so
    // calling it with just the tree gives the notebooks.
    static QStringList titlesUnder(const SidebarTreeModel &tree, const QModelIndex &parent = {})
    {
        QStringList titles;
        for (int row = 0; row < tree.rowCount(parent); ++row)
            titles << tree.index(row, 0, parent).data().toString();
        return titles;
    }

private Q_SLOTS:
    void rowsFollowTheSidebarOrderWithCountsAndChildren()
    {
        Setup s;
        SidebarTreeModel tree(s.model.operations(), s.model.selection());
        QCOMPARE(titlesUnder(tree), QStringList({"Work", "Home"}));
        const QModelIndex work = tree.indexOf("work");
        QCOMPARE(titlesUnder(tree, work), QStringList({"Meetings", "Plans"}));
        QCOMPARE(titlesUnder(tree, tree.indexOf("plans")), QStringList({"Later", "Roadmap"}));
        QCOMPARE(tree.indexOf("meetings").data(SidebarTreeModel::CountRole), QVariant(2));
        QCOMPARE(tree.indexOf("garden").data(SidebarTreeModel::CountRole), QVariant(0));
        // A group has no count at all, which is an invalid QVariant and not 0; an empty section
        // such as Garden does report 0.
        QVERIFY(!tree.indexOf("plans").data(SidebarTreeModel::CountRole).isValid());
        // Someday lies three levels below its notebook's row, so this also checks that parent()
        // gives the same index that indexOf() finds for a nested group.
        QCOMPARE(tree.parent(tree.indexOf("someday")), tree.indexOf("later"));
        QCOMPARE(tree.itemAt(tree.indexOf("plans")), SidebarItem::group("plans"));

        // Colours and pins arrive with the next snapshot.
        s.model.operations().setColorFolder("garden", QStringLiteral("teal"));
        s.model.operations().setPinnedFolder("plans", true);
        QCOMPARE(tree.indexOf("garden").data(SidebarTreeModel::ColorRole), QVariant("teal"));
        QCOMPARE(tree.indexOf("plans").data(SidebarTreeModel::PinnedRole), QVariant(true));
        // Sorted Z–A, the notebook's children turn round.
        s.model.operations().setSortMode(SortMode::titleDescending, SortList::container("work"));
        // The index is looked up again instead of reusing the one taken above, since a plain
        // QModelIndex must not be kept across a model reset.
        QCOMPARE(titlesUnder(tree, tree.indexOf("work")), QStringList({"Plans", "Meetings"}));
    }

    // Another program's new page shows in its section's count without the tree being rebuilt, so the view
    // keeps its place; when the sort by latest activity moves the section's group up, the rows are rebuilt.
    void anOutsidePageUpdatesItsSectionsCountInPlace_data()
    {
        QTest::addColumn<SortMode>("mode");
        QTest::addColumn<bool>("rebuilt");
        QTest::addColumn<QStringList>("workRows");
        QTest::newRow("sorted by title") << SortMode::titleAscending << false << QStringList{"Meetings", "Plans"};
        // Roadmap lies inside Plans, so activity in Roadmap counts for Plans too and lifts the
        // whole group above Meetings.
        QTest::newRow("sorted by activity") << SortMode::recent << true << QStringList{"Plans", "Meetings"};
    }
    void anOutsidePageUpdatesItsSectionsCountInPlace()
    {
        QFETCH(SortMode, mode);
        QFETCH(bool, rebuilt);
        QFETCH(QStringList, workRows);
        Setup s;
        // Set before the tree and the spies exist, so the sort change itself is not among the
        // signals counted below.
        s.model.operations().setSortMode(mode, SortList::container("work"));
        SidebarTreeModel tree(s.model.operations(), s.model.selection());
        // Both sort modes start from the same order, so a different order at the end can come only
        // from the new page.
        QCOMPARE(titlesUnder(tree, tree.indexOf("work")), QStringList({"Meetings", "Plans"}));
        QSignalSpy resets(&tree, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&tree, &QAbstractItemModel::dataChanged);

        // A section's url is used as its directory; writing there directly bypasses the
        // operations, as another program would.
        const QString fresh = s.model.library().snapshot().sectionsByID.value("roadmap").url + "/Fresh.md";
        QFile file(fresh);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The 2099 dates make this page the latest activity in Work, which the sort by activity
        // needs to put Plans first.
        file.write("---\nid: fresh\ntitle: Fresh\ncreated: 2099-01-01T00:00:00Z\nmodified: 2099-01-01T00:00:00Z\n---\n\n"
                   "Written elsewhere\n");
        file.close();
        // The library is told of the changed path by hand, and the fixture's clock is then moved
        // on instead of sleeping. The checks that follow read the result at once, without waiting.
        s.model.library().filesChanged({fresh});
        s.clock.advance(150ms);

        QCOMPARE(tree.indexOf("roadmap").data(SidebarTreeModel::CountRole), QVariant(1));
        QCOMPARE(titlesUnder(tree, tree.indexOf("work")), workRows);
        // Sorted by title the order stays the same, so no reset is allowed; sorted by activity
        // exactly one is expected.
        QCOMPARE(resets.count(), rebuilt ? 1 : 0);
        if (!rebuilt) {
            QCOMPARE(changes.count(), 1);
            // The first argument of dataChanged is the top left index. It can be compared with a
            // fresh lookup because no reset came between.
            QCOMPARE(changes.first().at(0).value<QModelIndex>(), tree.indexOf("roadmap"));
        }
    }

    // A large library's rows are prepared on the pool: rows read from a snapshot that a newer one replaced
    // before they were ready never show, and a count changed meanwhile is not lost when they land.
    void rowsPreparedOnThePoolShowOnlyTheLatestSnapshot()
    {
        Setup s;
        // With 0 as the last argument even this small library's rows are prepared on the pool, so
        // they arrive later and the first check has to wait with QTRY_COMPARE.
        SidebarTreeModel tree(s.model.operations(), s.model.selection(), nullptr, 0);
        QTRY_COMPARE(titlesUnder(tree), QStringList({"Work", "Home"}));
        QStringList shown;
        // Notes Work's title at each reset, so rows that show only briefly are caught too.
        // Connected after the first rows landed, it leaves their reset out.
        connect(&tree, &QAbstractItemModel::modelReset, &tree, [&] { shown << tree.indexOf("work").data().toString(); });
        // The test handles no events between the two rounds, so the rows for Older are already out
        // of date when they could be delivered.
        for (const QString title : {"Older", "Newer"}) {
            // This is a local copy: the title is changed in it and the whole snapshot is then
            // handed back, which is what makes the tree prepare new rows.
            LibrarySnapshot snapshot = s.model.library().snapshot();
            for (NotebookInfo &notebook : snapshot.notebooks)
                if (notebook.id == "work")
                    notebook.title = title;
            s.model.library().setSnapshot(std::move(snapshot));
        }
        QTRY_COMPARE(titlesUnder(tree), QStringList({"Newer", "Home"}));
        // Seeing Newer does not prove that the job for Older has ended. Waiting for the pool and
        // then delivering the tree's posted events gives a late result its chance to show before
        // the list is compared.
        QVERIFY(workPool().waitForDone(30000));
        QCoreApplication::sendPostedEvents(&tree);
        QCOMPARE(shown, QStringList{"Newer"});
    }

    void aCountChangedWhileRowsArePreparedIsShownWhenTheyLand()
    {
        Setup s;
        SidebarTreeModel tree(s.model.operations(), s.model.selection(), nullptr, 0);
        // Waits for the first rows with a count of 0, so that the 1 expected at the end must come
        // from the new page.
        QTRY_COMPARE(tree.indexOf("roadmap").data(SidebarTreeModel::CountRole), QVariant(0));
        // Rows for this snapshot are under way when another program's page changes one section's count.
        s.model.library().setSnapshot(s.model.library().snapshot());
        const QString fresh = s.model.library().snapshot().sectionsByID.value("roadmap").url + "/Fresh.md";
        PageFiles::put(fresh, "---\nid: fresh\ntitle: Fresh\n---\n\nWritten elsewhere\n");
        s.model.library().filesChanged({fresh});
        s.clock.advance(150ms);
        // The library already knows the page here, so a wrong count after this point lies with the
        // tree and not with reading the file.
        QCOMPARE(s.model.library().snapshot().sectionsByID.value("roadmap").pages.size(), 1);
        QVERIFY(workPool().waitForDone(30000));
        QCoreApplication::sendPostedEvents(&tree);
        // The rows under way were read while Roadmap had no pages. Landing them as they are would
        // put the count back to 0 and lose the change.
        QTRY_COMPARE(tree.indexOf("roadmap").data(SidebarTreeModel::CountRole), QVariant(1));
    }

    void dragTokensSplitAtTheFirstColon_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("id");
        QTest::newRow("folder") << "folder:abc" << "folder" << "abc";
        QTest::newRow("id with colon") << "page:a:b" << "page" << "a:b";
        // The null kind marks text that is no token; the test checks isNull() on it to decide
        // whether parseToken should give a value.
        QTest::newRow("no colon") << "folderabc" << QString() << QString();
    }
    void dragTokensSplitAtTheFirstColon()
    {
        QFETCH(QString, text);
        QFETCH(QString, kind);
        QFETCH(QString, id);
        // For "page:a:b" the kind is "page" and the id is "a:b": later colons belong to the id.
        const auto token = SidebarTreeModel::parseToken(text);
        QCOMPARE(token.has_value(), !kind.isNull());
        if (token)
            QCOMPARE(*token, (SidebarTreeModel::Token{kind, id}));
    }

    void dropsOnRowsAcceptOnlyWhatTheRowTakes_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("accepted");
        // Sections and groups share the "folder" prefix, while notebooks and pages have their own.
        QTest::newRow("section into notebook") << "folder:meetings" << "home" << true;
        QTest::newRow("section into group") << "folder:garden" << "later" << true;
        QTest::newRow("group into other notebook") << "folder:plans" << "home" << true;
        QTest::newRow("group onto itself") << "folder:plans" << "plans" << false;
        // Later lies inside Plans, so accepting this would make each of them hold the other.
        QTest::newRow("group into its own child group") << "folder:plans" << "later" << false;
        QTest::newRow("folder onto a section") << "folder:garden" << "meetings" << false;
        QTest::newRow("page onto a section") << "page:monday" << "garden" << true;
        QTest::newRow("page onto a notebook") << "page:monday" << "home" << false;
        QTest::newRow("notebook into a notebook") << "notebook:home" << "work" << false;
        QTest::newRow("unknown folder") << "folder:nowhere" << "home" << false;
        QTest::newRow("not a token") << "plans" << "home" << false;
    }
    void dropsOnRowsAcceptOnlyWhatTheRowTakes()
    {
        QFETCH(QString, token);
        QFETCH(QString, target);
        QFETCH(bool, accepted);
        Setup s;
        SidebarTreeModel tree(s.model.operations(), s.model.selection());
        // The question and the drop must agree, and the question is asked first, while the library
        // is unchanged. An accepted drop leaves one undo step and a refused one leaves none.
        QCOMPARE(tree.canDropOn({token}, target), accepted);
        QCOMPARE(tree.dropOn({token}, target), accepted);
        QCOMPARE(s.model.undo().manager().undoCount(), accepted ? 1 : 0);
    }

    void aGroupDroppedIntoItsOwnDescendantStaysWhereItWas()
    {
        Setup s;
        SidebarTreeModel tree(s.model.operations(), s.model.selection());
        // mimeData() hands ownership to the caller, hence the delete after the last use. Its text
        // is the same token that the drop methods take.
        auto *data = tree.mimeData({tree.indexOf("plans")});
        QCOMPARE(data->text(), QStringLiteral("folder:plans"));
        // Row -1 means on the parent item itself, not between its children.
        QVERIFY(!tree.canDropMimeData(data, Qt::MoveAction, -1, 0, tree.indexOf("later")));
        // The drop is tried although the question above was answered with no, so the model has to
        // refuse by itself. Its return value is left aside; the snapshot checks below decide.
        tree.dropMimeData(data, Qt::MoveAction, -1, 0, tree.indexOf("later"));
        delete data;
        // The operation itself refuses too, whoever calls it, and says why.
        s.model.operations().moveFolder("plans", "later");
        QCOMPARE(s.model.messages().errorMessage(), std::optional<QString>("Can't move a folder into itself."));
        // Both links must be as before: with Plans under Later and Later under Plans, neither
        // would be reachable from Work any more.
        QCOMPARE(s.model.library().snapshot().containerOf.value("later"), QStringLiteral("plans"));
        QCOMPARE(s.model.library().snapshot().containerOf.value("plans"), QStringLiteral("work"));
        QCOMPARE(s.model.undo().manager().undoCount(), 0);
    }

    void everyMoveFromTheTreeIsUndone()
    {
        Setup s;
        SidebarTreeModel tree(s.model.operations(), s.model.selection());
        // Home does not take pages, and Garden is in Home already, yet the mixed drop returns true
        // because Plans can move.
        QVERIFY(tree.dropOn({"folder:plans", "page:monday", "folder:garden"}, "home"));
        QCOMPARE(titlesUnder(tree, tree.indexOf("home")), QStringList({"Garden", "Plans"}));
        QVERIFY(tree.dropOn({"page:monday", "page:tuesday"}, "garden"));
        QCOMPARE(tree.indexOf("garden").data(SidebarTreeModel::CountRole), QVariant(2));
        QCOMPARE(s.model.undo().manager().undoCount(), 3);
        // The two drops leave three steps between them. Undoing all three must bring back both the
        // folders and the pages.
        for (int i = 0; i < 3; ++i)
            s.model.undo().undoCommand();
        QCOMPARE(titlesUnder(tree, tree.indexOf("work")), QStringList({"Meetings", "Plans"}));
        QCOMPARE(tree.indexOf("meetings").data(SidebarTreeModel::CountRole), QVariant(2));
    }

    void droppingBetweenRowsReordersOrMovesIn()
    {
        Setup s;
        SidebarTreeModel tree(s.model.operations(), s.model.selection());
        s.model.operations().setSortMode(SortMode::titleAscending, SortList::container("work"));
        // Plans above Meetings: the displayed order is kept and the notebook turns manual.
        QVERIFY(tree.dropBetween({"folder:plans"}, QStringLiteral("work"), 0));
        // Row 0 is the place before Work's first child, so Plans goes from second to first. A
        // title sort could not show this order, which is why the mode must change.
        QCOMPARE(titlesUnder(tree, tree.indexOf("work")), QStringList({"Plans", "Meetings"}));
        QCOMPARE(s.model.operations().sortMode(SortList::container("work")), SortMode::manual);
        // A section from another notebook dropped between rows moves in.
        QVERIFY(tree.dropBetween({"folder:garden"}, QStringLiteral("work"), 1));
        QVERIFY(titlesUnder(tree, tree.indexOf("work")).contains("Garden"));
        // Notebooks reorder among themselves only.
        QVERIFY(!tree.canDropBetween({"folder:meetings"}, std::nullopt));
        // No parent means the top level, where the rows are notebooks; row 0 puts Home before
        // Work.
        QVERIFY(tree.dropBetween({"notebook:home"}, std::nullopt, 0));
        QCOMPARE(titlesUnder(tree), QStringList({"Home", "Work"}));
        // Let go on the line below an open notebook's last section, a notebook lands after that notebook.
        QVERIFY(tree.canDropBetween({"notebook:work"}, QStringLiteral("home")));
        // Work already follows Home, so the order stays the same, and the drop is still accepted.
        QVERIFY(tree.dropBetween({"notebook:work"}, QStringLiteral("home"), 1));
        QCOMPARE(titlesUnder(tree), QStringList({"Home", "Work"}));
        // Here the parent names the notebook to land after, not one to go into: Home stays at the
        // top level and the two change places.
        QVERIFY(tree.dropBetween({"notebook:home"}, QStringLiteral("work"), 2));
        QCOMPARE(titlesUnder(tree), QStringList({"Work", "Home"}));
    }

    void expandingWritesTheStoredSet()
    {
        Setup s;
        SidebarTreeModel tree(s.model.operations(), s.model.selection());
        tree.setExpanded("work", true);
        tree.setExpanded("plans", true);
        tree.setExpanded("plans", false);
        QVERIFY(tree.isExpanded("work"));
        QVERIFY(!tree.isExpanded("plans"));
        // Collapsing Plans takes it out of the stored list again, so only Work is left. Comparing
        // with a filled optional means that the key must really have been written.
        QCOMPARE(s.lib.prefs->stringList("expandedIDs"), std::optional<QStringList>(QStringList{"work"}));
    }

    void creatingAFolderKeepsTheOpenPageAndStartsItsRename()
    {
        Setup s;
        // Built before anything is created, because the rename has to start by itself. It shares
        // only the operations with the tree, so news of a new folder reaches it through them.
        FolderRename rename(s.model.operations());
        s.model.editor().openPageByID("monday");
        SidebarTreeModel tree(s.model.operations(), s.model.selection());
        tree.createSectionIn("home");
        QCOMPARE(s.model.editor().openPage()->id, QStringLiteral("monday"));
        QVERIFY(tree.isExpanded("home"));
        // Creating the section also selects it, and the selection is the way to learn its id here,
        // as createSectionIn() is not asked for one.
        const auto section = s.model.selection().sidebarSelection()->sectionID();
        QVERIFY(section);
        QCOMPARE(rename.renamingID(), section);

        const auto notebook = s.model.operations().createNotebook("New Notebook", std::nullopt, "Quick Notes");
        QCOMPARE(s.model.editor().openPage()->id, QStringLiteral("monday"));
        // The section's rename was never committed or cancelled; the new notebook simply takes its
        // place.
        QCOMPARE(rename.renamingID(), std::optional<QString>(notebook->id));
    }

    void returnThenFocusLossRenamesOnce()
    {
        Setup s;
        FolderRename rename(s.model.operations());
        // begin() makes Garden the folder being renamed. The first commit applies "Orchard" and
        // ends the rename; the second finds none under way and does nothing, so there is one title
        // change and one undo step.
        rename.begin("garden");
        rename.commit("garden", "Orchard");  // Return
        rename.commit("garden", "Orchard2"); // the focus loss that follows
        QCOMPARE(s.model.library().snapshot().sectionsByID.value("garden").title, QStringLiteral("Orchard"));
        QCOMPARE(s.model.undo().manager().undoCount(), 1);
        QVERIFY(!rename.renamingID());

        // Three ways in which nothing is renamed: a commit after a cancel, a begin with an unknown
        // id, and a title of blanks only. The title stays "Plans" and the undo count stays at 1.
        rename.begin("plans");
        rename.cancel(); // Escape
        rename.commit("plans", "Ideas");
        rename.begin("nowhere");
        QVERIFY(!rename.renamingID());
        rename.begin("plans");
        rename.commit("plans", "   ");
        QCOMPARE(s.model.library().snapshot().groupsByID.value("plans").title, QStringLiteral("Plans"));
        QCOMPARE(s.model.undo().manager().undoCount(), 1);
    }

    void titlesFileUnderTheirFirstLetter_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("letter");
        // The accent is dropped before filing, so É goes under E and does not end up under "#".
        QTest::newRow("accent") << "Éclair" << "E";
        QTest::newRow("leading spaces") << "  zebra" << "Z";
        QTest::newRow("digit") << "42 Street" << "#";
        QTest::newRow("blank") << "   " << "#";
        // A letter with no counterpart from A to Z is filed under "#", together with digits and
        // blank titles.
        QTest::newRow("greek") << "Ωmega" << "#";
        QTest::newRow("lower case") << "beta" << "B";
    }
    void titlesFileUnderTheirFirstLetter()
    {
        QFETCH(QString, title);
        QFETCH(QString, letter);
        QCOMPARE(AlphabetIndex::letterOf(title), letter);
    }

    void aNotebookOfThirtyOneSectionsSortedByTitleGetsTheStrip_data()
    {
        QTest::addColumn<int>("sections");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<SortMode>("mode");
        QTest::addColumn<bool>("strip");
        // This row meets all the conditions: more than 30 sections, expanded, sorted by title.
        // Each row after it breaks just one of them.
        QTest::newRow("31 sorted, expanded") << 31 << true << SortMode::titleAscending << true;
        QTest::newRow("30 sorted, expanded") << 30 << true << SortMode::titleAscending << false;
        QTest::newRow("31 collapsed") << 31 << false << SortMode::titleAscending << false;
        QTest::newRow("31 by date") << 31 << true << SortMode::created << false;
    }
    void aNotebookOfThirtyOneSectionsSortedByTitleGetsTheStrip()
    {
        QFETCH(int, sections);
        QFETCH(bool, expanded);
        QFETCH(SortMode, mode);
        QFETCH(bool, strip);
        Setup s;
        const QString big = s.lib.notebook("big", "Big");
        // The first letters run from A to Z and start over: section 25 is "Z25", section 26 is
        // "A26" and section 30 is "E30".
        for (int i = 0; i < sections; ++i)
            s.lib.section(QStringLiteral("s%1").arg(i), QString(QChar(u'A' + i % 26)) + QString::number(i), big);
        // The folders were added after Setup had built its model, so the library has to read them
        // in before a sort mode is set for the notebook.
        s.model.library().reload();
        s.model.operations().setSortMode(mode, SortList::container("big"));
        SidebarTreeModel tree(s.model.operations(), s.model.selection());
        tree.setExpanded("big", expanded);
        // The strip is worked out from the operations and the selection without the tree, so the
        // expanded state must be stored where these can see it.
        QCOMPARE(AlphabetIndex::stripNotebook(s.model.operations(), s.model.selection()),
                 strip ? std::optional<QString>("big") : std::nullopt);
    }

    void pinnedChildrenTakeOnlyLettersNobodyElseHas()
    {
        Setup s;
        s.lib.section("kiwi", "Kiwi", s.lib.home);
        s.lib.section("kale", "Kale", s.lib.home);
        s.model.library().reload();
        s.model.operations().setSortMode(SortMode::titleAscending, SortList::container("home"));
        // Kale would come before Kiwi by title, but once pinned it gives way: K goes to Kiwi,
        // which is not pinned. Garden is pinned too, yet keeps G because no other child begins
        // with it.
        s.model.operations().setPinnedFolder("kale", true);
        s.model.operations().setPinnedFolder("garden", true);
        const QList<AlphabetIndex::Entry> entries = AlphabetIndex::entries(s.model.operations(), "home");
        // One entry for each letter from A to Z plus "#", so a letter's position is fixed: A is 0,
        // G is 6, K is 10.
        QCOMPARE(entries.size(), 27);
        QCOMPARE(entries.at(10), (AlphabetIndex::Entry{"K", QStringLiteral("kiwi")}));
        QCOMPARE(entries.at(6), (AlphabetIndex::Entry{"G", QStringLiteral("garden")}));
        // A letter without a section keeps its entry but has no target.
        QCOMPARE(entries.at(0), (AlphabetIndex::Entry{"A", std::nullopt}));
        QCOMPARE(entries.last().letter, QStringLiteral("#"));
        // An unknown notebook gives the full strip as well, not an empty list.
        QCOMPARE(AlphabetIndex::entries(s.model.operations(), "nowhere").size(), 27);
    }

    void folderMenusOfferWhatTheKindAllows()
    {
        // The two flags stand for a folder that is not pinned and for offering "Show in Folder";
        // the checks at the end turn each of them round.
        auto actions = [](FolderKind kind) {
            QList<FolderMenus::Action> list;
            for (const FolderMenus::Item &item : FolderMenus::folderItems(kind, false, true))
                list << item.action;
            return list;
        };
        using A = FolderMenus::Action;
        const auto section = actions(FolderKind::section);
        QVERIFY(section.contains(A::newPage) && section.contains(A::sortPages) && section.contains(A::moveTo));
        QVERIFY(!section.contains(A::newSection) && !section.contains(A::newGroup) && !section.contains(A::sortSections));
        const auto notebook = actions(FolderKind::notebook);
        QVERIFY(notebook.contains(A::newSection) && notebook.contains(A::sortSections) && !notebook.contains(A::moveTo));
        const auto group = actions(FolderKind::group);
        QVERIFY(group.contains(A::newGroup) && group.contains(A::moveTo) && !group.contains(A::newPage));

        // Items are compared by action and title together, so a pinned folder must show "Unpin"
        // for the same pin action.
        QVERIFY(FolderMenus::folderItems(FolderKind::group, true, true).contains(FolderMenus::Item{A::pin, "Unpin"}));
        QVERIFY(!FolderMenus::folderItems(FolderKind::group, false, false).contains(FolderMenus::Item{A::showInFolder, "Show in Folder"}));
        QCOMPARE(FolderMenus::colorTitle(FolderMenus::colorNames().first()), QStringLiteral("Red"));
    }

    // Every notebook and group the folder may go into, by its path; never the folder itself or what it holds.
    void moveToOffersThePlacesAFolderMayGoInto_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("places");
        QTest::addColumn<QString>("current");
        // Home is listed although Garden is already there; it is the current place, which the test
        // expects to be the one disabled entry.
        QTest::newRow("a section") << "garden" << QStringList{"Work", "Work › Plans", "Work › Plans › Later", "Home"} << "Home";
        QTest::newRow("a group inside a group") << "later" << QStringList{"Work", "Work › Plans", "Home"} << "Work › Plans";
        // Plans is left out, and so is Later, because it lies inside Plans. Sections do not appear
        // in any row, as they hold no folders.
        QTest::newRow("a group") << "plans" << QStringList{"Work", "Home"} << "Work";
    }
    void moveToOffersThePlacesAFolderMayGoInto()
    {
        QFETCH(QString, folder);
        QFETCH(QStringList, places);
        QFETCH(QString, current);
        Setup s;
        QStringList titles;
        QStringList disabled;
        for (const PageMenuEntry &entry : FolderMenus::moveEntries(s.model.operations(), folder)) {
            titles << entry.title;
            if (!entry.enabled)
                disabled << entry.title;
        }
        QCOMPARE(titles, places);
        QCOMPARE(disabled, QStringList{current});
    }

    void moveToRunsOneUndoableMove()
    {
        Setup s;
        const QList<PageMenuEntry> entries = FolderMenus::moveEntries(s.model.operations(), "garden");
        // run() takes no arguments: the entry already carries the folder and its destination. The
        // title passed to find() must match the full path.
        PageMenuEntry::find(entries, "Work › Plans › Later")->run();
        QCOMPARE(s.model.library().snapshot().containerOf.value("garden"), QStringLiteral("later"));
        s.model.undo().undoCommand();
        QCOMPARE(s.model.library().snapshot().containerOf.value("garden"), QStringLiteral("home"));
    }

    void sortMenusOfferRecentlyActiveOnlyForSectionLists()
    {
        // No library is built here: the modes offered depend on the kind of list, so the ids "g"
        // and "s" need not exist.
        QCOMPARE(FolderMenus::sortModes(SortList::container("g")).size(), 6);
        QVERIFY(!FolderMenus::sortModes(SortList::pages("s")).contains(SortMode::recent));
        QVERIFY(!FolderMenus::sortModes(SortList::notebooks()).contains(SortMode::recent));
        QCOMPARE(FolderMenus::sortToolTip(SortMode::titleDescending), QStringLiteral("Sort: Title Z–A"));
        QVERIFY(FolderMenus::canSaveAsManual(SortMode::titleDescending));
        // A list that is already manual has no displayed order left to save.
        QVERIFY(!FolderMenus::canSaveAsManual(SortMode::manual));
    }
};

// Runs with a QCoreApplication, so the models are tested without a display but still have an event
// loop for the waiting checks.
QTEST_GUILESS_MAIN(TestSidebarTree)
#include "tst_sidebartree.moc"
