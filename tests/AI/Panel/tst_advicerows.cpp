#include "AI/Panel/AdviceRowRules.h"
#include "AI/Proactive/AdviceItemsFixture.h"
#include "Platform/Clock.h"

#include <QtTest>

using Kind = AdviceItem::Kind;
using Source = AdviceRowRules::Source;
Q_DECLARE_METATYPE(AdviceItem)
Q_DECLARE_METATYPE(Source)

namespace {
const QString kBody = QStringLiteral("# Call with Ann\n- Ann wants a pilot in March\n");
} // namespace

class TestAdviceRows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theSourceLineSaysWhereThePointComesFromAndWhatAClickDoes_data()
    {
        QTest::addColumn<AdviceItem>("item");
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<QString>("label");
        QTest::addColumn<Source>("source");

        AdviceItem borrowed = adviceItem(Kind::gap, "Pricing unclear");
        borrowed.fromPageID = "p9";
        borrowed.fromLabel = "From “Q3 plan”";
        QTest::newRow("another page without a quote") << borrowed << false << "From “Q3 plan”" << Source::otherPage;

        const AdviceItem heard = adviceItem(Kind::gap, "Security review", QString("we need a security review first"));
        QTest::newRow("quote not on a recorded page") << heard << true << "From the call" << Source::call;
        QTest::newRow("same quote, never recorded") << heard << false << "From this note" << Source::reveal;
        const AdviceItem onPage = adviceItem(Kind::gap, "Pilot", QString("Ann wants a pilot in March"));
        QTest::newRow("quote on a recorded page") << onPage << true << "From this note" << Source::reveal;

        AdviceItem finding = heard;
        finding.methodology = "MEDDPICC";
        finding.element = "Champion";
        QTest::newRow("methodology finding, recorded") << finding << true << "From MEDDPICC · Champion" << Source::reveal;

        AdviceItem suggestion = heard;
        suggestion.suggestion = true;
        QTest::newRow("suggestion with a quote") << suggestion << true << "Suggestion" << Source::reveal;
        QTest::newRow("no quote") << adviceItem(Kind::gap, "Budget?") << true << "From this note" << Source::plain;
        QTest::newRow("empty quote") << adviceItem(Kind::gap, "Budget?", QString()) << true << "From this note"
                                     << Source::plain;
    }
    void theSourceLineSaysWhereThePointComesFromAndWhatAClickDoes()
    {
        QFETCH(AdviceItem, item);
        QFETCH(bool, recorded);
        QFETCH(QString, label);
        QFETCH(Source, source);
        QCOMPARE(AdviceRowRules::sourceLabel(item, kBody, recorded), label);
        QCOMPARE(AdviceRowRules::source(item, kBody, recorded), source);
    }

    void theQuoteTooltipIsNinetyPlainCharactersWithoutAnEllipsis()
    {
        const QString quote = "- " + QString(200, 'a');
        QCOMPARE(AdviceRowRules::quoteTooltip(quote), "“" + QString(90, 'a') + "”");
        QCOMPARE(AdviceRowRules::quoteTooltip(std::nullopt), QString());
    }

    void anActionMatchesTheFirstStoredItemWithItsTextElseStandsAlone()
    {
        const QList<ActionItem> stored{{"Book room", {}, {}, false},
                                       {"Send deck", QString("Ann"), {}, true},
                                       {"Send deck", QString("Bo"), {}, false}};
        AdviceItem item = adviceItem(Kind::action, "Send deck");
        const AdviceRowRules::MatchedAction matched = AdviceRowRules::matchedAction(item, stored);
        QCOMPARE(matched.index, 1);
        QCOMPARE(AdviceRowRules::text(item, matched), "Ann — Send deck");
        QVERIFY(AdviceRowRules::struckThrough(item, matched));

        AdviceItem loose = adviceItem(Kind::action, "Call legal");
        loose.owner = "Deza";
        loose.due = "Friday";
        const AdviceRowRules::MatchedAction alone = AdviceRowRules::matchedAction(loose, stored);
        QCOMPARE(alone.index, std::nullopt);
        QCOMPARE(AdviceRowRules::text(loose, alone), "Deza — Call legal (Friday)");
        QVERIFY(!AdviceRowRules::struckThrough(loose, alone));

        // A done state strikes through action items only.
        const AdviceItem gap = adviceItem(Kind::gap, "Send deck");
        QVERIFY(!AdviceRowRules::struckThrough(gap, AdviceRowRules::matchedAction(gap, stored)));
    }

    void everyKindButActionsHasItsOwnSymbolAndKey()
    {
        QSet<QString> names;
        for (const Kind kind : {Kind::recommendation, Kind::question, Kind::gap, Kind::background, Kind::objection,
                                Kind::budget, Kind::decisionMaker})
            names.insert(AdviceRowRules::symbolName(kind));
        QCOMPARE(names.size(), 7);
        QVERIFY(AdviceRowRules::symbolName(Kind::action).isEmpty());
        QCOMPARE(AdviceRowRules::highlightKey("p1", adviceItem(Kind::decisionMaker, "Ann signs")),
                 "p1|decision_maker|Ann signs");
        QCOMPARE(AdviceRowRules::checklistKey("p1", ChecklistItem{"Champion", true, {}, {}}), "p1|check|Champion");
    }

    void aStampGlowsUntilItIsTwoSecondsOld_data()
    {
        QTest::addColumn<int>("ageMs");
        QTest::addColumn<bool>("glows");
        QTest::newRow("just stamped") << 0 << true;
        QTest::newRow("1.9 s") << 1900 << true;
        QTest::newRow("2.0 s") << 2000 << false;
        QTest::newRow("an hour") << 3600000 << false;
    }
    void aStampGlowsUntilItIsTwoSecondsOld()
    {
        QFETCH(int, ageMs);
        QFETCH(bool, glows);
        ManualClock clock;
        const QDateTime stamp = clock.now();
        clock.advance(std::chrono::milliseconds(ageMs));
        QCOMPARE(FreshGlow::glows(stamp, clock.now()), glows);
        QVERIFY(!FreshGlow::glows(std::nullopt, clock.now()));
    }
};

QTEST_GUILESS_MAIN(TestAdviceRows)
#include "tst_advicerows.moc"
