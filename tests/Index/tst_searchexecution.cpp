/*
 * Checks what a search returns for typed text, filters and dates over four small pages that are
 * set up again for each test. Typed text passes through three stages seen here: it is split into
 * words, phrases, exclusions and filters, misspelt words are widened with close spellings from the
 * index, and the result becomes an FTS5 expression run with bm25 ranking. A failing statement is
 * logged and gives an empty outcome, so tests in which an empty list could hide a failure also
 * fail on that warning.
 */
#include "IndexFixture.h"

#include <QTest>

namespace {

// Matches are enclosed in two control characters, char(2) and char(3) in the SQL further down.
// They are turned into brackets so that expected snippets can be written and read.
QString marked(QString snippet)
{
    snippet.replace(matchStart, u'[');
    snippet.replace(matchEnd, u']');
    return snippet;
}

} // namespace

class TestSearchExecution : public QObject {
    Q_OBJECT

    std::unique_ptr<IndexFixture> m_f;

    // Tests that fetch a column called text hide this helper behind their local variable and have
    // to call it through this.
    SearchQuery text(const QString &t)
    {
        SearchQuery q;
        q.text = t;
        return q;
    }

private Q_SLOTS:
    void init()
    {
        m_f = std::make_unique<IndexFixture>();
        // The inner lambda copies day and hour, since it is used after the outer call has
        // returned. Modified is set equal to created, so sorting by either gives the same order:
        // budget, cafe, meeting, old from oldest to newest.
        auto at = [](int day, int hour) {
            return [day, hour](PageInfo &p) {
                p.created = QDateTime(QDate(2025, 3, day), QTime(hour, 0));
                p.modified = p.created;
            };
        };
        m_f->add("budget", "Budget plan", "The budget for next year. Next steps: receive the numbers.\n", {"work"},
                 at(1, 9));
        m_f->add("cafe", "Café visit", "We met at the café and talked about résumé writing.\n", {"life"}, at(2, 0));
        m_f->add("meeting", "Meeting notes", "- [ ] send the budget\nNotes about the roadmap and planning.\n",
                 {"work", "meetings"}, at(3, 0));
        m_f->add("old", "Old notes", "Archive of old notes about the budget.\n", {}, at(4, 0));
    }
    void cleanup() { m_f.reset(); }

    void wordsPhrasesPrefixesAndExclusionsFindTheirPages_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("word") << "roadmap" << QStringList{"meeting"};
        // All words must be on the page, but in any column: "meeting" has "notes" in its title and
        // "budget" in its body. The page "budget" lacks "notes".
        QTest::newRow("all words") << "budget notes" << QStringList{"meeting", "old"};
        QTest::newRow("prefix of the last word") << "road" << QStringList{"meeting"};
        // Only the last word is a prefix. "road" comes first here, and no page has it as a whole
        // word, although "roadmap" does occur.
        QTest::newRow("no prefix before the last") << "road notes" << QStringList{};
        QTest::newRow("phrase") << "\"next steps\"" << QStringList{"budget"};
        QTest::newRow("phrase in order only") << "\"steps next\"" << QStringList{};
        QTest::newRow("OR") << "roadmap OR archive" << QStringList{"meeting", "old"};
        // Three pages contain "budget"; the exclusion takes "old" away.
        QTest::newRow("exclusion") << "budget -old" << QStringList{"budget", "meeting"};
        QTest::newRow("title only") << "title:notes" << QStringList{"meeting", "old"};
        QTest::newRow("title word not in title") << "title:roadmap" << QStringList{};
        QTest::newRow("diacritics folded in the text") << "cafe" << QStringList{"cafe"};
        QTest::newRow("diacritics folded in the query") << "RÉSUMÉ" << QStringList{"cafe"};
        // The hash sign and the capitals are ignored when tags are compared.
        QTest::newRow("tag filter") << "budget tag:#WORK" << QStringList{"budget", "meeting"};
        QTest::newRow("only a tag") << "tag:meetings" << QStringList{"meeting"};
        // With nothing to look for, the exclusion works against all pages: "cafe" is the one
        // without "budget".
        QTest::newRow("only an exclusion") << "-budget" << QStringList{"cafe"};
    }
    void wordsPhrasesPrefixesAndExclusionsFindTheirPages()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, ids);
        QStringList found = m_f->ids(text);
        // The expected ids are in alphabetical order; ranking has tests of its own.
        found.sort();
        QCOMPARE(found, ids);
    }

    void anyOfTheGivenWordsFindsAPageEachAsAPrefixOrAsWritten_data()
    {
        using Words = QList<SearchQuery::AnyWord>;
        QTest::addColumn<Words>("words");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("a stem as a prefix") << Words{{"receiv", true}} << QStringList{"budget"};
        // "receiv" is one letter short of "receive", yet nothing is found: words given this way
        // are not widened with close spellings.
        QTest::newRow("a stem is no word of its own") << Words{{"receiv", false}} << QStringList{};
        QTest::newRow("any one of them") << Words{{"roadm", true}, {"archive", false}} << QStringList{"meeting", "old"};
        // If the quotes were passed on unescaped, the first entry would close its string, become
        // an OR and find the pages with "budget".
        QTest::newRow("operators stay words") << Words{{"budget\" OR \"x", false}, {"NEAR(", true}} << QStringList{};
    }
    void anyOfTheGivenWordsFindsAPageEachAsAPrefixOrAsWritten()
    {
        QFETCH(QList<SearchQuery::AnyWord>, words);
        QFETCH(QStringList, ids);
        // The expected list is empty in some rows, just as it would be after a broken statement.
        // The warning tells the two apart.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("search failed")));
        SearchQuery query;
        query.anyOf = words;
        QStringList found;
        for (const SearchResult &result : m_f->index->search(query).results)
            found << result.id;
        found.sort();
        QCOMPARE(found, ids);
    }

    // Characters that mean something to FTS5 must reach it as plain text wherever the user types them.
    void operatorCharactersNeverBecomeOperators_data()
    {
        QTest::addColumn<QString>("text");
        // Eight characters in six forms give 48 rows: before, after and inside a word, alone,
        // between words, and doubled. Each %1 in a form is filled by the single arg call.
        const QString ops = QStringLiteral("\"*-:(^+)");
        for (const QChar op : ops) {
            for (const QString &form : {QStringLiteral("%1budget"), QStringLiteral("budget%1"),
                                        QStringLiteral("bud%1get"), QStringLiteral("%1"),
                                        QStringLiteral("roadmap %1 budget"), QStringLiteral("%1%1 roadmap%1%1")}) {
                const QString text = form.arg(op);
                // The text goes in as an argument because addRow reads its first parameter as a
                // printf format.
                QTest::addRow("%s", qPrintable(text)) << text;
            }
        }
        QTest::newRow("NEAR is a word") << "NEAR(budget roadmap)";
        QTest::newRow("AND and NOT are words") << "budget AND NOT roadmap";
        QTest::newRow("column syntax") << "{title body}: budget";
        QTest::newRow("a quote inside a word") << "bud\"get";
    }
    void operatorCharactersNeverBecomeOperators()
    {
        QFETCH(QString, text);
        // This is the whole check: any result will do, so long as FTS5 accepts the expression and
        // no failure is logged.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("search failed")));
        const SearchOutcome outcome = m_f->index->search(this->text(text));
        Q_UNUSED(outcome);
    }

    void operatorCharactersSearchAsTheWordsAroundThem()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("search failed")));
        QCOMPARE(m_f->ids("roadmap*"), QStringList({"meeting"}));
        QCOMPARE(m_f->ids("(roadmap)"), QStringList({"meeting"}));
        // In FTS5 a caret ties a word to the start of a column and a plus joins words into a
        // phrase. Either would find nothing here, as "and" stands between the two words and
        // "Notes" comes first.
        QCOMPARE(m_f->ids("^roadmap +planning"), QStringList({"meeting"}));
        QCOMPARE(m_f->ids("title:\"Budget plan\""), QStringList({"budget"}));
        // A hyphen inside a word is no exclusion. Were "-year" read as one, this page would drop
        // out, since it says "next year".
        QCOMPARE(m_f->ids("next-year"), QStringList({"budget"}));
    }

    void snippetsMarkTheMatchesAndRankTitlesFirst()
    {
        const SearchOutcome outcome = m_f->index->search(text("budget"));
        QCOMPARE(outcome.results.size(), 3);
        QCOMPARE(outcome.results.first().id, QStringLiteral("budget"));
        // FTS5 gives better matches the lower number, so best first means that ranks rise.
        for (qsizetype i = 1; i < outcome.results.size(); ++i)
            QVERIFY(outcome.results[i - 1].rank <= outcome.results[i].rank);
        // The snippet comes from the title here, the column with the highest weight.
        QCOMPARE(marked(outcome.results.first().snippet), QStringLiteral("[Budget] plan"));
        const auto meeting = std::find_if(outcome.results.cbegin(), outcome.results.cend(),
                                          [](const SearchResult &r) { return r.id == u"meeting"; });
        // The checkbox marks are not part of the indexed text, and the line break has become a
        // space.
        QCOMPARE(marked(meeting->snippet), QStringLiteral("send the [budget] Notes about the roadmap and planning."));
        // The text between the first pair of marks, without the marks.
        QCOMPARE(meeting->firstMatch(), QStringLiteral("budget"));
        QVERIFY(outcome.elapsed > 0);
        QVERIFY(!meeting->semantic);
        // Scores are bm25 with the columns weighted title 10, body 1, tags 4, attachments 0.6.
        const auto scores = m_f->rows("SELECT p.id, bm25(fts, 10.0, 1.0, 4.0, 0.6) FROM fts JOIN pages p "
                                      "ON p.rid = fts.rowid WHERE fts MATCH '\"budget\"*' ORDER BY 2");
        // The same number of rows has to be there before they are compared one by one; the
        // results' ranks must be the plain scores, neither rounded nor scaled.
        QCOMPARE(scores.size(), outcome.results.size());
        for (qsizetype i = 0; i < scores.size(); ++i) {
            QCOMPARE(outcome.results[i].id, scores[i][0]);
            QCOMPARE(outcome.results[i].rank, scores[i][1].toDouble());
        }
    }

    void misspeltWordsAreWidenedWithCloseSpellings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("corrections");
        QTest::addColumn<QStringList>("ids");
        // Swapping two neighbours is one edit, so "recieve" is that close to "receive". The
        // expected line gives the typed word, a colon and the spellings added.
        QTest::newRow("swapped letters") << "recieve" << "recieve: receive" << QStringList{"budget"};
        QTest::newRow("swapped, not last") << "recieve numbers" << "recieve: receive" << QStringList{"budget"};
        // Two letters replaced in a six-letter word are still accepted; "noyes" in the next row
        // but one is a single letter away from "notes".
        QTest::newRow("five letters, two edits") << "budgxx" << "budgxx: budget"
                                                 << QStringList{"budget", "meeting", "old"};
        QTest::newRow("four letters, one edit") << "noyes" << "noyes: notes" << QStringList{"meeting", "old"};
        // No page has the word "bud", but as the last word it is a prefix and finds "budget", so
        // there is nothing to correct.
        QTest::newRow("a known prefix") << "bud" << "" << QStringList{"budget", "meeting", "old"};
        QTest::newRow("known word") << "budget" << "" << QStringList{"budget", "meeting", "old"};
        QTest::newRow("two letters") << "bx" << "" << QStringList{};
        QTest::newRow("hyphen") << "bud-get" << "" << QStringList{};
        // "archve" is close to "archive". Widening it would exclude the page "old", which the user
        // never asked for, so excluded words stay as typed. Phrases and hyphenated words do too.
        QTest::newRow("negated") << "budget -archve" << "" << QStringList{"budget", "meeting", "old"};
        QTest::newRow("phrase") << "\"recieve\"" << "" << QStringList{};
        // Typed twice, the word is still listed once, as corrections are kept by the typed word.
        QTest::newRow("typed twice") << "recieve OR recieve" << "recieve: receive" << QStringList{"budget"};
        QTest::newRow("nothing close") << "xylophone" << "" << QStringList{};
    }
    void misspeltWordsAreWidenedWithCloseSpellings()
    {
        QFETCH(QString, text);
        QFETCH(QString, corrections);
        QFETCH(QStringList, ids);
        const SearchOutcome outcome = m_f->index->search(this->text(text));
        QStringList lines;
        for (auto it = outcome.corrections.cbegin(); it != outcome.corrections.cend(); ++it)
            lines.append(it.key() + QStringLiteral(": ") + it.value().join(u','));
        QCOMPARE(lines.join(u'\n'), corrections);
        QStringList found;
        for (const auto &r : outcome.results)
            found.append(r.id);
        found.sort();
        QCOMPARE(found, ids);
    }

    void closeSpellingsAreOrderedByDistancePagesAndTerm()
    {
        m_f->add("x1", "X", "cart card care\n");
        m_f->add("x2", "Y", "care cord\n");
        // "carx": care (2 pages), card and cart (1 page each, alphabetical); cord is two edits away.
        QCOMPARE(m_f->index->corrections("carx", false), QStringList({"care", "card", "cart"}));
        m_f->add("x3", "Z", "carb carl carp\n");
        // Six words are now one edit away, "card", "care", "cart", "carb", "carl" and "carp", but
        // at most four are given.
        QCOMPARE(m_f->index->corrections("carx", false)->size(), 4);
        // No value means the word needs no correcting, because it is known or, as with "ca", too
        // short. An empty list means that close spellings were looked for and none was found.
        QCOMPARE(m_f->index->corrections("cart", false), std::nullopt);
        QCOMPARE(m_f->index->corrections("qqqq", false), QStringList());
        QCOMPARE(m_f->index->corrections("ca", false), std::nullopt);
    }

    void theLastWordKeepsItsStarWhileItsAlternativesHaveNone()
    {
        QHash<QString, QStringList> corrections;
        ParsedQuery::Item item{ParsedQuery::Word{"recieve"}, std::nullopt, false, true};
        // What was typed stays in the expression beside its alternative, so a page that really has
        // the odd spelling is still found. The star belongs to the unfinished last word; the
        // alternative is a whole word from the index.
        QCOMPARE(m_f->index->ftsTerm(item, corrections), QStringLiteral("(\"recieve\"* OR \"receive\")"));
        item.column = "title";
        // The column stands before the brackets and so holds for both spellings. Without them it
        // would cover the first one alone.
        QCOMPARE(m_f->index->ftsTerm(item, corrections), QStringLiteral("title : (\"recieve\"* OR \"receive\")"));
        ParsedQuery::Item quote{ParsedQuery::Word{"a\"b"}, std::nullopt, false, false};
        // Inside an FTS5 string a quote is written twice, so it can't end the string early. This
        // item is not the last word and gets no star.
        QCOMPARE(m_f->index->ftsTerm(quote, corrections), QStringLiteral("\"a\"\"b\""));
    }

    void editDistanceCountsASwapAsOneEdit_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("distance"); // -1: over the limit
        QTest::newRow("equal") << "plan" << "plan" << 1 << 0;
        QTest::newRow("swap") << "recieve" << "receive" << 1 << 1;
        QTest::newRow("substitution") << "plan" << "plen" << 1 << 1;
        QTest::newRow("insertion") << "plan" << "plans" << 1 << 1;
        QTest::newRow("two edits over one") << "plan" << "plxx" << 1 << -1;
        // The lengths differ by two, which already takes more than the one edit allowed.
        QTest::newRow("lengths too far apart") << "ab" << "abcd" << 1 << -1;
        // From an empty text the distance is the other's length: 2 is within the limit of 2, while
        // "abc" with 3 is over it.
        QTest::newRow("empty a") << "" << "ab" << 2 << 2;
        QTest::newRow("empty a over") << "" << "abc" << 2 << -1;
        QTest::newRow("empty b") << "ab" << "" << 2 << 2;
        // One é is a single character, the other an e followed by a combining accent. They must be
        // equal even with a limit of 0, so the forms are brought together before counting.
        QTest::newRow("composed and decomposed") << "caf\u00e9" << "cafe\u0301" << 0 << 0;
        // Swapping to "ac" and then putting a b between would be two edits, but letters that were
        // swapped may not be edited again. That leaves three.
        QTest::newRow("ca to abc is three, not two") << "ca" << "abc" << 3 << 3;
    }
    void editDistanceCountsASwapAsOneEdit()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, limit);
        QFETCH(int, distance);
        // A distance over the limit comes back as no value, which the table writes as -1.
        QCOMPARE(SearchIndex::editDistance(a, b, limit).value_or(-1), distance);
    }

    void filtersListPagesWithoutText()
    {
        SearchQuery q;
        QCOMPARE(m_f->index->search(q), SearchOutcome{});
        // Text without a single word and without filters counts as an empty query: it lists
        // nothing, not everything.
        q.text = "...";
        QCOMPARE(m_f->index->search(q), SearchOutcome{});

        q = SearchQuery{};
        q.hasOpenTodos = true;
        const SearchOutcome todos = m_f->index->search(q);
        QCOMPARE(todos.results.size(), 1);
        // Nothing was searched for, so the snippet has no marks, the rank is 0 and there is no
        // first match.
        QCOMPARE(todos.results[0].snippet, QStringLiteral("send the budget Notes about the roadmap and planning."));
        QCOMPARE(todos.results[0].rank, 0.0);
        QCOMPARE(todos.results[0].firstMatch(), std::nullopt);

        q = SearchQuery{};
        // The tag is given twice, as a filter and in the text, in different cases, and both must
        // agree. Without words there is no rank to sort by, so the newest page comes first.
        q.tags = {"WORK"};
        q.text = "tag:work";
        QCOMPARE(m_f->ids(q), QStringList({"meeting", "budget"}));
        q.sort = SearchQuery::Sort::title;
        QCOMPARE(m_f->ids(q), QStringList({"budget", "meeting"}));

        q = SearchQuery{};
        q.scope = SearchQuery::Scope::page;
        q.scopeID = "cafe";
        QCOMPARE(m_f->ids(q), QStringList({"cafe"}));
        q.scope = SearchQuery::Scope::notebook;
        // A notebook scope without an id limits nothing, so all three pages with "budget" are
        // found.
        q.scopeID.reset();
        q.text = "budget";
        QCOMPARE(m_f->ids(q).size(), 3);
        q.scopeID = "nb";
        // The scope and the list of notebooks both have to hold. No page can be in "nb" and
        // "other" at once.
        q.notebookIDs = {"other"};
        QCOMPARE(m_f->ids(q), QStringList());
    }

    void theLimitCapsTheResultsAndANegativeOneGivesNone()
    {
        SearchQuery q = text("budget");
        q.limit = 2;
        QCOMPARE(m_f->ids(q).size(), 2);
        // SQLite takes a negative LIMIT as no limit at all, so passing it through would return
        // every match and not none.
        q.limit = -1;
        QCOMPARE(m_f->ids(q).size(), 0);
    }

    void aDayRangeTakesTheWholeLocalDay()
    {
        SearchQuery q;
        // Taken as exact times this range is empty, since it starts at 15:00 and ends at 1:00 on
        // the same day. Only the day counts: "cafe", made at midnight, lies inside.
        q.createdFrom = QDateTime(QDate(2025, 3, 2), QTime(15, 0));
        q.createdTo = QDateTime(QDate(2025, 3, 2), QTime(1, 0));
        QCOMPARE(m_f->ids(q), QStringList({"cafe"}));
        q = SearchQuery{};
        q.modifiedFrom = QDateTime(QDate(2025, 3, 2), QTime(0, 0));
        q.modifiedTo = QDateTime(QDate(2025, 3, 3), QTime(23, 0));
        q.sort = SearchQuery::Sort::created;
        QCOMPARE(m_f->ids(q), QStringList({"meeting", "cafe"}));
    }

    // A ranked search spreads its rows over several connections; what it lists must be what the statement
    // gives run whole, in the same order, ties included, whatever the limit.
    void aLongRankedListIsTheStatementsOwnWhateverTheLimit_data()
    {
        QTest::addColumn<int>("limit");
        QTest::newRow("the usual 300") << 300;
        QTest::newRow("not a multiple of the slices") << 301;
        QTest::newRow("two slices") << 150;
        QTest::newRow("more than match") << 1000;
        QTest::newRow("too few to slice") << 30;
    }
    void aLongRankedListIsTheStatementsOwnWhateverTheLimit()
    {
        QFETCH(int, limit);
        QList<PageInfo> pages;
        // Pages alike in threes: equal scores straddle the slices' edges.
        for (int n = 0; n < 420; ++n) {
            // Three pages in a row share a body, with zero to eight extra mentions. Their titles
            // differ only in the number and are equally long, so bm25 scores them the same and the
            // order of ties is put to the test.
            const QString body = QStringLiteral("Notes on the roadmap. ") + QStringLiteral("More roadmap. ").repeated(n / 3 % 9) +
                                 QStringLiteral("Filler text of page group %1.\n").arg(n / 3);
            m_f->add(QStringLiteral("p%1").arg(n), QStringLiteral("Page %1").arg(n), body);
        }
        // The last word is a prefix, which the statement below writes out as "roadm" with a star.
        SearchQuery q = text("roadm");
        q.limit = limit;
        const SearchOutcome outcome = m_f->index->search(q);
        QStringList listed;
        for (const SearchResult &result : outcome.results)
            listed << result.id + u' ' + result.snippet + u' ' + QString::number(result.rank);
        const QList<QStringList> whole = m_f->rows(
            QStringLiteral("SELECT p.id, snippet(fts, -1, char(2), char(3), '\u2026', 16), fts.rank FROM fts JOIN pages p "
                           "ON p.rid = fts.rowid WHERE fts MATCH '\"roadm\"*' AND fts.rank MATCH 'bm25(10.0, 1.0, 4.0, "
                           "0.6)' ORDER BY fts.rank LIMIT %1")
                .arg(limit));
        QStringList expected;
        // The search turns line breaks in snippets into spaces, so the plain statement's rows get
        // the same treatment. Both ranks are printed by the same call and compare as text.
        for (const QStringList &row : whole)
            expected << row[0] + u' ' + QString(row[1]).replace(u'\n', u' ') + u' ' + QString::number(row[2].toDouble());
        // 420 pages are added here, and the fixture's "meeting" page mentions the roadmap as well,
        // which makes 421 matches when the limit is higher.
        QCOMPARE(listed.size(), std::min(limit, 421));
        QCOMPARE(listed, expected);
    }

    void aFailingStatementLogsAndReturnsNothing()
    {
        // The query filters by tag and so needs this table. Without it the statement can't even be
        // prepared.
        m_f->index->write([](SQLiteDB &db) { db.exec("DROP TABLE tags"); });
        SearchQuery q;
        q.text = "budget";
        q.tags = {"work"};
        // Has to be set before the search. It also makes the test fail if the warning never comes,
        // so the error can't go by in silence.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Velt search failed: SQL error no such table")));
        const SearchOutcome outcome = m_f->index->search(q);
        QVERIFY(outcome.results.isEmpty());
    }

    void aSearchOffTheCallersThreadLandsInItsFuture()
    {
        QFuture<SearchOutcome> later = m_f->index->searchAsync(text("roadmap"));
        // Waits with the event loop running and gives up after a while, whereas asking for the
        // result at once would block without end if the search never finished.
        QTRY_VERIFY(later.isFinished());
        QCOMPARE(later.result().results.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSearchExecution)
#include "tst_searchexecution.moc"
