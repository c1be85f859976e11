// What a research card shows decided from the card alone: the kinds' titles and symbols, the waiting line by
// route, the footer's count and day, and which parts and buttons each state of a card offers.
#include "AI/Research/ResearchCardRules.h"
#include "AI/Research/ResearchReport.h"

#include <QtTest>

namespace {

using Card = ResearchEngine::Card;
using ResearchCardRules::Body;
using ResearchCardRules::Shown;
using ResearchCardRules::Status;

// Fields not set here keep their defaults, so a card has no page and no failure unless a test adds
// them. An empty markdown stands for a card that has received no text yet.
Card card(bool streaming, const QString &markdown = {})
{
    Card c;
    c.id = u"c1"_qs;
    c.subject = u"Acme"_qs;
    c.streaming = streaming;
    c.markdown = markdown;
    c.date = QDateTime(QDate(2026, 3, 2), QTime(9, 0));
    return c;
}

} // namespace

// Needed for the Card and Shown columns below. The aliases name these same types, so one
// declaration serves both spellings.
Q_DECLARE_METATYPE(ResearchEngine::Card)
Q_DECLARE_METATYPE(ResearchCardRules::Shown)

class TestResearchCardRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The symbols are icon names and the titles are what the user reads; both are compared
    // exactly. A company's card is titled just "Research".
    void eachKindHasItsTitleAndSymbol_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("company") << int(ResearchKind::company) << "Research" << "globe";
        QTest::newRow("person") << int(ResearchKind::person) << "Person" << "person";
        QTest::newRow("topic") << int(ResearchKind::topic) << "Topic or term" << "book";
        QTest::newRow("competitor") << int(ResearchKind::competitor) << "Competitor" << "arrow.left.arrow.right";
        QTest::newRow("claim") << int(ResearchKind::claim) << "Claim check" << "checkmark.shield";
        QTest::newRow("place") << int(ResearchKind::place) << "Place or logistics" << "mappin.and.ellipse";
    }
    void eachKindHasItsTitleAndSymbol()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(QString, symbol);
        QCOMPARE(ResearchCardRules::kindSymbol(ResearchKind(kind)), symbol);
        ResearchSummary summary;
        summary.name = u"Acme Robotics"_qs;
        // The title joins the kind and the summary's name with a colon, as in "Person: Acme
        // Robotics".
        QCOMPARE(ResearchCardRules::title(ResearchKind(kind), summary), title + u": Acme Robotics"_qs);
    }

    // Before a route is known the line already names the AI, and it keeps the name when the AI
    // searches by session or through its own API. Only Velt's search drops it, because there the
    // AI isn't the one searching.
    void theWaitingLineNamesTheAIUnlessTheSearchServiceFoundTheResults()
    {
        const QString name = u"Claude"_qs;
        QCOMPARE(ResearchCardRules::waitingText(std::nullopt, name), u"Searching the web with Claude\u2026"_qs);
        QCOMPARE(ResearchCardRules::waitingText(ResearchMethod{ResearchMethod::Session{}}, name),
                 u"Searching the web with Claude\u2026"_qs);
        QCOMPARE(ResearchCardRules::waitingText(ResearchMethod{ResearchMethod::Native{NativeSearchAPI::anthropic}}, name),
                 u"Searching the web with Claude\u2026"_qs);
        QCOMPARE(ResearchCardRules::waitingText(ResearchMethod{ResearchMethod::VeltSearch{}}, name),
                 u"Searching the web\u2026"_qs);
    }

    void theFooterCountsSourcesAndTakesTheReportsDayElseTheCards_data()
    {
        QTest::addColumn<int>("sources");
        QTest::addColumn<QString>("reportDay");
        QTest::addColumn<QString>("footer");
        const QDateTime created(QDate(2026, 3, 2), QTime(9, 0));
        // Formatted by the report's own function, so the expected text follows that format if it
        // changes.
        const QString createdDay = ResearchReport::day(created);
        // Only a count of exactly one takes the singular; zero reads "0 sources".
        QTest::newRow("one source") << 1 << "2026-01-05" << "1 source \u00B7 Researched 2026-01-05";
        QTest::newRow("none") << 0 << "2026-01-05" << "0 sources \u00B7 Researched 2026-01-05";
        // An empty day in the report makes the footer fall back to the card's creation date. That
        // date must equal the one the test passes to footer().
        QTest::newRow("several, no day in the report") << 12 << "" << "12 sources \u00B7 Researched " + createdDay;
    }
    void theFooterCountsSourcesAndTakesTheReportsDayElseTheCards()
    {
        QFETCH(int, sources);
        QFETCH(QString, reportDay);
        QFETCH(QString, footer);
        ResearchSummary summary;
        summary.sources = sources;
        summary.date = reportDay;
        QCOMPARE(ResearchCardRules::footer(summary, QDateTime(QDate(2026, 3, 2), QTime(9, 0))), footer);
    }

    // Shown is compared as a whole, so each row fixes every part at once. The sheet's buttons are
    // a separate answer: a failed card offers none there, although its first flag is still on.
    void eachStateOffersItsPartsAndButtons_data()
    {
        QTest::addColumn<Card>("card");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<Shown>("shown");
        QTest::addColumn<bool>("sheetActions");
        QTest::newRow("researching") << card(true) << false
                                     << Shown{Status::spinner, false, Body::waiting, false, false, 0.9} << false;
        // Having no text keeps the waiting body even after the run has stopped, but the spinner is
        // gone and the sheet's actions are available.
        QTest::newRow("stopped without text or failure")
            << card(false) << false << Shown{Status::none, true, Body::waiting, false, false, 0.9} << true;
        QTest::newRow("streaming with text") << card(true, u"## Research: Acme"_qs) << false
                                             << Shown{Status::spinner, false, Body::summary, true, false, 0.9} << false;
        // Expanding changes only the body, from summary to full; the status and flags match the
        // row above.
        QTest::newRow("streaming, expanded") << card(true, u"## Research: Acme"_qs) << true
                                             << Shown{Status::spinner, false, Body::full, true, false, 0.9} << false;
        // The only row with every flag on: that takes text, no failure, a finished run and a card
        // not yet accepted.
        QTest::newRow("finished") << card(false, u"## Research: Acme"_qs) << false
                                  << Shown{Status::none, true, Body::summary, true, true, 0.9} << true;
        // Accepting turns off the first and last flags and the sheet's actions, and lowers the
        // final number from 0.9 to 0.35. The text itself remains readable.
        Card accepted = card(false, u"## Research: Acme"_qs);
        accepted.accepted = true;
        QTest::newRow("accepted") << accepted << true << Shown{Status::accepted, false, Body::full, true, false, 0.35}
                                  << false;
        // The failure wins over the partial text: the body shows the failure and the text's flags
        // stay off.
        Card failed = card(false, u"partial"_qs);
        failed.failure = u"No."_qs;
        QTest::newRow("failed") << failed << false << Shown{Status::none, true, Body::failure, false, false, 0.9} << false;
        // Copied from the failed card, so streaming is the only difference. The spinner returns
        // and the first flag goes off, but the body still shows the failure.
        Card failing = failed;
        failing.streaming = true;
        QTest::newRow("failed, still running") << failing << false
                                               << Shown{Status::spinner, false, Body::failure, false, false, 0.9} << false;
    }
    void eachStateOffersItsPartsAndButtons()
    {
        QFETCH(Card, card);
        QFETCH(bool, expanded);
        QFETCH(Shown, shown);
        QFETCH(bool, sheetActions);
        QCOMPARE(ResearchCardRules::shown(card, expanded), shown);
        QCOMPARE(ResearchCardRules::sheetActions(card), sheetActions);
    }

    // Accepting needs somewhere to put the text: either the card's own page or an open one is
    // enough. Adding depends on the open page alone. A card that no longer exists gives the sheet
    // no actions rather than an error.
    void acceptNeedsAPageOfTheCardsOrAnOpenOneAndTheSheetOffersNothingForAMissingCard()
    {
        Card c = card(false, u"text"_qs);
        QVERIFY(!ResearchCardRules::canAccept(c, false));
        QVERIFY(ResearchCardRules::canAccept(c, true));
        c.pageID = u"p1"_qs;
        QVERIFY(ResearchCardRules::canAccept(c, false));
        QVERIFY(!ResearchCardRules::canAdd(false));
        QVERIFY(!ResearchCardRules::sheetActions(std::nullopt));
    }

    // Each break or tab becomes one space and runs aren't collapsed, so "\r\n\t" leaves three
    // spaces. The Unicode line separator U+2028 counts as a break too.
    void webTextMeantForOneLineKeepsToOne()
    {
        QCOMPARE(ResearchCardRules::oneLine(u"Acme\nRobotics\r\n\tInc\u2028Ltd"_qs), u"Acme Robotics   Inc Ltd"_qs);
    }
};

QTEST_GUILESS_MAIN(TestResearchCardRules)
#include "tst_researchcardrules.moc"
