#include "App/Organize/SmartFolderList.h"
#include "App/Organize/TagList.h"
#include "App/Operations/TemplateActions.h"
#include "App/Organize/TodoList.h"
#include "App/Core/Messages.h"
#include "Index/SQLiteDB.h"
#include "Index/SearchIndex.h"
#include "Support/ModelFixture.h"
#include "Support/WindowFixture.h"
#include "UI/FlowLayout.h"
#include "UI/LayoutAudit.h"
#include "UI/SidebarLibrarySection.h"
#include "UI/TagsView.h"
#include "UI/TemplateMenu.h"
#include "UI/TodosView.h"
#include "UI/MainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

namespace {

// A fixed-size child for layout checks.
class Box : public QWidget {
public:
    Box(int w, int h) : m_size(w, h) {}
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};

struct Indexed : ModelFixture<> {
    std::unique_ptr<SearchIndex> index;

    void setPage(const QString &path, const QByteArray &content)
    {
        LibraryFixture::write(path, content);
        model.library().reload();
    }
    void indexNow()
    {
        if (!index)
            index = std::make_unique<SearchIndex>(lib.dir.filePath(QStringLiteral("index.sqlite")), lib.root);
        index->reconcile(model.library().snapshot());
    }
    // Monday's page with `content`, indexed; the to-do list is handed the index and has read it.
    // The AI's action items of Monday's page, as the proactive engine stores them; the list has read them.
    bool listActionItems(const QStringList &texts)
    {
        index->write([&](SQLiteDB &db) {
            for (qsizetype i = 0; i < texts.size(); ++i)
                db.run(QStringLiteral("INSERT INTO todos(page_id, idx, text, done, source) VALUES (?, ?, ?, 0, 'claude')"),
                       {QStringLiteral("p1"), qint64(i), texts[i]});
        });
        QSignalSpy read(&model.todos(), &TodoList::itemsChanged);
        model.todos().refresh();
        return QTest::qWaitFor([&] { return !read.isEmpty(); });
    }
    bool listTodos(const QByteArray &content)
    {
        setPage(lib.p1, content);
        indexNow();
        QSignalSpy read(&model.todos(), &TodoList::itemsChanged);
        // As if a view showed them: the views below are made after the read and never shown.
        model.todos().setIndex(index.get());
        model.todos().setItemsShown(true);
        return QTest::qWaitFor([&] { return !read.isEmpty(); });
    }
};

} // namespace

class TestOrganiseViews : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theFlowLayoutWrapsLikeWords_data()
    {
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<QList<QPoint>>("places");
        QTest::addColumn<int>("height");
        QTest::newRow("two share a row, the third wraps") << QList<int>{40, 40, 40}
                                                          << QList<QPoint>{{0, 0}, {46, 0}, {0, 26}} << 46;
        QTest::newRow("a child wider than the row stays whole on its own row")
            << QList<int>{40, 150} << QList<QPoint>{{0, 0}, {0, 26}} << 46;
        QTest::newRow("nothing takes no height") << QList<int>{} << QList<QPoint>{} << 0;
    }
    void theFlowLayoutWrapsLikeWords()
    {
        QFETCH(QList<int>, widths);
        QFETCH(QList<QPoint>, places);
        QFETCH(int, height);
        QWidget host;
        auto *flow = new FlowLayout(&host, 6);
        flow->setContentsMargins(0, 0, 0, 0);
        QList<Box *> boxes;
        for (int w : widths) {
            boxes << new Box(w, 20);
            boxes.last()->setParent(&host);
            flow->addWidget(boxes.last());
        }
        QCOMPARE(flow->heightForWidth(100), height);
        flow->setGeometry(QRect(0, 0, 100, height));
        for (qsizetype i = 0; i < boxes.size(); ++i)
            QCOMPARE(boxes[i]->geometry().topLeft(), places[i]);
    }

    void tickingARowWritesThePage()
    {
        Indexed f;
        QVERIFY(f.listTodos("---\nid: p1\ntitle: Monday\n---\n\n- [ ] call Ann\n- [ ] write plan\n"));
        QByteArray expected = LibraryFixture::read(f.lib.p1);
        expected.replace("- [ ] write", "- [x] write");
        TodosView view(f.model.todos(), f.model.library(), f.model.editor());
        QCOMPARE(view.openCaption()->text(), QStringLiteral("2 open"));
        QTreeWidgetItem *page = view.list()->topLevelItem(0);
        QVERIFY(page->text(0).startsWith(QStringLiteral("Monday")));
        page->child(1)->setCheckState(0, Qt::Checked);
        QCOMPARE(LibraryFixture::read(f.lib.p1), expected);
    }

    // The list's read may land while a tick is still being handled (a read that is done at once goes on at
    // once): the ticked row stays in the tree until the tick returns, and the list is rebuilt after.
    void aReadLandingDuringATickLeavesTheRowUntilTheTickReturns()
    {
        Indexed f;
        QVERIFY(f.listTodos("---\nid: p1\ntitle: Monday\n---\n\n- [ ] call Ann\n- [ ] write plan\n"));
        TodoList &todos = f.model.todos();
        TodosView view(todos, f.model.library(), f.model.editor());
        // Marked, since a rebuilt row may well be made where the deleted one was.
        QTreeWidgetItem *row = view.list()->topLevelItem(0)->child(0);
        row->setData(0, Qt::UserRole + 50, true);
        const auto ticked = [&] { return view.list()->topLevelItem(0)->child(0)->data(0, Qt::UserRole + 50).toBool(); };
        bool rowKeptDuringTick = false;
        connect(&todos, &TodoList::todosChanged, &view, [&] {
            f.indexNow();
            Q_EMIT todos.itemsChanged();
            rowKeptDuringTick = ticked();
        });
        view.list()->setCurrentItem(row);
        QTest::keyClick(view.list(), Qt::Key_Space);
        QVERIFY(rowKeptDuringTick);
        QVERIFY(ticked());
        QTRY_COMPARE(view.openCaption()->text(), QStringLiteral("1 open"));
        QVERIFY(!ticked());
        QVERIFY(LibraryFixture::read(f.lib.p1).endsWith("- [x] call Ann\n- [ ] write plan\n"));
    }

    void aClickOnABoxThatIsGoneFromItsPageLeavesThePageAndTheRowAsTheyWere()
    {
        Indexed f;
        QVERIFY(f.listTodos("---\nid: p1\ntitle: Monday\n---\n\n- [ ] call Ann\n"));
        TodosView view(f.model.todos(), f.model.library(), f.model.editor());
        view.resize(300, 200);
        view.show();
        // Another program rewrote the task after the index read it.
        LibraryFixture::write(f.lib.p1, "---\nid: p1\ntitle: Monday\n---\n\n- [ ] call Bob\n");
        const QByteArray before = LibraryFixture::read(f.lib.p1);

        QTreeWidgetItem *row = view.list()->topLevelItem(0)->child(0);
        view.list()->setCurrentItem(row);
        // Through the view's own editing, as a click or the space bar goes, not by setting the state.
        QTest::keyClick(view.list(), Qt::Key_Space);
        QCOMPARE(row->checkState(0), Qt::Checked);
        QTRY_COMPARE(view.list()->topLevelItem(0)->child(0)->checkState(0), Qt::Unchecked);
        QCOMPARE(LibraryFixture::read(f.lib.p1), before);
    }

    // The main window over a model with its own search index: a section is renamed, then two boxes are
    // ticked at once in the to-dos view while the reload, the index's revision and the list's read land
    // between and after the ticks. Each tick writes its box; nothing is left pointing at deleted rows.
    void ticksRightAfterASectionRenameWriteBothBoxes()
    {
        SmallLibrary lib;
        QTemporaryDir indexDir;
        FakeEditorPage page;
        ManualClock clock;
        AppModel model(lib.root, &page, {false, true, nullptr, indexDir.path()}, *lib.prefs, clock);
        BuiltWindow built(model, nullptr);
        MainWindow &window = built.window;
        window.resize(1000, 600);
        window.show();
        LibraryFixture::write(lib.p1, "---\nid: p1\ntitle: Monday\n---\n\n- [ ] call Ann\n- [ ] write plan\n");
        model.library().reload();
        model.editor().openPageByID(QStringLiteral("p1"));
        model.selection().setSidebarSelection(SidebarItem::todos());
        auto *view = window.findChild<TodosView *>();
        QVERIFY(view);
        QTRY_COMPARE(view->openCaption()->text(), QStringLiteral("2 open"));

        model.operations().renameSection(QStringLiteral("s1"), QStringLiteral("Renamed"));
        const QString moved = model.library().snapshot().pagesByID.value(QStringLiteral("p1")).url;
        QVERIFY(moved.contains(QStringLiteral("/Renamed/")));
        page.postChange(QStringLiteral("- [ ] call Ann\n- [ ] write plan\n"));
        // Both rows as they were shown before any read lands, ticked through the view as a user does.
        QTreeWidget *list = view->list();
        list->setCurrentItem(list->topLevelItem(0)->child(0));
        QTest::keyClick(list, Qt::Key_Space);
        list->setCurrentItem(list->topLevelItem(0)->child(1));
        QTest::keyClick(list, Qt::Key_Space);
        QVERIFY(LibraryFixture::read(moved).endsWith("\n---\n\n- [x] call Ann\n- [x] write plan\n"));
        QTRY_COMPARE(view->openCaption()->text(), QStringLiteral("0 open"));
        QCOMPARE(model.messages().errorMessage(), std::nullopt);
    }

    // The AI writes its items in Markdown: a row shows the words as the page would, never the marks, and its
    // whole text in its tooltip and to a screen reader; a page's own box is shown as written.
    void aRowShowsItsToDoAsThePageWouldWithoutMarkdownsMarks_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("shown");
        QTest::newRow("strong") << "**0:06 Them:** good morning everyone" << "0:06 Them: good morning everyone";
        QTest::newRow("emphasis and code") << "Run *all* of `make check` first" << "Run all of make check first";
        QTest::newRow("a link") << "Send [the deck](https://example.com/deck) to Ann" << "Send the deck to Ann";
        QTest::newRow("struck, highlighted and underlined") << "~~Tue~~ ==Wed== <u>demo</u>" << "Tue Wed demo";
        QTest::newRow("what would begin a block stays") << "1. # Budget" << "1. # Budget";
        QTest::newRow("escaped marks") << "Ask about \\*pricing\\*" << "Ask about *pricing*";
        QTest::newRow("two lines make one") << "Call Ann\n  about the deck" << "Call Ann about the deck";
        QTest::newRow("nothing but marks") << "** **" << "** **";
    }

    void aRowShowsItsToDoAsThePageWouldWithoutMarkdownsMarks()
    {
        QFETCH(QString, written);
        QFETCH(QString, shown);
        Indexed f;
        QVERIFY(f.listTodos("---\nid: p1\ntitle: Monday\n---\n\n- [ ] call **Ann**\n"));
        QVERIFY(f.listActionItems({written}));
        TodosView view(f.model.todos(), f.model.library(), f.model.editor());
        QTreeWidgetItem *page = view.list()->topLevelItem(0);
        QCOMPARE(page->childCount(), 2);
        QTreeWidgetItem *item = page->child(0); // the AI's items come first
        QCOMPARE(item->text(0), shown);
        QCOMPARE(item->data(0, Qt::AccessibleTextRole).toString(), shown);
        QCOMPARE(item->toolTip(0), shown + "\nAction item your AI found in this page");
        QCOMPARE(item->data(0, Qt::AccessibleDescriptionRole).toString(), QString("Action item your AI found in this page"));
        QTreeWidgetItem *box = page->child(1);
        QCOMPARE(box->text(0), QString("call Ann"));
        QCOMPARE(box->toolTip(0), QString("call Ann"));
    }

    // The page-list column is narrower than the filters side by side: they wrap onto another row with their
    // words whole, and stand on one row again where there is room.
    void theToDosFiltersKeepTheirWordsInANarrowColumn_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("oneRow");
        QTest::newRow("the page-list column") << 260 << false;
        QTest::newRow("a wide window") << 700 << true;
    }

    void theToDosFiltersKeepTheirWordsInANarrowColumn()
    {
        QFETCH(int, width);
        QFETCH(bool, oneRow);
        Indexed f;
        QVERIFY(f.listTodos("---\nid: p1\ntitle: Monday\n---\n\n- [ ] call Ann\n"));
        // The column gives the view its width, whatever the view would ask for.
        QWidget column;
        column.setFixedSize(width, 500);
        TodosView view(f.model.todos(), f.model.library(), f.model.editor(), &column);
        view.setGeometry(0, 0, width, 500);
        column.show();
        QVERIFY(QTest::qWaitForWindowExposed(&column));
        QTRY_VERIFY2(LayoutAudit::findingsIn(&column).isEmpty(), qPrintable(LayoutAudit::findingsIn(&column).join(u'\n')));
        QCOMPARE(view.showCompleted()->y() < view.notebookPicker()->geometry().bottom(), oneRow);
    }

    void withEverythingDoneTheToDosViewIsEmpty()
    {
        Indexed f;
        f.setPage(f.lib.p1, "---\nid: p1\ntitle: Monday\n---\n\n- [x] done\n");
        f.indexNow();
        TodosView view(f.model.todos(), f.model.library(), f.model.editor());
        view.show();
        QSignalSpy read(&f.model.todos(), &TodoList::itemsChanged);
        f.model.todos().setIndex(f.index.get());
        QTRY_VERIFY(!read.isEmpty());
        read.clear();
        QVERIFY(view.showsEmptyState());
        QCOMPARE(view.openCaption()->text(), QStringLiteral("0 open"));
        view.showCompleted()->setChecked(true);
        QTRY_VERIFY(!read.isEmpty());
        read.clear();
        QVERIFY(!view.showsEmptyState());
        QCOMPARE(view.openCaption()->text(), QStringLiteral("0 open"));
    }

    void choosingATagListsItsPagesUnderACountedHeading()
    {
        Indexed f;
        TagsView view(f.model.tags(), f.model.tagOperations(), f.model.library(), f.model.selection(), f.model.editor());
        QVERIFY(view.showsEmptyState());
        QCOMPARE(view.windowTitle(), QStringLiteral("Tags"));

        f.setPage(f.lib.p1, "---\nid: p1\ntitle: Monday\ntags: [plan]\n---\n\nx\n");
        f.indexNow();
        QSignalSpy counted(&f.model.tags(), &TagList::countsChanged);
        f.model.tags().setIndex(f.index.get());
        QTRY_VERIFY(!counted.isEmpty());
        counted.clear();
        QVERIFY(!view.showsEmptyState());
        f.model.selection().setSidebarSelection(SidebarItem::tag("plan"));
        QCOMPARE(view.windowTitle(), QStringLiteral("#plan"));
        QTRY_COMPARE(view.pagesHeading()->text(), QStringLiteral("1 page tagged #plan"));
        QCOMPARE(view.pages()->count(), 1);
        // The list follows the library: a second page tagged elsewhere joins it.
        f.setPage(f.lib.p2, "---\nid: p2\ntitle: Tuesday\ntags: [plan]\n---\n\ny\n");
        QTRY_COMPARE(view.pagesHeading()->text(), QStringLiteral("2 pages tagged #plan"));
        QCOMPARE(view.pages()->count(), 2);
        QCOMPARE(TagList::heading(0, "x"), QStringLiteral("0 pages tagged #x"));
    }

    void theLibrarySectionShowsSmartFoldersOnlyWhenThereAreSome()
    {
        Indexed f;
        SidebarLibrarySection section(f.model.todos(), f.model.tags(), f.model.smartFolders(), f.model.selection());
        QCOMPARE(section.topLevelItemCount(), 1);
        QCOMPARE(section.topLevelItem(0)->text(0), QStringLiteral("Library"));

        const QString id = f.model.smartFolders().add(QStringLiteral("Budget"), SearchQuery{}).id;
        QCOMPARE(section.topLevelItemCount(), 2);
        QCOMPARE(section.topLevelItem(1)->text(0), QStringLiteral("Smart Folders"));
        section.setCurrentItem(section.topLevelItem(1)->child(0));
        QCOMPARE(f.model.selection().sidebarSelection(), std::optional<SidebarItem>(SidebarItem::smartFolder(id)));
        section.setCurrentItem(section.topLevelItem(0)->child(0));
        QCOMPARE(f.model.selection().sidebarSelection(), std::optional<SidebarItem>(SidebarItem::todos()));
    }

    void theSaveSheetOffersSaveOnlyForANameWithText()
    {
        Indexed f;
        f.model.editor().openPageByID(QStringLiteral("p1"));
        SaveTemplateSheet sheet(f.model.templates());
        QCOMPARE(sheet.nameField()->text(), QStringLiteral("Monday"));
        sheet.nameField()->setText(QStringLiteral("   "));
        QVERIFY(!sheet.saveButton()->isEnabled());
        sheet.nameField()->setText(QStringLiteral(" Weekly "));
        QVERIFY(sheet.saveButton()->isEnabled());
        sheet.saveButton()->click();
        QCOMPARE(f.model.messages().statusMessage(), std::optional<QString>(QStringLiteral("Saved \u201C Weekly \u201D as a template.")));
    }

    void theTemplateMenuListsTheBuiltInsAndItsTwoActions()
    {
        Indexed f;
        TemplateMenu menu(f.model.templates());
        QStringList texts;
        for (QAction *action : menu.actions())
            texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
        QCOMPARE(texts, (QStringList{"Daily Journal", "Meeting Notes", "Project Spec", "Research", "Sales Call", "Sales Meeting",
                                     "—", "Save Current Page as Template…", "Open Templates Folder"}));
        QVERIFY(!menu.actions()[7]->isEnabled());
    }
};

QTEST_MAIN(TestOrganiseViews)
#include "tst_organiseviews.moc"
