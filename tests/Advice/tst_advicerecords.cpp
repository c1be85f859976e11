/*
 * Fixes the stored form of page advice and of the polished layer: which keys are written, which
 * may be absent or malformed when read, and what fills the holes. Reading tests mostly take the
 * JSON of a fresh record, change one key and read it back, so a failure points to that key. Tests
 * on disk use a temporary folder and go through the save and load functions. The rest check what
 * records derive from their fields, such as feed items, labels, keys and Markdown. The tests share
 * only constants and helpers.
 */
#include "Advice/AdviceFiles.h"
#include "Advice/PageAdvice.h"
#include "Advice/PolishedLayer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using Opt = std::optional<QString>;

namespace {

// Has whole seconds and is in UTC because dates are written as 2025-03-14T09:30:05Z. With
// milliseconds here, the comparisons after a save and load would fail.
const QDateTime when(QDate(2025, 3, 14), QTime(9, 30, 5), Qt::UTC);

// Goes through the project's own encoder and Qt's parser, so the tests see what really ends up as
// text. Output that does not parse to an object gives an empty QJsonObject.
QJsonObject parsed(const JsonValue &value) { return QJsonDocument::fromJson(JsonEncoder::encode(value)).object(); }

// The smallest readable advice file, as JSON text to take apart.
QJsonObject minimalAdvice() { return parsed(PageAdvice::fresh(when).toJson()); }

// Turns the object into bytes first, so it is read by the same function that takes raw JSON text.
// Returns nothing when the record is rejected.
std::optional<PageAdvice> readAdvice(const QJsonObject &object)
{
    return AdviceFiles::readAdvice(QJsonDocument(object).toJson());
}

// Inserting replaces a key that already exists, so the one given is the only difference from a
// readable record.
std::optional<PageAdvice> withKey(const QString &key, const QJsonValue &value)
{
    QJsonObject object = minimalAdvice();
    object.insert(key, value);
    return readAdvice(object);
}

// Wraps the text in an array and takes its first element, because a QJsonDocument holds only an
// object or an array at the top. This lets rows give bare values such as 3, null or "x".
QJsonValue json(const QByteArray &text) { return QJsonDocument::fromJson("[" + text + "]").array().at(0); }

// Reports a partial write as failure as well. The file is closed when f goes out of scope, so its
// content can be read once this returns. Folders are not created, so the caller must make them
// first.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The marker text keeps a file that is gone apart from one that is there but empty, which one of
// the tests below needs.
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Sets values that differ from the defaults, so a field forgotten in writing or reading shows up
// as an unequal record. Lists also hold sparse rows, to check that optional parts stay absent. A
// new field of PageAdvice belongs here too, otherwise the round trip does not cover it.
PageAdvice fullAdvice()
{
    PageAdvice a = PageAdvice::fresh(when);
    a.read = "Acme renewal call";
    AdviceItem point;
    point.kind = AdviceItem::Kind::decisionMaker;
    point.text = "Dana signs";
    point.quote = "Dana signs off";
    point.owner = "Anna";
    point.due = "Friday";
    point.fromPageID = "P2";
    point.fromLabel = "From Acme";
    point.byRules = true;
    point.methodology = "MEDDPICC";
    point.element = "Economic Buyer";
    point.suggestion = false;
    // One item with its fields filled and one left at its defaults must both survive the round
    // trip.
    a.flow = QList<AdviceItem>{point, AdviceItem{}};
    a.idea = AdviceIdea{"Reuse the pilot plan", "P3", "Pilot plan"};
    a.elements = QList<ElementStatus>{{"Champion", ElementStatus::Status::known, "Anna", {}, {}}};
    // An empty list that is set differs from a list that is absent, and the difference must
    // survive saving.
    a.ask = QList<AdviceItem>{};
    a.stage = "POV";
    a.mode = NoteMode::sales;
    a.gaps = {{"No budget", "budget?"}, {"No date", {}}};
    a.actionItems = {{"Send pricing", "Deza", "Friday", true}, {"Book room", {}, {}, false}};
    a.questions = {"Who signs?"};
    a.connections = {{"Pilot plan", "same account", "related", "P3"}, {{}, "loose", {}, {}}};
    a.suggestedLinks = {"https://acme.example"};
    a.checklist = {{"Metrics", true, "20% saved", "done"}, {"Champion", false, {}, "partial"}};
    a.entities = QList<LinkEntity>{{"person", "Dana Lee", "Acme", {}, "Dana Lee (CFO)"}};
    a.model = "fast-model";
    return a;
}

} // namespace

class TestAdviceRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aNewAdviceWritesExactlyTheRequiredKeys()
    {
        const QJsonObject written = minimalAdvice();
        // QJsonObject returns its keys sorted, so the expected list is alphabetical. Optional keys
        // such as "read" or "flow" must not appear while they are unset.
        QCOMPARE(written.keys(), (QStringList{"actionItems", "checklist", "connections", "gaps", "generated", "mode", "model",
                                              "questions", "suggestedLinks"}));
        QCOMPARE(written.value("mode").toString(), QString("general"));
        QCOMPARE(written.value("model").toString(), QString());
        QCOMPARE(written.value("generated").toString(), QString("2025-03-14T09:30:05Z"));
        QCOMPARE(written.value("gaps").toArray().size(), 0);
        // Read back equal but for the sub-second part of the date, which is not written.
        PageAdvice fresh = PageAdvice::fresh(when.addMSecs(700));
        std::optional<PageAdvice> back = readAdvice(parsed(fresh.toJson()));
        QVERIFY(back);
        // The fraction is cut, not rounded: 09:30:05.700 comes back as 09:30:05.
        QCOMPARE(back->generated, when);
        fresh.generated = when;
        QCOMPARE(*back, fresh);
    }

    void everyFieldComesBackEqual()
    {
        QTemporaryDir dir;
        // The notebook folders do not exist yet, so saving must create the whole path down to the
        // assets folder.
        const QString page = dir.path() + "/Notebook/Section/Acme call.md";
        const PageAdvice advice = fullAdvice();
        AdviceFiles::saveAdvice(advice, page);
        QVERIFY(QFile::exists(dir.path() + "/Notebook/Section/Acme call.assets/.advice.json"));
        QCOMPARE(AdviceFiles::loadAdvice(page), advice);
        // Absent fields are left out, never written as null.
        QVERIFY(!contentOf(AdviceFiles::adviceFile(page)).contains("null"));

        PolishedLayer layer = PolishedLayer::fresh(when);
        layer.model = "fast-model";
        layer.basisHash = "1x2y3z";
        // The default section gets a random id when it is made, so equality after loading shows
        // that the id is stored and not made anew.
        layer.sections = {PolishedSection{"ID-1", "Budget", "Approved.", {"budget ok"}, true}, PolishedSection{}};
        AdviceFiles::savePolished(layer, page);
        QCOMPARE(AdviceFiles::loadPolished(page), layer);
        QCOMPARE(QJsonDocument::fromJson(contentOf(AdviceFiles::polishedFile(page))).object().keys(),
                 (QStringList{"basisHash", "generated", "model", "sections"}));
    }

    // Which missing or mistyped key loses a field, the record, or the whole file.
    void aMissingOrMistypedKeyLosesItsFieldOrTheFile_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("value"); // "<absent>" removes the key
        QTest::addColumn<bool>("readable");
        // These keys are required: absent and null both lose the whole file. Together they are the
        // keys a new advice writes.
        for (const char *key : {"mode", "gaps", "actionItems", "questions", "connections", "suggestedLinks", "checklist",
                                "generated", "model"}) {
            QTest::addRow("without %s", key) << key << QByteArray("<absent>") << false;
            QTest::addRow("%s null", key) << key << QByteArray("null") << false;
        }
        // For these optional keys null reads the same as absent. A value of the wrong type is
        // still fatal, as the row "read a number" shows.
        for (const char *key : {"read", "flow", "idea", "elements", "ask", "stage", "entities"}) {
            QTest::addRow("without %s", key) << key << QByteArray("<absent>") << true;
            QTest::addRow("%s null", key) << key << QByteArray("null") << true;
        }
        QTest::newRow("mode a number") << "mode" << QByteArray("3") << false;
        // An unknown mode is tolerated as long as it is text, so pages saved with a type that no
        // longer exists stay readable. A number, as in the row before, is not.
        QTest::newRow("mode of a removed type") << "mode" << QByteArray("\"recruiting\"") << true;
        QTest::newRow("read a number") << "read" << QByteArray("3") << false;
        QTest::newRow("generated not a date") << "generated" << QByteArray("\"yesterday\"") << false;
        QTest::newRow("generated a number") << "generated" << QByteArray("763000000") << false;
        // Fractions of a second are accepted in reading although they are not written.
        QTest::newRow("generated with fractions") << "generated" << QByteArray("\"2025-03-14T09:30:05.250Z\"") << true;
        // One element of the wrong type loses the file; it is not just left out of the list.
        QTest::newRow("questions holding a number") << "questions" << QByteArray("[\"Who?\", 3]") << false;
        QTest::newRow("flow item without kind") << "flow" << QByteArray(R"([{"text":"x"}])") << false;
        QTest::newRow("flow item without text") << "flow" << QByteArray(R"([{"kind":"gap"}])") << false;
        QTest::newRow("flow item kind a number") << "flow" << QByteArray(R"([{"kind":1,"text":"x"}])") << false;
        QTest::newRow("byRules written as text") << "flow" << QByteArray(R"([{"kind":"gap","text":"x","byRules":"true"}])") << false;
        // Contrast with the row "element of unknown status": an unknown kind has a fallback, an
        // unknown status has none and makes the file unreadable. The extra key does no harm.
        QTest::newRow("unknown kind") << "flow" << QByteArray(R"([{"kind":"Gap","text":"x","extra":1}])") << true;
        QTest::newRow("gap without text") << "gaps" << QByteArray(R"([{"quote":"x"}])") << false;
        QTest::newRow("connection without note") << "connections" << QByteArray(R"([{"pageTitle":"x"}])") << false;
        QTest::newRow("idea without its page") << "idea" << QByteArray(R"({"text":"x","sourceTitle":"t"})") << false;
        QTest::newRow("entity without kind") << "entities" << QByteArray(R"([{"name":"x"}])") << false;
        QTest::newRow("element of unknown status") << "elements" << QByteArray(R"([{"element":"x","status":"done"}])") << false;
        // Action items are the most lenient: each field may be absent or mistyped. The entry
        // itself must still be an object, as the next row shows.
        QTest::newRow("action items of any shape") << "actionItems" << QByteArray(R"([{}, {"text":3,"done":"yes","owner":7}])") << true;
        QTest::newRow("action item not an object") << "actionItems" << QByteArray(R"(["Send"])") << false;
        QTest::newRow("checklist row without item") << "checklist" << QByteArray(R"([{"present":true}])") << false;
        QTest::newRow("checklist row of any other shape") << "checklist" << QByteArray(R"([{"item":"x","present":"y","note":3}])") << true;
    }

    void aMissingOrMistypedKeyLosesItsFieldOrTheFile()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, value);
        QFETCH(bool, readable);
        QJsonObject object = minimalAdvice();
        // The marker is compared before parsing because it is not JSON. Removing the key and
        // storing null are different cases and both are tested.
        if (value == "<absent>")
            object.remove(key);
        else
            object.insert(key, json(value));
        QCOMPARE(readAdvice(object).has_value(), readable);
    }

    void lenientReadsFillInTheirDefaults()
    {
        std::optional<PageAdvice> a = withKey("mode", "recruiting");
        QCOMPARE(a->mode, NoteMode::general);
        // Kinds match by exact case, so "Gap" is unknown and becomes a recommendation.
        a = withKey("flow", json(R"([{"kind":"Gap","text":"x"}])"));
        QCOMPARE(a->flow->at(0).kind, AdviceItem::Kind::recommendation);
        // The raw string needs the delimiter j because the text holds a closing bracket followed
        // by a quote, which would end a plain one. Placeholders like "(tbd)" or " 'n/a' " read as
        // absent, whatever brackets, quotes or spaces surround them.
        a = withKey("actionItems", json(R"j([{}, {"text":"Send","owner":"(tbd)","due":" 'n/a' ","done":true}])j"));
        QCOMPARE(a->actionItems, (QList<ActionItem>{{"", {}, {}, false}, {"Send", {}, {}, true}}));
        a = withKey("read", QJsonValue::Null);
        QCOMPARE(a->read, Opt());
        // Keys the record does not know are ignored, and not written back.
        a = withKey("future", "x");
        QVERIFY(!parsed(a->toJson()).contains("future"));
    }

    // The state is matched in any case and stored in lower case. If it is absent or unknown it
    // follows from present: true gives done, false gives missing. If present is absent it follows
    // from the state, and only done makes it true.
    void checklistRowsFillInPresentAndState_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("state");
        QTest::newRow("only item") << QByteArray(R"({"item":"A"})") << false << "missing";
        QTest::newRow("state DONE") << QByteArray(R"({"item":"A","state":"DONE"})") << true << "done";
        QTest::newRow("state Partial") << QByteArray(R"({"item":"A","state":"Partial"})") << false << "partial";
        // Two given values that contradict each other are both kept; neither corrects the other.
        QTest::newRow("done yet not present") << QByteArray(R"({"item":"A","state":"done","present":false})") << false << "done";
        QTest::newRow("present alone") << QByteArray(R"({"item":"A","present":true})") << true << "done";
        QTest::newRow("unknown state, present") << QByteArray(R"({"item":"A","state":"meh","present":true})") << true << "done";
        QTest::newRow("state a number") << QByteArray(R"({"item":"A","state":2,"present":false})") << false << "missing";
    }

    void checklistRowsFillInPresentAndState()
    {
        QFETCH(QByteArray, row);
        QFETCH(bool, present);
        QFETCH(QString, state);
        const std::optional<ChecklistItem> item = ChecklistItem::fromJson(json(row));
        QVERIFY(item);
        QCOMPARE(item->present, present);
        QCOMPARE(item->state, Opt(state));
    }

    void theChecklistCountsDoneAndPartialRows()
    {
        QCOMPARE(countLine({}), u"0 done \u00B7 0 partial of 0"_qs);
        // Row by row: a is done by its state, b has no state but is present, c is done in other
        // case. d is partial, e is present but its state says missing, and f has nothing. That
        // gives 3 done and 1 partial of 6, so present counts only when there is no state.
        const QList<ChecklistItem> rows{{"a", false, {}, "done"}, {"b", true, {}, {}},   {"c", true, {}, "Done"},
                                        {"d", true, {}, "partial"}, {"e", true, {}, "missing"}, {"f", false, {}, {}}};
        QCOMPARE(countLine(rows), u"3 done \u00B7 1 partial of 6"_qs);
        QCOMPARE(ChecklistItem::fromJson(json(R"({"item":"x","note":"  (N/A) "})"))->note, Opt());
    }

    void theFeedListsTheFlowOrElseGapsActionsAndQuestions()
    {
        PageAdvice a = PageAdvice::fresh(when);
        a.gaps = {{"No budget", "budget?"}};
        a.actionItems = {{"Send pricing", "Deza", "Friday", true}};
        a.questions = {"Who signs?"};
        // QCOMPARE leaves the test when it fails, so a wrong size stops it before the elements are
        // accessed. With no flow set, the feed is built from gaps, then action items, then
        // questions.
        QCOMPARE(a.items().size(), 3);
        QCOMPARE(a.items()[0].id(), QString("gap|No budget"));
        QCOMPARE(a.items()[0].quote, Opt("budget?"));
        QCOMPARE(a.items()[1].id(), QString("action|Send pricing"));
        QCOMPARE(a.items()[1].owner, Opt("Deza"));
        QCOMPARE(a.items()[2].id(), QString("question|Who signs?"));
        // A flow that is set but empty gives an empty feed. The fallback to gaps, actions and
        // questions depends on the flow being absent, not on its having no items.
        a.flow = QList<AdviceItem>{};
        QCOMPARE(a.items().size(), 0);
        // Of these three only the last may reach the feed: background points are left out, and so
        // are points taken from another page.
        AdviceItem background{AdviceItem::Kind::background, "Context"}, fromElsewhere{AdviceItem::Kind::gap, "Elsewhere"},
            kept{AdviceItem::Kind::decisionMaker, "Dana"};
        fromElsewhere.fromPageID = "P2";
        a.flow = QList<AdviceItem>{background, fromElsewhere, kept};
        QCOMPARE(a.items(), QList<AdviceItem>{kept});
        // The id joins the kind's text form and the item's text, and that form is decision_maker,
        // not the name of the enumerator. Changing it would change the ids of such points.
        QCOMPARE(kept.id(), QString("decision_maker|Dana"));
    }

    void eachPointIsLabelledWithItsSource_data()
    {
        QTest::addColumn<Opt>("fromPageID");
        QTest::addColumn<Opt>("fromLabel");
        QTest::addColumn<Opt>("methodology");
        QTest::addColumn<bool>("suggestion");
        QTest::addColumn<QString>("label");
        // The rows go down in priority: the label of another page, the label for the call, the
        // methodology with its element, a suggestion, and last the note itself. Each of the first
        // four also sets what a later row would use, which proves the order.
        QTest::newRow("another page") << Opt("P2") << Opt("From Acme") << Opt("MEDDPICC") << true << "From Acme";
        QTest::newRow("the call") << Opt() << Opt("From the call") << Opt("MEDDPICC") << true << "From the call";
        QTest::newRow("an element, even suggested") << Opt() << Opt() << Opt("MEDDPICC") << true << u"From MEDDPICC \u00B7 Champion"_qs;
        // Without a page id a label is ignored, except for "From the call" in the row above the
        // previous one.
        QTest::newRow("a stray label is not shown") << Opt() << Opt("From Acme") << Opt() << true << "Suggestion";
        QTest::newRow("the note") << Opt() << Opt() << Opt() << false << "From this note";
    }

    void eachPointIsLabelledWithItsSource()
    {
        QFETCH(Opt, fromPageID);
        QFETCH(Opt, fromLabel);
        QFETCH(Opt, methodology);
        QFETCH(bool, suggestion);
        QFETCH(QString, label);
        AdviceItem item{AdviceItem::Kind::question, "Who?"};
        item.fromPageID = fromPageID;
        item.fromLabel = fromLabel;
        item.methodology = methodology;
        // Set in every row, yet it shows only where a methodology is given too.
        item.element = "Champion";
        item.suggestion = suggestion;
        QCOMPARE(item.sourceLabel(), label);
    }

    void anActionItemReadsAsOneLine()
    {
        QCOMPARE((ActionItem{"Send pricing", "Deza", "Friday", false}.display()), u"Deza \u2014 Send pricing (Friday)"_qs);
        QCOMPARE((ActionItem{"Send pricing", {}, {}, false}.display()), QString("Send pricing"));
        // Placeholders are dropped on display as well. These values are put straight into the
        // record, so the cleaning done when JSON is read has not touched them.
        QCOMPARE((ActionItem{"Send pricing", "TBD", "(n/a)", false}.display()), QString("Send pricing"));
    }

    // The key folds case, accents, hyphens and the ampersand, so "AT&T" becomes "at and t". It
    // ends in a bar because the fourth part is empty here.
    void entitiesThatDifferOnlyInFormShareTheirKey()
    {
        const LinkEntity jose{"person", u"Jos\u00e9 Smith-Jones"_qs, "AT&T", {}, "José (CFO)"};
        QCOMPARE(jose.key(), QString("person|jose smith jones|at and t|"));
        QCOMPARE((LinkEntity{"Person", "JOSE SMITH JONES", "AT and T", {}, {}}.key()), jose.key());
        // The same name with a combining accent and the company in full-width letters must fold to
        // the same key. A fourth value that is set but empty counts like an absent one.
        QCOMPARE((LinkEntity{"person", u"Jose\u0301 Smith Jones"_qs, u"\uFF21\uFF34&\uFF34"_qs, QString(), {}}.key()), jose.key());
        QVERIFY((LinkEntity{"company", jose.name, jose.company, {}, {}}.key() != jose.key()));
        // Equality is stricter than the key: these two share a key but differ in their last field,
        // which the key does not contain.
        QVERIFY(!(LinkEntity{"person", jose.name, jose.company, {}, Opt("elsewhere")} == jose));
        QCOMPARE(qHash(jose), qHash(LinkEntity(jose)));
    }

    void cleanSectionsFillInDefaultsAndWriteTheirMarkdown()
    {
        const std::optional<PolishedSection> empty = PolishedSection::fromJson(QJsonObject());
        QVERIFY(empty);
        // The generated id is a UUID in capitals and without braces.
        QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$").match(empty->id).hasMatch());
        QCOMPARE(empty->heading, QString());
        QCOMPARE(empty->source, QStringList());
        QVERIFY(!empty->accepted);
        QVERIFY(PolishedSection().id != PolishedSection().id);
        // One entry that is not text empties the whole source list but keeps the section. Mistyped
        // accepted and heading values do not reject it either.
        QCOMPARE(PolishedSection::fromJson(json(R"({"id":"S1","source":["a", 2],"accepted":"yes","heading":null})"))->source,
                 QStringList());
        QCOMPARE(PolishedSection::fromJson(json(R"({"id":"S1"})"))->id, QString("S1"));
        QVERIFY(!PolishedSection::fromJson(json("\"S1\"")));

        // The Markdown forms.
        QCOMPARE((PolishedSection{"1", "   ", "\n body  \n\n", {}, false}.fullMarkdown()), QString(" body  "));
        // Only the leading space of the heading goes. Its line break stays and is followed by the
        // usual two, which makes three before the text.
        QCOMPARE((PolishedSection{"1", " Plan\n", "Text", {}, false}.fullMarkdown()), QString("## Plan\n\n\nText"));
        PolishedLayer layer;
        QCOMPARE(layer.markdown(), QString("\n"));
        layer.sections = {{"1", "Plan", "Text", {}, false}, {"2", "", "Loose", {}, false}};
        // Sections are separated by an empty line and the text ends with one line break, which is
        // all that an empty layer gives.
        QCOMPARE(layer.markdown(), QString("## Plan\n\nText\n\nLoose\n"));

        // A layer fails for a missing key or one section that is not an object.
        QJsonObject object = parsed(layer.toJson());
        // Sets a readable date, so that the rejections below can come only from the key each of
        // them changes.
        object.insert("generated", "2025-03-14T09:30:05Z");
        QVERIFY(PolishedLayer::fromJson(object));
        object.insert("sections", json(R"([{}, 3])"));
        QVERIFY(!PolishedLayer::fromJson(object));
        // Puts back a valid list first, so that the missing basisHash is the only reason left for
        // failing.
        object.insert("sections", QJsonArray());
        object.remove("basisHash");
        QVERIFY(!PolishedLayer::fromJson(object));
    }

    void unreadableSideFilesReadAsNoneAndStay_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{\"mode\": ");
        QTest::newRow("an array") << QByteArray("[]");
        QTest::newRow("empty") << QByteArray();
        // The hex escape takes in every hex digit after it, so the escaped quote right behind it
        // is what ends it at one byte. That byte cannot occur in UTF-8.
        QTest::newRow("not UTF-8") << QByteArray("{\"mode\":\"\xff\"}");
        // All required keys of an advice are there, and the number in the gap's text alone makes
        // it unreadable. As a polished layer the same content fails because it has no sections or
        // basisHash.
        QTest::newRow("one bad identity field") << QByteArray(R"({"mode":"general","gaps":[{"text":1}],"actionItems":[],
            "questions":[],"connections":[],"suggestedLinks":[],"checklist":[],"generated":"2025-03-14T09:30:05Z","model":""})");
    }

    void unreadableSideFilesReadAsNoneAndStay()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString page = dir.path() + "/Plan.md";
        // A page that has never had advice reads as none too, so callers see no difference between
        // a missing and an unreadable file.
        QCOMPARE(AdviceFiles::loadAdvice(page), std::nullopt);
        QVERIFY(QDir().mkpath(AdviceFiles::attachmentFolder(page)));
        QVERIFY(writeFile(AdviceFiles::adviceFile(page), content));
        QVERIFY(writeFile(AdviceFiles::polishedFile(page), content));
        QCOMPARE(AdviceFiles::loadAdvice(page), std::nullopt);
        QCOMPARE(AdviceFiles::loadPolished(page), std::nullopt);
        // Loading must not delete, empty or rewrite a file it cannot read, so the bytes are
        // compared after both loads.
        QCOMPARE(contentOf(AdviceFiles::adviceFile(page)), content);
        QCOMPARE(contentOf(AdviceFiles::polishedFile(page)), content);
    }

    void sideFilesLiveInThePagesAttachmentFolder()
    {
        // Only the last extension is replaced, so the dot in "v2.1" stays. The next check shows
        // that the extension is recognised in capitals too.
        QCOMPARE(AdviceFiles::attachmentFolder("/lib/Notebook/Plan v2.1.md"), QString("/lib/Notebook/Plan v2.1.assets"));
        QCOMPARE(AdviceFiles::adviceFile("/lib/Plan.MD"), QString("/lib/Plan.assets/.advice.json"));
        QCOMPARE(AdviceFiles::polishedFile("/lib/Plan.md"), QString("/lib/Plan.assets/.polished.json"));
    }
};

QTEST_GUILESS_MAIN(TestAdviceRecords)
#include "tst_advicerecords.moc"
