/*
 * Drives the search widgets with simulated keys and clicks, then checks both what they show and
 * what the model behind them holds. Pane joins the search field and the results list through one
 * search controller, so typed text reaches the list by way of the controller and a real index.
 * Searches made through the field use type(), which waits for the controller to stop searching
 * before the assertions look at the outcome. Every test builds its own fixture, so none leans on
 * state left by another; the find bar test needs no index and uses the model fixture alone.
 */
#include "App/Editing/FindBar.h"
#include "App/Search/SearchController.h"
#include "App/Organize/SmartFolderList.h"
#include "Index/SearchIndex.h"
#include "UI/FindBarView.h"
#include "UI/SearchAllNotesField.h"
#include "UI/SearchResultsView.h"
#include "UI/SidebarLibrarySection.h"
#include "UI/SmartFolderResultsView.h"
#include "Support/ModelFixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QRegularExpression>
#include <QtTest>

using namespace std::chrono_literals;

namespace {
// The search field and the results pane over the small library and a real index of it.
struct Pane {
    // Declaration order matters: the index takes its paths from the fixture, and the widgets are
    // built on its model. Destruction runs backwards, so the window deletes the two widgets, which
    // its layout has made its children, while the index and the model still exist.
    ModelFixture<> f;
    SearchIndex index{f.lib.dir.filePath(QStringLiteral("support/index.sqlite")), f.lib.root};
    SearchController &search = f.model.search();
    QWidget window;
    SearchAllNotesField *field = new SearchAllNotesField(search);
    SearchResultsView *results =
        new SearchResultsView(search, f.model.library(), f.model.selection(), f.model.window(),
                              f.model.smartFolders());

    Pane()
    {
        index.reconcile(f.model.library().snapshot());
        search.setIndex(&index);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(results);
        window.resize(400, 500);
        window.show();
        // hasFocus() is true only inside the active window, so the checks on the caret depend on
        // this.
        QApplication::setActiveWindow(&window);
    }
    void type(const QString &text)
    {
        field->lineEdit()->setFocus();
        QTest::keyClicks(field->lineEdit(), text);
        // The clock is moved by hand, so whatever is timed by it comes due without a real pause.
        // QTRY_VERIFY then runs the event loop until the search ends; on a timeout it returns from
        // type() alone and the calling test carries on.
        f.clock.advance(60ms);
        QTRY_VERIFY(!search.isSearching());
    }
    // Returns the whole text of the first visible label with this prefix, or an empty string.
    // Comparing the whole text matters: a label reading "1 results" also starts with "1 result",
    // and only the full comparison rejects it.
    QString labelText(const QString &startingWith) const
    {
        for (const QLabel *label : results->findChildren<QLabel *>())
            if (label->isVisibleTo(results) && label->text().startsWith(startingWith))
                return label->text();
        return {};
    }
    // For looking at the pane by eye: VELT_SEARCH_SHOTS names a folder that takes a picture of it.
    void shot(const QString &name)
    {
        if (!qEnvironmentVariableIsSet("VELT_SEARCH_SHOTS"))
            return;
        // Lets pending layout and paint events run, so the picture shows the current state.
        QCoreApplication::processEvents();
        window.grab().save(qEnvironmentVariable("VELT_SEARCH_SHOTS") + u'/' + name + QStringLiteral(".png"));
    }
    // Buttons are told apart by tooltip, so rewording a tooltip makes this return null.
    QToolButton *button(const QString &tip) const
    {
        for (QToolButton *b : field->findChildren<QToolButton *>())
            if (b->toolTip() == tip)
                return b;
        return nullptr;
    }
};
} // namespace

class TestSearchViews : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void typingInTheFieldListsTheMatchingPagesWithTheirCount()
    {
        Pane p;
        p.type(QStringLiteral("monday"));
        QCOMPARE(p.results->list()->count(), 1);
        QCOMPARE(p.labelText(QStringLiteral("1 result")), QStringLiteral("1 result"));
        QVERIFY(!p.labelText(QStringLiteral("Monday")).isEmpty());
        // Typing alone must also move the sidebar selection to the search item.
        QCOMPARE(p.f.model.selection().sidebarSelection(), SidebarItem::search());
        p.shot(QStringLiteral("results"));
    }

    void choosingARowOpensItsPageAndMarksIt()
    {
        Pane p;
        p.type(QStringLiteral("text"));
        QCOMPARE(p.results->list()->count(), 2);
        // Changing the current row is enough to open the page; no click is sent. Each row carries
        // its page's id under Qt::UserRole, and the last check makes sure that opening the page
        // leaves the current row where it was.
        p.results->list()->setCurrentRow(1);
        const QString chosen = p.results->list()->item(1)->data(Qt::UserRole).toString();
        QCOMPARE(p.f.model.editor().openPage()->id, chosen);
        QCOMPARE(p.results->list()->currentRow(), 1);
    }

    void theClearButtonAndTheRecentSearchesTakeTurns()
    {
        Pane p;
        QVERIFY(!p.button(QStringLiteral("Clear (Esc)"))->isVisibleTo(p.field));
        QVERIFY(!p.button(QStringLiteral("Recent searches"))->isVisibleTo(p.field));
        p.type(QStringLiteral("monday"));
        // Return puts the text among the recent searches. Escape then empties the field and gives
        // up the focus, and with the field empty and one search remembered, the recent searches
        // button appears.
        QTest::keyClick(p.field->lineEdit(), Qt::Key_Return);
        QVERIFY(p.button(QStringLiteral("Clear (Esc)"))->isVisibleTo(p.field));
        QTest::keyClick(p.field->lineEdit(), Qt::Key_Escape);
        QCOMPARE(p.field->lineEdit()->text(), QString());
        QVERIFY(!p.field->lineEdit()->hasFocus());
        QVERIFY(p.button(QStringLiteral("Recent searches"))->isVisibleTo(p.field));
        QCOMPARE(p.search.recent(), QStringList{QStringLiteral("monday")});
    }

    void searchAllNotesPutsTheCaretInTheField()
    {
        Pane p;
        p.f.model.commands().run(QStringLiteral("find.allNotes"));
        QTRY_VERIFY(p.field->lineEdit()->hasFocus());
        // The request is a flag in the controller, and it must be down again once the field has
        // taken the caret.
        QVERIFY(!p.search.focusRequested());
    }

    void aFilterShowsAsAChipThatRemovesIt()
    {
        Pane p;
        p.type(QStringLiteral("monday"));
        // Works on a copy of the query, so the text "monday" stays and only the filter is added.
        SearchQuery query = p.search.query();
        query.hasOpenTodos = true;
        p.search.setQuery(query);
        QToolButton *chip = nullptr;
        for (QToolButton *b : p.results->findChildren<QToolButton *>())
            if (b->text().startsWith(QStringLiteral("Open to-dos")))
                chip = b;
        QVERIFY(chip);
        p.shot(QStringLiteral("chips"));
        chip->click();
        QVERIFY(!p.search.query().hasOpenTodos);
    }

    void savingTheSearchEndsItInANewSmartFolderWhoseNameIsBeingTyped()
    {
        Pane p;
        // The section lives on the stack yet becomes a child of the window. Being declared after
        // the pane, it is destroyed first and detaches itself, so the window does not delete it a
        // second time.
        SidebarLibrarySection section(p.f.model.todos(), p.f.model.tags(), p.f.model.smartFolders(),
                                      p.f.model.selection());
        p.window.layout()->addWidget(&section);
        p.type(QStringLiteral("  monday "));
        QToolButton *save = nullptr;
        for (QToolButton *b : p.results->findChildren<QToolButton *>())
            if (b->text() == QStringLiteral("Save as Smart Folder"))
                save = b;
        QVERIFY(save);
        save->click();

        QCOMPARE(p.f.model.smartFolders().folders().size(), 1);
        const SmartFolder folder = p.f.model.smartFolders().folders().first();
        // The spaces around the typed text are trimmed for the folder's name but kept in the text
        // it searches for.
        QCOMPARE(folder.name, QStringLiteral("monday"));
        QCOMPARE(folder.text, QStringLiteral("  monday "));
        QCOMPARE(p.f.model.selection().sidebarSelection(), std::optional<SidebarItem>(SidebarItem::smartFolder(folder.id)));
        QVERIFY(p.search.query().isEmpty());
        QCOMPARE(p.field->lineEdit()->text(), QString());
        const QLineEdit *nameField = section.findChild<QLineEdit *>();
        QVERIFY(nameField && nameField->isVisibleTo(&section));
        QCOMPARE(nameField->text(), QStringLiteral("monday"));

        // Qt warns when an item view is told to close an editor it does not own. From here on such
        // a warning fails the test, so Return has to end the edit cleanly.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("closeEditor")));
        QLineEdit *typing = section.findChild<QLineEdit *>();
        // Without selecting the old name first, the typed letters could be added to "monday"
        // instead of replacing it.
        typing->selectAll();
        QTest::keyClicks(typing, QStringLiteral("Mondays"));
        QTest::keyClick(typing, Qt::Key_Return);
        QTRY_COMPARE(p.f.model.smartFolders().folders().first().name, QStringLiteral("Mondays"));
        QTRY_COMPARE(section.topLevelItem(1)->child(0)->text(0), QStringLiteral("Mondays"));
    }

    void aSmartFolderListsItsPagesWithTheSearchesRows()
    {
        Pane p;
        SmartFolderResultsView view(p.f.model.smartFolders(), p.f.model.selection(), p.f.model.editor(),
                                    p.f.model.library(), p.f.model.window());
        // Smart folders are given the index separately; handing it to the search controller in
        // Pane does not cover them.
        p.f.model.smartFolders().setIndex(&p.index);
        SearchQuery query;
        query.text = QStringLiteral("monday");
        const QString id = p.f.model.smartFolders().add(QStringLiteral("Mondays"), query).id;
        p.f.model.selection().setSidebarSelection(SidebarItem::smartFolder(id));
        QTRY_COMPARE(view.list()->count(), 1);
        QWidget *row = view.list()->itemWidget(view.list()->item(0));
        QVERIFY(row);
        QStringList texts;
        for (const QLabel *label : row->findChildren<QLabel *>())
            texts << label->text();
        QVERIFY2(texts.join(u'|').contains(QStringLiteral("Monday")), qPrintable(texts.join(u'|')));
        // The start of a bold tag shows that the row marks the matched word, as rich text.
        QVERIFY2(texts.join(u'|').contains(QStringLiteral("<b")), qPrintable(texts.join(u'|')));
        QCOMPARE(view.subtitle()->text(), QStringLiteral("\u201Cmonday\u201D"));
    }

    void theFindBarShowsTheCountAndOpensTheReplaceRow()
    {
        ModelFixture<> f;
        FindBarView view(f.model.findBar());
        QVERIFY(view.isHidden());
        f.model.commands().run(QStringLiteral("find.replace"));
        QVERIFY(view.isVisible());
        QVERIFY(view.replaceField()->isVisible());
        QTest::keyClicks(view.findField(), QStringLiteral("cat"));
        QCOMPARE(f.model.findBar().findText(), QStringLiteral("cat"));
        // The text reaches the model at once, but the count is waited for, as it may arrive later.
        QTRY_COMPARE(view.findChild<QLabel *>(QStringLiteral("findStatus"))->text(), QStringLiteral("No matches"));
        QTest::keyClick(view.findField(), Qt::Key_Escape);
        QVERIFY(!f.model.findBar().isVisible());
        QVERIFY(!view.isVisible());
    }
};

QTEST_MAIN(TestSearchViews)
#include "tst_searchviews.moc"
