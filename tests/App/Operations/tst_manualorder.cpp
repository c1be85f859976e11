/*
 * Runs drags, sort choices and order freezing against a real library on disk, through AppModel's
 * operations. Each test builds a fresh Setup, which writes the folders and pages first and then
 * loads a model over them, so no test sees another's changes. Results are read back in up to three
 * ways: as the rows shown, as order numbers in the model's snapshot, and as the files on disk.
 * Comparing a picture of the library before and after is how the tests show that a refused action
 * or an undo left nothing behind. Several tests also count undo steps, because choosing or
 * freezing a sort must add none while a drag adds one.
 */
#include "Storage/FolderKind.h"
#include "Storage/LibraryStore.h"
#include "Storage/SortMode.h"
#include "Storage/YAMLMap.h"
#include "Support/LibraryFiles.h"
#include "Support/ModelFixture.h"
#include "Support/PageFiles.h"

#include <QtTest>

using LibraryFiles::picture;

class TestManualOrder : public QObject {
    Q_OBJECT

    // Work: Meetings (Delta, Alpha ▸ a1, a2, Charlie, Bravo), Archive (X0 … X3), Projects ▸ Beta.
    struct Setup {
        // Members are initialised from top to bottom, so lib must come first: the folder and page
        // lines below already write through it. The model, declared last, is destroyed first,
        // while the editor, clock and library it was given still exist.
        LibraryFixture lib;
        QString nb = lib.notebook("nb", "Work");
        QString s1 = lib.section("s1", "Meetings", nb);
        QString s2 = lib.section("s2", "Archive", nb);
        QString g1 = lib.group("g1", "Projects", nb);
        QString s3 = lib.section("s3", "Beta", g1);
        QString delta = page("delta", "Delta", s1, 0);
        QString alpha = page("alpha", "Alpha", s1, 1);
        // Order numbers start again under each parent. a1 and a2 hold 0 and 1 among Alpha's
        // subpages, independent of the 0 to 3 of the top-level pages.
        QString a1 = page("a1", "a1", s1, 0, QStringLiteral("alpha"));
        QString a2 = page("a2", "a2", s1, 1, QStringLiteral("alpha"));
        QString charlie = page("charlie", "Charlie", s1, 2);
        QString bravo = page("bravo", "Bravo", s1, 3);
        FakeEditorPage editor;
        ManualClock clock;
        // Held by pointer because it can be built only after the constructor body has written the
        // X pages.
        std::unique_ptr<AppModel> model;

        Setup()
        {
            for (int i = 0; i < 4; ++i)
                page("x" + QString::number(i), "X" + QString::number(i), s2, i);
            // Loading synchronously means the snapshot is filled when the constructor returns.
            // With watching off, a test that changes files behind the model's back has to reload
            // it.
            model = std::make_unique<AppModel>(lib.root, &editor, AppModelOptions{.watch = false, .loadSynchronously = true}, *lib.prefs, clock);
        }
        // Writes one page straight through the store and returns its url, which the tests use as
        // the file's path. Without a parent the page is top-level.
        QString page(const QString &id, const QString &title, const QString &section, qint64 order,
                     const std::optional<QString> &parent = std::nullopt)
        {
            LibraryStore::NewPage p;
            p.id = id;
            p.title = title;
            p.body = QStringLiteral("Text of ") + title + u'\n';
            p.parentID = parent;
            p.order = order;
            return lib.store->createPage(p, section).url;
        }
        // The page list as shown: titles, subpages marked with their depth.
        QStringList rows(const QString &section) const
        {
            // Two blanks per level, so Alpha's first subpage reads "  a1". An index into this list
            // is also the row number that movePages expects, subpages included.
            QStringList out;
            for (const Sorting::PageRow &row : model->operations().pageRows(section))
                out << QString(row.depth * 2, u' ') + row.page.title;
            return out;
        }
        std::optional<qint64> order(const QString &id) const { return model->library().snapshot().pagesByID.value(id).order; }
        // The sort word of the notebook list is kept in this file, since that list belongs to no
        // single folder.
        QByteArray libraryYml() const { return LibraryFixture::read(model->library().store().dataDirectory() + "/library.yml"); }
        int steps() const { return model->undo().manager().undoCount(); }
    };

private Q_SLOTS:
    void sortWordsAreReadForgivingly_data()
    {
        // Quotes and trailing blanks around a known word are tolerated. Anything else, including
        // the right word in capitals, falls back to manual.
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("mode");
        QTest::newRow("word") << "za" << int(SortMode::titleDescending);
        QTest::newRow("double quotes") << "\"za\"" << int(SortMode::titleDescending);
        QTest::newRow("single quotes") << "'za'" << int(SortMode::titleDescending);
        QTest::newRow("blanks around") << "za   " << int(SortMode::titleDescending);
        QTest::newRow("created") << "created" << int(SortMode::created);
        QTest::newRow("unknown word") << "zz" << int(SortMode::manual);
        QTest::newRow("other case") << "ZA" << int(SortMode::manual);
        QTest::newRow("empty") << "" << int(SortMode::manual);
    }
    void sortWordsAreReadForgivingly()
    {
        QFETCH(QString, raw);
        QFETCH(int, mode);
        Setup s;
        // The word is set raw and through the store, so quotes and blanks reach the file as given.
        // The operations know nothing of this change, hence the reload.
        s.model->library().store().updateFolderMeta(s.s1, FolderKind::section, false,
                                          [&](YAMLMap &map) { map.setRaw("sort", raw); });
        s.model->library().reload();
        QCOMPARE(int(s.model->operations().sortMode(SortList::pages("s1"))), mode);
        // Subpages are sorted by the same mode but stay under their parent: descending titles give
        // Alpha, then a2, a1. For created, the mode alone is compared.
        if (SortMode(mode) == SortMode::titleDescending)
            QCOMPARE(s.rows("s1"), (QStringList{"Delta", "Charlie", "Bravo", "Alpha", "  a2", "  a1"}));
        else if (SortMode(mode) == SortMode::manual)
            QCOMPARE(s.rows("s1"), (QStringList{"Delta", "Alpha", "  a1", "  a2", "Charlie", "Bravo"}));
    }

    void settingAModeWritesOnlyTheWord()
    {
        Setup s;
        const auto before = picture(s.lib.root);
        // Unknown lists read as manual and are never written.
        QCOMPARE(s.model->operations().sortMode(SortList::pages("nope")), SortMode::manual);
        // s1 is a real section, but it holds pages and is no container, so asking for it as one
        // reads like an unknown id.
        QCOMPARE(s.model->operations().sortMode(SortList::container("s1")), SortMode::manual);
        QVERIFY(s.model->operations().pageRows("nope").isEmpty());
        s.model->operations().setSortMode(SortMode::titleAscending, SortList::container("nope"));
        s.model->operations().setSortMode(SortMode::titleAscending, SortList::pages("nope"));
        QCOMPARE(picture(s.lib.root), before);

        // Read beforehand so that the later check can demand the old bytes plus one line, which
        // also rules out a new modified stamp.
        const QByteArray groupMeta = LibraryFixture::read(s.g1 + "/.group.yml");
        s.model->operations().setSortMode(SortMode::titleAscending, SortList::container("g1"));
        s.model->operations().setSortMode(SortMode::recent, SortList::pages("s1"));
        s.model->operations().setSortMode(SortMode::modified, SortList::notebooks());
        QCOMPARE(s.model->operations().sortMode(SortList::container("g1")), SortMode::titleAscending);
        QCOMPARE(s.model->operations().sortMode(SortList::pages("s1")), SortMode::recent);
        QCOMPARE(s.model->operations().sortMode(SortList::notebooks()), SortMode::modified);
        // The word is added, "modified" is not stamped.
        QCOMPARE(LibraryFixture::read(s.g1 + "/.group.yml"), groupMeta + "sort: az\n");
        QVERIFY(s.libraryYml().contains("sort: modified\n"));
        // Choosing a sort is not an undoable action, even though it writes to disk.
        QCOMPARE(s.steps(), 0);
    }

    void freezingTheOrderShown()
    {
        Setup s;
        s.lib.store->createFolder("Alpha", s.lib.root, FolderKind::notebook, std::nullopt, QStringLiteral("nbA"));
        s.lib.store->createFolder("Zulu", s.lib.root, FolderKind::notebook, std::nullopt, QStringLiteral("nbZ"));
        s.model->operations().setSortMode(SortMode::titleDescending, SortList::notebooks());
        // Sorts by whatever mode is current, so the same lambda gives the title order before
        // freezing and the stored order after it.
        auto titles = [&] {
            QStringList out;
            for (const NotebookInfo &n : Sorting::sorted(s.model->library().snapshot().notebooks, s.model->operations().sortMode(SortList::notebooks())))
                out << n.title;
            return out;
        };
        const QStringList shown = titles();
        QCOMPARE(shown, (QStringList{"Zulu", "Work", "Alpha"}));
        s.model->operations().saveCurrentSortAsManual(SortList::notebooks());
        QCOMPARE(s.model->operations().sortMode(SortList::notebooks()), SortMode::manual);
        QCOMPARE(titles(), shown);
        // The number is the position shown, counted from 0: Zulu 0, Work 1, Alpha 2.
        QCOMPARE(s.model->library().snapshot().notebooksByID.value("nbZ").meta.order(), std::optional<qint64>(0));
        QCOMPARE(s.model->library().snapshot().notebooksByID.value("nbA").meta.order(), std::optional<qint64>(2));

        s.model->operations().setSortMode(SortMode::titleAscending, SortList::pages("s1"));
        const QStringList pages = s.rows("s1");
        s.model->operations().saveCurrentSortAsManual(SortList::pages("s1"));
        QCOMPARE(s.model->operations().sortMode(SortList::pages("s1")), SortMode::manual);
        // Freezing must not move a row, including the subpages, which are numbered under their own
        // parent.
        QCOMPARE(s.rows("s1"), pages);
        // Only files whose number changed are written, and those are the store's own writes.
        QVERIFY(s.model->library().isOwnWrite(s.alpha));
        QVERIFY(!s.model->library().isOwnWrite(s.bravo));

        s.model->operations().setSortMode(SortMode::titleAscending, SortList::container("nb"));
        const auto children = s.model->library().snapshot().notebooksByID.value("nb").children;
        s.model->operations().saveCurrentSortAsManual(SortList::container("nb"));
        // Archive, Meetings, Projects by title, now by order.
        QCOMPARE(s.model->library().snapshot().groupsByID.value("g1").meta.order(), std::optional<qint64>(2));
        QCOMPARE(s.model->library().snapshot().sectionsByID.value("s2").meta.order(), std::optional<qint64>(0));
        QCOMPARE(s.model->operations().sortMode(SortList::container("nb")), SortMode::manual);
        QCOMPARE(s.steps(), 0);
    }

    void draggingAPageInAManualSectionRenumbersOnlyWhatChanged()
    {
        Setup s;
        const auto before = picture(s.lib.root);
        // Taken before the drag, so that equality afterwards shows Bravo's file was left alone and
        // not rewritten with the same number.
        const PageFiles::Version bravo = PageFiles::versions(s.s1).value(s.bravo);
        // Rows count subpages: Delta 0, Alpha 1, a1 2, a2 3, Charlie 4, Bravo 5.
        s.model->operations().movePages("s1", {4}, 0); // Charlie to the top
        QCOMPARE(s.rows("s1"), (QStringList{"Charlie", "Delta", "Alpha", "  a1", "  a2", "Bravo"}));
        QCOMPARE(s.order("charlie"), std::optional<qint64>(0));
        QCOMPARE(s.order("delta"), std::optional<qint64>(1));
        QCOMPARE(s.order("alpha"), std::optional<qint64>(2));
        // Bravo keeps its 3 and its file; the section stays manual.
        QCOMPARE(PageFiles::versions(s.s1).value(s.bravo), bravo);
        // The section had no sort word and read as manual already, so the drag has no reason to
        // add one.
        QVERIFY(!s.model->library().snapshot().sectionsByID.value("s1").meta.map.contains(u"sort"));
        QCOMPARE(s.model->undo().undoMenuTitle(), std::optional<QString>("Undo Move “Charlie”"));
        QVERIFY(s.model->library().isOwnWrite(s.charlie));

        // Undo has to restore the files themselves, not just the order numbers.
        s.model->undo().undoCommand();
        QCOMPARE(picture(s.lib.root), before);
        QCOMPARE(s.rows("s1"), (QStringList{"Delta", "Alpha", "  a1", "  a2", "Charlie", "Bravo"}));
    }

    void draggedRowsLandWhereDropped_data()
    {
        // The destination is a gap in the list as it stands before the dragged rows are taken out.
        // Moving a block down therefore lowers it by the block's size: X1 from row 1 to gap 3
        // lands at 2, giving X0, X2, X1, X3.
        QTest::addColumn<QString>("section");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("destination");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("down, destination lowered by the block")
            << "s2" << 1 << 3 << QStringList{"X0", "X2", "X1", "X3"};
        QTest::newRow("to the end") << "s2" << 0 << 4 << QStringList{"X1", "X2", "X3", "X0"};
        QTest::newRow("past the end is clamped") << "s2" << 0 << 99 << QStringList{"X1", "X2", "X3", "X0"};
        // Dragging Alpha takes rows 1 to 3 along. Gap 6 less those three rows is 3, the end of the
        // remaining Delta, Charlie, Bravo.
        QTest::newRow("a page with its subpages")
            << "s1" << 1 << 6 << QStringList{"Delta", "Charlie", "Bravo", "Alpha", "  a1", "  a2"};
        QTest::newRow("a page with its subpages, up")
            << "s1" << 1 << 0 << QStringList{"Alpha", "  a1", "  a2", "Delta", "Charlie", "Bravo"};
        // a2 at row 3 goes to the gap before a1 at row 2, so just the numbers under Alpha change.
        QTest::newRow("a subpage among its siblings")
            << "s1" << 3 << 2 << QStringList{"Delta", "Alpha", "  a2", "  a1", "Charlie", "Bravo"};
        // Gap 3 lies between a1 and a2, inside the rows being dragged, so there is nowhere to go
        // and the list stays as it was.
        QTest::newRow("dropped inside its own block")
            << "s1" << 1 << 3 << QStringList{"Delta", "Alpha", "  a1", "  a2", "Charlie", "Bravo"};
    }
    void draggedRowsLandWhereDropped()
    {
        QFETCH(QString, section);
        QFETCH(int, offset);
        QFETCH(int, destination);
        QFETCH(QStringList, rows);
        Setup s;
        s.model->operations().movePages(section, {offset}, destination);
        QCOMPARE(s.rows(section), rows);
        // Subpages keep their parent whatever moves.
        QCOMPARE(s.model->library().snapshot().pagesByID.value("a2").parentID, std::optional<QString>("alpha"));
    }

    void draggingInASortedSectionFreezesItAsManual()
    {
        Setup s;
        s.model->operations().setSortMode(SortMode::titleAscending, SortList::pages("s1"));
        QCOMPARE(s.rows("s1"), (QStringList{"Alpha", "  a1", "  a2", "Bravo", "Charlie", "Delta"}));
        // Taken after the sort was chosen, so undo must return to a section sorted by title and
        // not to the original manual one.
        const auto before = picture(s.lib.root);

        s.model->operations().movePages("s1", {5}, 0); // Delta to the top
        QCOMPARE(s.model->operations().sortMode(SortList::pages("s1")), SortMode::manual);
        QCOMPARE(s.rows("s1"), (QStringList{"Delta", "Alpha", "  a1", "  a2", "Bravo", "Charlie"}));
        // Bravo's 2 shows that the numbers come from the rows shown. The stored order had Charlie
        // at 2 and Bravo at 3, and moving Delta within it would have kept them so.
        QCOMPARE(s.order("bravo"), std::optional<qint64>(2));
        QCOMPARE(s.order("a1"), std::optional<qint64>(0));
        QCOMPARE(s.order("a2"), std::optional<qint64>(1));
        // The new numbers and the switch to manual form one step; the earlier setSortMode added
        // none.
        QCOMPARE(s.steps(), 1);

        // One undo brings back the orders and the word.
        s.model->undo().undoCommand();
        QCOMPARE(picture(s.lib.root), before);
        QCOMPARE(s.model->operations().sortMode(SortList::pages("s1")), SortMode::titleAscending);
        s.model->undo().redoCommand();
        QCOMPARE(s.rows("s1"), (QStringList{"Delta", "Alpha", "  a1", "  a2", "Bravo", "Charlie"}));
    }

    void draggingNotebooksAndFolders()
    {
        Setup s;
        // Fixed creation dates thirty days apart make the newest-first order certain for New and
        // Old.
        const QDateTime day(QDate(2024, 3, 1), QTime(8, 0), Qt::UTC);
        s.lib.store->createFolder("Old", s.lib.root, FolderKind::notebook, std::nullopt, QStringLiteral("nbOld"),
                                  day.addDays(-30));
        s.lib.store->createFolder("New", s.lib.root, FolderKind::notebook, std::nullopt, QStringLiteral("nbNew"),
                                  day);
        s.model->operations().setSortMode(SortMode::created, SortList::notebooks());
        const QByteArray sortedYml = s.libraryYml();
        const auto before = picture(s.lib.root);
        // Shown newest first: Work (today), New, Old. Old to the top.
        s.model->operations().moveNotebooks({2}, 0);
        QCOMPARE(s.model->undo().undoMenuTitle(), std::optional<QString>("Undo Move “Old”"));
        QCOMPARE(s.model->operations().sortMode(SortList::notebooks()), SortMode::manual);
        QCOMPARE(s.model->library().snapshot().notebooksByID.value("nbOld").meta.order(), std::optional<qint64>(0));
        // The whole list is numbered as shown after the drop, so Work takes 1 and New takes 2
        // although neither was dragged.
        QCOMPARE(s.model->library().snapshot().notebooksByID.value("nb").meta.order(), std::optional<qint64>(1));
        QCOMPARE(s.model->library().snapshot().notebooksByID.value("nbNew").meta.order(), std::optional<qint64>(2));

        s.model->undo().undoCommand();
        // Undo must also bring back the created word that the drag replaced, and library.yml is
        // compared on its own for that.
        QCOMPARE(s.libraryYml(), sortedYml);
        QCOMPARE(picture(s.lib.root), before);

        // Children of a notebook: Meetings, Archive, Projects in manual order; Projects to the top.
        s.model->operations().moveChildren("nb", {2}, 0);
        QCOMPARE(s.model->undo().undoMenuTitle(), std::optional<QString>("Undo Move “Projects”"));
        QStringList titles;
        // A child is either a section or a group; section() is tested first, and group() is read
        // when it is null.
        for (const ContainerChild &child :
             Sorting::sorted(s.model->library().snapshot().notebooksByID.value("nb").children, SortMode::manual))
            titles << (child.section() ? child.section()->title : child.group()->title);
        QCOMPARE(titles, (QStringList{"Projects", "Meetings", "Archive"}));
    }

    void aDragOfNothingChangesNothing()
    {
        Setup s;
        // Gives the notebook list a sort that a drag would freeze. If the refused moveNotebooks
        // call switched it to manual, library.yml would differ.
        s.model->operations().setSortMode(SortMode::titleAscending, SortList::notebooks());
        const auto before = picture(s.lib.root);
        const QByteArray yml = s.libraryYml();
        // The refused cases are a row past the end, no rows at all, an unknown section, a notebook
        // row beyond the single one, and a negative row.
        s.model->operations().movePages("s1", {99}, 0);
        s.model->operations().movePages("s1", {}, 0);
        s.model->operations().movePages("nope", {0}, 0);
        s.model->operations().moveNotebooks({5}, 0);
        s.model->operations().moveChildren("nb", {-1}, 0);
        QCOMPARE(picture(s.lib.root), before);
        QCOMPARE(s.libraryYml(), yml);
        QCOMPARE(s.steps(), 0);
    }
};

// Runs the slots under a QCoreApplication, with no window system needed. The moc include after it
// is required because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestManualOrder)
#include "tst_manualorder.moc"
