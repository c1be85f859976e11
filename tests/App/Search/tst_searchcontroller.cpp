/*
 * Exercises SearchController through the model of a test fixture: the typing pause, the outcome,
 * the sidebar, the scope and the recent queries. Most cases start from a fixture that fills a real
 * index and hands it to the controller; two go without one. Time is a manual clock, so a typed
 * text is searched once the test advances past the pause, and the answer then arrives through the
 * event loop, which the tests run while they wait. Each case builds its own fixture, so nothing
 * carries over.
 */
#include "App/Search/SearchController.h"
#include "Index/SearchIndex.h"
#include "Platform/Prefs.h"
#include "Support/ModelFixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;

namespace {
// The small library ("Monday" and "Tuesday" in "Meetings", "Ideas" empty) with its pages in a real index.
struct Searching : ModelFixture<> {
    // The base is complete before these members are made, so the folder, the library root and the
    // model they use already exist.
    SearchIndex index{lib.dir.filePath(QStringLiteral("support/index.sqlite")), lib.root};
    SearchController &search = model.search();

    Searching()
    {
        // The pages go into the index before the controller gets it, so that the first search can
        // already find them.
        index.reconcile(model.library().snapshot());
        search.setIndex(&index);
    }
    // Keeps the order of the results, so comparing with a list checks their order as well.
    QStringList resultIDs() const
    {
        QStringList ids;
        for (const SearchResult &result : search.outcome().results)
            ids << result.id;
        return ids;
    }
    // Lets a search already handed to the index land, without waiting on the clock.
    void settle()
    {
        index.read([](SQLiteDB &) { return 0; });
        QCoreApplication::processEvents();
        // A second round for events still queued after the first.
        QCoreApplication::processEvents();
    }
    std::optional<SidebarItem> sidebar() const { return model.selection().sidebarSelection(); }
};
} // namespace

class TestSearchController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void typingTwoLettersWithinThePauseRunsOneSearchForBoth()
    {
        Searching s;
        QSignalSpy outcomes(&s.search, &SearchController::outcomeChanged);
        // The second letter comes 30 ms after the first and starts the wait afresh. A single
        // outcome shows that "t" was not searched by itself, and "tu" finds "Tuesday" by the start
        // of the word.
        s.search.setText(QStringLiteral("t"));
        s.clock.advance(30ms);
        s.search.setText(QStringLiteral("tu"));
        // Already true while the pause runs, before the index has been asked.
        QVERIFY(s.search.isSearching());
        s.clock.advance(60ms);
        QTRY_VERIFY(!s.search.isSearching());
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(s.resultIDs(), QStringList{QStringLiteral("p2")});
    }

    void typingShowsTheSearchInTheSidebarAndEmptyingReturnsToTheSection()
    {
        Searching s;
        // This is the selection to come back to. The clock stands still in this test: the sidebar
        // follows the text at once, without waiting for a search.
        s.model.selection().setSidebarSelection(SidebarItem::section(QStringLiteral("s2")));
        s.search.setText(QStringLiteral("monday"));
        QCOMPARE(s.sidebar(), SidebarItem::search());
        s.search.setText(QString());
        QCOMPARE(s.sidebar(), SidebarItem::section(QStringLiteral("s2")));
    }

    void emptyingWithoutAnEarlierSelectionFallsBackToTheSelectedPagesSection_data()
    {
        QTest::addColumn<bool>("pageSelected");
        QTest::addColumn<std::optional<SidebarItem>>("expected");
        // The fallback is the section that holds page p1.
        QTest::newRow("a page is selected") << true << std::optional(SidebarItem::section(QStringLiteral("s1")));
        QTest::newRow("nothing is selected") << false << std::optional<SidebarItem>();
    }
    void emptyingWithoutAnEarlierSelectionFallsBackToTheSelectedPagesSection()
    {
        QFETCH(bool, pageSelected);
        QFETCH(std::optional<SidebarItem>, expected);
        Searching s;
        // With no sidebar selection there is nothing to return to, which forces the fallback.
        s.model.selection().setSidebarSelection(std::nullopt);
        s.model.selection().setSelectedPageID(pageSelected ? std::optional(QStringLiteral("p1")) : std::nullopt);
        s.search.setText(QStringLiteral("text"));
        QCOMPARE(s.sidebar(), SidebarItem::search());
        // Spaces alone count as an empty query.
        s.search.setText(QStringLiteral("   "));
        QCOMPARE(s.sidebar(), expected);
    }

    void openingAResultRevealsItsMatchAndClearingReturnsToItsSection()
    {
        Searching s;
        s.model.selection().setSidebarSelection(SidebarItem::section(QStringLiteral("s2")));
        s.search.setText(QStringLiteral("tuesday"));
        s.clock.advance(60ms);
        QTRY_VERIFY(!s.search.isSearching());
        QCOMPARE(s.resultIDs(), QStringList{QStringLiteral("p2")});
        // Opening a result also changes where clearing leads: the search began from s2, but p2
        // lies in s1, so the sidebar ends there.
        s.search.open(s.search.outcome().results.first());
        QCOMPARE(s.model.editor().openPage()->id, QStringLiteral("p2"));
        // The editor is given the word as the page spells it, with its capital, not as it was
        // typed.
        QTRY_COMPARE(s.page.lastArguments(QStringLiteral("window.velt.reveal(t)")).value("t").toString(),
                     QStringLiteral("Tuesday"));
        // Opening a result remembers the query without a call to remember().
        QCOMPARE(s.search.recent(), QStringList{QStringLiteral("tuesday")});
        s.search.clear();
        QCOMPARE(s.sidebar(), SidebarItem::section(QStringLiteral("s1")));
    }

    void emptyingTheQueryWhileASearchRunsEndsTheSearchingAndDropsItsOutcome()
    {
        Searching s;
        s.search.setText(QStringLiteral("monday"));
        s.clock.advance(60ms); // handed to the index
        s.search.setText(QString());
        // Searching ends at once, although the index may still be at work on the old query.
        QVERIFY(!s.search.isSearching());
        // Gives the late answer time to arrive; without this the check for no results could pass
        // just because it was still on its way.
        s.settle();
        QVERIFY(!s.search.isSearching());
        QVERIFY(s.search.outcome().results.isEmpty());
    }

    void rememberingKeepsFifteenTrimmedDistinctQueriesNewestFirstAcrossLaunches()
    {
        Searching s;
        s.search.setText(QStringLiteral("word"));
        s.search.remember();
        // Spaces and the tab are trimmed before the comparison, so this repeats "word" and adds no
        // entry.
        s.search.setText(QStringLiteral(" \tword  "));
        s.search.remember();
        QCOMPARE(s.search.recent(), QStringList{QStringLiteral("word")});
        // With "word" these make sixteen queries, one over the limit of fifteen, so the oldest,
        // "word", drops out.
        for (int i = 1; i <= 15; ++i) {
            s.search.setText(QStringLiteral("query %1").arg(i));
            s.search.remember();
        }
        // A blank query is not remembered: "query 15" stays first.
        s.search.setText(QStringLiteral("   "));
        s.search.remember();
        QCOMPARE(s.search.recent().size(), 15);
        QCOMPARE(s.search.recent().first(), QStringLiteral("query 15"));
        QVERIFY(!s.search.recent().contains(QStringLiteral("word")));
        QCOMPARE(s.lib.prefs->stringList(QStringLiteral("recentSearches")), s.search.recent());

        // A second controller over the same preferences stands for the next launch; it must read
        // the list back in the same order.
        SearchController later(s.model.library(), s.model.selection(), s.model.editor(), *s.lib.prefs, s.clock);
        QCOMPARE(later.recent(), s.search.recent());
    }

    void clearingKeepsOnlyTheSort()
    {
        Searching s;
        SearchQuery query;
        query.text = QStringLiteral("monday");
        query.scope = SearchQuery::Scope::section;
        query.tags = {QStringLiteral("work")};
        query.sort = SearchQuery::Sort::modified;
        s.search.setQuery(query);
        s.search.clear();
        // Comparing with a default query that has just the sort set catches a text, scope or tag
        // left behind.
        SearchQuery expected;
        expected.sort = SearchQuery::Sort::modified;
        QCOMPARE(s.search.query(), expected);
    }

    void theScopeTakesItsIDFromTheSelection_data()
    {
        QTest::addColumn<SearchQuery::Scope>("scope");
        QTest::addColumn<bool>("pageOpen");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("all") << SearchQuery::Scope::all << true << std::optional<QString>();
        // The selection is section s1 with page p1 open; the notebook's ID comes from the
        // section's place in the library.
        QTest::newRow("notebook") << SearchQuery::Scope::notebook << true << std::optional<QString>("nb");
        QTest::newRow("section") << SearchQuery::Scope::section << true << std::optional<QString>("s1");
        QTest::newRow("open page") << SearchQuery::Scope::page << true << std::optional<QString>("p1");
        QTest::newRow("no open page") << SearchQuery::Scope::page << false << std::optional<QString>();
    }
    void theScopeTakesItsIDFromTheSelection()
    {
        QFETCH(SearchQuery::Scope, scope);
        QFETCH(bool, pageOpen);
        QFETCH(std::optional<QString>, expected);
        Searching s;
        if (pageOpen) {
            s.model.selection().setSidebarSelection(SidebarItem::section(QStringLiteral("s1")));
            s.model.editor().openPageByID(QStringLiteral("p1"));
        }
        // Makes sure of the row's premise, so that a page that failed to open is not mistaken for
        // a wrong scope.
        QCOMPARE(s.model.editor().openPage().has_value(), pageOpen);
        SearchQuery query;
        query.scope = scope;
        s.search.setQuery(query);
        // The query was given a scope but no ID; scopedQuery() fills it in from the current
        // selection.
        QCOMPARE(s.search.scopedQuery().scopeID, expected);
    }

    void withoutAnIndexTypingSearchesNothing()
    {
        ModelFixture<> f;
        // setIndex() is not called here, so typing must not even start the searching state.
        SearchController &search = f.model.search();
        search.setText(QStringLiteral("monday"));
        QVERIFY(!search.isSearching());
        // Far longer than the 60 ms that start a search in the cases above.
        f.clock.advance(1s);
        QVERIFY(search.outcome().results.isEmpty());
    }

    void searchAllNotesAsksTheFieldForTheFocus()
    {
        ModelFixture<> f;
        // Watching starts before the command runs, so the count covers its one change; the flag
        // itself stays raised afterwards.
        QSignalSpy requests(&f.model.search(), &SearchController::focusRequestedChanged);
        f.model.commands().run(QStringLiteral("find.allNotes"));
        QVERIFY(f.model.search().focusRequested());
        QCOMPARE(requests.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSearchController)
#include "tst_searchcontroller.moc"
