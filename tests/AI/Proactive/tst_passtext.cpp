// The text rules of a pass: word differences, instruction echoes, the reply checks, the messages with their mode
// and changes blocks, and how streamed advice lines fold into a page's advice.
#include "AI/Proactive/AdviceLines.h"
#include "AI/Proactive/EngineState.h"
#include "AI/Proactive/PassPrompts.h"
#include "AI/Proactive/PassText.h"

#include <QtTest>

class TestPassText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void changedWordsCountsWordsThatDifferNotTheirPlaces_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("count");
        QTest::newRow("moved") << "a b c" << "c b a" << 0;
        QTest::newRow("case and punctuation") << "Price, 100!" << "price 100" << 0;
        QTest::newRow("replaced") << "Price 100" << "price 200" << 2;
        QTest::newRow("added") << "send the deck" << "send the deck today" << 1;
        QTest::newRow("letters beyond ascii") << "Café résumé" << "café RÉSUMÉ" << 0;
    }
    void changedWordsCountsWordsThatDifferNotTheirPlaces()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, count);
        QCOMPARE(PassText::changedWords(a, b), count);
    }

    void instructionSentencesGoOnlyWhenTheyShareNothingWithThePage()
    {
        const QSet<QString> vocabulary{QStringLiteral("keep"), QStringLiteral("every"), QStringLiteral("fact"),
                                       QStringLiteral("number")};
        const QString body = QStringLiteral("Budget approved at 40k\nNext call Friday");
        // Nothing qualifies: the very text, blank lines included.
        const QString plain = QStringLiteral("Budget approved.\n\nCall on Friday");
        QCOMPARE(PassText::withoutInstructions(plain, vocabulary, body), std::optional<QString>(plain));
        // A line that only restates the instructions disappears; a heading without an end mark stays.
        QCOMPARE(PassText::withoutInstructions(QStringLiteral("## Keep every fact\nKeep every fact number.\nBudget approved."),
                                               vocabulary, body),
                 std::optional<QString>(QStringLiteral("## Keep every fact\nBudget approved.")));
        QCOMPARE(PassText::withoutInstructions(QStringLiteral("Keep every fact number."), vocabulary, body), std::nullopt);
        // One word of the page keeps the sentence.
        const QString shared = QStringLiteral("Keep every budget fact.");
        QCOMPARE(PassText::withoutInstructions(shared, vocabulary + QSet<QString>{QStringLiteral("budget")}, body),
                 std::optional<QString>(shared));
    }

    void theRepliesChecksAskForARepairOnlyWhenNothingCanBeUsed_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("advice");
        QTest::addColumn<QString>("problem");
        const QString noAdvice = QStringLiteral("it had no advice in the JSON Lines format (one JSON object per line, like {\"gap\":{…}})");
        const QString noSections = QStringLiteral("it had no sections in the JSON Lines format (one {\"heading\":…,\"markdown\":…,\"source\":[…]} object per line)");
        QTest::newRow("prose advice") << "Here is my advice: call them." << "" << true << noAdvice;
        QTest::newRow("one gap line") << "{\"gap\":{\"text\":\"No date\"}}" << "" << true << "";
        QTest::newRow("whole answer of links only") << "{\"suggestedLinks\":[\"x\"]}" << "" << true << noAdvice;
        QTest::newRow("fenced advice") << "```json\n{\"read\":\"About the deal\"}\n```" << "" << true << "";
        QTest::newRow("clean-up of remove and order only") << "{\"remove\":[\"A\"]}\n{\"order\":[\"B\"]}" << "notes" << false << noSections;
        QTest::newRow("clean-up of the instructions") << "{\"heading\":\"Rules\",\"markdown\":\"Keep every fact.\"}"
                                                      << "Budget approved at 40k" << false << PassText::echoProblem();
        QTest::newRow("clean-up of an empty page") << "{\"heading\":\"\",\"markdown\":\"Anything.\"}" << "  " << false << "";
        QTest::newRow("clean-up with a number of the page") << "{\"heading\":\"\",\"markdown\":\"At 40k.\"}"
                                                            << "Budget 40k" << false << "";
    }
    void theRepliesChecksAskForARepairOnlyWhenNothingCanBeUsed()
    {
        QFETCH(QString, reply);
        QFETCH(QString, body);
        QFETCH(bool, advice);
        QFETCH(QString, problem);
        const std::optional<QString> found = advice ? PassText::adviceProblem(reply) : PassText::polishProblem(reply, body);
        QCOMPARE(found.value_or(QString()), problem);
    }

    void theModeBlockNamesWhereTheTypeCameFrom()
    {
        PassPrompts::ModeSources sources;
        sources.templateOf = [](NoteMode mode) -> QString { return QStringLiteral("T:") + toRaw(mode); };
        sources.pageMode = QStringLiteral("meeting");
        sources.notebookMode = NoteMode::research;
        QCOMPARE(PassPrompts::modeBlock(sources, std::nullopt, NoteMode::build),
                 QStringLiteral("<mode set-by-user=\"meeting\">\nT:meeting\n</mode>\n"));
        sources.pageMode = QStringLiteral("meetnig");
        QVERIFY(PassPrompts::modeBlock(sources, std::nullopt, std::nullopt).startsWith(QStringLiteral("<mode set-by-notebook=\"research\">")));
        sources.notebookMode.reset();
        QVERIFY(PassPrompts::modeBlock(sources, NoteMode::sales, std::nullopt).startsWith(QStringLiteral("<mode detected=\"sales\">")));
        const QString detect = PassPrompts::modeBlock(sources, NoteMode::general, std::nullopt);
        QVERIFY(detect.startsWith(QStringLiteral("<mode>Detect the note type (general, meeting, sales, research or build)")));
        QCOMPARE(detect.count(QStringLiteral("] T:")), 4);
        QVERIFY(detect.endsWith(QStringLiteral("</mode>\n")));
    }

    void theChangesBlockListsChangedRemovedAndUnchangedSections()
    {
        const QString before = QStringLiteral("Top\n## Attendees\nAnn\n## Budget\n40k\n## Next \"steps\"\nCall");
        const QString after = QStringLiteral("Top\n## Attendees\nAnn\n## Next \"steps\"\nCall\nSend deck");
        QCOMPARE(PassPrompts::changesBlock(before, after),
                 QStringLiteral("<changes since=\"your last pass on this page\">\n"
                                "<section heading=\"Next 'steps'\" status=\"changed\">\n## Next \"steps\"\nCall\nSend deck\n</section>\n"
                                "<removed-section heading=\"Budget\"/>\n"
                                "<unchanged-sections>“(top of page)”, “Attendees”</unchanged-sections>\n"
                                "</changes>\n"));
        QVERIFY(PassPrompts::changesBlock(QString(), QStringLiteral("Top")).contains(QStringLiteral("status=\"new\"")));
    }

    void theAdviceMessageCarriesThePageOrOnlyItsChanges()
    {
        PassPrompts::AdviceMessage m;
        m.info.id = QStringLiteral("p1");
        m.info.title = QStringLiteral("The \"big\" deal");
        m.info.created = QDateTime(QDate(2025, 3, 2), QTime(12, 0));
        m.body = QStringLiteral("Ann said \"yes\"");
        const QString whole = PassPrompts::adviceMessage(m);
        QVERIFY(whole.startsWith(QStringLiteral("<proactive-pass kind=\"advice\" page=\"p1\" written=\"2025-03-02\" title=\"The 'big' deal\">\n")));
        QVERIFY(whole.contains(QStringLiteral("<page>\nAnn said \"yes\"\n</page>\n")));
        QVERIFY(!whole.contains(QStringLiteral("<read")));
        QVERIFY(whole.endsWith(QStringLiteral("</proactive-pass>")));
        m.full = false;
        m.sentBody = QStringLiteral("Ann said");
        m.read = QStringLiteral("A deal.");
        const QString changes = PassPrompts::adviceMessage(m);
        QVERIFY(changes.contains(QStringLiteral("<read note=\"what this note is about; the filter for everything else\">A deal.</read>\n")));
        QVERIFY(changes.contains(QStringLiteral("<changes since=")));
        QVERIFY(changes.contains(QStringLiteral("Reply with the complete, updated advice for the whole page.\n")));
        QVERIFY(!changes.contains(QStringLiteral("<page>")));
    }

    void pointLinesFoldIntoTheFlowAndTheirOwnLists()
    {
        PageAdvice advice;
        const QString action = QStringLiteral("{\"point\":{\"kind\":\"action\",\"text\":\"Send pricing\",\"owner\":\"Deza\",\"due\":\"Friday\"}}");
        QVERIFY(AdviceLines::add(action, advice));
        QVERIFY(AdviceLines::add(action, advice));
        QCOMPARE(advice.flow->size(), 1);
        QCOMPARE(advice.flow->first().owner, std::optional<QString>(QStringLiteral("Deza")));
        QCOMPARE(advice.actionItems, (QList<ActionItem>{{QStringLiteral("Send pricing"), QStringLiteral("Deza"), QStringLiteral("Friday"), false}}));
        for (const char *dropped : {"{\"point\":{\"kind\":\"Background\",\"text\":\"x\"}}",
                                    "{\"point\":{\"text\":\"y\",\"source\":\"earlier\"}}",
                                    "{\"point\":{\"text\":\"z\",\"from\":\"p9\"}}"})
            AdviceLines::add(QString::fromUtf8(dropped), advice);
        QCOMPARE(advice.flow->size(), 1);
        AdviceLines::add(QStringLiteral("{\"point\":{\"kind\":\"champion\",\"text\":\"Find a champion\",\"element\":\"Champion\"}}"), advice);
        QCOMPARE(advice.flow->last().kind, AdviceItem::Kind::recommendation);
        QCOMPARE(advice.flow->last().methodology, std::optional<QString>(QStringLiteral("?")));
        advice.questions.append(QStringLiteral("Who signs?"));
        AdviceLines::add(QStringLiteral("{\"point\":{\"kind\":\"question\",\"text\":\"Who signs?\"}}"), advice);
        QCOMPARE(advice.questions, QStringList{QStringLiteral("Who signs?")});
        QCOMPARE(advice.flow->last().text, QStringLiteral("Who signs?"));
    }

    void elementsKeepOneEntryAndEntitiesNeedANameOrATopic()
    {
        PageAdvice advice;
        AdviceLines::add(QStringLiteral("{\"element\":{\"name\":\"Decision criteria\",\"status\":\"known\"}}"), advice);
        AdviceLines::add(QStringLiteral("{\"element\":{\"name\":\"Pain\",\"status\":\"partial\"}}"), advice);
        AdviceLines::add(QStringLiteral("{\"element\":{\"name\":\"decision-criteria!\",\"status\":\"sure\",\"quote\":\"we compare\"}}"), advice);
        QCOMPARE(advice.elements->size(), 2);
        QCOMPARE(advice.elements->last().element, QStringLiteral("decision-criteria!"));
        QCOMPARE(advice.elements->last().status, ElementStatus::Status::missing);
        AdviceLines::add(QStringLiteral("{\"entity\":{\"kind\":\"Person\",\"name\":\"   \"}}"), advice);
        AdviceLines::add(QStringLiteral("{\"entity\":{\"kind\":\"press\",\"company\":\"Acme\"}}"), advice);
        QVERIFY(!advice.entities);
        AdviceLines::add(QStringLiteral("{\"entity\":{\"kind\":\"Person\",\"name\":\" Ann Lee \"}}"), advice);
        QCOMPARE(advice.entities->first().name, std::optional<QString>(QStringLiteral("Ann Lee")));
    }

    void triggersReadBackOnlyFromTheirExactWords()
    {
        for (PassTrigger t : {PassTrigger::typingPause, PassTrigger::paragraphEnd, PassTrigger::leftPage,
                              PassTrigger::manual, PassTrigger::recording})
            QCOMPARE(passTriggerFromRaw(toRaw(t)), std::optional<PassTrigger>(t));
        QCOMPARE(passTriggerFromRaw(u"Manual"), std::nullopt);
        QVERIFY(EngineState::failed(QStringLiteral("a")) == EngineState::failed(QStringLiteral("a")));
        QVERIFY(!(EngineState::failed(QStringLiteral("a")) == EngineState::paused(QStringLiteral("a"))));
    }
};

QTEST_GUILESS_MAIN(TestPassText)
#include "tst_passtext.moc"
