/*
 * Checks how a list of questions to ask next is put together from several sources: the AI's items,
 * the user's own questions in the page, a methodology's elements, hints drawn from names and
 * tasks, and at last the page's richest lines. Everything goes through NextQuestions::candidates,
 * which also filters out unsuitable texts and near-duplicates, so each test keeps the other
 * sources empty or compares just the head of the list. A small second part checks when a page
 * reads as a sales page.
 */
#include "Advice/NextQuestions.h"

#include <QtTest>

using Opt = std::optional<QString>;
using Stage = Methodology::Stage;

namespace {

// The defaults leave quote and suggestion unset, which matters: an AI question with neither a
// quote nor a methodology element is dropped by candidates.
AdviceItem aiQuestion(const QString &text, const Opt &quote = {}, std::optional<bool> suggestion = {})
{
    AdviceItem item;
    item.kind = AdviceItem::Kind::question;
    item.text = text;
    item.quote = quote;
    item.suggestion = suggestion;
    return item;
}

QStringList texts(const QList<AdviceItem> &items)
{
    QStringList out;
    for (const AdviceItem &item : items)
        out << item.text;
    return out;
}

// Runs candidates without a methodology and with no known elements. With the default empty body
// there are no lines to draw on either, so what comes back is the AI's questions after filtering.
QStringList asked(const QList<AdviceItem> &ai, const QString &body = {})
{
    return texts(NextQuestions::candidates(ai, body, "Title", std::nullopt, Stage::intro, {}));
}

// Has the same eight elements as the sales template, so the questions expected below follow that
// template.
Methodology meddpicc() { return Methodology{NoteMode::sales, Methodology::entries(defaultTemplate(NoteMode::sales))}; }

} // namespace

class TestNextQuestions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void onlyShortRealQuestionsAreKept_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("kept");
        // Blanks and the line break are trimmed before the question mark is added; otherwise the
        // mark would land on a line of its own.
        QTest::newRow("a question mark is added") << " Who signs the order\n" << QStringList{"Who signs the order?"};
        QTest::newRow("too short") << "Price?" << QStringList{};
        // Fifteen words is the longest that passes. The next row has sixteen words of one letter
        // each, so it is the number of words that counts and not the length of the text.
        QTest::newRow("fifteen words") << "one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen"
                                       << QStringList{"one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen?"};
        QTest::newRow("sixteen words") << "a b c d e f g h i j k l m n o p" << QStringList{};
        // From here on the rows have an acceptable number of words and are refused for what they
        // contain.
        QTest::newRow("a web address") << "Did they read www.example.com?" << QStringList{};
        QTest::newRow("a dial-in number") << "Dial 555 123 4567 again?" << QStringList{};
        QTest::newRow("a key and value") << "Is mode=fast on?" << QStringList{};
        QTest::newRow("a passcode") << "What is the Passcode: for it?" << QStringList{};
        // Of the 18 characters that are not blanks, 4 are letters, 10 are digits and 4 are signs.
        QTest::newRow("mostly digits and signs") << "Is 12/34/5678 + 99 ok?" << QStringList{};
    }

    void onlyShortRealQuestionsAreKept()
    {
        QFETCH(QString, question);
        QFETCH(QStringList, kept);
        // The quote is there so that a refused row is refused for its wording; without one the
        // question would be dropped anyway and the row would prove nothing.
        QCOMPARE(asked({aiQuestion(question, "a line")}), kept);
    }

    void theUsersOwnQuestions()
    {
        const QList<AdviceItem> found =
            NextQuestions::candidates({}, "- [ ] Ask about budget?\n## Budget?\n(Can we ship by May?)\n\"Is legal in?\"  ",
                                      "", std::nullopt, Stage::intro, {});
        // List marks, parentheses and quotation marks around a question are removed. "Budget?"
        // under the heading marks gives no question among these. Just the first three are
        // compared, since other sources may add theirs behind them.
        QCOMPARE(texts(found).mid(0, 3), (QStringList{"Ask about budget?", "Can we ship by May?", "Is legal in?"}));
        // The quote keeps the line as written, list mark included, so that it can be found again
        // in the page.
        QCOMPARE(found[0].quote, Opt("- [ ] Ask about budget?"));
        QCOMPARE(found[1].quote, Opt("(Can we ship by May?)"));
        QCOMPARE(found[0].kind, AdviceItem::Kind::question);
        QVERIFY(!found[0].methodology && !found[0].suggestion);
    }

    void nearDuplicatesAreDropped()
    {
        // The first two differ just by "the" and "now", so the later one goes. The first wording
        // stays, and so does the order.
        QCOMPARE(asked({aiQuestion("Who approves the security review budget?", "q"),
                        aiQuestion("Who approves security review budget now?", "q"),
                        aiQuestion("When does the pilot start?", "q")}),
                 (QStringList{"Who approves the security review budget?", "When does the pilot start?"}));
        // Without content words, only the same normal form counts as the same.
        QCOMPARE(asked({aiQuestion("Who is he?", "q"), aiQuestion("WHO IS HE", "q"), aiQuestion("Who are they?", "q")}),
                 (QStringList{"Who is he?", "Who are they?"}));
    }

    void theAIsQuestionsNeedAQuote()
    {
        // Tagged with a methodology while asked passes none, so this question is not kept even
        // though it has a quote.
        AdviceItem element = aiQuestion("Who champions it?", "q");
        element.methodology = "MEDDPICC";
        // The suggested question was given before the quoted one but comes out after it: questions
        // not marked as suggestions go first.
        QCOMPARE(asked({aiQuestion("Unquoted question here?"), aiQuestion("Suggested question here?", "q", true),
                        aiQuestion("Quoted question here?", "q", false), element}),
                 (QStringList{"Quoted question here?", "Suggested question here?"}));
    }

    void methodologyFocusAsksFirst()
    {
        // The intro stage focuses on Identify Pain, Champion and Metrics, and their built-in
        // questions come in that order.
        QStringList first = texts(NextQuestions::candidates({}, "", "", meddpicc(), Stage::intro, {})).mid(0, 3);
        QCOMPARE(first, (QStringList{"What is the problem costing them today?",
                                     "Who inside is pushing for this, and what do they gain from it?",
                                     "What result would make this worth it for them, in numbers?"}));
        // Has no quote, yet is kept: naming an element of the methodology in force stands in for
        // one.
        AdviceItem champion = aiQuestion("Who sells this inside Acme for us?");
        champion.methodology = "MEDDPICC";
        champion.element = "Champion";
        // Identify Pain is passed as already known, so the list starts with Champion. There the
        // AI's question takes the place of the built-in one, and Metrics follows with its built-in
        // question.
        const QList<AdviceItem> found = NextQuestions::candidates({champion}, "", "", meddpicc(), Stage::intro, {"Identify Pain"});
        QCOMPARE(texts(found).mid(0, 2), (QStringList{"Who sells this inside Acme for us?",
                                                      "What result would make this worth it for them, in numbers?"}));
        QCOMPARE(found[0].methodology, Opt("MEDDPICC"));
        QCOMPARE(found[0].element, Opt("Champion"));
        // A known element asks nothing, neither in focus nor among the remaining elements.
        QVERIFY(!texts(found).contains("What is the problem costing them today?"));
        // Eight elements, each asked once.
        QCOMPARE(texts(NextQuestions::candidates({}, "", "", meddpicc(), Stage::intro, {})).size(), 8);
    }

    void ruleHintsBecomeQuestions()
    {
        const QStringList found = asked({}, "Anna Lopez joined\nSend the contract");
        // A person's name leads to a question about their role, and a task without owner or date
        // leads to one asking for both.
        QCOMPARE(found.mid(0, 2), (QStringList{"What is Anna Lopez's role in this?",
                                               u"Who will own \u201CSend the contract\u201D, and by when?"_qs}));
    }

    void richestLinesFillTheRest()
    {
        // Nine questions from the AI leave room for three about the richest lines, template 1 first; a template
        // question whose words mostly repeat one already there is dropped like any near-duplicate.
        QList<AdviceItem> ai;
        // The questions built from these differ in a single word and still all count as different,
        // so the topics must stay distinct for the sums below to hold.
        const QStringList topics{"pricing", "security", "timeline", "renewal", "onboarding", "support", "training",
                                 "migration", "integration"};
        for (const QString &topic : topics)
            ai << aiQuestion("What about the " + topic + " plan?", "q");
        const QString body = "Acme wants faster onboarding across regional offices this year\nShort note\n"
                             "Security checks cover vendor access logging\n";
        const QList<AdviceItem> found = NextQuestions::candidates(ai, body, "", std::nullopt, Stage::intro, {});
        QCOMPARE(found.size(), 12);
        // The list is filled up to twelve: 9 from the AI and 3 from here. The first template goes
        // through both rich lines before another one returns to the Acme line. "Short note" is not
        // used.
        QCOMPARE(texts(found).mid(9), (QStringList{u"What's the next step on \u201CAcme wants faster onboarding across\u2026\u201D, and who owns it?"_qs,
                                                   u"What's the next step on \u201CSecurity checks cover vendor access\u2026\u201D, and who owns it?"_qs,
                                                   u"Who else should be involved in \u201CAcme wants faster onboarding across\u2026\u201D?"_qs}));
        // The question shows just the first five words of the line, while its quote holds the
        // whole line.
        QCOMPARE(found[9].quote, Opt("Acme wants faster onboarding across regional offices this year"));
        QCOMPARE(found[9].suggestion, std::optional(true));

        // Twelve already: no richest-line questions.
        ai << aiQuestion("What about the legal plan?", "q") << aiQuestion("What about the budget plan?", "q")
           << aiQuestion("What about the hiring plan?", "q");
        QCOMPARE(NextQuestions::candidates(ai, body, "", std::nullopt, Stage::intro, {}).size(), 12);
        // The opening curly quotation mark stands around a quoted gist, so its absence from all
        // texts shows that no such question slipped in.
        QVERIFY(!texts(NextQuestions::candidates(ai, body, "", std::nullopt, Stage::intro, {})).join(' ').contains(u'\u201C'));
    }

    void aGistIsTheFirstFiveWords()
    {
        // The list mark is not counted as a word. Exactly five words remain, nothing is cut, and
        // so no ellipsis is added.
        QCOMPARE(NextQuestions::gist("- [ ] one two three four five"), QString("one two three four five"));
        // The double blank shrinks to one, and the ellipsis stands for the sixth word.
        QCOMPARE(NextQuestions::gist("one two  three four five six"), u"one two three four five\u2026"_qs);
    }

    void aPageNamingThreeSalesTermsReadsAsSales_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sales");
        QTest::newRow("pricing, a pilot and the champion") << "Pricing looks fine; the PILOT starts with our champion." << true;
        // Repeats do not add up: "price" comes twice but counts once, which with "pricing" makes
        // two, one short of three.
        QTest::newRow("two words only") << "price and pricing, price again" << false;
        // Sales words inside longer ones, such as "price" in "pricey", do not count.
        QTest::newRow("inside words only") << "pricey prospects and dealers" << false;
        QTest::newRow("phrases") << "The economic buyer and a decision maker saw the demo" << true;
    }

    void aPageNamingThreeSalesTermsReadsAsSales()
    {
        QFETCH(QString, text);
        QFETCH(bool, sales);
        QCOMPARE(MethodologyOffer::looksLikeSales(text), sales);
    }
};

QTEST_GUILESS_MAIN(TestNextQuestions)
#include "tst_nextquestions.moc"
