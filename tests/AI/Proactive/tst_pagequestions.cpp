#include "AI/Proactive/PageQuestions.h"

#include "AI/Proactive/AdviceItemsFixture.h"

#include <QtTest>

namespace {

AdviceItem question(const QString &text, std::optional<QString> from = std::nullopt)
{
    AdviceItem item;
    item.kind = AdviceItem::Kind::question;
    item.text = text;
    item.fromPageID = std::move(from);
    return item;
}

} // namespace

class TestPageQuestions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theShownQuestionsComeFromTheCallThenTheAdvice()
    {
        PageAdvice advice;
        advice.questions = {"Old one?", "Old two?"};
        // A call being recorded with no questions yet shows none, not the advice's.
        QCOMPARE(PageQuestions::questions(QList<AdviceItem>{}, advice), QList<AdviceItem>{});
        QCOMPARE(texts(PageQuestions::questions(std::nullopt, advice)), (QStringList{"Old one?", "Old two?"}));
        advice.ask = QList<AdviceItem>{};
        QVERIFY(PageQuestions::questions(std::nullopt, advice).isEmpty());
        advice.ask = QList<AdviceItem>{question("A?"), question("Elsewhere?", u"P2"_qs), question("B?"), question("C?"),
                                       question("D?"), question("E?")};
        QCOMPARE(texts(PageQuestions::questions(std::nullopt, advice)), (QStringList{"A?", "B?", "C?", "D?"}));
        QCOMPARE(PageQuestions::asList({question("A?"), question("B?")}), u"- A?\n- B?"_qs);
    }

    void questionsGoUnderTheirHeading_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("result");
        QTest::newRow("no heading yet") << "Notes\n\n\n" << "Notes\n\n## Questions for next call\n\n- Who signs?\n";
        QTest::newRow("after the section's last question")
            << "## Questions for next call\n- First?\n- Second?\n\n## Notes\nText\n"
            << "## Questions for next call\n- First?\n- Second?\n- Who signs?\n\n## Notes\nText\n";
        QTest::newRow("heading in lower case and indented")
            << "Notes\n  ## questions for NEXT call\n- First?\n"
            << "Notes\n  ## questions for NEXT call\n- First?\n- Who signs?\n";
        QTest::newRow("an empty section") << "## Questions for next call\n\n\n## Notes\n"
                                          << "## Questions for next call\n\n- Who signs?\n\n\n## Notes\n";
        QTest::newRow("the heading as the last line") << "Notes\n## Questions for next call"
                                                      << "Notes\n## Questions for next call\n\n- Who signs?\n";
        QTest::newRow("another bullet sign is not the same line")
            << "* Who signs?\n" << "* Who signs?\n\n## Questions for next call\n\n- Who signs?\n";
    }

    void questionsGoUnderTheirHeading()
    {
        QFETCH(QString, body);
        QFETCH(QString, result);
        QCOMPARE(PageQuestions::added(body, {question("Who signs?")}), std::optional<QString>(result));
    }

    void addingTwiceChangesNothingTheSecondTime()
    {
        const QString once = *PageQuestions::added("## Questions for next call\n- First?\n", {question("Who signs?")});
        QCOMPARE(once, u"## Questions for next call\n- First?\n- Who signs?\n"_qs);
        QCOMPARE(PageQuestions::added(once, {question("Who signs?")}), std::nullopt);
        QCOMPARE(PageQuestions::added("  - Who signs?\n", {question("Who signs?")}), std::nullopt);
        // A new question under the heading ends the page with one line break, never a growing blank tail.
        QCOMPARE(PageQuestions::added(once, {question("When?")}),
                 std::optional<QString>(u"## Questions for next call\n- First?\n- Who signs?\n- When?\n"_qs));
    }
};

QTEST_GUILESS_MAIN(TestPageQuestions)
#include "tst_pagequestions.moc"
