// The menu bar and the command palette over the main window: the keys of the palette, what it runs and
// when, and the menus built from the command registry.
#include "App/Shell/AppModel.h"
#include "App/Core/CommandRegistry.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Core/Messages.h"
#include "App/Commands/PaletteModel.h"
#include "App/Library/Selection.h"
#include "UI/CommandPalette.h"
#include "UI/MainWindow.h"
#include "Support/ModelFixture.h"
#include "Support/WindowFixture.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QtTest>

// Drives a whole main window with simulated keys and clicks, then reads the outcome from the
// model: whether the palette is shown, how many pages there are, which page is open. Each test
// builds its own Window, so pages, commands and selection never carry over. The palette is opened
// by Ctrl+K, which needs an active window, or by setShown(true) on the model, which does not. The
// menu tests find actions by their visible text through menu() and lines(), so a renamed item
// fails them.
class TestCommandPalette : public QObject {
    Q_OBJECT

    struct Window : ModelFixture<SmallLibrary> {
        // The base class is constructed before this member and destroyed after it, so the model
        // outlives the window. The reference below must stay declared after it, since members
        // initialise in declaration order.
        BuiltWindow built{model, nullptr};
        MainWindow &window = built.window;
        CommandPalette *palette() const { return window.findChild<CommandPalette *>(); }
        // Activation is only requested here and comes later from the window system. Tests that
        // press keys on the window itself or check focus must wait for it first.
        Window()
        {
            window.resize(900, 700);
            window.show();
            window.activateWindow();
        }
        // Keys go straight to the field whichever widget has the focus, so tests using these
        // helpers need not wait for an active window.
        void type(const QString &text) { QTest::keyClicks(palette()->field(), text); }
        void key(Qt::Key key) { QTest::keyClick(palette()->field(), key); }
        int pageCount() const { return int(model.library().snapshot().pagesByID.size()); }
    };

    // Compares titles without the mnemonic marker, so "F&ormat" is found as "Format". Returns null
    // when no title matches, and the callers use the result unchecked.
    static QMenu *menu(QMenuBar *bar, const QString &title)
    {
        for (QAction *action : bar->actions())
            if (QString(action->text()).remove(u'&') == title)
                return action->menu();
        return nullptr;
    }

private Q_SLOTS:
    void ctrlKThenNpAndReturnCreatesAnUntitledPageAndCloses()
    {
        Window w;
        // A window shortcut fires only in the active window, and hasFocus() below is true only
        // there as well.
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QTest::keyClick(&w.window, Qt::Key_K, Qt::ControlModifier);
        QVERIFY(w.model.palette().isShown());
        QVERIFY(w.palette()->isVisible());
        QVERIFY(w.palette()->field()->hasFocus());
        w.type("np");
        w.key(Qt::Key_Return);
        // Checked without waiting: the command has run and the palette has closed by the time the
        // key click returns.
        QVERIFY(!w.model.palette().isShown());
        QVERIFY(!w.palette()->isVisible());
        // The library starts with two pages, so three means exactly one was created.
        QCOMPARE(w.pageCount(), 3);
        // Looks the title up by the open page's id, which also proves that the new page was
        // opened. An id missing from the snapshot gives a default entry, whose title fails the
        // comparison.
        QCOMPARE(w.model.library().snapshot().pagesByID.value(w.model.editor().openPage()->id).title,
                 QStringLiteral("Untitled"));
    }

    void escapeRunsNothingAndTheNextShowingStartsEmpty()
    {
        Window w;
        w.model.palette().setShown(true);
        w.type("np");
        w.key(Qt::Key_Escape);
        QVERIFY(!w.model.palette().isShown());
        // The query "np" creates a page on Return, as the test above shows, so an unchanged count
        // of two proves that Escape ran nothing.
        QCOMPARE(w.pageCount(), 2);
        w.model.palette().setShown(true);
        QVERIFY(w.palette()->field()->text().isEmpty());
        QCOMPARE(w.palette()->selection(), 0);
        // The recent pages, newest first, and nothing else.
        QCOMPARE(w.palette()->list()->count(), 2);
    }

    void theHighlightStaysWithinTheRowsAndTypingResetsIt()
    {
        Window w;
        w.model.palette().setShown(true);
        w.key(Qt::Key_Up);
        QCOMPARE(w.palette()->selection(), 0);
        const int rows = w.palette()->list()->count();
        // Presses Down more often than there are rows: with two rows, four presses, and the
        // highlight must stop at index 1 instead of wrapping round or running past the end.
        for (int i = 0; i < rows + 2; ++i)
            w.key(Qt::Key_Down);
        QCOMPARE(w.palette()->selection(), rows - 1);
        // The palette's own index and the list's current row are separate values, so both are
        // checked; Return and the visible highlight must agree.
        QCOMPARE(w.palette()->list()->currentRow(), rows - 1);
        // Typed from the last row, because an index kept from the longer list could point past the
        // rows that still match.
        w.type("n");
        QCOMPARE(w.palette()->selection(), 0);
        // A query nothing matches still has its search row; Down stays on it.
        w.type("qqzz");
        QCOMPARE(w.palette()->list()->count(), 1);
        w.key(Qt::Key_Down);
        QCOMPARE(w.palette()->selection(), 0);
    }

    void clickingARowRunsThatRow()
    {
        Window w;
        w.model.palette().setShown(true);
        w.type("day"); // Monday, Tuesday, the Daily Journal template's row, then the search row
        QListWidget *list = w.palette()->list();
        // Guards the index below: with another number of rows, item(1) might no longer be Tuesday.
        QCOMPARE(list->count(), 4);
        const QRect second = list->visualItemRect(list->item(1));
        // visualItemRect() answers in viewport coordinates, so the click goes to the viewport and
        // not to the list. The second row is clicked while the first is highlighted, which tells
        // the clicked row from the selected one.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
        QVERIFY(!w.model.palette().isShown());
        QCOMPARE(w.model.editor().openPage()->id, QStringLiteral("p2"));
    }

    void aClickOnTheBackdropCloses()
    {
        Window w;
        w.model.palette().setShown(true);
        // Clicks the palette widget itself, five pixels in from its left and bottom edges, clear
        // of the field and the rows.
        QTest::mouseClick(w.palette(), Qt::LeftButton, {}, QPoint(5, w.palette()->height() - 5));
        QVERIFY(!w.model.palette().isShown());
    }

    void theMenusHoldTheCommandsWithTheirShortcuts()
    {
        Window w;
        QMenuBar *bar = w.window.menuBar();
        QStringList titles;
        for (QAction *action : bar->actions())
            titles << action->text();
        // Action texts keep their "&", so this pins the mnemonic letters as well as the order.
        QCOMPARE(titles, (QStringList{"&File", "&Edit", "F&ormat", "&Page", "&View", "&Help"}));
        // Each shortcut reads back as it was written, so none is lost to a misspelt key name.
        for (const CommandRegistry::Command &command : w.model.commands().commands())
            if (!command.shortcut.isEmpty())
                QCOMPARE(QKeySequence::fromString(command.shortcut, QKeySequence::PortableText)
                             .toString(QKeySequence::PortableText),
                         command.shortcut);
        QMenu *file = menu(bar, "File");
        QCOMPARE(file->actions().last()->text(), QStringLiteral("Quit"));
        QCOMPARE(file->actions().last()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
        // Trash takes Delete, never Ctrl+Backspace, which deletes a word in text fields.
        for (QAction *action : file->actions())
            if (action->text() == QLatin1String("Move Page to Trash"))
                QCOMPARE(action->shortcut(), QKeySequence(QKeySequence::Delete));
        // The sort submenu follows the selection.
        QMenu *page = menu(bar, "Page");
        QAction *sortPages = nullptr;
        for (QAction *action : page->actions())
            if (action->text() == QLatin1String("Sort Pages"))
                sortPages = action;
        // Stops here if the item was renamed, before the null pointer is used.
        QVERIFY(sortPages);
        // The menu is never opened between these steps, so the action must follow the selection by
        // itself and not only when the menu is about to show.
        w.model.selection().setSidebarSelection(std::nullopt);
        QVERIFY(!sortPages->isEnabled());
        w.model.selection().setSidebarSelection(SidebarItem::section("s2"));
        QVERIFY(sortPages->isEnabled());
    }

    // The items as they read, a divider as "|", submenus by their titles.
    static QStringList lines(QMenu *menu)
    {
        QStringList lines;
        for (QAction *action : menu->actions())
            lines << (action->isSeparator() ? QStringLiteral("|") : action->text());
        return lines;
    }

    void theFileMenuStandsInItsOrderWhoeverRegisteredFirst()
    {
        Window w;
        QMenu *file = menu(w.window.menuBar(), "File");
        const QStringList expected{"New Page", "New Subpage", "New Section", "New Section Group", "New Notebook", "|",
                                   "Rename Page", "Move Page to Trash", "|", "New Page from Template", "|",
                                   "Bring Your Notes…", "Export Page", "Export Section", "Export Notebook", "|",
                                   "Rebuild Search Index", "|", "Quit"};
        // Comparing the whole list also catches an extra item, a doubled divider or one left at
        // the end.
        QCOMPARE(lines(file), expected);
        QStringList exports;
        for (QAction *action : file->actions())
            if (action->text() == u"Export Page")
                exports = lines(action->menu());
        // If no "Export Page" is found, the list stays empty and the comparison fails.
        QCOMPARE(exports, (QStringList{"Markdown…", "HTML…", "PDF…", "Word (DOCX)…", "Everything (ZIP)…"}));
        QCOMPARE(lines(menu(w.window.menuBar(), "Edit")).mid(0, 3), (QStringList{"Undo", "Redo", "|"}));
    }

    // A feature that lands after the window was built takes its planned item's place, title and keys.
    void aFeatureThatLandsTakesItsPlannedPlaceInTheOpenMenus()
    {
        Window w;
        QMenu *view = menu(w.window.menuBar(), "View");
        // Planned once the window stands, so the open menu has to pick up the item.
        w.model.commands().plan({.id = "view.later", .title = "Later Sheet", .shortcut = "Ctrl+Alt+Shift+K",
                                 .place = {"View", {}, 130}},
                                "The later sheet", w.model.messages());
        const QStringList before = lines(view);
        QVERIFY(before.contains("Later Sheet"));
        int shown = 0;
        // Gives only the id and what to run; title, shortcut and place must come from the plan
        // with the same id.
        w.model.commands().add({.id = "view.later", .run = [&] { ++shown; }});
        w.model.commands().add({.id = "view.laterMore", .title = "More Later…", .place = {"View", {}, 135}});
        // The expected menu is the earlier one plus a single line. Place 135 follows 130, so the
        // new item comes right after the planned one, and a landed command listed twice would
        // fail.
        QStringList after = before;
        after.insert(after.indexOf("Later Sheet") + 1, "More Later…");
        QCOMPARE(lines(view), after);
        for (QAction *action : view->actions())
            if (action->text() == u"Later Sheet") {
                QCOMPARE(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+Shift+K")));
                action->trigger();
            }
        QCOMPARE(shown, 1);
        QVERIFY(!w.model.messages().statusMessage());
    }

    void ctrlKTwiceShowsThenHides()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QTest::keyClick(&w.window, Qt::Key_K, Qt::ControlModifier);
        QVERIFY(w.model.palette().isShown());
        // Sent to the field, which holds the focus while the palette is open, so the shortcut must
        // work from inside a text field too.
        QTest::keyClick(w.palette()->field(), Qt::Key_K, Qt::ControlModifier);
        QVERIFY(!w.model.palette().isShown());
    }
};

QTEST_MAIN(TestCommandPalette)
#include "tst_commandpalette.moc"
