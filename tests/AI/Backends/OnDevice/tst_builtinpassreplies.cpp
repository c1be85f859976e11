/*
 * Checks how replies of the built-in AI's passes are read, tidied and joined by BuiltInPasses. The
 * first tests take single steps: cutting the JSON object out of a reply, turning HTML into
 * markdown and spotting a section that repeats the prompt. The later ones check whole replies:
 * sourced ties lines of the page to the sections of one reply, while mergeClean and mergeAdvice
 * join the replies to several parts.
 */
#include "AI/Backends/ClaudeTiming.h"
#include "AI/Backends/OnDevice/BuiltInPasses.h"
#include "Platform/Clock.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QJsonObject read(const QString &json) { return QJsonDocument::fromJson(json.toUtf8()).object(); }

QJsonArray list(const QString &json, const char *key) { return read(json).value(key).toArray(); }

const QString guidance = QStringLiteral(
    "You clean up the user's own rough notes. Rewrite the text in <page> as clear sections: short headings, grammar "
    "fixed, fragments made into sentences, bullets grouped.");
// The page inside the frame is empty because the part of the page is passed separately. guidance
// must be defined above, since constants in one source file are initialised in order.
const QString frame = QStringLiteral("<proactive-pass kind=\"clean_up\">\n") + guidance + "\n<page>\n\n</page>";

// The order of the members matters: timing is built from dir and clock, so both must come first,
// and it is destroyed before dir removes the folder with the log.
struct Log {
    QTemporaryDir dir;
    ManualClock clock;
    ClaudeTiming timing{true, dir.path(), clock};
    QString text() const
    {
        QFile f(timing.logPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

// Serialising through QJsonDocument escapes quotes and line breaks in the markdown, which plain
// joining of strings would not.
QString section(const QString &heading, const QString &markdown)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"heading", heading}, {"markdown", markdown}}).toJson(QJsonDocument::Compact));
}

QString cleanReply(const QStringList &sections) { return "{\"polished\":[" + sections.join(',') + "],\"remove\":[\"x\"]}"; }

} // namespace

class TestBuiltInPassReplies : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theObjectIsReadFromTheFirstBraceToTheLast_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("reads");
        // Ending at the first closing brace would cut the nested object short, so the slice has to
        // run to the last one.
        QTest::newRow("text around") << "Sure! Here it is: {\"a\":{\"b\":1}} Hope that helps." << true;
        QTest::newRow("no closing brace") << "{\"a\":1" << false;
        QTest::newRow("braces the wrong way") << "} nothing {" << false;
        // The slice spans both objects and the word between them, and that isn't valid JSON.
        QTest::newRow("two objects") << "{\"a\":1} and {\"b\":2}" << false;
        QTest::newRow("a list at the top") << "[{\"a\":1}]" << true; // the slice inside the brackets is an object
    }
    void theObjectIsReadFromTheFirstBraceToTheLast()
    {
        QFETCH(QString, reply);
        QFETCH(bool, reads);
        QCOMPARE(BuiltInPasses::object(reply).has_value(), reads);
    }

    void htmlBecomesMarkdownAndOtherTextStaysAsItIs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("markdown");
        QTest::newRow("a list") << "<UL><li>One</li><li class=\"x\">Two</li></ul>" << "- One\n- Two";
        // The end of a paragraph and the br after it don't add up: one blank line separates A from
        // B.
        QTest::newRow("paragraphs and emphasis") << "<p>A <b>bold</b> and <em>soft</em> word</p><p><br/>B</p>"
                                                 << "A **bold** and *soft* word\n\nB";
        QTest::newRow("no such tags, untrimmed") << "  <div>keep</div> <input>  " << "  <div>keep</div> <input>  ";
        // bridge begins like b and br, and pre begins like p, so a tag must match by its whole
        // name.
        QTest::newRow("a tag that only starts like one") << "<bridge> and <pre>" << "<bridge> and <pre>";
    }
    void htmlBecomesMarkdownAndOtherTextStaysAsItIs()
    {
        QFETCH(QString, text);
        QFETCH(QString, markdown);
        QCOMPARE(BuiltInPasses::markdown(text), markdown);
    }

    void aSectionCopiesTheFrameOnlyWhenItBringsNoWordOfThePage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("part");
        QTest::addColumn<bool>("copies");
        QTest::newRow("the guidance repeated") << guidance << "budget 40k\nship friday" << true;
        // Budget and 40k are on the page and not in the guidance, and that clears a section that
        // otherwise repeats the guidance in full.
        QTest::newRow("the guidance with a page word") << guidance + " Budget is 40k." << "budget 40k\nship friday" << false;
        // Lovely is on neither side. An added word counts against copying when it comes from the
        // page, not because it is new.
        QTest::newRow("the guidance with a word of neither") << guidance + " Lovely." << "budget 40k" << true;
        QTest::newRow("half the guidance and a page word") << "Rewrite the text in page as clear sections. Budget, shipping, "
                                                    "hiring, planning, testing, roadmap and more."
                                                 << "budget" << false;
        // The three words are all in the guidance, yet so short a text could match by chance.
        QTest::newRow("too short to tell") << "Rewrite the text" << "" << false;
        // The pass header is not guidance: a section that repeats it copies nothing.
        QTest::newRow("the header line") << "proactive pass kind clean up proactive pass kind clean up" << "" << false;
    }
    void aSectionCopiesTheFrameOnlyWhenItBringsNoWordOfThePage()
    {
        QFETCH(QString, text);
        QFETCH(QString, part);
        QFETCH(bool, copies);
        QCOMPARE(BuiltInPasses::copiesFrame(text, frame, part), copies);
    }

    void eachPageLineGoesToTheSectionThatSharesItsWords()
    {
        Log log;
        // The first line ends in one backslash and the budget line in spaces and two. The sources
        // expected below have neither, and the blank line is no source.
        const QString part = "Met Renée about the café launch\\\nfollow on\n\nBudget 40k approved  \\\\\nQ3";
        const QString reply = "Here: " + cleanReply({section("Launch", "<ul><li>Renée: café launch</li></ul>"),
                                                     section("Budget", "The 40k budget was approved."),
                                                     section("Tips", guidance)}) + " Done.";
        const QString result = BuiltInPasses::sourced(reply, part, frame, log.timing);
        const QJsonArray sections = list(result, "polished");
        QCOMPARE(sections.size(), 2);
        QCOMPARE(sections[0]["markdown"].toString(), QString("- Renée: café launch"));
        // Accented words match as whole words; a line that shares none follows the line before it.
        QCOMPARE(sections[0]["source"].toArray(), (QJsonArray{"Met Renée about the café launch", "follow on"}));
        // The budget line shares budget, 40k and approved with this section; Q3 shares nothing and
        // follows it.
        QCOMPARE(sections[1]["source"].toArray(), (QJsonArray{"Budget 40k approved", "Q3"}));
        QCOMPARE(read(result)["remove"].toArray(), QJsonArray{"x"});
        QVERIFY(log.text().contains("built-in AI: left out 1 Clean section(s) that copy the note type's guidance and "
                                    "rewrite no line"));
    }

    void copiedSectionsStayWhenTheyAreAllThereIsOrTheyRewriteALine()
    {
        Log log;
        // The first line shares no word: it goes to the default section, the first one that copies nothing.
        const QString part = "zz\ntips grammar headings";
        const QString onlyCopies = BuiltInPasses::sourced(cleanReply({section("Tips", guidance)}), "", frame, log.timing);
        QCOMPARE(list(onlyCopies, "polished").size(), 1);
        // The second line shares grammar and headings with the copied guidance. That makes the
        // copy the rewrite of a line, and dropping it would lose that line.
        const QString result = BuiltInPasses::sourced(
            cleanReply({section("Tips", guidance), section("Own", "Something else entirely")}), part, frame, log.timing);
        const QJsonArray sections = list(result, "polished");
        QCOMPARE(sections.size(), 2);
        QCOMPARE(sections[1]["source"].toArray(), QJsonArray{"zz"});
        QCOMPARE(sections[0]["source"].toArray(), QJsonArray{"tips grammar headings"});
        // One Log serves both calls, so a missing file shows that neither of them left out a
        // section.
        QVERIFY(!QFile::exists(log.timing.logPath()));
    }

    void aReplyThatCanNotBeCheckedPassesThrough_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::newRow("not JSON") << "I can't help with that.";
        QTest::newRow("no sections") << "{\"polished\":[]}";
        QTest::newRow("sections that aren't objects") << "{\"polished\":[\"text\"]}";
    }
    void aReplyThatCanNotBeCheckedPassesThrough()
    {
        QFETCH(QString, reply);
        Log log;
        QCOMPARE(BuiltInPasses::sourced(reply, "a line", frame, log.timing), reply);
    }

    void cleanUpRepliesJoinSectionsOfTheSameHeading()
    {
        const QString first = R"(x {"polished":[{"heading":" Plan ","markdown":"One","source":["a"],"extra":1},
                                               {"heading":"","markdown":"Loose"}]} y)";
        // PLAN differs from Plan in case alone, so the two join under the first spelling. Untitled
        // sections have nothing to match on and stay apart.
        const QString second = R"({"polished":[{"heading":"PLAN","markdown":"Two","source":["b"]},
                                               {"heading":"","markdown":"Loose too"}]})";
        // The whole text can be compared because QJsonObject writes its keys in sorted order. The
        // unreadable reply in the middle is skipped.
        QCOMPARE(BuiltInPasses::mergeClean({first, "unreadable", second}),
                 QString(R"({"order":["Plan","",""],"polished":[{"heading":"Plan","markdown":"One\nTwo","source":["a","b"]},)"
                         R"({"heading":"","markdown":"Loose","source":[]},{"heading":"","markdown":"Loose too","source":[]}],"remove":[]})"));
    }

    void adviceRepliesKeepTheStrongestOfEachFinding()
    {
        const QString first = R"({"read":"First","mode":"meeting","custom":true,
            "points":[{"kind":"gap","text":"No date"},{"kind":"action","text":"Send deck"},{"kind":"gap","text":"p3"}],
            "checklist":[{"item":"Budget","present":false,"note":"none"},{"item":"Owner","present":true}],
            "elements":[{"name":"Pain","status":"known"},{"name":"Champion","status":"missing"}],
            "entities":[{"kind":"person","name":"Ann","company":"Acme"}]})";
        const QString second = R"({"read":"Second","idea":"Try a pilot",
            "points":[{"kind":"gap","text":"NO DATE"},{"kind":"action","text":"p4"},{"kind":"gap","text":"p5"}],
            "checklist":[{"item":"Budget","present":true,"note":"40k"},{"item":"Owner","present":false}],
            "elements":[{"name":"Pain","status":"missing"},{"name":"Champion","status":"partial"}],
            "entities":[{"kind":"person","name":"ann","company":"ACME"},{"kind":"company","name":"Acme"}]})";
        const QString third = R"({"points":[{"kind":"gap","text":"p6"},{"kind":"gap","text":"p7"},{"kind":"gap","text":"p8"}]})";
        const QJsonObject merged = read(BuiltInPasses::mergeAdvice({first, second, third}));
        QCOMPARE(merged["read"].toString(), QString("First"));
        QVERIFY(merged["custom"].toBool());
        QCOMPARE(merged["idea"].toString(), QString("Try a pilot"));
        QStringList points;
        for (const QJsonValue &p : merged["points"].toArray())
            points << p["text"].toString();
        // Nine points come in and NO DATE falls out as a repeat, which leaves eight. The list
        // stops at six, so p7 and p8 are cut, and the repeat takes up no place.
        QCOMPARE(points, (QStringList{"No date", "Send deck", "p3", "p4", "p5", "p6"}));
        const QJsonArray checklist = merged["checklist"].toArray();
        QCOMPARE(checklist.size(), 2);
        // An entry that is present wins over one that isn't, whichever reply came first, and its
        // note comes with it.
        QCOMPARE(checklist[0]["note"].toString(), QString("40k"));
        QVERIFY(checklist[1]["present"].toBool());
        const QJsonArray elements = merged["elements"].toArray();
        // The ranking is known, then partial, then missing: Pain keeps known from the first reply
        // and Champion rises to partial in the second.
        QCOMPARE(elements[0]["status"].toString(), QString("known"));
        QCOMPARE(elements[1]["status"].toString(), QString("partial"));
        QCOMPARE(merged["entities"].toArray().size(), 2);
    }

    void adviceWithoutElementsKeepsItsOwnAndNothingReadableComesBackAsItCame()
    {
        const QJsonObject merged = read(BuiltInPasses::mergeAdvice({R"({"elements":"none","idea":null})", "{}"}));
        QCOMPARE(merged["elements"].toString(), QString("none"));
        QVERIFY(merged.contains("idea"));
        QCOMPARE(merged["points"].toArray(), QJsonArray());
        // With no readable reply the first one is returned, so the caller sees what the model
        // wrote.
        QCOMPARE(BuiltInPasses::mergeAdvice({"not JSON", "nor this"}), QString("not JSON"));
        QCOMPARE(BuiltInPasses::mergeAdvice({}), QString("{}"));
    }
};

QTEST_GUILESS_MAIN(TestBuiltInPassReplies)
#include "tst_builtinpassreplies.moc"
