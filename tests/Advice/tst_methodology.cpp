/*
 * Checks how the checklist line of a mode's template becomes named elements with hints, and what
 * is derived from them: the stage a page has reached, the elements in focus at that stage,
 * questions, evidence lines and the text block for a prompt. The builtIn helper takes the template
 * text straight from the code, so no file on disk can change what is expected. The notebook test
 * goes the longer way, from a parsed mode value through a template folder, and expects an equal
 * result. ElementStatus is checked on its own, on the way to JSON and back.
 */
#include "Advice/Methodology.h"
#include "Advice/ModeTemplates.h"
#include "Storage/YAMLMap.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using Opt = std::optional<QString>;
using Stage = Methodology::Stage;

namespace {

Methodology builtIn(NoteMode mode) { return Methodology{mode, Methodology::entries(defaultTemplate(mode))}; }

// Drops the hints, for tests where just the names and their order matter.
QStringList names(const QList<Methodology::Element> &elements)
{
    QStringList out;
    for (const Methodology::Element &e : elements)
        out << e.name;
    return out;
}

// The brackets make a one-item array, because QJsonDocument takes just an object or an array at
// the top level. That lets a test pass a bare string such as "Metrics" as well. Text that does not
// parse gives an empty array, and at(0) of that is an undefined value.
std::optional<ElementStatus> elementFrom(const QByteArray &json)
{
    return ElementStatus::fromJson(QJsonDocument::fromJson("[" + json + "]").array().at(0));
}

} // namespace

// QtTest runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row; QFETCH must ask for a column by the same name and
// type that addColumn gave it.
class TestMethodology : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theBuiltInTemplatesGiveTheirElements()
    {
        const QList<Methodology::Element> sales = Methodology::entries(defaultTemplate(NoteMode::sales));
        // Each element is a name and the text of its parentheses. Decision Criteria has no
        // parentheses in the template, so its hint is an empty string.
        QCOMPARE(sales, (QList<Methodology::Element>{
                            {"Metrics", "quantified value the customer expects"},
                            {"Economic Buyer", "who signs, have we met them"},
                            {"Decision Criteria", ""},
                            {"Decision Process", "steps, people, timeline"},
                            {"Paper Process", "legal, procurement, security review"},
                            {"Identify Pain", "the business problem and its cost"},
                            {"Champion", "who sells for us inside"},
                            {"Competition", "alternatives, including doing nothing"}}));
        QCOMPARE(names(Methodology::entries(defaultTemplate(NoteMode::bant))), (QStringList{"Budget", "Authority", "Need", "Timeline"}));
        QCOMPARE(names(Methodology::entries(defaultTemplate(NoteMode::spiced))),
                 (QStringList{"Situation", "Pain", "Impact", "Critical Event", "Decision"}));
        // The hint runs from the first opening parenthesis to the last closing one, so "(a (b) c)"
        // gives "a (b) c". Words are capitalised but the double blank stays. In "x) y" nothing was
        // opened, so the parenthesis belongs to the name, and the piece that is just a full stop
        // gives no element.
        QCOMPARE(Methodology::entries(u"Checklist items: pAIN  points (a (b) c); x) y; ."),
                 (QList<Methodology::Element>{{"Pain  Points", "a (b) c"}, {"X) Y", ""}}));
        QCOMPARE(builtIn(NoteMode::sales).name(), QString("MEDDPICC"));
        QCOMPARE(builtIn(NoteMode::bant).name(), QString("BANT"));
        QCOMPARE(builtIn(NoteMode::spiced).name(), QString("SPICED"));
        QCOMPARE(builtIn(NoteMode::meeting).name(), QString("Meeting checklist"));
    }

    void aPageIsAtTheLatestStageItNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Stage>("stage");
        // Both "Pilot" and "Contract" are stage words; the furthest stage decides, not the first
        // one found.
        QTest::newRow("the later stage wins") << "Pilot went well. Contract next." << Stage::contract;
        QTest::newRow("proof of concept") << "Running a proof of concept" << Stage::pov;
        QTest::newRow("a hyphen parts words") << "their pricing-model" << Stage::pricing;
        // The word "price" inside "pricey" must not count. With no stage word found the answer
        // falls back to intro.
        QTest::newRow("inside a word is not found") << "pricey prospects" << Stage::intro;
        QTest::newRow("no words") << "" << Stage::intro;
        QTest::newRow("discovery") << "Use cases and how they work today" << Stage::discovery;
        QTest::newRow("capitals") << "MSA in review" << Stage::contract;
    }

    void aPageIsAtTheLatestStageItNames()
    {
        QFETCH(QString, text);
        QFETCH(Stage, stage);
        // The fixed "Title" names no stage, as the row without words shows, so the text column
        // alone decides the result.
        QCOMPARE(Methodology::stage({"Title", text}), stage);
    }

    void eachStageFocusesOnItsElements()
    {
        // The order belongs to the stage, not to the template: Identify Pain is sixth in the
        // template and first here. NextQuestions asks in this order, so a change here also
        // reorders its questions.
        QCOMPARE(builtIn(NoteMode::sales).focus(Stage::intro), (QStringList{"Identify Pain", "Champion", "Metrics"}));
        QCOMPARE(builtIn(NoteMode::sales).focus(Stage::pricing),
                 (QStringList{"Economic Buyer", "Decision Process", "Paper Process", "Metrics", "Competition"}));
        QCOMPARE(builtIn(NoteMode::spiced).focus(Stage::pov), (QStringList{"Impact", "Critical Event", "Decision", "Pain"}));
        // A user's BANT names Money instead of Budget: Budget has no element and adds nothing.
        const Methodology money{NoteMode::bant, Methodology::entries(u"Checklist items: Money; Authority; Need; Timeline")};
        QCOMPARE(money.focus(Stage::discovery), (QStringList{"Need", "Authority", "Timeline"}));
        // Any other type focuses on all its elements, whatever the stage.
        QCOMPARE(builtIn(NoteMode::meeting).focus(Stage::contract),
                 (QStringList{"Attendees Listed", "Decisions Recorded", "Every Next Step Has An Owner", "Every Next Step Has A Date"}));
    }

    void aNameTheAIWroteFindsItsElement_data()
    {
        QTest::addColumn<Opt>("named");
        QTest::addColumn<Opt>("element");
        QTest::newRow("the key holds the element") << Opt("economic buyer (EB)") << Opt("Economic Buyer");
        // Both Decision Criteria and Decision Process hold "decision"; the one that comes first in
        // the template wins.
        QTest::newRow("the element holds a long key") << Opt("decision") << Opt("Decision Criteria");
        QTest::newRow("pain") << Opt("PAIN") << Opt("Identify Pain");
        // Initials are not worked out: "eb" is no part of any element's name, so nothing is found.
        QTest::newRow("a short key held by nothing") << Opt("EB") << Opt();
        QTest::newRow("none") << Opt() << Opt();
        // Without its signs this name is empty, and every string contains the empty string. It has
        // to be refused, or it would match the first element.
        QTest::newRow("no letters") << Opt("!!") << Opt();
    }

    void aNameTheAIWroteFindsItsElement()
    {
        QFETCH(Opt, named);
        QFETCH(Opt, element);
        QCOMPARE(builtIn(NoteMode::sales).element(named), element);
    }

    void elementsHaveQuestionsAndEvidenceLines()
    {
        QCOMPARE(Methodology::question("Economic Buyer"), QString("Who signs off on this purchase, and have we met them?"));
        QCOMPARE(Methodology::question("pain"), QString("What's going wrong today?"));
        // A name with its hint still attached is not recognised as Champion, so the general
        // wording is used, with the whole name in lower case.
        QCOMPARE(Methodology::question("Champion (who sells for us inside)"),
                 QString("What do we still need to learn about champion (who sells for us inside)?"));
        // The first line that speaks for the element is returned, trimmed at both ends. Here "vs"
        // marks the second line, while "Intro" is passed over.
        QCOMPARE(Methodology::evidence("Competition", "Intro\n  They compare us vs Globex  \n"), Opt("They compare us vs Globex"));
        QCOMPARE(Methodology::evidence("Competition", "We drew it on a canvas"), Opt());
        // Capitals do not matter for finding the line, but the line comes back as it was written.
        QCOMPARE(Methodology::evidence("Identify Pain", "All good\nThey are FRUSTRATED by exports"), Opt("They are FRUSTRATED by exports"));
        QCOMPARE(Methodology::evidence("Metrics", "Saves 20%"), Opt("Saves 20%"));
        // An element without evidence words of its own gets nothing, even where a line repeats its
        // name.
        QCOMPARE(Methodology::evidence("Team fit", "team fit is great"), Opt());
    }

    void thePromptBlockNamesStageElementsAndFocus()
    {
        // Elements are joined by semicolons, because hints hold commas themselves; the focus names
        // are joined by commas. An element without a hint, such as Decision Criteria, gets no
        // empty parentheses. The text ends with a line break.
        QCOMPARE(builtIn(NoteMode::sales).block(Stage::pricing),
                 QString("<methodology name=\"MEDDPICC\" stage=\"pricing\" note=\"judge each element from this page only\">\n"
                         "Elements: Metrics (quantified value the customer expects); Economic Buyer (who signs, have we met "
                         "them); Decision Criteria; Decision Process (steps, people, timeline); Paper Process (legal, "
                         "procurement, security review); Identify Pain (the business problem and its cost); Champion (who "
                         "sells for us inside); Competition (alternatives, including doing nothing)\n"
                         "Focus at this stage: Economic Buyer, Decision Process, Paper Process, Metrics, Competition\n"
                         "</methodology>\n"));
        // This stage is written in capitals, unlike "pricing" and "intro", and stageFromName below
        // accepts exactly that spelling.
        QVERIFY(builtIn(NoteMode::sales).block(Stage::pov).contains("stage=\"POV\""));
        // With no elements the two labels still appear, each followed by nothing.
        QCOMPARE((Methodology{NoteMode::demo, {}}.block(Stage::intro)),
                 QString("<methodology name=\"Demo checklist\" stage=\"intro\" note=\"judge each element from this page "
                         "only\">\nElements: \nFocus at this stage: \n</methodology>\n"));
        QCOMPARE(stageFromName(u"POV"), Stage::pov);
        QCOMPARE(stageFromName(u"pov"), std::nullopt);
        QCOMPARE(stageFromRaw(5), std::nullopt);
    }

    void aNotebooksModeGivesItsMethodology()
    {
        QTemporaryDir dir;
        const auto notebook = [](const QString &text) { return YAMLMap::parse(text); };
        // Equal to the built-in one although the text went through a file: the line break that
        // seeding adds at the end of a template leaves no trace in the elements.
        QCOMPARE(Methodology::forNotebook(notebook("mode: sales\n"), dir.path()), builtIn(NoteMode::sales));
        // The quotes belong to YAML and are gone before the mode is looked up. Capitals are not
        // forgiven, as the "Sales" case below shows.
        QCOMPARE(Methodology::forNotebook(notebook("mode: 'bant'\n"), dir.path()), builtIn(NoteMode::bant));
        // Meeting is a valid type with a checklist, but it is no methodology, so the notebook gets
        // none.
        QCOMPARE(Methodology::forNotebook(notebook("mode: meeting\n"), dir.path()), std::nullopt);
        QCOMPARE(Methodology::forNotebook(notebook("mode: Sales\n"), dir.path()), std::nullopt);
        QCOMPARE(Methodology::forNotebook(notebook("title: x\n"), dir.path()), std::nullopt);
        // A sales template in force without a checklist line makes no methodology.
        QFile sales(ModeTemplates::folder(dir.path()) + "/sales.md");
        // QFile makes no missing folders, so the modes folder must exist by this point. Truncate
        // removes the seeded text; otherwise its checklist line could survive behind the shorter
        // one.
        QVERIFY(sales.open(QIODevice::WriteOnly | QIODevice::Truncate));
        sales.write("Just notes.\n");
        // Closing flushes the buffered text; without it the next call could still read an empty
        // file.
        sales.close();
        QCOMPARE(Methodology::forNotebook(notebook("mode: sales\n"), dir.path()), std::nullopt);
    }

    void anElementsStatusReadsAndWritesItsJson()
    {
        const ElementStatus full{"Champion", ElementStatus::Status::partial, "Anna pushes for it", "P1", "Acme call"};
        const QByteArray written = JsonEncoder::encode(full.toJson());
        QCOMPARE(elementFrom(written), full);
        const ElementStatus bare{"Metrics", ElementStatus::Status::known, {}, {}, {}};
        // Unset optional fields leave no key at all, rather than a key with null. Reading accepts
        // both forms, as the next check shows.
        QCOMPARE(QJsonDocument::fromJson(JsonEncoder::encode(bare.toJson())).object().keys(), (QStringList{"element", "status"}));
        QCOMPARE(elementFrom(R"({"element":"Metrics","status":"known","quote":null})"), bare);
        QCOMPARE(elementFrom(R"({"status":"known"})"), std::nullopt);
        QCOMPARE(elementFrom(R"({"element":"Metrics","status":"Known"})"), std::nullopt);
        // An optional field of the wrong type refuses the whole status instead of being dropped.
        // Null is the one value that counts as absent.
        QCOMPARE(elementFrom(R"({"element":"Metrics","status":"known","quote":3})"), std::nullopt);
        QCOMPARE(elementFrom(R"({"element":7,"status":"known"})"), std::nullopt);
        QCOMPARE(elementFrom(R"("Metrics")"), std::nullopt);
        // The enumerators must stay in this order, from least to most known, for comparisons with
        // < to hold.
        QVERIFY(ElementStatus::Status::missing < ElementStatus::Status::partial);
        QVERIFY(ElementStatus::Status::partial < ElementStatus::Status::known);
    }
};

// QTEST_GUILESS_MAIN starts a QCoreApplication, so no display is needed. The moc file must come
// after the class, since a class with Q_OBJECT declared in a .cpp file has no header through which
// moc's code could be built.
QTEST_GUILESS_MAIN(TestMethodology)
#include "tst_methodology.moc"
