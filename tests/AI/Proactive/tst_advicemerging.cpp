#include "AI/Proactive/AdviceMerging.h"

#include "Advice/AdviceRules.h"

#include "AI/Proactive/AdviceItemsFixture.h"

#include <QtTest>

namespace {

using Kind = AdviceItem::Kind;

QString byText(const QString &text) { return text; }

QList<ActionItem> actions(const QList<std::pair<QString, bool>> &list)
{
    QList<ActionItem> out;
    for (const auto &[text, done] : list)
        out.append(ActionItem{text, std::nullopt, std::nullopt, done});
    return out;
}

} // namespace

class TestAdviceMerging : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aPartialMergePlacesNewItemsAfterTheLastPlacedOne_data()
    {
        QTest::addColumn<QStringList>("old");
        QTest::addColumn<QStringList>("fresh");
        QTest::addColumn<QStringList>("merged");
        QTest::newRow("unmatched items go to the front, in order")
            << QStringList{"a", "b"} << QStringList{"x", "y"} << QStringList{"x", "y", "a", "b"};
        QTest::newRow("an unmatched item follows the matched one before it")
            << QStringList{"a", "b", "c"} << QStringList{"b", "x"} << QStringList{"a", "b", "x", "c"};
        QTest::newRow("the same key twice: the second replaces the first")
            << QStringList{"a"} << QStringList{"x", "x"} << QStringList{"x", "a"};
        QTest::newRow("an empty answer keeps the list") << QStringList{"a", "b"} << QStringList{} << QStringList{"a", "b"};
    }

    void aPartialMergePlacesNewItemsAfterTheLastPlacedOne()
    {
        QFETCH(QStringList, old);
        QFETCH(QStringList, fresh);
        QFETCH(QStringList, merged);
        QCOMPARE(AdviceMerging::merge(old, fresh, byText, false), merged);
    }

    void aFinalMergeIsTheNewListAndAnnouncesOnlyNewOrChangedItems()
    {
        ActionItem send{"Send deck", u"Anna"_qs, std::nullopt, false};
        ActionItem call{"Call Bob", std::nullopt, std::nullopt, false};
        ActionItem sendLater = send;
        sendLater.due = u"Friday"_qs;
        QStringList announced;
        const auto key = [](const ActionItem &a) { return a.text; };
        const QList<ActionItem> merged = AdviceMerging::merge(QList{send, call}, QList{sendLater}, key, true,
                                                              [&](const QString &k) { announced << k; });
        QCOMPARE(merged, QList{sendLater});
        // The dropped item raises nothing; the changed due date does.
        QCOMPARE(announced, QStringList{"Send deck"});

        announced.clear();
        QVERIFY(AdviceMerging::merge(QList{send}, QList<ActionItem>{}, key, true, [&](const QString &k) { announced << k; })
                    .isEmpty());
        AdviceMerging::merge(QList{send}, QList{send}, key, false, [&](const QString &k) { announced << k; });
        QVERIFY(announced.isEmpty());
    }

    void aMarkerIsAnnouncedOncePerExchange()
    {
        QStringList lit;
        const auto sink = [&](const QString &m) { lit << m; };
        const AdviceMerging::Seen seen = std::make_shared<AdviceMerging::SeenKeys>();
        const auto flow = AdviceMerging::announcer(seen, "P1", QString(), sink);
        const auto gaps = AdviceMerging::announcer(seen, "P1", "gap", sink);
        const QList<AdviceItem> first{adviceItem(Kind::gap, "No budget")};
        QList<AdviceItem> second = first;
        second[0].quote = u"Budget?"_qs;
        AdviceMerging::merge(QList<AdviceItem>{}, first, [](const AdviceItem &i) { return i.id(); }, false, flow);
        AdviceMerging::merge(first, second, [](const AdviceItem &i) { return i.id(); }, false, flow);
        gaps(u"No budget"_qs);
        QCOMPARE(lit, (QStringList{"P1|gap|No budget"}));

        // The next exchange announces it again.
        const auto next = AdviceMerging::announcer(std::make_shared<AdviceMerging::SeenKeys>(), "P1", QString(), sink);
        next(u"gap|No budget"_qs);
        QCOMPARE(lit.size(), 2);
    }

    void mergeAlikeLetsAnOldItemBeTakenOnlyOnceByWording()
    {
        const auto key = [](const QString &t) { return t; };
        // Everything is "the same finding" here, so only the taken positions keep the second from the first's place.
        const auto same = [](const QString &, const QString &) { return true; };
        const auto carry = [](const QString &, const QString &now) { return now; };
        QCOMPARE(AdviceMerging::mergeAlike(QStringList{"a", "b"}, QStringList{"x", "y", "z"}, key, same, carry),
                 (QStringList{"x", "y", "z"}));
        QCOMPARE(AdviceMerging::mergeAlike(QStringList{"a"}, QStringList{"x", "y"}, key, same, carry),
                 (QStringList{"x", "y"}));
        // A key match may take a position already taken.
        QCOMPARE(AdviceMerging::mergeAlike(QStringList{"a"}, QStringList{"x", "x"}, key, same, carry), QStringList{"x"});
        QCOMPARE(AdviceMerging::mergeAlike(QStringList{"a"}, QStringList{}, key, same, carry), QStringList{"a"});
    }

    void aDoneActionStaysDoneWhenReworded()
    {
        const QList<ActionItem> old = actions({{"Send the pricing deck to Acme by Friday", true}, {"Book the demo room", false}});
        const QList<ActionItem> fresh = actions({{"Send pricing deck to Acme by Friday", false}, {"Book the demo room", false}});
        QVERIFY(AdviceRules::sameFinding(old[0].text, fresh[0].text));
        const QList<ActionItem> merged = AdviceMerging::mergeActions(old, fresh);
        QCOMPARE(merged.size(), 2);
        QCOMPARE(merged[0].text, fresh[0].text);
        QVERIFY(merged[0].done);
        QVERIFY(!merged[1].done);
    }

    void keepingHoldsWhatTheNewAnswerDoesNotReplace()
    {
        PageAdvice old;
        old.mode = NoteMode::sales;
        old.read = u"Old read"_qs;
        old.elements = QList<ElementStatus>{{"Economic buyer", ElementStatus::Status::partial, {}, {}, {}},
                                            {"Champion", ElementStatus::Status::known, {}, {}, {}}};
        old.ask = QList<AdviceItem>{adviceItem(Kind::question, "Who signs the contract?"),
                                    adviceItem(Kind::question, "What is the timeline?")};
        old.checklist = {ChecklistItem{"Attendees", true, {}, u"done"_qs}};
        PageAdvice fresh;
        fresh.mode = NoteMode::general;
        fresh.elements = QList<ElementStatus>{{"economic-buyer", ElementStatus::Status::known, {}, {}, {}}};
        fresh.flow = QList<AdviceItem>{adviceItem(Kind::question, "What is the timeline?")};
        fresh.checklist = {ChecklistItem{"Next steps", false, {}, u"missing"_qs}};

        PageAdvice kept = AdviceMerging::keeping(old, fresh);
        QCOMPARE(kept.mode, NoteMode::sales);
        QCOMPARE(kept.read, u"Old read"_qs);
        QStringList names;
        for (const ElementStatus &e : *kept.elements)
            names << e.element;
        QCOMPARE(names, (QStringList{"Champion", "economic-buyer"}));
        // The unanswered question comes back; the one the answer asks again does not come twice.
        QCOMPARE(texts(*kept.flow), (QStringList{"What is the timeline?", "Who signs the contract?"}));
        QCOMPARE(kept.ask, fresh.ask);
        QCOMPARE(kept.checklist.size(), 2);

        fresh.read = u"New read"_qs;
        fresh.mode = NoteMode::meeting;
        kept = AdviceMerging::keeping(old, fresh);
        QCOMPARE(kept.read, u"New read"_qs);
        QCOMPARE(kept.mode, NoteMode::meeting);
    }

    void withoutGroundsItemsComeBackUnchanged()
    {
        QList<AdviceItem> items;
        for (int i = 0; i < 20; ++i)
            items << adviceItem(Kind::recommendation, QString("Point %1").arg(i));
        QCOMPARE(AdviceMerging::grounded(items, nullptr, 16), items);
    }

    void groundingKeepsOnlyItemsTracedToTheNoteOrTheCall()
    {
        AdviceMerging::Grounds grounds;
        grounds.body = "# Acme call\nAnna will send the pricing deck on Friday\nBudget approval is unclear\n";
        grounds.heard = "Bob: we need security review before signing\n";
        grounds.methodology = Methodology{NoteMode::sales, {{"Economic Buyer", {}}, {"Champion", {}}}};

        AdviceItem action = adviceItem(Kind::action, "Send the pricing deck", u"send the pricing deck"_qs);
        action.owner = u"Anna"_qs;
        action.due = u"Monday"_qs;
        AdviceItem other = adviceItem(Kind::gap, "Budget from another page", u"Budget approval is unclear"_qs);
        other.fromPageID = u"P2"_qs;
        AdviceItem heard = adviceItem(Kind::question, "Who runs the security review?", u"security review"_qs);
        AdviceItem element = adviceItem(Kind::question, "Who is the buyer?", u"words nowhere"_qs);
        element.methodology = u"meddpicc"_qs;
        element.element = u"economic buyer"_qs;
        AdviceItem unknownElement = element;
        unknownElement.text = "Who is the coach?";
        unknownElement.element = u"coach"_qs;
        AdviceItem suggestion = adviceItem(Kind::gap, "Ask about a pilot");
        suggestion.suggestion = true;
        const QList<AdviceItem> in{adviceItem(Kind::recommendation, "Budget approval is unclear"),
                                   adviceItem(Kind::background, "Budget approval is unclear"),
                                   action,
                                   action,
                                   other,
                                   heard,
                                   element,
                                   unknownElement,
                                   suggestion,
                                   adviceItem(Kind::gap, "Something the page never says about zebras")};

        const QList<AdviceItem> out = AdviceMerging::grounded(in, &grounds, std::nullopt);
        QCOMPARE(texts(out), (QStringList{"Send the pricing deck", "Who runs the security review?", "Who is the buyer?"}));
        QCOMPARE(out[0].quote, u"Anna will send the pricing deck on Friday"_qs);
        QCOMPARE(out[0].owner, u"Anna"_qs);
        // The line says Friday, not Monday.
        QCOMPARE(out[0].due, std::nullopt);
        QCOMPARE(out[1].quote, u"Bob: we need security review before signing"_qs);
        QCOMPARE(out[2].methodology, u"MEDDPICC"_qs);
        QCOMPARE(out[2].element, u"Economic Buyer"_qs);
        QCOMPARE(out[2].quote, std::nullopt);
    }

    void groundingCutsToTheLimit()
    {
        AdviceMerging::Grounds grounds;
        QList<AdviceItem> items;
        for (int i = 0; i < 20; ++i) {
            grounds.body += QString("Open question number %1 about rollout\n").arg(i);
            items << adviceItem(Kind::gap, QString("Open question number %1 about rollout").arg(i));
        }
        const QList<AdviceItem> out = AdviceMerging::grounded(items, &grounds, 16);
        QCOMPARE(out.size(), 16);
        QCOMPARE(out.last().text, items[15].text);
    }
};

QTEST_GUILESS_MAIN(TestAdviceMerging)
#include "tst_advicemerging.moc"
