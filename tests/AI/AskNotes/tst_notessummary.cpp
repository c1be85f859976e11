// What a notes summary sends and reads, without a run: the system prompt and schema, the prompt, the budgets,
// the reading of replies, the digest, the heading and the methodology scorecard.
#include "AI/AskNotes/NotesSummarizer.h"

#include <QJsonDocument>
#include <QtTest>

// Makes the enum a metatype, so that the budget table can hold it in a column and QFETCH can read
// it back. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(AIProviderKind)

using Summarizer = NotesSummarizer;

namespace {

// A fixed locale keeps the expected date text, such as "Mar 5, 2025", the same on machines with
// other regional settings.
const QLocale america(QLocale::English, QLocale::UnitedStates);

// Without a third argument the date is an invalid QDateTime. Only the prompt test passes one, as
// it is the test that compares a written date.
PageInfo pageOf(const QString &id, const QString &title, const QDateTime &created = {})
{
    PageInfo page;
    page.id = id;
    page.title = title;
    page.created = created;
    return page;
}

// The three notes of a request: n1 "Monday", n2 "Tuesday", n3 "Acme \"Q3\"".
Summarizer::Refs threeNotes()
{
    // The references (n1) differ from the page ids (p1) on purpose: a result that shows p1 proves
    // that the reference was looked up and not just passed through.
    return {{u"n1"_qs, pageOf(u"p1"_qs, u"Monday"_qs)},
            {u"n2"_qs, pageOf(u"p2"_qs, u"Tuesday"_qs)},
            {u"n3"_qs, pageOf(u"p3"_qs, u"Acme \"Q3\""_qs)}};
}

// A result as lines a table can hold: the summary, then each item as "list: text @ page".
QStringList described(const Summarizer::Result &result)
{
    // The summary line is there even when the summary is empty, so an expected list starts with
    // "summary: " in every row.
    QStringList out{u"summary: "_qs + result.summary};
    const auto add = [&out](const QString &list, const QList<Summarizer::Item> &items) {
        for (const Summarizer::Item &item : items) {
            out.append(list + u": " + item.text + u" @ " + item.pageID);
            // The id has no expected value to compare with, so it is only checked for presence. A
            // missing id or title adds a line that no table row expects, which makes the
            // comparison fail.
            if (item.id.isNull() || item.pageTitle.isEmpty())
                out.append(u"an item without its id or title"_qs);
        }
    };
    add(u"key"_qs, result.keyPoints);
    add(u"action"_qs, result.actions);
    add(u"question"_qs, result.questions);
    add(u"person"_qs, result.people);
    return out;
}

Summarizer::Item item(const QString &text, const QString &pageID = u"p1"_qs)
{
    // Each call makes a fresh id, so two items built from the same text still differ. The page
    // title stays "Monday" even when another page id is given.
    return {QUuid::createUuid(), text, pageID, u"Monday"_qs};
}

// The order of the elements matters: the scorecard lists its entries in this order, while its
// questions follow a different one that depends on the deal's stage.
Methodology bant()
{
    return Methodology{NoteMode::bant,
                       {{u"Budget"_qs, {}}, {u"Authority"_qs, {}}, {u"Need"_qs, {}}, {u"Timeline"_qs, {}}}};
}

// Tests reach into the scorecard by position here: Metrics must stay first and Champion must stay
// at index 6.
Methodology meddpicc()
{
    return Methodology{NoteMode::sales,
                       {{u"Metrics"_qs, {}}, {u"Economic Buyer"_qs, {}}, {u"Decision Criteria"_qs, {}},
                        {u"Decision Process"_qs, {}}, {u"Paper Process"_qs, {}}, {u"Identify Pain"_qs, {}},
                        {u"Champion"_qs, {}}, {u"Competition"_qs, {}}}};
}

using Status = ElementStatus::Status;
using Finds = QList<std::pair<QString, Status>>;

// Builds a page's advice from name and status pairs. The quote repeats the name exactly as given,
// so an expected "said: budget" shows which page's find was kept and how that page spelled it.
PageAdvice adviceOf(const Finds &elements)
{
    PageAdvice advice;
    QList<ElementStatus> list;
    for (const auto &[name, status] : elements)
        list.append({name, status, u"said: "_qs + name, {}, {}});
    advice.elements = list;
    return advice;
}

// Notes and their advice by page id, with the methodology the given pages' notebooks carry.
struct Advice {
    // The two tables are filled separately: a page may have advice without a methodology, or a
    // methodology without advice, and the tests use both cases.
    QHash<QString, Methodology> methodologies;
    QHash<QString, PageAdvice> advice;

    // Both callbacks hold a pointer to this object, so it must outlive the advisor and must not be
    // moved meanwhile. A page id that is not in the table gives an empty optional, which differs
    // from an advice without elements.
    Summarizer::Advisor advisor() const
    {
        return {[this](const QString &id) {
                    return methodologies.contains(id) ? std::optional(methodologies.value(id)) : std::nullopt;
                },
                [this](const QString &id) {
                    return advice.contains(id) ? std::optional(advice.value(id)) : std::nullopt;
                }};
    }
};

// Flattens a scorecard into lines that a table can hold: the "1 of 4" summary, then one line per
// element with its status, page id and quote, then the questions. A dash stands for an absent page
// or quote, and "none" for no scorecard at all.
QStringList entriesOf(const std::optional<Summarizer::Scorecard> &card)
{
    if (!card)
        return {u"none"_qs};
    QStringList out{card->summary()};
    for (const ElementStatus &entry : card->entries)
        out.append(entry.element + u' ' + toRaw(entry.status) + u' ' + entry.pageID.value_or(u"-"_qs) + u' ' +
                   entry.quote.value_or(u"-"_qs));
    return out + card->gaps;
}

} // namespace

// Qt Test finds the tests as private slots. A slot whose name ends in _data runs before the test
// of the same name and fills its table, so the two names must change together or the test loses
// its rows.
class TestNotesSummary : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theSystemPromptIsSentByteForByte()
    {
        // The text is written out in full, not taken from the summarizer, so any change to the
        // prompt has to be repeated here. The literals join without a separator, which makes the
        // space at the end of each piece part of the prompt.
        const QString expected = QString::fromUtf16(
            u"You summarize notes the person selected, using only those notes. Reply with one JSON object: "
            u"{\"summary\":\"…\",\"keyPoints\":[{\"text\":\"…\",\"note\":\"n1\"}],\"actions\":[{\"text\":\"…\",\"owner\":\"…\",\"due\":\"…\",\"note\":\"n1\"}],"
            u"\"questions\":[{\"text\":\"…?\",\"note\":\"n1\"}],\"people\":[{\"name\":\"…\",\"role\":\"…\",\"note\":\"n1\"}]}. "
            u"summary: a few sentences on what these notes add up to. keyPoints: the most important facts and "
            u"decisions. actions: open action items (owner and due only when the notes say). questions: questions "
            u"still open. people: the people mentioned, with their role when the notes give it. Every item names "
            u"the note it comes from by its id. Nothing invented.");
        QCOMPARE(Summarizer::systemPrompt(), expected);
    }

    void theSchemaNamesEveryFieldAndRequiresTheFiveLists()
    {
        // Qt writes the keys of a JSON object in sorted order, so the properties are alphabetical
        // here however the schema is built. Arrays keep their order, so the order inside each
        // "required" does count. Owner, due and role are left out of "required" because a note may
        // not give them.
        const QByteArray expected =
            R"({"properties":{"actions":{"items":{"properties":{"due":{"type":"string"},"note":{"type":"string"},)"
            R"("owner":{"type":"string"},"text":{"type":"string"}},"required":["text","note"],"type":"object"},)"
            R"("type":"array"},"keyPoints":{"items":{"properties":{"note":{"type":"string"},"text":{"type":"string"}},)"
            R"("required":["text","note"],"type":"object"},"type":"array"},"people":{"items":{"properties":{"name":)"
            R"({"type":"string"},"note":{"type":"string"},"role":{"type":"string"}},"required":["name","note"],)"
            R"("type":"object"},"type":"array"},"questions":{"items":{"properties":{"note":{"type":"string"},"text":)"
            R"({"type":"string"}},"required":["text","note"],"type":"object"},"type":"array"},"summary":)"
            R"({"type":"string"}},"required":["summary","keyPoints","actions","questions","people"],"type":"object"})";
        QCOMPARE(Summarizer::schema().name, u"notes_summary"_qs);
        // The compact form has no line breaks or indentation, so the comparison covers the content
        // of the schema alone.
        QCOMPARE(QJsonDocument(Summarizer::schema().json).toJson(QJsonDocument::Compact), expected);
    }

    void thePromptCarriesEachNoteWithItsReferenceSingleQuotedTitleAndDate()
    {
        const QDateTime created(QDate(2025, 3, 4), QTime(23, 30), QTimeZone::utc());
        // The first title holds double quotes, which would end the title attribute early, so the
        // prompt must turn them into single ones. The body is passed on unescaped, with its
        // quotes, ampersand and angle brackets. The second note has a null body and still gets its
        // line, which is left empty.
        const QList<Summarizer::Note> notes{
            {u"n1"_qs, pageOf(u"p1"_qs, u"Acme \"Q3\" call"_qs, created), u"Body with \"quotes\" & <tags>"_qs},
            {u"n2"_qs, pageOf(u"p2"_qs, u"Tuesday"_qs, created), QString()},
        };
        // The day is the zone's: 23:30 UTC is already March 5 an hour east.
        QCOMPARE(Summarizer::prompt(notes, america, QTimeZone("Europe/Berlin")),
                 QString::fromUtf16(u"<notes-to-summarize count=\"2\">\n"
                                    u"<note id=\"n1\" title=\"Acme 'Q3' call\" date=\"Mar 5, 2025\">\n"
                                    u"Body with \"quotes\" & <tags>\n</note>\n"
                                    u"<note id=\"n2\" title=\"Tuesday\" date=\"Mar 5, 2025\">\n\n</note>\n"
                                    u"</notes-to-summarize>"));
    }

    void theBudgetFollowsTheChosenAI_data()
    {
        QTest::addColumn<AIProviderKind>("provider");
        QTest::addColumn<QString>("model");
        QTest::addColumn<quint64>("memory");
        QTest::addColumn<qsizetype>("budget");
        QTest::addColumn<qsizetype>("keep");
        // The constant is 64 bits wide because 64 * gib is 2 to the power of 36, which does not
        // fit into 32 bits.
        const quint64 gib = quint64(1) << 30;
        // The budget of 12288 is one and a half times the 8,192 tokens of the window, even with 64
        // GiB of memory. In each row the part kept for a single note is the budget less 3000, here
        // 12288 - 3000 = 9288.
        QTest::newRow("Ollama with a window of 8,192 tokens")
            << AIProviderKind::ollama << u"llama3"_qs << 64 * gib << qsizetype(12288) << qsizetype(9288);
        QTest::newRow("Ollama with a long window on 16 GB")
            << AIProviderKind::ollama << u"qwen3:8b"_qs << 16 * gib << qsizetype(24576) << qsizetype(21576);
        // This row has the least memory of the three and the largest budget, so a small machine
        // does not shrink what an endpoint is sent.
        QTest::newRow("an endpoint") << AIProviderKind::openAICompatible << u"gpt"_qs << 8 * gib << qsizetype(80000)
                                     << qsizetype(77000);
    }
    void theBudgetFollowsTheChosenAI()
    {
        QFETCH(AIProviderKind, provider);
        QFETCH(QString, model);
        QFETCH(quint64, memory);
        QFETCH(qsizetype, budget);
        QFETCH(qsizetype, keep);
        QCOMPARE(Summarizer::budget(provider, model, memory), budget);
        // Takes the budget from the table and not the one just computed, so a wrong budget and a
        // wrong share fail separately.
        QCOMPARE(Summarizer::noteKeep(budget), keep);
    }

    void aNoteOnItsOwnKeepsAtLeastItsFloor_data()
    {
        QTest::addColumn<qsizetype>("budget");
        QTest::addColumn<qsizetype>("keep");
        // Above the floor the reserve of 3000 is simply taken off: 6144 - 3000 = 3144.
        QTest::newRow("on-device size") << qsizetype(6144) << qsizetype(3144);
        // 4000 - 3000 would leave 1000, so the floor of 2000 takes over.
        QTest::newRow("a budget of 4,000") << qsizetype(4000) << qsizetype(2000);
        // The subtraction gives -2000 here. The floor also keeps a negative length from reaching
        // the code that cuts a note.
        QTest::newRow("a budget below the reserve") << qsizetype(1000) << qsizetype(2000);
    }
    void aNoteOnItsOwnKeepsAtLeastItsFloor()
    {
        QFETCH(qsizetype, budget);
        QFETCH(qsizetype, keep);
        QCOMPARE(Summarizer::noteKeep(budget), keep);
    }

    void measuringCountsUserPerceivedCharacters()
    {
        // With no notes, only the system prompt is measured. That gives the base which the note
        // below is added to.
        const qsizetype system = Summarizer::measure({});
        QCOMPARE(system, Summarizer::systemPrompt().size() - 0); // the prompt's "…" are single code units
        // "é" as e and a combining accent, and a flag of two code points, each count once.
        const QList<Summarizer::Note> notes{{u"n1"_qs, pageOf(u"p1"_qs, u"Cafe\u0301"_qs), u"\U0001F1EB\U0001F1F7 ok"_qs}};
        // The title counts 4 and the body 4 (flag, space, o, k), and a fixed 40 is added for the
        // note. Counting UTF-16 units would give 5 and 7 instead, so a measure based on size()
        // fails here.
        QCOMPARE(Summarizer::measure(notes), system + 4 + 4 + 40);
    }

    // Each row pairs a raw reply with the lines that described() makes of the parsed result. The
    // references in the replies are those of threeNotes().
    void aReplyIsReadIntoItsTiedItems_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("read");
        // Text around the JSON is skipped, the summary is trimmed, and so is the reference: "
        // n2\t" still finds n2.
        QTest::newRow("wrapped in prose and a code fence")
            << u"Here it is:\n```json\n{\"summary\":\"  We agreed.\\n\",\"keyPoints\":[{\"text\":\"Price set\",\"note\":\"n1\"}],"
               u"\"actions\":[],\"questions\":[{\"text\":\"Who signs?\",\"note\":\" n2\\t\"}],\"people\":[]}\n```\nDone."_qs
            << QStringList{u"summary: We agreed."_qs, u"key: Price set @ p1"_qs, u"question: Who signs? @ p2"_qs};
        // A model may send more than one object. Lists add up in the order of the objects, while a
        // later summary replaces the earlier one.
        QTest::newRow("two objects: the lists joined, the second summary")
            << u"{\"summary\":\"First\",\"keyPoints\":[{\"text\":\"A\",\"note\":\"n1\"}]} "
               u"{\"summary\":\"Second\",\"keyPoints\":[{\"text\":\"B\",\"note\":\"n2\"}]}"_qs
            << QStringList{u"summary: Second"_qs, u"key: A @ p1"_qs, u"key: B @ p2"_qs};
        // Four items go in and one comes out. n7 is not among the references, the third item names
        // no note, and the last has only spaces for its text. "Tuesday" is no reference either,
        // but it matches the title of n2.
        QTest::newRow("a reference to no note of the request is dropped, a title stands for its note")
            << u"{\"summary\":\"\",\"keyPoints\":[{\"text\":\"Gone\",\"note\":\"n7\"},{\"text\":\"By title\",\"note\":\"Tuesday\"},"
               u"{\"text\":\"No note\"},{\"text\":\"  \",\"note\":\"n1\"}]}"_qs
            << QStringList{u"summary: "_qs, u"key: By title @ p2"_qs};
        // The bare "B" costs the whole keyPoints list, including the valid "A" before it. The
        // damage stays within that list: the question is still read.
        QTest::newRow("a list holding one bare string gives nothing of that list")
            << u"{\"summary\":\"S\",\"keyPoints\":[{\"text\":\"A\",\"note\":\"n1\"},\"B\"],"
               u"\"questions\":[{\"text\":\"Q?\",\"note\":\"n3\"}]}"_qs
            << QStringList{u"summary: S"_qs, u"question: Q? @ p3"_qs};
        // Owner and due are folded into the item's text. An owner of "unknown" counts as no owner,
        // and the same text tied to two notes stays as two items. The reply has no summary, which
        // reads as an empty one.
        QTest::newRow("actions with owner and due, and placeholders")
            << u"{\"actions\":[{\"text\":\"Send the deck\",\"owner\":\"Deza\",\"due\":\"Friday\",\"note\":\"n1\"},"
               u"{\"text\":\"Send the deck\",\"owner\":\"unknown\",\"note\":\"n2\"}]}"_qs
            << QStringList{u"summary: "_qs, QString::fromUtf16(u"action: Deza — Send the deck (Friday) @ p1"),
                           u"action: Send the deck @ p2"_qs};
        // An empty role leaves the name alone, without a dangling dash. The third entry has a role
        // but no name, so nothing is left to show and it is dropped.
        QTest::newRow("people with and without a role")
            << u"{\"people\":[{\"name\":\"Deza\",\"role\":\"CFO\",\"note\":\"n1\"},{\"name\":\"Deza\",\"role\":\"\",\"note\":\"n2\"},"
               u"{\"role\":\"CTO\",\"note\":\"n1\"}]}"_qs
            << QStringList{u"summary: "_qs, QString::fromUtf16(u"person: Deza — CFO @ p1"), u"person: Deza @ p2"_qs};
        // A refusal in plain words is no error to the parser: it gives an empty result, which the
        // caller can tell by isEmpty().
        QTest::newRow("no JSON at all") << u"I can't help with that."_qs << QStringList{u"summary: "_qs};
    }
    void aReplyIsReadIntoItsTiedItems()
    {
        QFETCH(QString, reply);
        QFETCH(QStringList, read);
        QCOMPARE(described(Summarizer::parse(reply, threeNotes())), read);
    }

    void aResultIsEmptyOnlyWithoutSummaryAndItems()
    {
        QVERIFY(Summarizer::Result().isEmpty());
        // The outer parentheses are needed: QVERIFY is a macro, and braces alone do not keep it
        // from splitting its argument at the commas.
        QVERIFY(!(Summarizer::Result{u"S"_qs, {}, {}, {}, {}}.isEmpty()));
        // The people list is the last of the four, so a check that stops after the earlier lists
        // would fail here.
        QVERIFY(!(Summarizer::Result{{}, {}, {}, {}, {item(u"Deza"_qs)}}.isEmpty()));
    }

    void theDigestWritesEachBlockOnItsLinesWithoutReferences_data()
    {
        QTest::addColumn<Summarizer::Result>("result");
        QTest::addColumn<QString>("digest");
        // The second key point belongs to p2, yet nothing in the digest shows it. Key points have
        // no label, while the other lists put theirs before the text.
        QTest::newRow("every list")
            << Summarizer::Result{u"We met."_qs,
                                  {item(u"Price set"_qs), item(u"Date moved"_qs, u"p2"_qs)},
                                  {item(u"Send it"_qs)},
                                  {item(u"Who signs?"_qs)},
                                  {item(u"Deza — CFO"_qs)}}
            << QString::fromUtf16(u"We met.\n- Price set\n- Date moved\n- Action: Send it\n- Open question: Who signs?\n"
                                  u"- Person: Deza — CFO");
        // The five blocks are joined by line breaks even when they are empty. Missing key points
        // leave one blank line after the summary, and the missing questions and people leave the
        // two line breaks at the end.
        QTest::newRow("empty blocks leave empty lines")
            << Summarizer::Result{u"Only this."_qs, {}, {item(u"Send it"_qs)}, {}, {}}
            << u"Only this.\n\n- Action: Send it\n\n"_qs;
    }
    void theDigestWritesEachBlockOnItsLinesWithoutReferences()
    {
        QFETCH(Summarizer::Result, result);
        QFETCH(QString, digest);
        QCOMPARE(Summarizer::digest(result), digest);
    }

    void theHeadingCountsTheNotes_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("heading");
        QTest::newRow("none") << 0 << u"Summary of 0 notes"_qs;
        // Only a count of one takes the singular; zero takes the plural like two.
        QTest::newRow("one") << 1 << u"Summary of 1 note"_qs;
        QTest::newRow("two") << 2 << u"Summary of 2 notes"_qs;
    }
    void theHeadingCountsTheNotes()
    {
        QFETCH(int, count);
        QFETCH(QString, heading);
        QCOMPARE(Summarizer::heading(count), heading);
    }

    // The columns hold the finds of page a, the finds of page b and the lines that entriesOf()
    // should give for both together.
    void theScorecardKeepsEachElementsBestFindAndAsksAboutTheGaps_data()
    {
        QTest::addColumn<Finds>("first");
        QTest::addColumn<Finds>("second");
        QTest::addColumn<QStringList>("card");
        // Takes the wording of the question from Methodology, so the rows test which elements are
        // asked about and in what order, not how the question is phrased.
        const auto q = [](const QString &element) -> QString { return element + u": " + Methodology::question(element); };
        // A known find beats a partial one even when it comes from a later note. Three elements
        // are missing but only two are asked about: in the order Budget, Authority, Timeline, Need
        // those are Authority and Timeline, so Need is left out.
        QTest::newRow("known in the second, partial in the first: known, linked to the second")
            << Finds{{u"Budget"_qs, Status::partial}}
            << Finds{{u"Budget"_qs, Status::known}}
            << QStringList{QString::fromUtf16(u"BANT · 1 of 4"), u"Budget known b said: Budget"_qs,
                           u"Authority missing - -"_qs, u"Need missing - -"_qs, u"Timeline missing - -"_qs,
                           q(u"Authority"_qs), q(u"Timeline"_qs)};
        // On equal status the earlier note wins, so the link goes to a. The lower-case name still
        // matches, and the entry shows the methodology's spelling while the quote keeps the page's
        // own.
        QTest::newRow("known in both: linked to the first")
            << Finds{{u"budget"_qs, Status::known}}
            << Finds{{u"Budget"_qs, Status::known}}
            << QStringList{QString::fromUtf16(u"BANT · 1 of 4"), u"Budget known a said: budget"_qs,
                           u"Authority missing - -"_qs, u"Need missing - -"_qs, u"Timeline missing - -"_qs,
                           q(u"Authority"_qs), q(u"Timeline"_qs)};
        // Missing elements come before partial ones. Timeline stands before Need in the focus
        // order, but it is partial, so the two questions go to Authority and Need.
        QTest::newRow("two missing among the focus: both, in focus order")
            << Finds{{u"Budget"_qs, Status::partial}, {u"Timeline"_qs, Status::partial}}
            << Finds{}
            << QStringList{QString::fromUtf16(u"BANT · 0 of 4"), u"Budget partial a said: Budget"_qs,
                           u"Authority missing - -"_qs, u"Need missing - -"_qs, u"Timeline partial a said: Timeline"_qs,
                           q(u"Authority"_qs), q(u"Need"_qs)};
        // Need is the only missing element, so one place is left for a partial one. Budget,
        // Authority and Timeline are all partial, and Budget is first in the focus order.
        QTest::newRow("one missing: it, then the first partial")
            << Finds{{u"Budget"_qs, Status::partial}, {u"Timeline"_qs, Status::partial}}
            << Finds{{u"Authority"_qs, Status::partial}}
            << QStringList{QString::fromUtf16(u"BANT · 0 of 4"), u"Budget partial a said: Budget"_qs,
                           u"Authority partial b said: Authority"_qs, u"Need missing - -"_qs,
                           u"Timeline partial a said: Timeline"_qs, q(u"Need"_qs), q(u"Budget"_qs)};
        // The finds of both pages add up to one card: two elements from each make 4 of 4, and no
        // question lines follow the entries.
        QTest::newRow("every element known: no gaps")
            << Finds{{u"Budget"_qs, Status::known}, {u"Authority"_qs, Status::known}}
            << Finds{{u"Need"_qs, Status::known}, {u"Timeline"_qs, Status::known}}
            << QStringList{QString::fromUtf16(u"BANT · 4 of 4"), u"Budget known a said: Budget"_qs,
                           u"Authority known a said: Authority"_qs, u"Need known b said: Need"_qs,
                           u"Timeline known b said: Timeline"_qs};
    }
    void theScorecardKeepsEachElementsBestFindAndAsksAboutTheGaps()
    {
        QFETCH(Finds, first);
        QFETCH(Finds, second);
        QFETCH(QStringList, card);
        Advice advice;
        // Only page a has a methodology. Page b is judged by it all the same, which is why its
        // finds appear in the expected lines.
        advice.methodologies.insert(u"a"_qs, bant());
        advice.advice.insert(u"a"_qs, adviceOf(first));
        advice.advice.insert(u"b"_qs, adviceOf(second));
        // "quote" puts the deal at its pricing stage: Budget, Authority, Timeline, Need.
        const QList<Summarizer::PageBody> notes{{pageOf(u"a"_qs, u"Acme quote"_qs), u"We met."_qs},
                                                {pageOf(u"b"_qs, u"Follow-up"_qs), u"More talk."_qs}};
        // The texts of the notes are searched as well as the advice, so the short bodies above
        // must stay free of words that point to an element. Otherwise a line expected as missing
        // would turn partial.
        QCOMPARE(entriesOf(Summarizer::scorecard(notes, advice.advisor())), card);
    }

    void theFirstNoteWithAMethodologyJudgesEveryNote()
    {
        Advice advice;
        // A BANT note after a MEDDPICC one: its "Budget" is no MEDDPICC element; "Champion" is.
        advice.methodologies.insert(u"m"_qs, meddpicc());
        advice.methodologies.insert(u"b"_qs, bant());
        // Page m brings the methodology but has no advice, so what counts on the card must come
        // from the later page b.
        advice.advice.insert(u"b"_qs, adviceOf({{u"Budget"_qs, Status::known}, {u"Champion"_qs, Status::known}}));
        // The untyped note stands first to show that notes without a methodology are passed over
        // in the search for one.
        const QList<Summarizer::PageBody> notes{{pageOf(u"plain"_qs, u"Untyped"_qs), u"Nothing"_qs},
                                                {pageOf(u"m"_qs, u"Acme"_qs), u"Hello"_qs},
                                                {pageOf(u"b"_qs, u"Beta"_qs), u"Hi"_qs}};
        const std::optional<Summarizer::Scorecard> card = Summarizer::scorecard(notes, advice.advisor());
        QVERIFY(card);
        QCOMPARE(card->methodology, u"MEDDPICC"_qs);
        // One of the two known finds counts: Champion is an element here and Budget is not, which
        // gives 1 of 8.
        QCOMPARE(card->summary(), QString::fromUtf16(u"MEDDPICC · 1 of 8"));
        QCOMPARE(card->entries.at(6).element, u"Champion"_qs);
        // The link goes to the page that held the find, not to page m that supplied the
        // methodology.
        QCOMPARE(card->entries.at(6).pageID, std::optional<QString>(u"b"_qs));
        QCOMPARE(card->entries.at(6).pageTitle, std::optional<QString>(u"Beta"_qs));
        // With only the untyped note left there is no methodology to judge by, so the result is an
        // empty optional and not a card with zero entries.
        QVERIFY(!Summarizer::scorecard(notes.mid(0, 1), advice.advisor()));
        QVERIFY(!Summarizer::scorecard({}, advice.advisor()));
    }

    void adviceNamesAreNormalisedBeforeTheyCount_data()
    {
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("metrics");
        // The advice may say more than the bare name: once normalised, the text still contains
        // "metrics", and that is enough.
        QTest::newRow("a name holding the element's") << u"Metrics (ROI)"_qs << u"known"_qs;
        QTest::newRow("case and punctuation") << u"  METRICS!"_qs << u"known"_qs;
        // "Met" is a part of "Metrics", but a fragment this short must not count as naming it.
        QTest::newRow("three characters that are only part of a name") << u"Met"_qs << u"missing"_qs;
        // An empty string is contained in every other, so without its own check a name made only
        // of dashes would match any element.
        QTest::newRow("nothing left once normalised") << u"--"_qs << u"missing"_qs;
    }
    void adviceNamesAreNormalisedBeforeTheyCount()
    {
        QFETCH(QString, named);
        QFETCH(QString, metrics);
        Advice advice;
        advice.methodologies.insert(u"m"_qs, meddpicc());
        advice.advice.insert(u"m"_qs, adviceOf({{named, Status::known}}));
        const std::optional<Summarizer::Scorecard> card =
            Summarizer::scorecard({{pageOf(u"m"_qs, u"Acme"_qs), u"Hello"_qs}}, advice.advisor());
        // The first entry is Metrics because the entries follow the order in meddpicc().
        QCOMPARE(toRaw(card->entries.first().status), metrics);
    }

    void anElementTheAdviceCallsMissingCanStillBeFoundInTheText()
    {
        Advice advice;
        advice.methodologies.insert(u"a"_qs, bant());
        // The helper also fills in a quote, "said: Budget". The expected line below does not
        // contain it, so a missing element's quote is not carried over.
        advice.advice.insert(u"a"_qs, adviceOf({{u"Budget"_qs, Status::missing}}));
        // "Funded" in the body is what points to Budget. Evidence found this way makes the element
        // partial, not known, and the quote is the whole line it stands in, without the heading
        // before it or the line after it.
        const std::optional<Summarizer::Scorecard> card = Summarizer::scorecard(
            {{pageOf(u"a"_qs, u"Acme"_qs), u"# Call\nThey said it is Funded for Q3.\nNext"_qs}}, advice.advisor());
        QCOMPARE(entriesOf(card).at(1), u"Budget partial a They said it is Funded for Q3."_qs);
    }
};

// The tests need no window system, so a main function without a GUI application is enough. The moc
// output is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestNotesSummary)
#include "tst_notessummary.moc"
