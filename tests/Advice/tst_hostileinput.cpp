/*
 * Runs the rules on input far larger or odder than real notes and checks that they return with a
 * sensible result. One test sends a huge but ordinary page through the rules, one sends lines that
 * make patterns backtrack, and one feeds a broken answer piece by piece to the JSON splitter. On
 * the ordinary page exact results are expected; on the bait mostly bounds are checked, because
 * what is found there depends on the search limits.
 */
#include "Advice/AdviceRules.h"
#include "Advice/JSONObjectStream.h"
#include "Advice/NextQuestions.h"
#include "Advice/NoteTypeRules.h"
#include "Advice/PageSections.h"
#include "Advice/PolishedMerge.h"
#include "Advice/ReplyLines.h"

#include <QtTest>

// Pages and answers no one writes on purpose: every rule comes back, with what it could read.
class TestHostileInput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A page of several megabytes is read whole: its searches stay within their limits.
    void aPageOfSeveralMegabytesIsReadWhole()
    {
        QString page;
        int groups = 0;
        // The size counts UTF-16 code units, so the page takes about twice as many bytes. The
        // number of groups follows from it, and the expected counts below are built on that
        // number.
        while (page.size() < 3 * 1024 * 1024) {
            page += QStringLiteral("- [ ] Anna Lopez to send the deck %1 by Friday (owner: TBD)\nWho signs the contract %1?\n"
                                   "Pricing review with Bob Smith, CTO\n")
                        .arg(groups++);
        }
        // Bob Smith has no role (the comma ends it); each group leaves a question open and a review undated.
        QCOMPARE(AdviceRules::hints("Acme", page).size(), 1 + 2 * groups);
        // Each group holds one task; its question and its review line must not be counted.
        QCOMPARE(AdviceRules::taskLines(page).size(), groups);
        // Each name is listed once, however many groups repeat it.
        QCOMPARE(AdviceRules::people(page), (QStringList{"Anna Lopez", "Bob Smith"}));
        QCOMPARE(AdviceRules::ruleCheck("Every next step has an owner", page)->first, AdviceRules::CheckState::done);
        QCOMPARE(Methodology::stage({page}), Methodology::Stage::contract);
        QCOMPARE(NoteTypeRules::detect("Acme", page), std::nullopt);
        const QList<AdviceItem> questions = NextQuestions::candidates({}, page, "", std::nullopt, Methodology::Stage::intro, {});
        // Open questions come first and in page order, hence number 0; the unknown role follows.
        QCOMPARE(questions.first().text, QString("Who signs the contract 0?"));
        QCOMPARE(questions.at(1).text, QString("What is Bob Smith's role in this?"));
        QCOMPARE(PageSections::split(page).size(), 1);
        // The new section takes the place of its source line in group 7, so the next line of that
        // group comes right after it.
        const QString merged = PolishedMerge::apply({"S1", "Asked", "Who signs?", {"Who signs the contract 7?"}, false}, page);
        QVERIFY(merged.contains("\n\n## Asked\n\nWho signs?\n\nPricing review"));
    }

    // Lines built to make the patterns backtrack: every rule returns.
    void backtrackingBaitStopsAtTheLimits()
    {
        const QString spaces(100000, u' ');
        // Each long line repeats a sign that patterns can split in many ways or look for an ending
        // to in vain. The last line is ordinary text with a placeholder.
        const QStringList bait{spaces + "x",
                               "- " + spaces + "send" + spaces + "?",
                               QString(100000, u'('),
                               "Anna " + QString(50000, u'A') + " Lopez",
                               "1" + QString(100000, u'1') + "/",
                               "- [ ] send " + QString(20000, QChar(0x2014)) + spaces,
                               "|" + QString(100000, u'|'),
                               QString(30000, u'a') + "@" + QString(30000, u'a'),
                               "Send the deck, owner: TBD"};
        const QString page = bait.join(u'\n');
        QVERIFY(!AdviceRules::hints("", page).isEmpty());
        QVERIFY(AdviceRules::hintsBlock("", page).startsWith("<hints"));
        QVERIFY(AdviceRules::fallbackRead("", page).startsWith("These notes."));
        // The results of these calls are not looked at: returning at all is what is tested.
        AdviceRules::ruleCheck("Next steps with owners and dates", page);
        NextQuestions::candidates({}, page, "", std::nullopt, Methodology::Stage::intro, {});
        Methodology::stage({page});
        MethodologyOffer::looksLikeSales(page);
        NoteTypeRules::detect("", page);
        // A text and a quote made only of blanks must not point to any line.
        QVERIFY(!AdviceRules::source(spaces, spaces, page));
        // The page serves as section text and as raw page at once, so the placeholder in it is the
        // page's own.
        const PolishedSection tidied = AdviceRules::tidy({"S1", "H", page, {}, false}, page);
        QVERIFY(tidied.markdown.size() <= page.size());
        QVERIFY(PolishedMerge::apply({"S1", "H", "x", bait, false}, page).endsWith("\n"));
    }

    // An answer of nothing but openings, quotes and escapes gives no object and holds no more than it must.
    void anUnclosedAnswerGivesNothing()
    {
        JSONObjectStream splitter({{"points", QString("point")}}, {"read"});
        // An object that never closes, with enough depth to expose a splitter that recurses or
        // rescans for each brace.
        const QString answer = "{\"points\":[" + QString(200000, u'{') + QString(1000, u'"') + QString(1000, u'\\');
        // The pieces imitate a streamed reply: 202,011 characters make 50 pieces, the last of them
        // shorter.
        for (qsizetype at = 0; at < answer.size(); at += 4096) {
            splitter.append(QStringView(answer).mid(at, 4096));
            QCOMPARE(splitter.takeObjects(), QStringList());
        }
        QCOMPARE(splitter.takeObjects(answer), QStringList());
        // Passing the whole answer after its pieces must not count any character twice.
        QCOMPARE(splitter.scanned(), answer.size());
        // The empty alternative means that no reply could be decoded.
        QVERIFY(std::holds_alternative<std::monostate>(ReplyLines::decodeAdvice(answer)));
    }
};

QTEST_GUILESS_MAIN(TestHostileInput)
#include "tst_hostileinput.moc"
