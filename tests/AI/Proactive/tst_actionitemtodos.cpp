// The AI's action items among the library's to-dos: rows written on the index's writer in one transaction,
// ticks from the to-do list, rows written again after a rebuild, ticks carried to the next advice, and an
// item put into the open page.
#include "AI/Proactive/ActionItemTodos.h"
#include "AI/Proactive/SideFiles.h"
#include "Advice/AdviceFiles.h"
#include "App/Organize/TodoList.h"
#include "App/Search/SearchIndexSession.h"
#include "Index/SQLiteDB.h"
#include "Index/SearchIndex.h"
#include "Support/ModelFixture.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

struct Row {
    qint64 idx;
    QString text;
    bool done;
    bool operator==(const Row &) const = default;
};

template <typename T>
void settle(QFuture<T> future)
{
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::processEvents();
}

struct Small : SmallLibrary {
    Small() : SmallLibrary(QStringLiteral("Monday notes\n- [ ] my own box\n"), QStringLiteral("Tuesday notes\n")) {}
};

struct Todos {
    Small lib;
    FakeEditorPage page;
    ManualClock clock;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<SideFiles> files;
    std::unique_ptr<ActionItemTodos> todos;

    Todos()
    {
        AppModelOptions options = background();
        options.indexFolder = lib.dir.filePath(QStringLiteral("support"));
        model = std::make_unique<AppModel>(lib.root, &page, options, *lib.prefs, clock);
        QSignalSpy moved(&model->searchIndex(), &SearchIndexSession::indexRevisionChanged);
        while (model->searchIndex().indexRevision() < 1)
            moved.wait();
        files = std::make_unique<SideFiles>(model->library());
        todos = std::make_unique<ActionItemTodos>(*files, model->library(), model->searchIndex(), model->editor());
    }
    QList<Row> rows(const QString &pageID, const QString &source = QStringLiteral("claude")) const
    {
        return model->searchIndex().index()->read([&](SQLiteDB &db) {
            QList<Row> out;
            db.query(QStringLiteral("SELECT idx, text, done FROM todos WHERE page_id = ? AND source = ? ORDER BY idx"),
                     {pageID, source}, false,
                     [&](const SQLiteDB::Row &r) { out.append({r.integer(0), r.text(1), r.integer(2) != 0}); });
            return out;
        });
    }
    PageAdvice adviceWith(const QList<ActionItem> &items)
    {
        PageAdvice advice;
        advice.actionItems = items;
        files->saveAdvice("p1", advice);
        return advice;
    }
};

const QList<ActionItem> kItems{{"Send the deck", u"Anna"_qs, u"Friday"_qs, false},
                               {"Book the room", u"TBD"_qs, std::nullopt, false}};

} // namespace

class TestActionItemTodos : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theRowsAreTheItemsInTheirOneLineForm()
    {
        Todos t;
        settle(t.todos->writeActionItems("p1", kItems));
        QCOMPARE(t.rows("p1"), (QList<Row>{{0, u"Anna \u2014 Send the deck (Friday)"_qs, false}, {1, "Book the room", false}}));
        // The page's own boxes are not the AI's to touch.
        QCOMPARE(t.rows("p1", "page").size(), 1);

        settle(t.todos->writeActionItems("p1", {}));
        QVERIFY(t.rows("p1").isEmpty());
        QCOMPARE(t.rows("p1", "page").size(), 1);

        settle(t.todos->writeActionItems("no such page", kItems));
        QVERIFY(t.rows("no such page").isEmpty());
    }

    void anItemThePageHoldsAsATaskGetsNoRowOfItsOwn()
    {
        Todos t;
        QList<ActionItem> items = kItems;
        items[0].onPage = true;
        settle(t.todos->writeActionItems("p1", items));
        // The other item keeps its place in the list, which a tick from the to-do list names.
        QCOMPARE(t.rows("p1"), (QList<Row>{{1, "Book the room", false}}));
        QCOMPARE(t.rows("p1", "page").size(), 1);
    }

    void aTickFromTheToDoListIsSavedAndItsRowRewritten()
    {
        Todos t;
        t.adviceWith(kItems);
        settle(t.todos->writeActionItems("p1", kItems));
        t.model->todos().setAITodoHook(
            [&](const QString &pageID, int index, bool done) { return t.todos->setActionItem(pageID, index, done); });
        QSignalSpy told(t.todos.get(), &ActionItemTodos::todosChanged);
        TodoItem row;
        row.pageID = "p1";
        row.index = 1;
        row.source = "claude";
        QVERIFY(t.model->todos().setTodo(row, true));
        QTRY_COMPARE(told.size(), 1);
        QCOMPARE(t.rows("p1")[1], (Row{1, "Book the room", true}));
        QVERIFY(AdviceFiles::loadAdvice(t.lib.p1)->actionItems[1].done);
        // Side files and backups are no attachments of the page.
        t.files->backupRaw("p1", "old text\n");
        QVERIFY(SearchIndex::attachmentFiles(t.lib.p1).isEmpty());
    }

    void aTickOutsideTheItemsChangesNothing_data()
    {
        QTest::addColumn<QString>("pageID");
        QTest::addColumn<int>("index");
        QTest::newRow("past the end") << "p1" << 2;
        QTest::newRow("negative") << "p1" << -1;
        QTest::newRow("a page without advice") << "p2" << 0;
    }

    void aTickOutsideTheItemsChangesNothing()
    {
        QFETCH(QString, pageID);
        QFETCH(int, index);
        Todos t;
        const PageAdvice advice = t.adviceWith(kItems);
        const QByteArray file = LibraryFixture::read(AdviceFiles::adviceFile(t.lib.p1));
        QVERIFY(!t.todos->setActionItem(pageID, index, true));
        QCOMPARE(LibraryFixture::read(AdviceFiles::adviceFile(t.lib.p1)), file);
        QCOMPARE(t.files->loadAdvice("p1"), advice);
    }

    void aRebuiltIndexGetsTheRowsBackFromTheAdviceFiles()
    {
        Todos t;
        t.adviceWith(kItems);
        QObject::connect(&t.model->searchIndex(), &SearchIndexSession::indexReconciled, t.todos.get(),
                         &ActionItemTodos::syncActionItemsToIndex);
        const quint64 before = t.model->searchIndex().indexRevision();
        QSignalSpy moved(&t.model->searchIndex(), &SearchIndexSession::indexRevisionChanged);
        t.model->searchIndex().rebuildIndex();
        // The rebuild's own revision, then the rows'.
        while (t.model->searchIndex().indexRevision() < before + 2)
            QVERIFY(moved.wait());
        QCOMPARE(t.rows("p1").size(), 2);
    }

    void ticksAreCarriedToTheSameFinding_data()
    {
        QTest::addColumn<QList<ActionItem>>("from");
        QTest::addColumn<bool>("ticked");
        const auto item = [](const QString &text, bool done) { return ActionItem{text, {}, {}, done}; };
        QTest::newRow("the same text") << QList{item("send the pricing-deck to Anna", true)} << true;
        QTest::newRow("worded differently") << QList{item("Send pricing deck to Anna.", true)} << true;
        QTest::newRow("the first match decides")
            << QList{item("send the pricing-deck to Anna", false), item("send the pricing-deck to Anna", true)} << false;
        QTest::newRow("another finding") << QList{item("Book the demo room", true)} << false;
    }

    void ticksAreCarriedToTheSameFinding()
    {
        QFETCH(QList<ActionItem>, from);
        QFETCH(bool, ticked);
        QList<ActionItem> to{ActionItem{"send the pricing-deck to Anna", {}, {}, false}};
        ActionItemTodos::carryTicks(from, to);
        QCOMPARE(to[0].done, ticked);
        // A tick is never taken away.
        to[0].done = true;
        ActionItemTodos::carryTicks(from, to);
        QVERIFY(to[0].done);
    }

    void anItemGoesIntoTheOpenPageOnly()
    {
        Todos t;
        t.model->editor().openPageByID("p2");
        QCoreApplication::processEvents();
        t.page.calls.clear();
        t.todos->addToPage(kItems[0], "p1");
        QCOMPARE(t.page.count("window.velt.insertMarkdown(md)"), 0);
        t.todos->addToPage(kItems[0], "p2");
        QCOMPARE(t.page.count("window.velt.insertMarkdown(md)"), 1);
        QCOMPARE(t.page.lastArguments("window.velt.insertMarkdown(md)").value("md").toString(),
                 u"\n- [ ] Anna \u2014 Send the deck (Friday)\n"_qs);
    }
};

QTEST_GUILESS_MAIN(TestActionItemTodos)
#include "tst_actionitemtodos.moc"
