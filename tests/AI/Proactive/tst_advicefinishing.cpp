#include "AI/Proactive/AdviceFinishing.h"
#include "AI/Proactive/PassText.h"

#include "Advice/NoteMode.h"

#include "AI/Proactive/AdviceItemsFixture.h"

#include <QtTest>

namespace {

using Kind = AdviceItem::Kind;

AdviceFinishing::Inputs inputs(const QString &body, const QString &title = QStringLiteral("Acme sync"))
{
    AdviceFinishing::Inputs in;
    in.title = title;
    in.body = body;
    in.instructions = AdviceFinishing::instructionLines(QString(), {});
    return in;
}

const ChecklistItem *row(const PageAdvice &advice, const QString &name)
{
    for (const ChecklistItem &c : advice.checklist)
        if (c.item == name)
            return &c;
    return nullptr;
}

} // namespace

class TestAdviceFinishing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void withoutAPassTheAdviceStaysAsTheAIGaveIt()
    {
        PageAdvice advice;
        advice.flow = QList<AdviceItem>{adviceItem(Kind::recommendation, "Anything at all")};
        advice.idea = AdviceIdea{"An idea", "P2", "Other"};
        const PageAdvice before = advice;
        AdviceFinishing::finish(advice, nullptr);
        QCOMPARE(advice, before);
    }

    void sixteenPointsAreShownAndTheirQuestionsGoToTheNextCall()
    {
        const QHash<int, QString> asks{{0, "Who approves the vendor signoff for the rollout?"},
                                       {5, "When does the pilot budget for the stores close?"},
                                       {17, "Where will the training for cashiers take place?"}};
        QString body = "# Rollout review\n";
        QList<AdviceItem> flow;
        for (int i = 0; i < 20; ++i) {
            const QString line = QString("Rollout region %1 depends on vendor signoff").arg(QChar('A' + i));
            body += line + u'\n';
            flow << (asks.contains(i) ? adviceItem(Kind::question, asks[i], line) : adviceItem(Kind::gap, line, line));
        }
        PageAdvice advice;
        advice.flow = flow;
        advice.idea = AdviceIdea{"An idea", "P2", "Other"};
        const AdviceFinishing::Inputs in = inputs(body);
        AdviceFinishing::finish(advice, &in);

        // Of the first sixteen, the two questions leave the points.
        QCOMPARE(advice.flow->size(), 14);
        for (const AdviceItem &shown : *advice.flow)
            QCOMPARE(shown.kind, Kind::gap);
        QVERIFY(!advice.idea);
        const QStringList asked = texts(advice.ask.value_or(QList<AdviceItem>()));
        QVERIFY2(asked.contains(asks[0]) && asked.contains(asks[5]), qPrintable(asked.join(" | ")));
        QVERIFY(!asked.contains(asks[17]));
    }

    void openTaskLinesTheAIMissedBecomeActionItems()
    {
        const QString body = "# Acme sync\nWe agreed on the pilot scope for the northern stores.\n"
                             "- [ ] Anna to send the pricing sheet on Friday\n"
                             "Todo: book the demo room for the workshop\n";
        PageAdvice advice;
        advice.actionItems = {ActionItem{"Anna to send pricing sheet on Friday", u"Bob"_qs, std::nullopt, true},
                              ActionItem{"Order new laptops for everyone", std::nullopt, std::nullopt, false}};
        const AdviceFinishing::Inputs in = inputs(body);
        AdviceFinishing::finish(advice, &in);

        QList<AdviceItem> actions;
        for (const AdviceItem &i : *advice.flow)
            if (i.kind == Kind::action)
                actions << i;
        QCOMPARE(texts(actions), (QStringList{"Anna to send the pricing sheet on Friday", "book the demo room for the workshop"}));
        QCOMPARE(actions[0].quote, u"- [ ] Anna to send the pricing sheet on Friday"_qs);
        QCOMPARE(actions[0].owner, u"Anna"_qs);
        QCOMPARE(actions[0].due, u"Friday"_qs);
        QCOMPARE(actions[0].byRules, true);
        QCOMPARE(actions[1].owner, std::nullopt);
        QCOMPARE(actions[1].due, std::nullopt);

        // The stored item worded like the first action takes its wording, owner and date, and is the page's
        // task, open as its box is; the one no action matches is gone; the second action is new.
        QCOMPARE(advice.actionItems.size(), 2);
        QCOMPARE(advice.actionItems[0].text, actions[0].text);
        QCOMPARE(advice.actionItems[0].owner, u"Anna"_qs);
        QVERIFY(advice.actionItems[0].onPage);
        QVERIFY(!advice.actionItems[0].done);
        QCOMPARE(advice.actionItems[1].text, actions[1].text);
        QVERIFY(!advice.actionItems[1].done);
    }

    void storedActionItemsWithOneTextBecomeOne()
    {
        const QString body = "# Acme sync\nTodo: Send the pricing sheet to Acme\n";
        PageAdvice advice;
        advice.actionItems = {ActionItem{"Send the pricing sheet to Acme", {}, {}, false},
                              ActionItem{"Send the pricing sheet to Acme", {}, {}, true}};
        const AdviceFinishing::Inputs in = inputs(body);
        AdviceFinishing::finish(advice, &in);
        QCOMPARE(advice.actionItems.size(), 1);
        QVERIFY(advice.actionItems[0].done);
    }

    void anActionThePageHoldsAsATaskIsThatTaskTickIncluded()
    {
        const QString body = "# Acme sync\nWe went over the pilot scope for the northern stores.\n"
                             "- [x] Share the slides with Acme\n"
                             "- [ ] Book the demo room\n"
                             "Anna will order new laptops for the pilot team\n";
        PageAdvice advice;
        advice.flow = QList<AdviceItem>{
            adviceItem(Kind::action, "Share the slides with Acme", u"- [x] Share the slides with Acme"_qs),
            adviceItem(Kind::action, "Order new laptops for the pilot team", u"Anna will order new laptops for the pilot team"_qs)};
        // A tick the user set on an item the page holds open does not outweigh the page's own box.
        advice.actionItems = {ActionItem{"Book the demo room", {}, {}, true}};
        const AdviceFinishing::Inputs in = inputs(body);
        AdviceFinishing::finish(advice, &in);

        QHash<QString, ActionItem> items;
        for (const ActionItem &item : std::as_const(advice.actionItems))
            items.insert(item.text, item);
        QCOMPARE(items.size(), 3);
        QVERIFY(items.value("Share the slides with Acme").onPage);
        QVERIFY(items.value("Share the slides with Acme").done);
        QVERIFY(items.value("Book the demo room").onPage);
        QVERIFY(!items.value("Book the demo room").done);
        QVERIFY(!items.value("Order new laptops for the pilot team").onPage);
        QVERIFY(!items.value("Order new laptops for the pilot team").done);
    }

    void thinAdviceGetsGapHints_data()
    {
        QTest::addColumn<QList<AdviceItem>>("flow");
        QTest::addColumn<bool>("hinted");
        const QString line = "Carla Mendes joined from procurement";
        QTest::newRow("one point") << QList<AdviceItem>{adviceItem(Kind::objection, "Pricing worries from procurement", line)} << true;
        QTest::newRow("two points") << QList<AdviceItem>{adviceItem(Kind::objection, "Pricing worries from procurement", line),
                                                         adviceItem(Kind::budget, "Budget from procurement", line)}
                                    << false;
        QTest::newRow("a gap") << QList<AdviceItem>{adviceItem(Kind::gap, "Procurement joined late", line)} << false;
    }

    void thinAdviceGetsGapHints()
    {
        QFETCH(QList<AdviceItem>, flow);
        QFETCH(bool, hinted);
        const QString body = "# Acme sync\nAnna Lopez joined late\nBob Smith asked about pricing\nDana White took notes\n"
                             "Eli Stone presented\nFay Moss listened\nCarla Mendes joined from procurement\n";
        PageAdvice advice;
        advice.flow = flow;
        const AdviceFinishing::Inputs in = inputs(body);
        AdviceFinishing::finish(advice, &in);
        qsizetype byRules = 0;
        for (const AdviceItem &i : *advice.flow)
            byRules += i.kind == Kind::gap && i.byRules == true ? 1 : 0;
        // Six people without a role give six hints: of the first four, the one on the line the point quotes is
        // skipped.
        QCOMPARE(byRules, hinted ? 3 : 0);
    }

    void theChecklistFollowsTheTemplateWithRuleVerdicts()
    {
        const QString body = "# Weekly sync\nAttendees: Anna Lopez (PM), Bob Smith (CTO)\n"
                             "- [ ] Anna to send notes on Friday\nWe decided to ship in March.\n";
        PageAdvice advice;
        advice.mode = NoteMode::meeting;
        advice.checklist = {ChecklistItem{"Attendees listed", false, {}, u"partial"_qs},
                            ChecklistItem{"Decisions recorded", false, {}, u"missing"_qs},
                            ChecklistItem{"Decisions recorded", true, {}, u"done"_qs},
                            ChecklistItem{"budget", false, {}, u"partial"_qs}};
        const AdviceFinishing::Inputs in = inputs(body);
        AdviceFinishing::finish(advice, &in);

        const ChecklistItem *attendees = row(advice, "Attendees listed");
        QVERIFY(attendees);
        // The rules see names and roles: "done" beats the AI's "partial".
        QCOMPARE(attendees->state, u"done"_qs);
        QVERIFY(attendees->present);
        QCOMPARE(attendees->note, u"Names and roles listed."_qs);
        const ChecklistItem *decisions = row(advice, "Decisions recorded");
        QVERIFY(decisions);
        // The first of two rows named alike is kept.
        QCOMPARE(decisions->state, u"missing"_qs);
        QCOMPARE(decisions->note, u"Not in this note."_qs);
        const ChecklistItem *owners = row(advice, "Every next step has an owner");
        QVERIFY(owners);
        QCOMPARE(owners->state, u"done"_qs);
    }

    void aChecklistRowTheRulesCannotJudgeKeepsTheAIsState_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<std::optional<QString>>("note");
        QTest::newRow("missing") << "missing" << std::optional<QString>(u"Not in this note."_qs);
        QTest::newRow("partial") << "partial" << std::optional<QString>();
        QTest::newRow("done") << "done" << std::optional<QString>();
    }

    void aChecklistRowTheRulesCannotJudgeKeepsTheAIsState()
    {
        QFETCH(QString, state);
        QFETCH(std::optional<QString>, note);
        PageAdvice advice;
        advice.mode = NoteMode::meeting;
        advice.checklist = {ChecklistItem{"Decisions recorded", state == u"done", {}, state}};
        const AdviceFinishing::Inputs in = inputs("# Weekly sync\nWe talked about the roadmap and hiring plans.\n");
        AdviceFinishing::finish(advice, &in);
        const ChecklistItem *decisions = row(advice, "Decisions recorded");
        QVERIFY(decisions);
        QCOMPARE(decisions->state, state);
        QCOMPARE(decisions->note, note);
    }

    void aShortBodyGetsNoReadNoQuestionsAndNoChecklist()
    {
        PageAdvice advice;
        advice.mode = NoteMode::meeting;
        advice.read = u"A read"_qs;
        advice.checklist = {ChecklistItem{"Attendees listed", false, {}, u"missing"_qs}};
        AdviceFinishing::Inputs in = inputs("# Sync\nhello\n");
        AdviceFinishing::finish(advice, &in);
        QVERIFY(!advice.read);
        QCOMPARE(advice.ask, QList<AdviceItem>());
        QVERIFY(advice.checklist.isEmpty());

        // A chosen note type keeps its checklist even so.
        advice.checklist = {ChecklistItem{"Attendees listed", false, {}, u"missing"_qs}};
        in.chosen = true;
        AdviceFinishing::finish(advice, &in);
        QVERIFY(!advice.checklist.isEmpty());
    }

    void aReadThatOnlyEchoesTheInstructionsIsMadeByRules()
    {
        PageAdvice advice;
        advice.read = u"Structure the clean version as: Attendees, Agenda or Topics, Discussion, Decisions, Next Steps "
                      "(owner and date for each)."_qs;
        const AdviceFinishing::Inputs in = inputs("# Vendor call\nPricing for the warehouse scanners came in high.\n",
                                                  "Vendor call");
        AdviceFinishing::finish(advice, &in);
        QVERIFY(advice.read);
        QVERIFY2(!advice.read->contains(u"Structure"), qPrintable(*advice.read));
        QVERIFY(!advice.read->trimmed().isEmpty());
    }

    void theMethodologyElementsAndStageAreFilledIn()
    {
        const QString body = "# Acme discovery\nTheir CFO Maria signs off on anything above 50k.\n"
                             "We need to understand the decision process.\n";
        AdviceFinishing::Inputs in = inputs(body);
        in.methodology = Methodology{NoteMode::sales, {{"Economic Buyer", {}}, {"Champion", {}}, {"Metrics", {}}}};
        in.stage = Methodology::Stage::pov;
        PageAdvice advice;
        advice.mode = NoteMode::sales;
        advice.elements = QList<ElementStatus>{{"champion!", ElementStatus::Status::known, u"Maria"_qs, {}, {}}};
        AdviceFinishing::finish(advice, &in);

        QCOMPARE(advice.stage, u"POV"_qs);
        QVERIFY(advice.elements);
        QCOMPARE(advice.elements->size(), 3);
        const ElementStatus &buyer = advice.elements->at(0);
        QCOMPARE(buyer.element, u"Economic Buyer"_qs);
        // Not reported by the AI, but the page shows it.
        QCOMPARE(buyer.status, ElementStatus::Status::partial);
        QCOMPARE(buyer.quote, u"Their CFO Maria signs off on anything above 50k."_qs);
        const ElementStatus &champion = advice.elements->at(1);
        QCOMPARE(champion.status, ElementStatus::Status::known);
        // The quote becomes the page line it comes from.
        QCOMPARE(champion.quote, u"Their CFO Maria signs off on anything above 50k."_qs);
    }

    void instructionEchoesAreCutFromAText()
    {
        const auto isInstruction = [](const QSet<QString> &words) { return words.contains("clean") && words.contains("version"); };
        QCOMPARE(PassText::withoutInstructions("Keep the clean version short. Pricing is open.", "Pricing talk",
                                                      isInstruction),
                 u"Pricing is open."_qs);
        // A sentence sharing a word with the page stays.
        QCOMPARE(PassText::withoutInstructions("Keep the clean version short.", "A short clean note", isInstruction),
                 u"Keep the clean version short."_qs);
        QCOMPARE(PassText::withoutInstructions("Keep the clean version short.", "Pricing talk", isInstruction),
                 std::nullopt);
        QCOMPARE(PassText::sentences("One. Two!  Three?\nFour"), (QStringList{"One.", "Two!", "Three?", "Four"}));
    }
};

QTEST_GUILESS_MAIN(TestAdviceFinishing)
#include "tst_advicefinishing.moc"
