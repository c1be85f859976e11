#include "App/Operations/FolderRename.h"
#include "App/Organize/SidebarTreeModel.h"
#include "Support/ModelFixture.h"
#include "UI/SidebarTree.h"

#include <QApplication>
#include <QMimeData>
#include <QtTest>

// Drags as the window system delivers them to the tree: enter, move and drop at one point of the viewport.
class TestSidebarDrag : public QObject {
    Q_OBJECT

    // Work: A, B, C, D; Home: Notes with the page Monday.
    struct Lib : LibraryFixture {
        Lib()
        {
            const QString work = notebook("work", "Work");
            for (const QString title : {"A", "B", "C", "D"})
                section(title.toLower(), title, work);
            page("monday", "Monday", section("notes", "Notes", notebook("home", "Home")));
        }
    };

    struct Tree {
        ModelFixture<Lib> f;
        FolderRename rename{f.model.operations()};
        SidebarTree tree{f.model.operations(), f.model.selection(), rename, f.model.window()};
        Tree()
        {
            f.model.selection().setExpandedIDs({"work", "home"});
            tree.resize(260, 400);
            tree.show();
            QVERIFY(QTest::qWaitForWindowExposed(&tree));
        }
        QMimeData data;
        QPoint at;
        // Drags `token` to `share` of the height of the row of `id` (0 its top, 1 its bottom); whether the
        // view would take it there.
        bool hover(const QString &token, const QString &id, double share)
        {
            const QRect row = tree.visualRect(tree.treeModel().indexOf(id));
            at = QPoint(row.center().x(), row.top() + int(share * (row.height() - 1)));
            data.setText(token);
            QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(tree.viewport(), &enter);
            QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(tree.viewport(), &move);
            return move.isAccepted();
        }
        // Lets go there when the view takes it.
        bool drop(const QString &token, const QString &id, double share)
        {
            if (!hover(token, id, share))
                return false;
            QDropEvent release(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(tree.viewport(), &release);
            return true;
        }
        QStringList sectionsOf(const QString &notebook) const
        {
            QStringList titles;
            const QModelIndex parent = tree.treeModel().indexOf(notebook);
            for (int row = 0; row < tree.treeModel().rowCount(parent); ++row)
                titles << tree.treeModel().index(row, 0, parent).data().toString();
            return titles;
        }
    };

private Q_SLOTS:
    // Most of a section's row is its middle, where nothing can go into a section: a section let go there
    // goes beside it, above in the upper half and below in the lower, as the line drawn says.
    void aSectionLetGoOnAnotherSectionsRowGoesBesideIt_data()
    {
        QTest::addColumn<double>("share");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("top edge") << 0.05 << QStringList{"A", "D", "B", "C"};
        QTest::newRow("upper half") << 0.35 << QStringList{"A", "D", "B", "C"};
        QTest::newRow("lower half") << 0.65 << QStringList{"A", "B", "D", "C"};
        QTest::newRow("bottom edge") << 0.95 << QStringList{"A", "B", "D", "C"};
    }
    void aSectionLetGoOnAnotherSectionsRowGoesBesideIt()
    {
        QFETCH(double, share);
        QFETCH(QStringList, order);
        Tree t;
        QVERIFY(t.drop("folder:d", "b", share));
        QCOMPARE(t.sectionsOf("work"), order);
        t.f.model.undo().undoCommand();
        QCOMPARE(t.sectionsOf("work"), (QStringList{"A", "B", "C", "D"}));
    }

    void aSectionFromAnotherNotebookLetGoOnARowMovesInBesideIt()
    {
        Tree t;
        QVERIFY(t.drop("folder:notes", "a", 0.5));
        QVERIFY(t.sectionsOf("work").contains("Notes"));
        QVERIFY(t.sectionsOf("home").isEmpty());
    }

    void noLineStaysOverARowThatRefusesTheDrop()
    {
        Tree t;
        QVERIFY(t.hover("page:monday", "c", 0.5));
        QVERIFY(t.tree.showDropIndicator());
        QVERIFY(!t.hover("page:monday", "work", 0.5)); // a page goes into a section, not a notebook
        QVERIFY(!t.tree.showDropIndicator());
    }

    void aPageLetGoOnASectionsRowStillMovesIntoIt()
    {
        Tree t;
        QVERIFY(t.drop("page:monday", "c", 0.5));
        QCOMPARE(t.f.model.library().snapshot().pagesByID.value("monday").sectionID, QStringLiteral("c"));
        QCOMPARE(t.sectionsOf("work"), (QStringList{"A", "B", "C", "D"}));
    }
};

QTEST_MAIN(TestSidebarDrag)
#include "tst_sidebardrag.moc"
