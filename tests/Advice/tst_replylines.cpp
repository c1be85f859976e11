/*
 * Checks how JSON replies are decoded into typed values. An advice object is read as a single line
 * or as a whole answer, or yields neither, and two helpers unwrap that variant for the tests.
 * Clean-up lines go through a separate decoder that is far more lenient: wrongly typed parts are
 * dropped while the line itself survives. The cases mainly fix which bad value costs a field,
 * which costs the reading, and which costs everything.
 */
#include "Advice/ReplyLines.h"

#include <QtTest>

using Opt = std::optional<QString>;

namespace {

// Empty both for a whole answer and for no reading at all, so an empty result does not say which
// of the two it was.
std::optional<AdviceLine> lineOf(const QString &text)
{
    const ReplyLines::AdviceObject decoded = ReplyLines::decodeAdvice(text);
    return std::holds_alternative<AdviceLine>(decoded) ? std::optional(std::get<AdviceLine>(decoded)) : std::nullopt;
}

// An answer that holds nothing still counts as a value here; only a line or a failed decode gives
// an empty optional.
std::optional<PassResult> wholeOf(const QString &text)
{
    const ReplyLines::AdviceObject decoded = ReplyLines::decodeAdvice(text);
    return std::holds_alternative<PassResult>(decoded) ? std::optional(std::get<PassResult>(decoded)) : std::nullopt;
}

} // namespace

class TestReplyLines : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Which reading an advice object gets: a line, a whole answer, or nothing.
    void anAdviceObjectIsTakenAsALineAWholeAnswerOrNothing_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("taken");
        QTest::newRow("a read") << R"({"read":"Acme renewal","_streamed":true})" << "line";
        QTest::newRow("an empty question is still a line") << R"({"question":""})" << "line";
        QTest::newRow("only an unknown key") << R"({"thoughts":"hm"})" << "whole";
        // A known key of the wrong type leaves no reading at all, whereas the unknown key in the
        // row above is merely ignored.
        QTest::newRow("mode a number") << R"({"mode":3})" << "nothing";
        QTest::newRow("a point without text") << R"({"point":{"kind":"gap"}})" << "whole";
        QTest::newRow("a point whose text is a number") << R"({"point":{"text":3}})" << "whole";
        QTest::newRow("gaps holding a string") << R"({"gaps":"none"})" << "nothing";
        // "read" alone would make a line, but a list under "gaps" turns the object into a whole
        // answer.
        QTest::newRow("a list under a list key") << R"({"read":"x","gaps":[{"text":"No budget"}]})" << "whole";
        QTest::newRow("a list element that fails") << R"({"gaps":[{"text":"a"},{"quote":"b"}]})" << "nothing";
        // The question would do as a line by itself; the gap without text spoils that reading, and
        // the object falls through to a whole answer.
        QTest::newRow("a nested record that fails") << R"({"question":"Who?","gap":{"quote":"x"}})" << "whole";
        QTest::newRow("not an object") << R"(["read"])" << "nothing";
        QTest::newRow("not JSON") << R"({braces})" << "nothing";
    }

    void anAdviceObjectIsTakenAsALineAWholeAnswerOrNothing()
    {
        QFETCH(QString, object);
        QFETCH(QString, taken);
        const ReplyLines::AdviceObject decoded = ReplyLines::decodeAdvice(object);
        // Naming the alternative lets a failing row print which reading it got.
        const QString got = std::holds_alternative<AdviceLine>(decoded)  ? "line"
                            : std::holds_alternative<PassResult>(decoded) ? "whole"
                                                                          : "nothing";
        QCOMPARE(got, taken);
    }

    void adviceLinesKeepWhatTheyCarry()
    {
        QCOMPARE(lineOf(R"({"read":"Acme","_streamed":true})")->read, Opt("Acme"));
        // Nothing of a failed line survives as a line: the whole answer it then reads as holds nothing.
        QCOMPARE(*wholeOf(R"({"question":"Who?","gap":{"quote":"x"}})"), PassResult());
        QCOMPARE(*wholeOf(R"({"point":{"kind":"gap"}})"), PassResult());

        // Only the text is required of a point. A numeric owner, a null quote and a due of "tbd"
        // each become empty without failing the line, and the source is trimmed and lower-cased
        // while the kind keeps its capital.
        const std::optional<AdviceLine> point =
            lineOf(R"({"point":{"kind":"Gap","text":"No budget","owner":7,"source":" Methodology ","due":" tbd ","quote":null}})");
        QVERIFY(point && point->point);
        QCOMPARE(point->point->kind, Opt("Gap"));
        QCOMPARE(point->point->owner, Opt());
        QCOMPARE(point->point->due, Opt());
        QCOMPARE(point->point->quote, Opt());
        QCOMPARE(point->point->source, Opt("methodology"));

        const std::optional<AdviceLine> checklist = lineOf(R"({"checklist":{"item":"Metrics","state":"Partial"}})");
        QCOMPARE(checklist->checklist->state, Opt("partial"));
        const std::optional<AdviceLine> entity = lineOf(R"({"entity":{"kind":"person","name":"Dana Lee"}})");
        QCOMPARE(entity->entity->name, Opt("Dana Lee"));
        const std::optional<AdviceLine> element = lineOf(R"({"element":{"name":"Champion","status":"known"}})");
        QCOMPARE(element->element, (ElementLine{"Champion", "known", {}}));
        // Unlike a point's kind or owner, an element's status is required, so without it the
        // object is no line.
        QVERIFY(!lineOf(R"({"element":{"name":"Champion"}})"));
        QCOMPARE(lineOf(R"({"idea":{"text":"Reuse the plan"}})")->idea, IdeaLine{"Reuse the plan"});
        // An empty action is accepted with empty text, where a point without text is refused.
        QCOMPARE(lineOf(R"({"action":{}})")->action, (ActionItem{"", {}, {}, false}));
    }

    void aWholeAnswerFailsForOneBadElement()
    {
        const std::optional<PassResult> whole = wholeOf(R"({"read":"r","points":[{"text":"a","kind":"gap"}],
            "questions":["Who?"],"polished":[{"heading":"A"}],"checklist":[{"item":"x","present":true}],"mode":"sales"})");
        QVERIFY(whole);
        QCOMPARE(whole->read, Opt("r"));
        QCOMPARE(whole->points->size(), 1);
        QCOMPARE(whole->questions, QStringList{"Who?"});
        QCOMPARE(whole->polished->at(0).heading, QString("A"));
        // With no state given, "present": true is read as "done".
        QCOMPARE(whole->checklist->at(0).state, Opt("done"));
        // An absent list stays unset, which keeps it distinct from a list that was sent empty.
        QVERIFY(!whole->gaps);
        // One bad element fails the whole answer, so the valid "a" is not returned by itself.
        QVERIFY(!wholeOf(R"({"points":[{"text":"a"},{"text":1}]})"));
        QVERIFY(!wholeOf(R"({"questions":["Who?",2]})"));
        QVERIFY(!wholeOf(R"({"polished":[{}, "x"]})"));
    }

    void cleanUpLinesNeverFailForAnObject()
    {
        // Without a "polished" list the object itself is the section. A null heading becomes an
        // empty string, and an id is filled in although the reply carries none.
        std::optional<PolishLine> line = PolishLine::decode(R"({"heading":null,"markdown":"Text","source":["raw"]})");
        QCOMPARE(line->sections.size(), 1);
        QCOMPARE(line->sections[0].heading, QString());
        QCOMPARE(line->sections[0].markdown, QString("Text"));
        QCOMPARE(line->sections[0].source, QStringList{"raw"});
        QVERIFY(!line->sections[0].accepted);
        QVERIFY(!line->sections[0].id.isEmpty());

        // A heading on the object itself takes precedence over the list, so only "C" comes out and
        // both listed sections are ignored.
        line = PolishLine::decode(R"({"polished":[{"heading":"A"},{"heading":"B"}],"heading":"C"})");
        QCOMPARE(line->sections.size(), 1);
        QCOMPARE(line->sections[0].heading, QString("C"));

        // A string is not accepted as a list of one: "remove" stays unset, yet the decode
        // succeeds.
        line = PolishLine::decode(R"({"remove":"Old"})");
        QCOMPARE(line->sections.size(), 0);
        QCOMPARE(line->remove, std::nullopt);

        // Only a JSON boolean sets the streamed flag; the string "true" leaves it false.
        line = PolishLine::decode(R"({"order":["B","A"],"_streamed":"true"})");
        QCOMPARE(line->order, (QStringList{"B", "A"}));
        QVERIFY(!line->streamed);

        line = PolishLine::decode(R"({"polished":[{"heading":"A"},{"heading":"B"}],"remove":["Old"],"_streamed":true})");
        QCOMPARE(line->sections.size(), 2);
        QCOMPARE(line->remove, QStringList{"Old"});
        QVERIFY(line->streamed);

        // A "polished" list with one element that is not an object gives no sections.
        QCOMPARE(PolishLine::decode(R"({"polished":[{"heading":"A"},1]})")->sections.size(), 0);
        // Text that does not parse as JSON gives no line at all, unlike the bad list above, which
        // costs only the sections.
        QVERIFY(!PolishLine::decode("not json"));
    }
};

QTEST_GUILESS_MAIN(TestReplyLines)
#include "tst_replylines.moc"
