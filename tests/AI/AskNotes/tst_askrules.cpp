// The rules Ask Notes is made of, each a plain function: which words the keyword half searches, how the two
// halves' ranks are fused, the prompt byte for byte, which citations count, how they become links, and the
// text "Insert into Page" puts in.
#include "AI/AskNotes/ClaudeSearch.h"

#include <QTimeZone>
#include <QtTest>

namespace {

using Candidate = ClaudeSearch::Candidate;
using Neighbour = SearchIndex::Neighbour;
using Bodies = QList<std::optional<QString>>;
using Citations = QMap<int, QString>;
using Scores = QHash<QString, double>;

// Falls on the same day that source() writes into its modified attribute; the two have to change
// together.
const QDateTime kMay = QDateTime(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);

// Candidate n has the id "cn" and sits at index n - 1, so [3] in an answer means c3 at index 2.
// Eight candidates make 9 the first number without a source.
QList<Candidate> eightCandidates()
{
    QList<Candidate> out;
    for (int n = 1; n <= 8; ++n)
        out.append({QStringLiteral("c%1").arg(n), QStringLiteral("Title %1").arg(n), QStringLiteral("Work › Meetings"), kMay});
    return out;
}

// Builds the expected text of one source. Location and date are fixed to those of
// eightCandidates(), so it fits only those candidates.
QString source(int n, const QString &title, const QString &body)
{
    return QStringLiteral("<source n=\"%1\" title=\"%2\" location=\"Work › Meetings\" modified=\"2026-05-01\">\n").arg(n).arg(title) +
           body + QStringLiteral("\n</source>\n");
}

// Nothing is put between the sources and the closing tag, because each source() already ends in a
// line break.
QString promptAround(const QString &sources)
{
    return QStringLiteral("<library-question>\n<question>Q?</question>\n<sources>\n") + sources +
           QStringLiteral("</sources>\nAnswer the question from these sources, citing them as [n].\n</library-question>");
}

} // namespace

class TestAskRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theKeywordHalfSearchesEachContentWordAsItsStemsPrefixAndAsWritten_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("match");
        // Each content word gives two terms joined by OR: its stem as a prefix, then the word as
        // written in lower case. So "pricing" searches "price"* and "pricing", while words such as
        // "What" and "about" give nothing.
        QTest::newRow("stems and spellings") << "What did we decide about pricing for Acme?"
                                             << "\"decid\"* OR \"decide\" OR \"price\"* OR \"pricing\" OR \"acm\"* OR \"acme\"";
        QTest::newRow("an apostrophe stays inside its term") << "Kay's lifetimes"
                                                                << "\"kay\"* OR \"kay's\" OR \"lifetim\"* OR \"lifetimes\"";
        // With every word dropped, the match text is empty.
        QTest::newRow("stop words only") << "What is it about? Why would we?" << "";
    }
    void theKeywordHalfSearchesEachContentWordAsItsStemsPrefixAndAsWritten()
    {
        QFETCH(QString, question);
        QFETCH(QString, match);
        const SearchQuery query = ClaudeSearch::keywordQuery(ClaudeSearch::keywordTerms(question), std::nullopt);
        QCOMPARE(SearchIndex::anyOfMatch(query.anyOf), match);
        QCOMPARE(query.limit, 30);
        QCOMPARE(query.sort, SearchQuery::Sort::relevance);
        // The words travel in anyOf alone; the query's own text stays empty, and with no filter so
        // does its notebook list.
        QVERIFY(query.text.isEmpty());
        QVERIFY(query.notebookIDs.isEmpty());
    }

    void aLongQuestionSearchesItsFirstTwelveContentWordsOnly()
    {
        QString question;
        // Makes 1,010 different words, budget0 to budget1009, before the text reaches 10,000
        // characters, so the limit of twelve is what ends the list.
        for (int i = 0; question.size() < 10000; ++i)
            question += QStringLiteral("budget%1 ").arg(i);
        const QList<ClaudeSearch::KeywordTerm> terms = ClaudeSearch::keywordTerms(question);
        QCOMPARE(terms.size(), 12);
        QCOMPARE(terms.first().written, QStringLiteral("budget0"));
        QCOMPARE(terms.last().written, QStringLiteral("budget11"));
    }

    void theNotebookFilterNarrowsTheKeywordHalfToItsNotebook()
    {
        const SearchQuery query = ClaudeSearch::keywordQuery(ClaudeSearch::keywordTerms(QStringLiteral("pricing")),
                                                             QStringLiteral("nb2"));
        QCOMPARE(query.notebookIDs, QStringList{QStringLiteral("nb2")});
    }

    void theTwoHalvesAreFusedByRank_data()
    {
        QTest::addColumn<QStringList>("hits");
        QTest::addColumn<QList<Neighbour>>("neighbours");
        QTest::addColumn<QStringList>("notebookPages"); // empty: no notebook filter
        QTest::addColumn<Scores>("scores");
        // A place counted from 0 is worth 1 / (60 + place) in each half. Page "a" leads both and
        // gets 1/60 + 1/60; "b" is second among the hits only and gets 1/61.
        QTest::newRow("first in both, second hit only")
            << QStringList{"a", "b"} << QList<Neighbour>{{"a", 0.8F, 2.0F}} << QStringList{}
            << Scores{{"a", 2.0 / 60}, {"b", 1.0 / 61}};
        // Page "x" is filtered out but still holds place 0, so "y" scores 1/61 and not 1/60.
        QTest::newRow("a neighbour outside the filter keeps its place")
            << QStringList{} << QList<Neighbour>{{"x", 0.9F, 3.0F}, {"y", 0.8F, 2.0F}} << QStringList{"y"}
            << Scores{{"y", 1.0 / 61}};
        // Page "w" falls short on its second number (0.9) and "l" on its first (0.05). Both are
        // dropped before places are given, so "k" moves up to place 0 and gets 1/60. Its 1.0 shows
        // that this value still passes.
        QTest::newRow("a weak neighbour adds nothing and takes no place")
            << QStringList{} << QList<Neighbour>{{"w", 0.5F, 0.9F}, {"l", 0.05F, 2.0F}, {"k", 0.5F, 1.0F}}
            << QStringList{} << Scores{{"k", 1.0 / 60}};
    }
    void theTwoHalvesAreFusedByRank()
    {
        QFETCH(QStringList, hits);
        QFETCH(QList<Neighbour>, neighbours);
        QFETCH(QStringList, notebookPages);
        QFETCH(Scores, scores);
        const auto inFilter = [&](const QString &id) { return notebookPages.isEmpty() || notebookPages.contains(id); };
        const QHash<QString, double> fused = ClaudeSearch::fusedScores(hits, neighbours, inFilter);
        // The sizes are compared first because the loop walks only the expected ids and would not
        // notice an extra one.
        QCOMPARE(fused.keys().size(), scores.size());
        // The scores are sums of fractions, so they are compared with a tolerance for rounding.
        for (auto it = scores.cbegin(); it != scores.cend(); ++it)
            QVERIFY2(qFuzzyCompare(fused.value(it.key()), it.value()), qPrintable(it.key()));
    }

    void theBestFusedScoreComesFirst()
    {
        // 2/60 is about 0.0333, 1/61 about 0.0164 and 1/62 about 0.0161, so the order is a, b, c.
        QCOMPARE(ClaudeSearch::ranked({{"b", 1.0 / 61}, {"a", 2.0 / 60}, {"c", 1.0 / 62}}), (QStringList{"a", "b", "c"}));
    }

    void thePromptCarriesEachSourceWithinItsBudgets_data()
    {
        const QString longBody(10000, u'a');
        QTest::addColumn<Bodies>("bodies");
        QTest::addColumn<bool>("onDevice");
        QTest::addColumn<QString>("sources");
        QTest::newRow("whole") << Bodies{QStringLiteral("Hello")} << false << source(1, "Title 1", "Hello");
        // The cut mark comes after the 6,000 characters kept, not out of them.
        QTest::newRow("cut at 6,000") << Bodies{longBody} << false
                                      << source(1, "Title 1", QString(6000, u'a') + QStringLiteral("\n[…]"));
        QTest::newRow("cut at 3,072 on the device without the cloud")
            << Bodies{longBody} << true << source(1, "Title 1", QString(3072, u'a') + QStringLiteral("\n[…]"));
        // An "e" with a combining accent is one character but two code units. Of 6,001 such
        // characters 6,000 are kept, which is 12,000 code units; a cut by code units would keep
        // half as many and could part a letter from its accent.
        const QString accented = QString(QStringLiteral("e\u0301")).repeated(6001);
        QTest::newRow("counted in characters, not code units")
            << Bodies{accented} << false
            << source(1, "Title 1", QString(QStringLiteral("e\u0301")).repeated(6000) + QStringLiteral("\n[…]"));
        // The second page keeps number 2 when the first has no body, so a citation still points at
        // the right candidate.
        QTest::newRow("an unreadable page leaves a gap")
            << Bodies{std::nullopt, QStringLiteral("Two")} << false << source(2, "Title 2", "Two");
        // The device's budget for all sources is 6,144 characters. The first takes 3,072 plus 4
        // for its cut mark, 3,076 in all, which leaves 3,068 for the second. Nothing is left for
        // the third, so it is not in the prompt.
        QTest::newRow("on the device the second source gets what is left")
            << Bodies{longBody, longBody, longBody} << true
            << source(1, "Title 1", QString(3072, u'a') + QStringLiteral("\n[…]")) +
                   source(2, "Title 2", QString(6144 - 3076, u'a') + QStringLiteral("\n[…]"));
    }
    void thePromptCarriesEachSourceWithinItsBudgets()
    {
        QFETCH(Bodies, bodies);
        QFETCH(bool, onDevice);
        QFETCH(QString, sources);
        // All eight candidates are passed each time with fewer bodies; those without a body add no
        // source.
        const QString prompt = ClaudeSearch::prompt(QStringLiteral("Q?"), eightCandidates(), bodies,
                                                    ClaudeSearch::budget(onDevice));
        QCOMPARE(prompt, promptAround(sources));
    }

    void aSourceTagShowsQuotesAsApostrophesAndTheUTCDate()
    {
        // 22:00 at five hours behind UTC is 03:00 the next day in UTC, so the tag has to say
        // 2026-05-02. The title's double quotes become apostrophes because they would end the
        // attribute, while the question, being element text, keeps its own.
        const Candidate candidate{QStringLiteral("p1"), QStringLiteral("Say \"hi\""), QStringLiteral("Work › Meetings"),
                                  QDateTime(QDate(2026, 5, 1), QTime(22, 0), QTimeZone(-5 * 3600))};
        QCOMPARE(ClaudeSearch::prompt(QStringLiteral("What \"now\"?"), {candidate}, {QStringLiteral("Body")},
                                      ClaudeSearch::budget(false)),
                 QStringLiteral("<library-question>\n<question>What \"now\"?</question>\n<sources>\n"
                                "<source n=\"1\" title=\"Say 'hi'\" location=\"Work › Meetings\" modified=\"2026-05-02\">\n"
                                "Body\n</source>\n</sources>\n"
                                "Answer the question from these sources, citing them as [n].\n</library-question>"));
    }

    void citationsCountOnlySourcesThatExist_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<Citations>("citations");
        // Citations are keyed by number, so the repeated [1] gives one entry.
        QTest::newRow("two sources") << "A [1]. B [3] and again [1]." << Citations{{1, "c1"}, {3, "c3"}};
        // The numbers run from 1 to 8 here: 0 lies below them, 9 and 123 above.
        QTest::newRow("no such sources") << "[0], [9] and [123]" << Citations{};
        QTest::newRow("a leading zero") << "See [07]." << Citations{{7, "c7"}};
        QTest::newRow("a written link cites its number") << "[2](https://example.com)" << Citations{{2, "c2"}};
    }
    void citationsCountOnlySourcesThatExist()
    {
        QFETCH(QString, reply);
        QFETCH(Citations, citations);
        QCOMPARE(ClaudeSearch::citations(reply, eightCandidates()), citations);
    }

    void citedNumbersBecomePageLinks_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<Citations>("citations");
        QTest::addColumn<QString>("linked");
        // The brackets inside the link text are escaped so that the reader still sees [1], and 07
        // is written as 7 in the link.
        QTest::newRow("numbers, a leading zero dropped")
            << "A [1]. B [07]." << Citations{{1, "c1"}, {7, "c7"}}
            << "A [\\[1\\]](velt://page/c1). B [\\[7\\]](velt://page/c7).";
        // A number that is already the text of a link keeps its address, though
        // citationsCountOnlySourcesThatExist shows that it counts as a citation. Only the bare [2]
        // is given the page's link.
        QTest::newRow("a written link is not linked twice")
            << "[2](https://example.com) and [2]" << Citations{{2, "c2"}}
            << "[2](https://example.com) and [\\[2\\]](velt://page/c2)";
        QTest::newRow("an uncited number stays text") << "See [5]." << Citations{{1, "c1"}} << "See [5].";
    }
    void citedNumbersBecomePageLinks()
    {
        QFETCH(QString, markdown);
        QFETCH(Citations, citations);
        QFETCH(QString, linked);
        QCOMPARE(ClaudeSearch::linked(markdown, citations), linked);
    }

    void theInsertedTextListsTheCitedSourcesInOrder_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<Citations>("citations");
        QTest::addColumn<QString>("title3");
        QTest::addColumn<QString>("text");
        QTest::newRow("no citations") << "Plain." << Citations{} << "Title 3" << "Plain.";
        // The answer keeps its own order, 3 before 1, while the list of sources goes by number.
        // Without citations, as in the row before, no list is added.
        QTest::newRow("3 and 1") << "B [3], A [1]." << Citations{{3, "c3"}, {1, "c1"}} << "Title 3"
                                 << "B [\\[3\\]](velt://page/c3), A [\\[1\\]](velt://page/c1).\n\n"
                                    "Sources: [Title 1](velt://page/c1), [Title 3](velt://page/c3)";
        // Brackets and backslashes in a title are escaped, since a bare "]" could end the link's
        // text early.
        QTest::newRow("brackets and a backslash in a title")
            << "B [3]." << Citations{{3, "c3"}} << "Plan [v2] \\ draft"
            << "B [\\[3\\]](velt://page/c3).\n\nSources: [Plan \\[v2\\] \\\\ draft](velt://page/c3)";
    }
    void theInsertedTextListsTheCitedSourcesInOrder()
    {
        QFETCH(QString, answer);
        QFETCH(Citations, citations);
        QFETCH(QString, title3);
        QFETCH(QString, text);
        ClaudeSearch::Exchange exchange;
        exchange.candidates = eightCandidates();
        // Index 2 is source number 3, the one whose title the rows vary.
        exchange.candidates[2].title = title3;
        exchange.answer = answer;
        exchange.citations = citations;
        QCOMPARE(ClaudeSearch::insertText(exchange), text);
    }
};

// These rules need no display, so the test runs with a QCoreApplication.
QTEST_GUILESS_MAIN(TestAskRules)
#include "tst_askrules.moc"
