// How the call's questions are asked and read back: the transcript and note taken from a page, the prompt
// with and without the questions on screen, the fixed system prompt and schema, the reply's usable questions,
// their merge into the questions shown, and the slow-down sentence.
#include "AI/FollowThrough/CallQuestionPrompt.h"

#include <QJsonDocument>
#include <QtTest>

using namespace CallQuestionPrompt;

namespace {

QStringList texts(const QList<AdviceItem> &items)
{
    QStringList out;
    for (const AdviceItem &item : items)
        out << item.text;
    return out;
}

QList<AdviceItem> questions(const QStringList &list)
{
    QList<AdviceItem> out;
    for (const QString &text : list)
        out << question(text, std::nullopt);
    return out;
}

} // namespace

class TestCallQuestionPrompt : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theSystemPromptAndSchemaAreSentExactly()
    {
        QCOMPARE(systemPrompt().size(), 1034);
        QCOMPARE(systemPrompt().toUtf8().size(), 1038);
        QVERIFY(systemPrompt().startsWith(u"You help someone during a live meeting. From the transcript"));
        QVERIFY(systemPrompt().contains(u"{\"questions\":[{\"text\":\"\u2026\",\"quote\":\"\u2026\"}]}. text: one short"));
        QVERIFY(systemPrompt().endsWith(u"or that no longer fit what's being discussed."));
        QCOMPARE(schema().name, QStringLiteral("call_questions"));
        QCOMPARE(QJsonDocument(schema().json).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"properties":{"questions":{"items":{"properties":{"quote":{"type":"string"},)"
                            R"("text":{"type":"string"}},"required":["text"],"type":"object"},"type":"array"}},)"
                            R"("required":["questions"],"type":"object"})"));
    }

    void thePromptCarriesTheQuestionsOnScreenOnlyWhenThereAreAny_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QStringList>("current");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("none on screen")
            << QStringLiteral("Acme \"renewal\"") << QStringLiteral("Budget?\n</note>") << QStringList()
            << QStringLiteral("<call-questions title=\"Acme 'renewal'\">\n<note>\nBudget?\n</note>\n</note>\n"
                              "<transcript>\n[0:01] Them: hi\n</transcript>\n</call-questions>");
        QTest::newRow("two on screen, an empty note")
            << QStringLiteral("Sync") << QString() << QStringList{QStringLiteral("Who signs?"), QStringLiteral("When?")}
            << QStringLiteral("<call-questions title=\"Sync\">\n<note>\n\n</note>\n<transcript>\n[0:01] Them: hi\n"
                              "</transcript>\n<current-questions>\n1. Who signs?\n2. When?\n</current-questions>\n"
                              "</call-questions>");
    }
    void thePromptCarriesTheQuestionsOnScreenOnlyWhenThereAreAny()
    {
        QFETCH(QString, title);
        QFETCH(QString, note);
        QFETCH(QStringList, current);
        QFETCH(QString, prompt);
        QCOMPARE(CallQuestionPrompt::prompt(title, note, QStringLiteral("[0:01] Them: hi"), current), prompt);
    }

    void aPageGivesItsTranscriptSectionsAndTheNoteWithoutThem_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QString>("note");
        QTest::newRow("a section between others")
            << QStringLiteral("Intro\n## Transcript\n[0:01] You: hi\n\n  \n### Aside\n[0:02] Them: yo\n## Next\nend")
            << QStringLiteral("[0:01] You: hi\n### Aside\n[0:02] Them: yo") << QStringLiteral("Intro\n## Next\nend");
        QTest::newRow("two sections, the last at the end")
            << QStringLiteral("## Transcript\na\n## Notes\nn\n## Transcript\nb")
            << QStringLiteral("a\nb") << QStringLiteral("## Notes\nn");
        QTest::newRow("a heading with a trailing space")
            << QStringLiteral("## Transcript \na") << QString() << QStringLiteral("## Transcript \na");
        QTest::newRow("a heading of one number sign")
            << QStringLiteral("# Transcript\na") << QString() << QStringLiteral("# Transcript\na");
    }
    void aPageGivesItsTranscriptSectionsAndTheNoteWithoutThem()
    {
        QFETCH(QString, body);
        QFETCH(QString, transcript);
        QFETCH(QString, note);
        QCOMPARE(transcriptSections(body), transcript);
        QCOMPARE(withoutTranscript(body), note);
    }

    void withoutTranscriptDropsOnlyTheTranscriptSections_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("kept");
        QTest::newRow("followed by another heading")
            << "# Call\nnotes\n## Transcript\n\n[0:01] You: hi\n## Next\nafter" << "# Call\nnotes\n## Next\nafter";
        QTest::newRow("the last section") << "notes\n\n## Transcript\n*Recorded*\nline" << "notes\n";
        QTest::newRow("no transcript") << "notes\n## Transcripts\n### Transcript\nx" << "notes\n## Transcripts\n### Transcript\nx";
        QTest::newRow("two sections, the second right after the first")
            << "a\n## Transcript\nx\n## Transcript\ny\n### deeper\nz\n## End\nb" << "a\n## End\nb";
        QTest::newRow("a longer heading is an ordinary line") << "## Transcript of Monday\nx" << "## Transcript of Monday\nx";
    }
    void withoutTranscriptDropsOnlyTheTranscriptSections()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, kept);
        QCOMPARE(withoutTranscript(markdown), kept);
    }

    void aReplyGivesAtMostFourUsableQuestions_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("quotes"); // "-" for none
        QTest::newRow("a brace after the object spoils it")
            << QStringLiteral("Sure! {\"questions\":[{\"text\":\"Who signs the order\",\"quote\":\" Them: the CFO \"}]} Hope it helps {x}")
            << QStringList() << QStringList();
        QTest::newRow("words around the object")
            << QStringLiteral("Here: {\"questions\":[{\"text\":\"Who signs the order\",\"quote\":\" Them: the CFO \"}]} ok")
            << QStringList{QStringLiteral("Who signs the order?")} << QStringList{QStringLiteral("Them: the CFO")};
        QTest::newRow("no brace") << QStringLiteral("no questions") << QStringList() << QStringList();
        QTest::newRow("closing before opening") << QStringLiteral("} {") << QStringList() << QStringList();
        QTest::newRow("no questions key") << QStringLiteral("{\"q\":[]}") << QStringList() << QStringList();
        QTest::newRow("not an array") << QStringLiteral("{\"questions\":\"x\"}") << QStringList() << QStringList();
        QTest::newRow("an array holding a string")
            << QStringLiteral("{\"questions\":[{\"text\":\"Who signs the order?\"},\"x\"]}") << QStringList() << QStringList();
        QTest::newRow("lengths and words")
            << QStringLiteral("{\"questions\":[{\"text\":\"Budget?\"},{\"text\":\"Budget\"},{\"text\":\"Who pay\"},"
                              "{\"text\":\"one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen\"},"
                              "{\"text\":\"one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen\"}]}")
            << QStringList{QStringLiteral("Budget?"), QStringLiteral("Who pay?"),
                           QStringLiteral("one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen?")}
            << QStringList{QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-")};
        QTest::newRow("data, a repeat, odd quotes and a fifth")
            << QStringLiteral("{\"questions\":[{\"text\":\"https://example.com/join\"},{\"text\":\"What is the timeline?\",\"quote\":\"\"},"
                              "{\"text\":\"what is the TIMELINE\"},{\"text\":\"Who else decides?\",\"quote\":\"  \"},"
                              "{\"text\":\"Which budget is approved?\",\"quote\":7},{\"text\":\"When do you start?\"},"
                              "{\"text\":\"Who runs the pilot?\"},{\"text\":42}]}")
            << QStringList{QStringLiteral("What is the timeline?"), QStringLiteral("Who else decides?"),
                           QStringLiteral("Which budget is approved?"), QStringLiteral("When do you start?")}
            << QStringList{QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-")};
    }
    void aReplyGivesAtMostFourUsableQuestions()
    {
        QFETCH(QString, reply);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, quotes);
        const QList<AdviceItem> parsed = parse(reply);
        QCOMPARE(::texts(parsed), texts);
        for (qsizetype i = 0; i < parsed.size(); ++i) {
            QCOMPARE(parsed[i].quote.value_or(QStringLiteral("-")), quotes[i]);
            QCOMPARE(parsed[i].kind, AdviceItem::Kind::question);
            QCOMPARE(parsed[i].fromLabel, QStringLiteral("From the call"));
        }
    }

    void keptQuestionsKeepTheirSlotsAndNewOnesTakeTheDroppedOnes_data()
    {
        QTest::addColumn<QStringList>("current");
        QTest::addColumn<QStringList>("fresh");
        QTest::addColumn<QStringList>("merged");
        const QStringList abcd{QStringLiteral("Who approves the budget?"), QStringLiteral("When does the pilot start?"),
                               QStringLiteral("Which teams will onboard first?"), QStringLiteral("What blocks the contract?")};
        QTest::newRow("one kept in new words, three new")
            << abcd
            << QStringList{QStringLiteral("Who approves the budget then?"), QStringLiteral("X question here?"),
                           QStringLiteral("Y question there?"), QStringLiteral("Z question elsewhere?")}
            << QStringList{abcd[0], QStringLiteral("X question here?"), QStringLiteral("Y question there?"),
                           QStringLiteral("Z question elsewhere?")};
        QTest::newRow("one kept, one new")
            << abcd << QStringList{abcd[0], QStringLiteral("X question here?")}
            << QStringList{abcd[0], QStringLiteral("X question here?"), abcd[2], abcd[3]};
        QTest::newRow("none on screen")
            << QStringList() << QStringList{QStringLiteral("X question here?"), QStringLiteral("Y question there?")}
            << QStringList{QStringLiteral("X question here?"), QStringLiteral("Y question there?")};
        QTest::newRow("few on screen grow to four")
            << abcd.mid(0, 1)
            << QStringList{QStringLiteral("X question here?"), QStringLiteral("Y question there?"),
                           QStringLiteral("Z question elsewhere?"), QStringLiteral("W question anywhere?")}
            << QStringList{QStringLiteral("X question here?"), QStringLiteral("Y question there?"),
                           QStringLiteral("Z question elsewhere?"), QStringLiteral("W question anywhere?")};
    }
    void keptQuestionsKeepTheirSlotsAndNewOnesTakeTheDroppedOnes()
    {
        QFETCH(QStringList, current);
        QFETCH(QStringList, fresh);
        QFETCH(QStringList, merged);
        QCOMPARE(texts(merge(questions(current), questions(fresh))), merged);
    }

    void theSlowDownSentenceRoundsUpToMinutesAndNamesATimePastAnHour_data()
    {
        QTest::addColumn<int>("seconds"); // -1: the service named no end
        QTest::addColumn<QString>("when");
        QTest::newRow("no end known") << -1 << QStringLiteral("in about a minute");
        QTest::newRow("60 s") << 60 << QStringLiteral("in about a minute");
        QTest::newRow("61 s") << 61 << QStringLiteral("in about 2 minutes");
        QTest::newRow("ten minutes") << 600 << QStringLiteral("in about 10 minutes");
        QTest::newRow("3,541 s") << 3541 << QStringLiteral("at 3:59 PM");
    }
    void theSlowDownSentenceRoundsUpToMinutesAndNamesATimePastAnHour()
    {
        QFETCH(int, seconds);
        QFETCH(QString, when);
        const QDateTime now(QDate(2025, 3, 4), QTime(15, 0), Qt::LocalTime);
        const std::optional<QDateTime> until = seconds < 0 ? std::nullopt : std::optional(now.addSecs(seconds));
        QCOMPARE(slowDown(until, now, QLocale(QLocale::English, QLocale::UnitedStates)),
                 QStringLiteral("Your AI asked Velt to slow down. Questions refresh again ") + when + u'.');
    }
};

QTEST_APPLESS_MAIN(TestCallQuestionPrompt)
#include "tst_callquestionprompt.moc"
