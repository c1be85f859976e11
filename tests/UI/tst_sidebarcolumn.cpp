/*
 * Checks the sidebar column as a user meets it: renaming in place, folding and unfolding, keyboard
 * focus and the painted colours. Most tests build a Column, which shows the real widget over a
 * small library, act through keys or the model, and then compare the tree with the library,
 * selection or undo state. Changes are tested in both directions, since the tree reports folding
 * to the selection model and also follows it. The toolbar brand and the scrollbar are tested
 * apart, on bare widgets without a library.
 */
#include "App/Operations/FolderRename.h"
#include "App/Organize/SidebarFilter.h"
#include "App/Organize/SidebarTreeModel.h"
#include "Support/ModelFixture.h"
#include "UI/AlphabetStrip.h"
#include "UI/SidebarColumn.h"
#include "UI/SidebarTree.h"
#include "UI/ThemedStyle.h"
#include "UI/TitleBrand.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QLayout>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

class TestSidebarColumn : public QObject {
    Q_OBJECT

    struct Lib : LibraryFixture {
        // Each helper returns the id of what it made, and the next call takes it as the parent, so
        // containers come before their contents. Work holds the section Team and the group Plans,
        // which holds Roadmap; Home holds Notes with the page Monday.
        Lib()
        {
            const QString work = notebook("work", "Work", QStringLiteral("teal"));
            section("team", "Team", work);
            const QString plans = group("plans", "Plans", work);
            section("roadmap", "Roadmap", plans);
            page("monday", "Monday", section("notes", "Notes", notebook("home", "Home")));
        }
    };

    struct Column {
        // Each member is built from those above it, so this order has to stay.
        ModelFixture<Lib> f;
        SidebarFilter filter{f.model.library(), f.model.operations(), f.model.selection()};
        SidebarColumn column{filter, f.model.operations(), f.model.selection(), f.model.window()};
        Column()
        {
            column.resize(280, 600);
            column.show();
            QApplication::setActiveWindow(&column);
            QVERIFY(QTest::qWaitForWindowExposed(&column));
        }
        // An item view places its editors inside its viewport. Searching there, rather than in the
        // whole column, avoids picking up the column's other line edit; the result is null while
        // no row is being renamed.
        QLineEdit *renameField() const { return column.tree().viewport()->findChild<QLineEdit *>(); }
    };

private Q_SLOTS:
    void f2RenamesTheSelectedRowOnceOnReturn()
    {
        Column c;
        c.f.model.selection().setSidebarSelection(SidebarItem::section("notes"));
        c.column.tree().setFocus();
        QTest::keyClick(&c.column.tree(), Qt::Key_F2);
        QTRY_VERIFY(c.renameField());
        QLineEdit *field = c.renameField();
        field->selectAll();
        QTest::keyClicks(field, "Journal");
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(c.f.model.library().snapshot().sectionsByID.value("notes").title, QStringLiteral("Journal"));
        // A single undo step shows that the name was committed once, not once for Return and again
        // as the editor closed.
        QCOMPARE(c.f.model.undo().manager().undoCount(), 1);
        QVERIFY(!c.column.rename().renamingID());
    }

    void escapeLeavesTheNameAsItWas()
    {
        Column c;
        c.column.rename().begin("plans");
        QTRY_VERIFY(c.renameField());
        QTest::keyClicks(c.renameField(), "Other");
        QTest::keyClick(c.renameField(), Qt::Key_Escape);
        // Waits for the rename to end before reading the title, so a late commit of "Other" would
        // not go unnoticed.
        QTRY_VERIFY(!c.column.rename().renamingID());
        QCOMPARE(c.f.model.library().snapshot().groupsByID.value("plans").title, QStringLiteral("Plans"));
    }

    void aNewNotebookOpensInRenameAndKeepsThePageOpen()
    {
        Column c;
        // Opened beforehand, so the test can tell that creating a notebook does not replace the
        // open page.
        c.f.model.editor().openPageByID("monday");
        const auto notebook = c.f.model.operations().createNotebook("New Notebook", std::nullopt, "Quick Notes");
        QVERIFY(notebook);
        QTRY_VERIFY(c.renameField());
        QCOMPARE(c.renameField()->text(), QStringLiteral("New Notebook"));
        QCOMPARE(c.f.model.editor().openPage()->id, QStringLiteral("monday"));
        // The field sits on the notebook's row, but its first section stays the selection.
        const QString quickNotes = notebook->children.first().section()->id;
        QCOMPARE(c.f.model.selection().sidebarSelection(), std::optional<SidebarItem>(SidebarItem::section(quickNotes)));
    }

    void expandingARowIsRemembered()
    {
        Column c;
        SidebarTree &tree = c.column.tree();
        tree.expand(tree.treeModel().indexOf("work"));
        QVERIFY(c.f.model.selection().expandedIDs().contains("work"));
        tree.collapse(tree.treeModel().indexOf("work"));
        QVERIFY(!c.f.model.selection().expandedIDs().contains("work"));
        // Set from the model, the view follows.
        c.f.model.selection().setExpandedIDs({"work", "plans"});
        QVERIFY(tree.isExpanded(tree.treeModel().indexOf("plans")));
    }

    void theBrandHidesWhenAToolbarItemComesNear()
    {
        QToolBar bar;
        bar.resize(600, 32);
        bar.show();
        TitleBrand *brand = TitleBrand::install(&bar, ThemePalette::graphite());
        brand->place();
        QVERIFY(brand->isVisible());
        // Clicks must pass through the brand to the toolbar beneath it.
        QVERIFY(brand->testAttribute(Qt::WA_TransparentForMouseEvents));
        for (int i = 0; i < 12; ++i)
            bar.addAction(QStringLiteral("Command %1").arg(i));
        // Places the twelve new buttons at once instead of waiting for the event loop; place()
        // then decides from their real positions.
        bar.layout()->activate();
        brand->place();
        QVERIFY(!brand->isVisible());
    }

    // A rebuild after any change to the library must neither fold away a notebook opened to show the
    // selection nor reopen one the user folded.
    void aRebuildKeepsTheNotebooksAsTheUserLastSawThem()
    {
        Column c;
        SidebarTree &tree = c.column.tree();
        // The row is looked up afresh every time, because an index kept from before a rebuild may
        // no longer be valid.
        const auto workRow = [&] { return static_cast<SidebarTreeModel *>(tree.model())->indexOf("work"); };
        int renames = 0;
        // Renames a section in the other notebook, so Work itself is untouched. The counter gives
        // a new title each time, "Notes 1" and then "Notes 2", so each call is a real change.
        const auto touchLibrary = [&] {
            c.f.model.operations().renameSection("notes", QStringLiteral("Notes %1").arg(++renames));
        };
        c.f.model.selection().setSidebarSelection(SidebarItem::section("team"));
        QVERIFY(tree.isExpanded(workRow()));
        // With Work itself selected, no selected child needs it open any more; it must stay open
        // through the rebuild all the same.
        c.f.model.selection().setSidebarSelection(SidebarItem::notebook("work"));
        touchLibrary();
        QVERIFY(tree.isExpanded(workRow()));

        c.f.model.selection().setSidebarSelection(SidebarItem::section("team"));
        // The opposite case: Team is still selected when its notebook is folded, and the rebuild
        // must not unfold it to show the selection.
        tree.collapse(workRow());
        touchLibrary();
        QVERIFY(!tree.isExpanded(workRow()));
    }

    // The rows are drawn by the tree itself; the keyboard's place must still show, and only while the
    // tree has the keyboard.
    void theCurrentRowShowsARingOnlyWhileTheTreeHasTheKeyboard()
    {
        Column c;
        ThemedStyle style(ThemePalette::graphite());
        c.column.tree().setStyle(&style);
        c.f.model.selection().setSidebarSelection(SidebarItem::notebook("home"));
        const QRect row = c.column.tree().visualRect(c.column.tree().currentIndex());
        QVERIFY(row.isValid());
        const QColor accent = QColor::fromRgb(ThemePalette::graphite().accent);
        // Looks for the accent colour in the first 8 pixels of the row, over its full height. Each
        // channel may differ by up to 39, which leaves room for blended edges: an accent channel
        // of 100 accepts 61 to 139.
        const auto ringShows = [&] {
            const QImage image = c.column.tree().viewport()->grab().toImage();
            for (int x = row.left(); x < row.left() + 8; ++x)
                for (int y = row.top(); y <= row.bottom(); ++y) {
                    const QColor pixel = image.pixelColor(x, y);
                    if (std::abs(pixel.red() - accent.red()) < 40 && std::abs(pixel.green() - accent.green()) < 40 &&
                        std::abs(pixel.blue() - accent.blue()) < 40)
                        return true;
                }
            return false;
        };
        c.column.tree().setFocus();
        QTRY_VERIFY(c.column.tree().hasFocus());
        QVERIFY(ringShows());
        // Moves the focus to the column's own line edit. The row stays current, so the focus is
        // what makes the ring go.
        c.column.findChild<QLineEdit *>()->setFocus();
        QTRY_VERIFY(!c.column.tree().hasFocus());
        QVERIFY(!ringShows());
    }

    void theStyleDrawsScrollbarsInTheThemesColours()
    {
        ThemedStyle style(ThemePalette::graphite());
        QScrollBar bar(Qt::Vertical);
        bar.setStyle(&style);
        bar.setRange(0, 100);
        // By Qt's usual proportion, a page of 10 over a range of 0 to 100 gives a handle of 10/110
        // of the track, about 18 of 200 pixels. At value 0 it lies at the top, so y = 12 falls on
        // it and y = 190 on the track.
        bar.setPageStep(10);
        bar.resize(12, 200);
        QImage image(bar.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground keeps the widget's background out of the
        // image, so a pixel with alpha 0 is one the style left unpainted.
        bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The handle sits at the top, drawn in the muted colour; the track below it stays clear.
        const QColor handle = image.pixelColor(6, 12);
        QVERIFY(handle.alpha() > 0);
        QCOMPARE(image.pixelColor(6, 190).alpha(), 0);
        const QColor muted = QColor::fromRgb(ThemePalette::graphite().secondary);
        // A difference of up to 3 is let through, since a partly transparent handle can lose a
        // little to rounding.
        QVERIFY(std::abs(handle.red() - muted.red()) < 4 && std::abs(handle.blue() - muted.blue()) < 4);
    }
};

QTEST_MAIN(TestSidebarColumn)
#include "tst_sidebarcolumn.moc"
