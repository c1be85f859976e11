/*
 * Checks the rules behind the Ask panel as plain function calls, with no widget or engine running.
 * Small builders make candidates, exchanges and notebooks, the tests pass them to AskPanelRules,
 * and the results are compared as text, enums or rows. The tests follow an exchange from the
 * question to the answer: when asking is offered, which notebooks can be picked, what is displayed
 * meanwhile, and how citations and links come out. Most tests take their cases from a table in the
 * _data method of the same name, which Qt Test runs first.
 */
#include "AI/AskNotes/AskPanelRules.h"
#include "Storage/LibrarySnapshot.h"

#include <QtTest>

using Exchange = ClaudeSearch::Exchange;
using Candidate = ClaudeSearch::Candidate;
using Route = AskPanelRules::AnswerLink::Route;
// Table columns travel as QVariant, so these enums have to be known to the meta-type system before
// addColumn and QFETCH can carry them.
Q_DECLARE_METATYPE(AskPanelRules::Display)
Q_DECLARE_METATYPE(Route)

namespace {

Candidate page(const QString &id, const QString &title, const QString &path = QStringLiteral("Work › Sales"))
{
    return {id, title, path, QDateTime()};
}

// Each id is its title in lower case, so "A" becomes page "a". The order of the titles is kept,
// which gives "A" the citation number 1 and "B" the number 2.
QList<Candidate> pages(const QStringList &titles)
{
    QList<Candidate> out;
    for (const QString &title : titles)
        out.append(page(title.toLower(), title));
    return out;
}

Exchange exchange(bool searching, bool streaming, const QString &answer, const std::optional<QString> &failure)
{
    Exchange e;
    e.question = QStringLiteral("q");
    e.searching = searching;
    e.streaming = streaming;
    e.answer = answer;
    e.failure = failure;
    return e;
}

// The meta text is parsed by FolderMeta like "order: 2\n", so the tests go through the same
// reading of keys and quotes as the code that calls it.
NotebookInfo notebook(const QString &id, const QString &title, const QString &meta)
{
    NotebookInfo info;
    info.id = id;
    info.title = title;
    info.meta = FolderMeta::parse(meta);
    return info;
}

} // namespace

class TestAskPanelRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theReadingLineCountsThePagesAndNamesThemInOrder_data()
    {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("line");
        QTest::newRow("none: no line") << QStringList() << QString();
        QTest::newRow("one: singular") << QStringList{"Pricing"} << "Read 1 page: Pricing";
        QTest::newRow("three in candidate order") << QStringList{"C", "A", "B"} << "Read 3 pages: C, A, B";
    }
    void theReadingLineCountsThePagesAndNamesThemInOrder()
    {
        QFETCH(QStringList, titles);
        QFETCH(QString, line);
        // A missing line is turned into an empty string so that one text column covers both
        // outcomes.
        QCOMPARE(AskPanelRules::readingLine(pages(titles)).value_or(QString()), line);
    }

    void anExchangeShowsOneOfFourDisplaysAndAFailureAlwaysWins_data()
    {
        QTest::addColumn<bool>("searching");
        QTest::addColumn<bool>("streaming");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<AskPanelRules::Display>("display");
        using D = AskPanelRules::Display;
        // Searching and streaming are both set here; the next row clears only searching, and both
        // have to read as waiting while no text has come.
        QTest::newRow("sources being found") << true << true << "" << "" << D::waiting;
        QTest::newRow("sent, nothing back yet") << false << true << "" << "" << D::waiting;
        QTest::newRow("text arriving") << false << true << "So far" << "" << D::answering;
        QTest::newRow("ended") << false << false << "All [1]" << "" << D::finished;
        // An empty answer alone is no failure: once streaming has stopped, only a failure text
        // leads to the failed display.
        QTest::newRow("ended empty without failure") << false << false << "" << "" << D::finished;
        QTest::newRow("failed after some text") << false << false << "So far" << "It broke." << D::failed;
        QTest::newRow("nothing found") << false << false << "" << "Nothing in your notes seems related to that."
                                       << D::failed;
    }
    void anExchangeShowsOneOfFourDisplaysAndAFailureAlwaysWins()
    {
        QFETCH(bool, searching);
        QFETCH(bool, streaming);
        QFETCH(QString, answer);
        QFETCH(QString, failure);
        QFETCH(AskPanelRules::Display, display);
        // The table has no optional column, so an empty failure text stands for an exchange that
        // did not fail.
        const std::optional<QString> failed = failure.isEmpty() ? std::nullopt : std::optional(failure);
        QCOMPARE(AskPanelRules::display(exchange(searching, streaming, answer, failed)), display);
    }

    void sourcesAreListedByNumberAndOnlyForCitedCandidates()
    {
        Exchange e = exchange(false, false, "x", std::nullopt);
        e.candidates = {page("a", "Alpha", "Work › Sales"), page("b", "Beta [draft]", ""), page("c", "Gamma")};
        // Given out of order, with one page that is no candidate. The rows have to come out as 1,
        // then 3: "elsewhere" is dropped although 2 is a valid number, and Beta stays out because
        // no citation names its id.
        e.citations = {{3, "c"}, {1, "a"}, {2, "elsewhere"}};
        const QList<AskPanelRules::SourceRow> rows = AskPanelRules::sources(e);
        QCOMPARE(rows, (QList<AskPanelRules::SourceRow>{{1, "a", "[1] Alpha — Work › Sales"},
                                                        {3, "c", "[3] Gamma — Work › Sales"}}));
        e.citations.clear();
        QVERIFY(AskPanelRules::sources(e).isEmpty());
    }

    void anAnswerIsCutAtItsBlankLinesAndItsCitationsLinkedInEachPiece()
    {
        QCOMPARE(AskPanelRules::answerBlocks(""), QStringList());
        // Two line breaks make a cut. Of the three before "end", the first two are used up and the
        // third stays at the front of the last piece. The single breaks inside the table do not
        // split it.
        QCOMPARE(AskPanelRules::answerBlocks("One [1]\n\n| a |\n|---|\n| b [2] |\n\n\nend"),
                 (QStringList{"One [1]", "| a |\n|---|\n| b [2] |", "\nend"}));
        Exchange e = exchange(false, false, QString(), std::nullopt);
        e.candidates = pages({"A", "B"});
        e.citations = {{2, "b"}};
        const QString block = "| a |\n|---|\n| b [2] [1] [3] |";
        // The exchange has ended, so its own citations decide: only 2 is in them. [1] stays plain
        // text though candidate A exists, and [3] has no candidate at all.
        QCOMPARE(AskPanelRules::citedIn(block, e), (QMap<int, QString>{{2, "b"}}));
        const QString html = AskPanelRules::blockHtml(block, AskPanelRules::citedIn(block, e), e.candidates);
        QVERIFY2(html.contains("<td>b <a href=\"velt://page/b\">[2]</a> [1] [3]</td>"), qPrintable(html));
        // While it streams, a paragraph is linked as the engine will link it at the end.
        e.streaming = true;
        e.citations.clear();
        // With the citations cleared, the numbers are matched to the candidates directly: 1 gives
        // "a", 2 gives "b", and 3 is beyond the two pages.
        QCOMPARE(AskPanelRules::citedIn(block, e), (QMap<int, QString>{{1, "a"}, {2, "b"}}));
    }

    void theAskButtonWantsMoreThanSpacesAndTabs_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("spaces and tabs") << " \t  " << false;
        // Only spaces and tabs are ignored here, so a lone line break is enough to enable the
        // button.
        QTest::newRow("a line break counts") << "\n" << true;
        QTest::newRow("words") << "  pricing?" << true;
    }
    void theAskButtonWantsMoreThanSpacesAndTabs()
    {
        QFETCH(QString, question);
        QFETCH(bool, enabled);
        QCOMPARE(AskPanelRules::canAsk(question), enabled);
    }

    void theSearchHeadersButtonShowsWhileTheAIIsReadyAndTheTextIsNotBlank_data()
    {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shown");
        QTest::newRow("ready with words") << true << "pricing" << true;
        QTest::newRow("not ready") << false << "pricing" << false;
        // The no-break space counts as blank for this button.
        QTest::newRow("spaces, tabs and a no-break space") << true << QString(" \t\u00A0") << false;
        QTest::newRow("empty") << true << "" << false;
    }
    void theSearchHeadersButtonShowsWhileTheAIIsReadyAndTheTextIsNotBlank()
    {
        QFETCH(bool, ready);
        QFETCH(QString, text);
        QFETCH(bool, shown);
        QCOMPARE(AskPanelRules::showsSearchButton(ready, text), shown);
    }

    void thePickerListsTheSidebarsOrderWithoutNeverSentNotebooks_data()
    {
        QTest::addColumn<QString>("libraryMeta");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("manual: the order key") << "" << QStringList{"All Notebooks", "Zeta", "Alpha", "Quoted no"};
        QTest::newRow("title, descending")
            << "sort: " + toRaw(SortMode::titleDescending) << QStringList{"All Notebooks", "Zeta", "Quoted no", "Alpha"};
        QTest::newRow("an unknown sort reads as manual")
            << "sort: sideways" << QStringList{"All Notebooks", "Zeta", "Alpha", "Quoted no"};
    }
    void thePickerListsTheSidebarsOrderWithoutNeverSentNotebooks()
    {
        QFETCH(QString, libraryMeta);
        QFETCH(QStringList, titles);
        LibrarySnapshot snapshot;
        snapshot.meta = FolderMeta::parse(libraryMeta);
        // Secret has the lowest order key and would lead the manual list if it were not left out.
        // "Yes" and a quoted "on" both mark a notebook as never sent, while a quoted 'no' does
        // not. What remains by order key is Zeta 1, Alpha 2, Quoted no 3.
        snapshot.notebooks = {notebook("a", "Alpha", "order: 2\n"), notebook("s", "Secret", "order: 0\nclaude_private: Yes\n"),
                              notebook("z", "Zeta", "order: 1\n"), notebook("o", "Private on", "order: 4\nclaude_private: \"on\"\n"),
                              notebook("q", "Quoted no", "order: 3\nclaude_private: 'no'\n")};
        QStringList shown;
        for (const AskPanelRules::NotebookChoice &choice : AskPanelRules::notebookChoices(snapshot))
            shown << choice.title;
        QCOMPARE(shown, titles);
        // The leading entry for all notebooks carries no notebook id, whatever the sort.
        QCOMPARE(AskPanelRules::notebookChoices(snapshot).first().id, QString());
    }

    void onlyTheSourcesPageLinksAndWebAndMailAddressesAreLive_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<Route>("route");
        QTest::addColumn<QString>("pageID");
        QTest::newRow("a source's page") << "velt://page/p2" << Route::page << "p2";
        QTest::newRow("https") << "https://example.org/deck" << Route::system << "";
        QTest::newRow("mailto") << "mailto:ann@example.org" << Route::system << "";
        QTest::newRow("a page that was not sent") << "velt://page/p9" << Route::none << "";
        QTest::newRow("a library file") << "velt://lib/Work/Sales/notes.md" << Route::none << "";
        QTest::newRow("a local file") << "file:///home/ann/.ssh/id_rsa" << Route::none << "";
        QTest::newRow("a relative path") << "../Private/diary.md" << Route::none << "";
        QTest::newRow("another program") << "vscode://open?file=/x" << Route::none << "";
    }
    void onlyTheSourcesPageLinksAndWebAndMailAddressesAreLive()
    {
        QFETCH(QString, address);
        QFETCH(Route, route);
        QFETCH(QString, pageID);
        // Only these two pages count as sent, so the link to p2 opens a page and the one to p9
        // leads nowhere, though both have the same form.
        const QList<Candidate> sent{page("p1", "One"), page("p2", "Two")};
        QCOMPARE(AskPanelRules::answerLink(address, sent), (AskPanelRules::AnswerLink{route, pageID}));

        // The rendered answer has to agree with the routing: an address with no route must not
        // become an anchor at all, so there is nothing to click.
        QCOMPARE(AskPanelRules::blockHtml("See [it](" + address + ")", {}, sent).contains("<a href="),
                 route != Route::none);
    }
};

// Runs with a QCoreApplication, so no display is needed; a test that made a widget could not run
// under it.
QTEST_GUILESS_MAIN(TestAskPanelRules)
#include "tst_askpanelrules.moc"
