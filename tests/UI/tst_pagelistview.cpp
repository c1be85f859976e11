/*
 * Drives the page list with clicks, keys, menus and drops, and checks the outcome in the
 * selection, the library's snapshot and the files on disk. Each test makes its own harness, with a
 * small library, the application model over it and the list in a shown window. Input goes to the
 * rows, the model carries out the change, and the tests read the page back by its ID, since a
 * rename changes its path. Results that may need the event loop are waited for; the others must be
 * there as soon as the input returns.
 */
#include "App/Organize/PageListModel.h"
#include "App/Core/SidebarItem.h"
#include "Support/LibraryFiles.h"
#include "Support/ModelFixture.h"
#include "UI/PageContextMenu.h"
#include "UI/PageListView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// Work: Meetings (Plans ▸ Steps, Budget, Notes), Ideas (no pages); the notebook Empty has no section.
struct Lib : LibraryFixture {
    // The members are initialised from top to bottom and the later ones use the earlier: a section
    // needs its notebook, a page its section. Keep that order when adding to them. The pages are
    // also made in the order the list is expected to show them.
    QString nb = notebook("nb", "Work");
    QString s1 = section("s1", "Meetings", nb);
    QString s2 = section("s2", "Ideas", nb);
    QString plans = page("plans", "Plans", s1);
    QString steps = subpage("steps", "Steps", s1, "plans");
    QString budget = page("budget", "Budget", s1);
    QString notes = page("notes", "Notes", s1);
    QString empty = notebook("empty", "Empty");
};

// The list in a window of its own beside a field that can take the focus away.
struct Harness {
    // Declared before the window so that it is destroyed after it: the list inside the window is
    // built on parts of this model.
    ModelFixture<Lib> f;
    QWidget window;
    // The layout hands the list and `elsewhere` to `window`, which deletes them both.
    PageListView *list;
    QLineEdit *elsewhere = new QLineEdit;

    Harness()
    {
        // Deleted pages go to a folder in the test's own directory, not to the user's trash.
        f.model.library().store().trashOverride = f.lib.dir.filePath("Trash");
        // Chosen before the list is made, so the list starts out with the rows of Meetings.
        f.model.selection().setSidebarSelection(SidebarItem::section("s1"));
        list = new PageListView(f.model.library(), f.model.selection(), f.model.editor(), f.model.operations(),
                                f.model.undo(), f.model.commands(), f.model.messages());
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(elsewhere);
        layout->addWidget(list);
        window.resize(320, 600);
        window.show();
        // A widget has the keyboard focus only in the active window, and the rename tests turn on
        // the field gaining and losing it.
        QApplication::setActiveWindow(&window);
        rows().setFocus();
    }
    PageRowsView &rows() const { return list->rows(); }
    // The point is in the viewport's coordinates, so mouse events using it must be sent to the
    // viewport and not to the view around it.
    QPoint centre(int row) const { return rows().visualRect(rows().model()->index(row, 0)).center(); }
    void click(int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(rows().viewport(), Qt::LeftButton, modifiers, centre(row));
    }
    // Reads the current snapshot at each call, so after a rename or a move it gives the new title,
    // path and section.
    PageInfo info(const QString &id) const { return f.model.library().snapshot().pagesByID.value(id); }
    // The open rename field, or null when there is none. Ask again after anything that rebuilds
    // the rows or ends the typing, because a field fetched earlier may already be on its way out.
    QLineEdit *renameField() const
    {
        // A field the view let go lingers hidden until deleted.
        for (QLineEdit *field : rows().viewport()->findChildren<QLineEdit *>())
            if (field->isVisibleTo(rows().viewport()))
                return field;
        return nullptr;
    }
    // True when a label or a button has exactly this text. Visibility is judged up to the list
    // only, so a hidden part of the list doesn't count, whatever the state of the window.
    bool shows(const QString &text) const
    {
        for (const QLabel *label : list->findChildren<QLabel *>())
            if (label->isVisibleTo(list) && label->text() == text)
                return true;
        for (const QPushButton *button : list->findChildren<QPushButton *>())
            if (button->isVisibleTo(list) && button->text() == text)
                return true;
        return false;
    }
};
} // namespace

class TestPageListView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clickingOpensAndCtrlOrShiftClickingGathersPages()
    {
        Harness h;
        QCOMPARE(h.list->model().rowOrder(), (QStringList{"plans", "steps", "budget", "notes"}));
        h.click(2);
        QCOMPARE(h.f.model.selection().selectedPageID(), std::optional<QString>("budget"));
        QVERIFY(h.f.model.selection().selectedPageOrder().isEmpty());

        // The open page joins the gathering first and the clicked one after it, so the order is
        // Budget, Plans and not that of the rows.
        h.click(0, Qt::ControlModifier);
        QCOMPARE(h.f.model.selection().selectedPageOrder(), (QStringList{"budget", "plans"}));
        QCOMPARE(h.f.model.selection().selectedPageID(), std::optional<QString>("budget"));
        QVERIFY(h.shows("Summarize 2 notes"));

        // Shift-click from the last clicked row: the rows between join in list order.
        h.click(3, Qt::ShiftModifier);
        // The range runs from row 0 to row 3. Plans and Budget keep the places they have, and only
        // Steps and Notes are added behind them.
        QCOMPARE(h.f.model.selection().selectedPageOrder(), (QStringList{"budget", "plans", "steps", "notes"}));

        // Clear empties the gathering; the open page alone stays selected.
        for (QPushButton *button : h.list->findChildren<QPushButton *>())
            if (button->text() == "Clear")
                button->click();
        QVERIFY(h.f.model.selection().selectedPageOrder().isEmpty());
        QCOMPARE(h.rows().selectionModel()->selectedIndexes().size(), 1);
        QCOMPARE(h.rows().selectionModel()->selectedIndexes().first().row(), 2);
    }

    void returnInTheRenameFieldRenamesOnceAndTheFileFollows()
    {
        Harness h;
        h.click(2);
        QTest::keyClick(&h.rows(), Qt::Key_F2);
        QLineEdit *field = h.renameField();
        QVERIFY(field);
        QCOMPARE(field->text(), QStringLiteral("Budget"));
        QCOMPARE(field->placeholderText(), QStringLiteral("Title"));
        field->setText("Budget 2027");
        QTest::keyClick(field, Qt::Key_Return);
        // Return has already renamed the page. Taking the focus away as well must not rename it
        // again, which the single undo step below shows.
        h.elsewhere->setFocus();
        QTRY_COMPARE(h.info("budget").title, QStringLiteral("Budget 2027"));
        QCOMPARE(h.f.model.undo().manager().undoCount(), 1);
        QVERIFY(QFileInfo(h.info("budget").url).fileName().startsWith("Budget 2027"));
        QVERIFY(!h.list->model().renamingID());
    }

    void renamePageFromTheMenusOpensTheOpenPagesRowForTyping()
    {
        Harness h;
        h.click(2);
        // The command is given no page: it takes the open one, which the click on row 2 made
        // Budget.
        QVERIFY(h.f.model.commands().run(QStringLiteral("page.rename")));
        QLineEdit *field = h.renameField();
        QVERIFY(field);
        QCOMPARE(field->text(), QStringLiteral("Budget"));
        QTRY_VERIFY(field->hasFocus());
        field->setText("Budget 2027");
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(h.info("budget").title, QStringLiteral("Budget 2027"));
    }

    void escapeLeavesTheTitleAndClickingElsewhereRenames()
    {
        Harness h;
        const auto before = LibraryFiles::picture(h.f.lib.root);
        h.list->model().setRenamingID(QStringLiteral("notes"));
        QVERIFY(h.renameField());
        h.renameField()->setText("Thrown away");
        QTest::keyClick(h.renameField(), Qt::Key_Escape);
        QTRY_VERIFY(!h.renameField());
        // Losing the focus normally renames, as the second half of this test shows, so it is tried
        // after Escape too: the text thrown away must not come back that way.
        h.elsewhere->setFocus();
        // Lets a rename that was queued run now; otherwise the comparison could pass before the
        // files change.
        QCoreApplication::processEvents();
        QCOMPARE(LibraryFiles::picture(h.f.lib.root), before);
        QVERIFY(!h.list->model().renamingID());

        h.list->model().setRenamingID(QStringLiteral("notes"));
        h.renameField()->setText("Minutes");
        h.elsewhere->setFocus();
        QTRY_COMPARE(h.info("notes").title, QStringLiteral("Minutes"));
    }

    void aPageArrivingWhileRenamingKeepsTheFieldAndWhatWasTyped()
    {
        Harness h;
        h.list->model().setRenamingID(QStringLiteral("notes"));
        QVERIFY(h.renameField());
        h.renameField()->setText("Minutes of Monday");
        // Another program adds a page: the rows are built again under the open field.
        h.f.lib.page("extra", "Extra", h.f.lib.s1);
        h.f.model.library().reload();
        // The field is fetched within the wait, and checked for null first, since rebuilding the
        // rows may take one field away before the next is there.
        QTRY_VERIFY(h.renameField() && h.renameField()->text() == QStringLiteral("Minutes of Monday"));
        QCOMPARE(h.list->model().renamingID(), std::optional<QString>("notes"));
        QTest::keyClick(h.renameField(), Qt::Key_Return);
        QTRY_COMPARE(h.info("notes").title, QStringLiteral("Minutes of Monday"));
    }

    void deleteTrashesThePageAndCtrlZInTheListBringsItBack()
    {
        Harness h;
        h.click(2);
        QTest::keyClick(&h.rows(), Qt::Key_Delete);
        QTRY_VERIFY(!QFileInfo::exists(h.f.lib.budget));
        QCOMPARE(h.list->model().rowOrder(), (QStringList{"plans", "steps", "notes"}));
        // The key goes to the rows themselves, so the list has to handle undo and redo. The file
        // must return to the very path it had, and redo must take it away again.
        QTest::keyClick(&h.rows(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(QFileInfo::exists(h.f.lib.budget));
        QTest::keyClick(&h.rows(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!QFileInfo::exists(h.f.lib.budget));
    }

    void thePageMenuRunsItsEntriesOnTheRowsPage()
    {
        Harness h;
        // Row 0 is Plans, which has no parent to be promoted from; row 1 is its subpage Steps. The
        // menus are made without being shown, and the test owns them.
        std::unique_ptr<PageContextMenu> top(h.rows().menuFor(h.rows().model()->index(0, 0)));
        QVERIFY(!top->action("Promote Subpage")->isEnabled());
        std::unique_ptr<PageContextMenu> sub(h.rows().menuFor(h.rows().model()->index(1, 0)));
        QVERIFY(sub->action("Promote Subpage")->isEnabled());
        // Steps is in this section already, so moving there is not offered.
        QVERIFY(!sub->action("Work › Meetings")->isEnabled());
        QVERIFY(sub->action("Show in Folder"));

        sub->action("Work › Ideas")->trigger();
        QCOMPARE(h.info("steps").sectionID, QStringLiteral("s2"));
        QCOMPARE(h.list->model().rowOrder(), (QStringList{"plans", "budget", "notes"}));

        // Steps has left the list, so Budget is now in row 1.
        std::unique_ptr<PageContextMenu> budget(h.rows().menuFor(h.rows().model()->index(1, 0)));
        budget->action("Rename…")->trigger();
        QVERIFY(h.renameField());
        QCOMPARE(h.renameField()->text(), QStringLiteral("Budget"));
        QTest::keyClick(h.renameField(), Qt::Key_Escape);

        // The same menu is used a second time, after the rename was given up: its entries still
        // act on Budget.
        budget->action("Move to Trash")->trigger();
        QTRY_VERIFY(!QFileInfo::exists(h.f.lib.budget));
    }

    void shiftF10OpensTheCurrentRowsMenu()
    {
        Harness h;
        h.click(1);
        // This call must return with the menu still open. A menu run in a blocking loop of its own
        // would hold the test here.
        QTest::keyClick(&h.rows(), Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(qobject_cast<PageContextMenu *>(QApplication::activePopupWidget()));
        auto *menu = qobject_cast<PageContextMenu *>(QApplication::activePopupWidget());
        // Row 1 is the subpage Steps: only its menu offers Promote Subpage.
        QVERIFY(menu->action("Promote Subpage")->isEnabled());
        menu->close();
    }

    void showInFolderWithoutAFileManagerSaysWhereThePageIs()
    {
        // The tests run with no file manager on any bus, and the offscreen platform opens no folder.
        Harness h;
        std::unique_ptr<PageContextMenu> menu(h.rows().menuFor(h.rows().model()->index(2, 0)));
        menu->action("Show in Folder")->trigger();
        const QString folder = QFileInfo(h.f.lib.budget).absolutePath();
        // The expected text comes from the view's own function, so this checks which folder is
        // named and leaves the wording free to change.
        QTRY_COMPARE(h.f.model.messages().statusMessage(), std::optional<QString>(PageListView::folderNotShown(folder)));
    }

    void aDropOnARowPutsTheDraggedPageAboveIt()
    {
        Harness h;
        QMimeData data;
        data.setText("page:notes");
        // Two pixels below the top edge of Plans, in the part of the row where a drop means above
        // it.
        const QPoint target = h.rows().visualRect(h.rows().model()->index(0, 0)).topLeft() + QPoint(20, 2);
        // Enter, move and drop are sent in the order a real drag brings them. The events only
        // point to `data`, which therefore has to outlive all three.
        QDragEnterEvent enter(target, Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(h.rows().viewport(), &enter);
        QDragMoveEvent move(target, Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(h.rows().viewport(), &move);
        QDropEvent drop(target, Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(h.rows().viewport(), &drop);
        // Notes goes from last to first, and Steps stays under its parent Plans.
        QCOMPARE(h.list->model().rowOrder(), (QStringList{"notes", "plans", "steps", "budget"}));
    }

    void aDragCarriesTheRowInHandWhenPagesAreGathered_data()
    {
        QTest::addColumn<int>("pressed");
        QTest::addColumn<QString>("carried");
        // The numbers are rows in the list, not places in the gathering: Budget is gathered first
        // but stands in row 2.
        QTest::newRow("the open page") << 2 << "page:budget";
        QTest::newRow("the first gathered") << 0 << "page:plans";
        QTest::newRow("the last gathered") << 3 << "page:notes";
    }

    void aDragCarriesTheRowInHandWhenPagesAreGathered()
    {
        QFETCH(int, pressed);
        QFETCH(QString, carried);
        Harness h;
        h.click(2);
        h.click(0, Qt::ControlModifier);
        h.click(3, Qt::ControlModifier);
        QCOMPARE(h.f.model.selection().selectedPageOrder(), (QStringList{"budget", "plans", "notes"}));
        // A press on a gathered row keeps the gathering until the release: a drag starts from here.
        QTest::mousePress(h.rows().viewport(), Qt::LeftButton, {}, h.centre(pressed));
        QCOMPARE(h.f.model.selection().selectedPageOrder(), (QStringList{"budget", "plans", "notes"}));
        // Asks for what a drag would carry without starting one, since a real drag runs an event
        // loop of its own. The caller owns the result.
        std::unique_ptr<QMimeData> data(h.rows().dragData());
        QVERIFY(data);
        QCOMPARE(data->text(), carried);
    }

    void anEmptySectionOffersANewPageAndNoSectionSaysSo()
    {
        Harness h;
        h.f.model.selection().setSidebarSelection(SidebarItem::section("s2"));
        QVERIFY(h.shows("No Pages"));
        for (QPushButton *button : h.list->findChildren<QPushButton *>())
            if (button->text() == "New Page")
                button->click();
        QCOMPARE(h.list->model().rowCount(), 1);
        // The new page must also be the selected one: its ID is read from the selection, which
        // would hold nothing to dereference otherwise.
        QCOMPARE(h.info(*h.f.model.selection().selectedPageID()).title, QStringLiteral("Untitled"));
        QVERIFY(!h.shows("No Pages"));

        h.f.model.selection().setSidebarSelection(SidebarItem::notebook("empty"));
        // The page made above is still open and selected. Both are let go, so that with a notebook
        // that has no section the list has nothing left to show.
        h.f.model.editor().closeEditor();
        h.f.model.selection().setSelectedPageID(std::nullopt);
        QVERIFY(h.shows("No Section Selected"));
    }
};

QTEST_MAIN(TestPageListView)
#include "tst_pagelistview.moc"
