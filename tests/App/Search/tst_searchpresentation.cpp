/*
 * Checks the functions that turn search data into what the user reads: highlighted snippets, the
 * count and time texts, the line under a result's title, and the filter chips. Each takes plain
 * values and is judged by its return value alone, so no index, window or file is needed. The
 * functions that edit a SearchQuery return the edited query, which lets the tests chain one edit
 * onto the result of another. A slot ending in _data fills the table that Qt Test feeds, row by
 * row, to the slot of the same name.
 */
#include "App/Search/SearchPresentation.h"
#include "Storage/LibrarySnapshot.h"

#include <QtTest>

using namespace SearchPresentation;
using Kind = Chip::Kind;

namespace {
// QString forms of the two marks, so that "a" + S + "b" joins into a QString.
const QString S = QString(matchStart);
const QString E = QString(matchEnd);

// Midnight on a day of March 2026; d has to be 1 to 31, or the date is invalid. The filter tests
// look at whether a bound is set, not at its value.
QDateTime day(int d) { return QDateTime(QDate(2026, 3, d), QTime(0, 0)); }

// A library with one notebook, "Work" (id "nb").
LibrarySnapshot workLibrary()
{
    // Only the lookup by id is filled, not the list of notebooks; the location test adds its
    // sections and pages itself.
    LibrarySnapshot library;
    NotebookInfo work;
    work.id = "nb";
    work.title = "Work";
    library.notebooksByID.insert(work.id, work);
    return library;
}
} // namespace

class TestSearchPresentation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void snippetMarksBecomeMatchRuns_data()
    {
        QTest::addColumn<QString>("snippet");
        QTest::addColumn<QList<Run>>("runs");
        // The marks cut the text and vanish from it; the flag is true for what stands between a
        // start and an end.
        QTest::newRow("one match") << QString("a" + S + "b" + E + "c") << QList<Run>{{"a", false}, {"b", true}, {"c", false}};
        QTest::newRow("an open mark runs to the end") << QString("a" + S + "bc") << QList<Run>{{"a", false}, {"bc", true}};
        // The end mark still cuts here, so the result is two unmarked runs and not one joined
        // "abc".
        QTest::newRow("a stray end only splits") << QString("ab" + E + "c") << QList<Run>{{"ab", false}, {"c", false}};
        // Nothing stands between the marks, so no empty run appears, yet "a" and "c" stay apart.
        QTest::newRow("an empty pair adds nothing") << QString("a" + S + E + "c") << QList<Run>{{"a", false}, {"c", false}};
        QTest::newRow("no marks") << QStringLiteral("plain text") << QList<Run>{{"plain text", false}};
        QTest::newRow("nothing") << QString() << QList<Run>{};
    }
    void snippetMarksBecomeMatchRuns()
    {
        QFETCH(QString, snippet);
        QFETCH(QList<Run>, runs);
        QCOMPARE(highlightRuns(snippet), runs);
    }

    void highlightedSnippetsEscapeTheirText()
    {
        // Text from the page is escaped, while the tag put in place of the marks is not: a page
        // that contains "<i>" shows those characters instead of turning italic.
        QCOMPARE(highlightedHtml(QString("<i>" + S + "a&b" + E), "#abc"),
                 QStringLiteral("&lt;i&gt;<b style=\"background-color:#abc\">a&amp;b</b>"));
    }

    void correctionsAreOrderedByTheTypedWordAndShowThreeSpellings()
    {
        // A QHash has no fixed order, so the line has to sort its words to be stable: "abt" comes
        // before "teh". The fourth spelling, "tee", is cut.
        const QHash<QString, QStringList> corrections{{"teh", {"the", "ten", "tea", "tee"}}, {"abt", {"about"}}};
        QCOMPARE(correctionsLine(corrections),
                 QString::fromUtf8("Also searched close spellings: \u201Cabt\u201D \u2192 about; \u201Cteh\u201D \u2192 the, ten, tea"));
        QCOMPARE(correctionsLine({}), QString());
    }

    void theStatusLineCountsResultsAndWholeMilliseconds_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<QString>("countText");
        QTest::addColumn<QString>("timeText");
        // A time of zero gives an empty text, not "0 ms".
        QTest::newRow("none, no time") << 0 << 0.0 << "0 results" << "";
        // The time comes in seconds: 0.0123 s is 12.3 ms, shown as 12.
        QTest::newRow("one") << 1 << 0.0123 << "1 result" << "12 ms";
        // 0.0005 s is half a millisecond and shows as 1 ms, not as 0.
        QTest::newRow("many") << 2 << 0.0005 << "2 results" << "1 ms";
    }
    void theStatusLineCountsResultsAndWholeMilliseconds()
    {
        QFETCH(int, count);
        QFETCH(double, elapsed);
        QFETCH(QString, countText);
        QFETCH(QString, timeText);
        QCOMPARE(resultCountText(count), countText);
        QCOMPARE(elapsedText(elapsed), timeText);
    }

    void theNoResultsPlaceholderWaitsForTheSearchToEnd()
    {
        // The second argument says that the search still runs; an empty outcome means nothing
        // until it is false.
        QVERIFY(!showsNoResults({}, true));
        QVERIFY(showsNoResults({}, false));
        SearchOutcome one;
        one.results.append(SearchResult{});
        QVERIFY(!showsNoResults(one, false));
        QCOMPARE(resultTitle(SearchResult{}), QStringLiteral("Untitled"));
    }

    void theFieldEndsInAClearButtonWhileItHoldsTextElseTheRecentSearches()
    {
        QCOMPARE(trailingControl("a", {"b"}), Trailing::clear);
        // A lone space counts as text, so the field can be cleared of it.
        QCOMPARE(trailingControl(" ", {}), Trailing::clear);
        QCOMPARE(trailingControl("", {"b"}), Trailing::recent);
        QCOMPARE(trailingControl("", {}), Trailing::none);
    }

    // The index may hold a section id from before the page moved or its folder got an id; the line under
    // the title follows where the library lists the page.
    void aResultsLocationIsWhereTheLibraryListsThePage_data()
    {
        QTest::addColumn<QString>("pageID");
        QTest::addColumn<QString>("indexedSectionID");
        QTest::addColumn<QString>("location");
        QTest::newRow("listed where indexed") << "p1" << "s1" << "Work \u203A Meetings";
        QTest::newRow("listed elsewhere than indexed") << "p2" << "s1" << "Work \u203A Ideas";
        // The library lists p2 under s2, so the stale id from the index plays no part in the
        // answer.
        QTest::newRow("indexed under a section id no folder has") << "p2" << "stale" << "Work \u203A Ideas";
        QTest::newRow("not listed (yet): where the index saw it") << "new" << "s1" << "Work \u203A Meetings";
        QTest::newRow("known to neither") << "new" << "stale" << "";
    }
    void aResultsLocationIsWhereTheLibraryListsThePage()
    {
        QFETCH(QString, pageID);
        QFETCH(QString, indexedSectionID);
        QFETCH(QString, location);
        LibrarySnapshot library = workLibrary();
        // std::tuple turns the literals into const char*, which gives both entries the same type
        // although the titles differ in length; the list needs that.
        for (const auto &[id, title, pageInIt] : {std::tuple{"s1", "Meetings", "p1"}, std::tuple{"s2", "Ideas", "p2"}}) {
            SectionInfo section;
            section.id = id;
            section.title = title;
            library.sectionsByID.insert(section.id, section);
            library.notebookOf.insert(section.id, "nb");
            PageInfo page;
            page.id = pageInIt;
            page.sectionID = id;
            library.pagesByID.insert(page.id, page);
        }
        SearchResult result;
        result.id = pageID;
        result.sectionID = indexedSectionID;
        QCOMPARE(resultLocation(result, library), location);
    }

    void chipsFollowTheFiltersInTheirOrder_data()
    {
        QTest::addColumn<SearchQuery>("query");
        QTest::addColumn<QList<Chip>>("chips");
        QTest::addColumn<int>("count");
        QTest::newRow("no filter") << SearchQuery{} << QList<Chip>{} << 0;
        SearchQuery mixed;
        // No notebook has the id "gone": its chip falls back to the label "Notebook" but keeps the
        // id, so it can still be removed. The count is one tag, one to-do switch and two
        // notebooks, 4 in all.
        mixed.notebookIDs = {"nb", "gone"};
        mixed.tags = {"work"};
        mixed.hasOpenTodos = true;
        QTest::newRow("tag, to-dos, then notebooks")
            << mixed
            << QList<Chip>{{Kind::tag, "#work", "work"}, {Kind::openTodos, "Open to-dos", {}},
                           {Kind::notebook, "Work", "nb"}, {Kind::notebook, "Notebook", "gone"}}
            << 4;
        SearchQuery twice;
        twice.tags = {"home", "home"};
        QTest::newRow("a tag listed twice")
            << twice << QList<Chip>{{Kind::tag, "#home", "home"}, {Kind::tag, "#home", "home"}} << 2;
        SearchQuery ranges;
        // One end is enough for a chip, and two ends still make one: attachments, created and
        // modified add up to 3.
        ranges.createdTo = day(2);
        ranges.modifiedFrom = day(1);
        ranges.modifiedTo = day(3);
        ranges.hasAttachments = true;
        QTest::newRow("each range counts once")
            << ranges
            << QList<Chip>{{Kind::attachments, "Has attachments", {}}, {Kind::created, "Created range", {}},
                           {Kind::modified, "Modified range", {}}}
            << 3;
    }
    void chipsFollowTheFiltersInTheirOrder()
    {
        QFETCH(SearchQuery, query);
        QFETCH(QList<Chip>, chips);
        QFETCH(int, count);
        // Qualified because the fetched local variable chips hides the function of that name.
        QCOMPARE(SearchPresentation::chips(query, workLibrary()), chips);
        QCOMPARE(activeFilterCount(query), count);
    }

    void removingAChipDropsEveryCopyAndBothEnds()
    {
        SearchQuery query;
        query.tags = {"home", "work", "home"};
        query.createdTo = day(2);
        query.createdFrom = day(1);
        query.notebookIDs = {"a", "b", "a"};
        // The chip's value picks what goes, and both copies of "home" leave with one removal.
        const SearchQuery noHome = removing(query, {Kind::tag, "#home", "home"});
        QCOMPARE(noHome.tags, QStringList{"work"});
        // A range chip carries no value; its kind alone clears both ends.
        const SearchQuery noRange = removing(noHome, {Kind::created, "Created range", {}});
        QVERIFY(!noRange.createdFrom && !noRange.createdTo);
        QCOMPARE(removing(noRange, {Kind::notebook, "A", "a"}).notebookIDs, QStringList{"b"});
        SearchQuery onlyTag;
        onlyTag.tags = {"home"};
        QVERIFY(removing(onlyTag, {Kind::tag, "#home", "home"}).isEmpty());
    }

    void tagAndNotebookSwitchesAppendAndDropEveryCopy()
    {
        SearchQuery query;
        query.tags = {"home"};
        // Switching on appends without looking for a copy, so one tag can stand twice; switching
        // off therefore has to drop both.
        QCOMPARE(withTag(query, "home", true).tags, (QStringList{"home", "home"}));
        QCOMPARE(withTag(withTag(query, "home", true), "home", false).tags, QStringList{});
        QCOMPARE(withNotebook(query, "nb", true).notebookIDs, QStringList{"nb"});
        QCOMPARE(tagSwitchLabel("work", 12), QStringLiteral("#work  (12)"));
    }
};

// A core application without a display is enough here. The moc include below is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSearchPresentation)
#include "tst_searchpresentation.moc"
