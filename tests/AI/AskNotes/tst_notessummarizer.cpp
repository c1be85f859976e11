// A notes summary run through the real AI service on a stub endpoint: what is left out and said before any
// request, one request or note by note at the budget's edge, the combining kept within the budget, privacy
// asked again before every request, overlapping runs, failures, and the summary page saved and read back by a
// real Markdown reader.
#include "AI/AskNotes/NotesSummarizer.h"
#include "AI/Proactive/ProactiveRig.h"
#include "Advice/TextUnits.h"
#include "App/Core/CommandRegistry.h"
#include "App/Core/FriendlyError.h"
#include "App/Editing/LibraryUndo.h"
#include "App/Library/Selection.h"
#include "App/Operations/LibraryOperations.h"
#include "Support/AIStub.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>

namespace {

// These are the ids the fixture gives its two pages, so they can be looked up in a snapshot and
// compared with what the summarizer reports.
const QString p1 = QStringLiteral("p1");
const QString p2 = QStringLiteral("p2");

// Joins the texts into JSON as they are, so they must hold no quotation mark, backslash or line
// break. The key point cites n1, the first note of whichever request gets the reply.
QString replyOf(const QString &summary, const QString &keyPoint = u"Price set"_qs)
{
    return u"{\"summary\":\""_qs + summary + u"\",\"keyPoints\":[{\"text\":\""_qs + keyPoint +
           u"\",\"note\":\"n1\"}],\"actions\":[],\"questions\":[],\"people\":[]}"_qs;
}

// The count attribute of each prompt, in the order they were sent.
QList<int> countsOf(const QStringList &prompts)
{
    static const QRegularExpression count(QStringLiteral("^<notes-to-summarize count=\"(\\d+)\">"));
    QList<int> out;
    for (const QString &prompt : prompts)
        out.append(count.match(prompt).captured(1).toInt());
    return out;
}

// The real AI service with scripted conversations over the small library (p1 "Monday" and p2 "Tuesday" in the
// section s1 of the notebook "nb"), a budget the test sets and an advisor that knows no methodology unless told.
struct SummaryRig {
    // Declared before the summarizer, which keeps references to the model and the AI service
    // inside it.
    ProactiveRig ai;
    // The summarizer asks for the budget through a function, so a test may set it after the rig is
    // built, as long as it does so before the run.
    qsizetype budget = 80000;
    // Given out for p1 alone, so a run that covers other notes as well shows that one note with a
    // methodology is enough for a scorecard.
    std::optional<Methodology> methodology;
    QHash<QString, PageAdvice> advice;
    NotesSummarizer summarizer;
    QStringList progress;

    // With ready false the AI's status is still unchecked, so a run has to wait for the check
    // first. Tests use that pause to change the library under a run that has already begun.
    explicit SummaryRig(bool ready = true)
        : ai(setupOf(ready)),
          summarizer({ai.m.model, *ai.claude,
                      {[this](const QString &id) { return id == p1 ? methodology : std::nullopt; },
                       [this](const QString &id) {
                           return advice.contains(id) ? std::optional(advice.value(id)) : std::nullopt;
                       }},
                      [this] { return budget; }})
    {
        ai.sessions.answer = [](const SessionSpec &, const QString &) { return ScriptedReply::of(replyOf(u"We met."_qs)); };
        // Consent is stored by hand here, so that a run that first has to check the status is not
        // stopped for want of it.
        if (!ready)
            if (const std::optional<QString> consent = AIConsent::key(ai.claude->currentParty()))
                ai.m.model.prefs().set(*consent, true);
        // Records each progress text as it is set. The change back to no progress is skipped, so
        // the list holds just the texts, in order.
        QObject::connect(&summarizer, &NotesSummarizer::progressChanged, &summarizer, [this] {
            if (summarizer.progress())
                progress.append(*summarizer.progress());
        });
    }
    // Static because the initializer list calls it before any member exists.
    static ProactiveRig::Setup setupOf(bool ready)
    {
        ProactiveRig::Setup setup;
        setup.ready = ready;
        return setup;
    }

    // Monday's notebook tracks BANT, and its advice knows Need.
    void bantKnowingNeedOnMonday()
    {
        methodology = Methodology{NoteMode::bant,
                                  {{u"Budget"_qs, {}}, {u"Authority"_qs, {}}, {u"Need"_qs, {}}, {u"Timeline"_qs, {}}}};
        PageAdvice known;
        // Need is the one element the stored advice knows. The states of the other three have to
        // come from the notes of the run itself.
        known.elements = QList<ElementStatus>{{u"Need"_qs, ElementStatus::Status::known, u"pain"_qs, {}, {}}};
        advice.insert(p1, known);
    }
    LibraryOperations &operations() { return ai.m.model.operations(); }
    QString page(const QString &section, const QString &title, const QString &body)
    {
        return operations().createPage(section, title, body, std::nullopt, {}, std::nullopt, false).value().id;
    }
    // A section in a notebook of its own, which a test may mark never-send.
    QString otherNotebook()
    {
        // The notebook's id is kept for neverSendOther(), while the caller gets the id of its
        // first section to put pages in.
        m_other = operations().createNotebook(u"Private"_qs, std::nullopt, u"Inbox"_qs)->id;
        return ai.m.model.library().snapshot().notebooksByID.value(m_other).allSections().first().id;
    }
    // Needs otherNotebook() before it; until then m_other is empty and names no notebook.
    void neverSendOther() { operations().setAIPrivateNotebook(m_other, true); }

    // Returns when the run has ended, done or failed. A test that has to act in the middle of a
    // run calls run() itself and waits later.
    void summarize(const QStringList &ids) { ProactiveRig::wait(summarizer.run(ids)); }
    QStringList prompts() const { return ai.sessions.promptsTo(u"notes_summary"_qs); }
    // What the run measures for these pages, as their files are read.
    qsizetype measured(const QStringList &ids) const
    {
        QList<NotesSummarizer::Note> notes;
        const LibraryStore store(ai.m.model.library().store().root());
        for (const QString &id : ids) {
            const PageInfo page = ai.m.model.library().snapshot().pagesByID.value(id);
            notes.append({QString(), page, store.readPage(page.url).body});
        }
        return NotesSummarizer::measure(notes);
    }
    // The first conversation with a reply held back, or null when there is none. Tests wait until
    // it is not null and then know that a request is under way.
    std::shared_ptr<ScriptedSession> holding() const
    {
        for (const auto &session : ai.sessions.made)
            if (session->heldCount() > 0)
                return session;
        return nullptr;
    }

private:
    QString m_other;
};

} // namespace

class TestNotesSummarizer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Titles and counts are written in the default locale, so it is fixed here for texts such as
    // "Mar 5, 2025" to come out alike on every computer.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void aSelectionOfNeverSentNotesFailsBeforeAnyRequest()
    {
        SummaryRig rig;
        rig.operations().setAIPrivateNotebook(u"nb"_qs, true);
        // The unknown id counts as selected but is not listed as excluded, since there is no title
        // to show for it. That leaves three selected, two excluded and none to read.
        rig.summarize({p1, u"gone"_qs, p2});
        QCOMPARE(rig.summarizer.state(), NotesSummarizer::State::failed(NotesSummarizer::noneAllowedSentence()));
        QCOMPARE(rig.summarizer.excluded(), (QStringList{u"Monday"_qs, u"Tuesday"_qs}));
        QCOMPARE(rig.summarizer.pageIDs(), QStringList());
        QCOMPARE(rig.summarizer.selectedCount(), 3);
        QCOMPARE(rig.prompts(), QStringList());
    }

    void aRunReadsTheFoundNotesInOneRequestAndGoesOnWhileTheSheetIsHidden()
    {
        SummaryRig rig;
        // start() also shows the sheet, which run() is not asked to do in the other tests. Hiding
        // it right away must not stop the run.
        rig.summarizer.start({p2, u"gone"_qs, p1});
        QVERIFY(rig.summarizer.showing());
        rig.summarizer.setShowing(false);
        QTRY_COMPARE(rig.summarizer.state(), NotesSummarizer::State::done());
        QCOMPARE(rig.summarizer.selectedCount(), 3);
        // The notes keep the order of the selection, p2 before p1, with the unknown id dropped.
        // The numbers n1 and n2 in the prompt follow that order.
        QCOMPARE(rig.summarizer.pageIDs(), (QStringList{p2, p1}));
        QCOMPARE(rig.summarizer.excluded(), QStringList());
        QCOMPARE(rig.progress, QStringList{u"Reading 2 notes…"_qs});
        QCOMPARE(rig.summarizer.progress(), std::nullopt);
        const QStringList prompts = rig.prompts();
        QCOMPARE(prompts.size(), 1);
        QVERIFY2(prompts[0].startsWith(u"<notes-to-summarize count=\"2\">\n<note id=\"n1\" title=\"Tuesday\""),
                 qPrintable(prompts[0]));
        QVERIFY(prompts[0].contains(u"<note id=\"n2\" title=\"Monday\""));
        // The reply's n1 is the first selected note.
        QCOMPARE(rig.summarizer.result()->keyPoints.first().pageID, p2);
        QCOMPARE(rig.ai.sessions.named(u"notes_summary"_qs).first()->spec.systemPrompt, NotesSummarizer::systemPrompt());
        QVERIFY(!rig.summarizer.showing());
    }

    void theBudgetDecidesBetweenOneRequestAndNoteByNote_data()
    {
        QTest::addColumn<qsizetype>("overBudget");
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<QStringList>("progress");
        QTest::addColumn<bool>("atOnce");
        const QList<int> oneRequest{2};
        const QStringList reading{u"Reading 2 notes…"_qs};
        // Two requests with one note each, then one that combines both digests.
        const QList<int> noteByNote{1, 1, 2};
        const QStringList eachNote{u"Summarizing note 1 of 2…"_qs, u"Summarizing note 2 of 2…"_qs,
                                   u"Combining the summaries…"_qs};
        QTest::newRow("the sum equal to the budget: one request") << qsizetype(0) << oneRequest << reading << false;
        QTest::newRow("one character more: note by note, then combined") << qsizetype(1) << noteByNote << eachNote << false;
        // Replies already there as they are asked for go on without the event loop, in the same order.
        QTest::newRow("one request answered at once") << qsizetype(0) << oneRequest << reading << true;
        QTest::newRow("note by note, each answered at once") << qsizetype(1) << noteByNote << eachNote << true;
    }
    void theBudgetDecidesBetweenOneRequestAndNoteByNote()
    {
        QFETCH(qsizetype, overBudget);
        QFETCH(QList<int>, counts);
        QFETCH(QStringList, progress);
        QFETCH(bool, atOnce);
        SummaryRig rig;
        rig.ai.sessions.answer = [atOnce](const SessionSpec &, const QString &) {
            ScriptedReply reply = ScriptedReply::of(replyOf(u"We met."_qs));
            // At once means that the reply is ready when it is asked for, so the run goes on
            // within the same call. The order of requests and progress must not depend on that.
            reply.atOnce = atOnce;
            return reply;
        };
        // Bodies long enough that their digests fit where they did not.
        const QStringList ids{rig.page(u"s2"_qs, u"A"_qs, QString(500, u'a')), rig.page(u"s2"_qs, u"B"_qs, QString(500, u'b'))};
        // With 0 the notes fill the budget exactly and still go in one request. With 1 the budget
        // is one character short of them, which is enough to split the run.
        rig.budget = rig.measured(ids) - overBudget;
        rig.summarize(ids);
        QCOMPARE(countsOf(rig.prompts()), counts);
        QCOMPARE(rig.progress, progress);
        QCOMPARE(rig.summarizer.state(), NotesSummarizer::State::done());
    }

    void aNoteOnItsOwnIsCutToWhatTheBudgetLeaves_data()
    {
        QTest::addColumn<qsizetype>("budget");
        QTest::addColumn<qsizetype>("kept");
        // 8,192 tokens at one and a half characters each make 12,288, and the note keeps 3,000
        // less, 9,288. Taking 3,000 from a budget of 4,000 would leave 1,000, yet 2,000 are kept,
        // so the smaller budget does not follow the same subtraction.
        QTest::newRow("an Ollama window of 8,192 tokens") << qsizetype(12288) << qsizetype(9288);
        QTest::newRow("a budget of 4,000") << qsizetype(4000) << qsizetype(2000);
    }
    void aNoteOnItsOwnIsCutToWhatTheBudgetLeaves()
    {
        QFETCH(qsizetype, budget);
        QFETCH(qsizetype, kept);
        SummaryRig rig;
        // Each "é" is two code units and one character.
        const QString big = rig.page(u"s2"_qs, u"Big"_qs, QString(20000, u'e').replace(u'e', u"e\u0301"_qs));
        // The body has 20,000 characters in 40,000 code units. A cut counted in code units would
        // leave 4,644 of them instead of 9,288, and could split a letter from its accent.
        rig.budget = budget;
        rig.summarize({big});
        const QStringList prompts = rig.prompts();
        // A single note too long for one request takes the same way as several: its own request,
        // then a combining one over its digest.
        QCOMPARE(countsOf(prompts), (QList<int>{1, 1}));
        QCOMPARE(prompts[0].count(u"e\u0301"_qs), kept);
        QCOMPARE(rig.progress, (QStringList{u"Summarizing note 1 of 1…"_qs, u"Combining the summaries…"_qs}));
    }

    void digestsThatOverflowTheBudgetAreCombinedInGroupsFirst()
    {
        SummaryRig rig;
        QStringList ids;
        for (int i = 1; i <= 4; ++i)
            ids.append(rig.page(u"s2"_qs, u"N"_qs + QString::number(i), QString(1000, u'b')));
        // Each note's digest is 300 characters and four line breaks; with its title and overhead a part takes
        // 346: two fit the budget, three do not.
        rig.budget = NotesSummarizer::measure({}) + 2 * 346 + 100;
        // The combining room is 2 × 346 + 100 = 792 characters beyond an empty request. Two parts
        // take 692 and fit; three take 1,038 and do not.
        rig.ai.sessions.answer = [](const SessionSpec &, const QString &prompt) {
            // A note on its own gets 300 letters and no key points, which keeps its digest at the
            // length reckoned above. The text being replaced must match replyOf exactly, or the
            // key point stays in and the digest grows.
            const bool alone = prompt.startsWith(u"<notes-to-summarize count=\"1\">");
            return ScriptedReply::of(alone ? replyOf(QString(300, u'x')).replace(u"\"keyPoints\":[{\"text\":\"Price set\",\"note\":\"n1\"}]"_qs, u"\"keyPoints\":[]"_qs)
                                           : replyOf(u"Combined"_qs, u"From the first"_qs));
        };
        rig.summarize(ids);
        const QStringList prompts = rig.prompts();
        // Four single notes, then two pairs of digests, then one request over the two pair
        // summaries.
        QCOMPARE(countsOf(prompts), (QList<int>{1, 1, 1, 1, 2, 2, 2}));
        // Skips the four single requests. The system prompt counts towards the budget, so it is
        // added to each combining prompt.
        for (const QString &prompt : prompts.mid(4))
            QVERIFY2(TextUnits::length(prompt) + TextUnits::length(NotesSummarizer::systemPrompt()) <= rig.budget,
                     qPrintable(prompt));
        QCOMPARE(rig.summarizer.state(), NotesSummarizer::State::done());
        // Each group's first note carries its items on to the last request, so they stay tied to their notes.
        QVERIFY2(prompts.last().contains(u"<note id=\"n1\" title=\"N1\""), qPrintable(prompts.last()));
        QVERIFY(prompts.last().contains(u"<note id=\"n2\" title=\"N3\""));
        // The last reply's n1 leads back through the first pair to its first note, so the item
        // ends at a real page after two rounds of combining.
        QCOMPARE(rig.summarizer.result()->keyPoints.first().pageID, ids.first());
    }

    void aNotebookMarkedNeverSendWhileTheStatusIsCheckedIsNotSent()
    {
        SummaryRig rig(false);
        const QString secret = rig.page(rig.otherNotebook(), u"Secret"_qs, u"zebracode"_qs);
        // The run takes both notes up front and then waits for the status check, as the next line
        // shows. The notebook is marked in that pause, so the run has to ask about privacy again
        // before it sends anything.
        QFuture<void> ran = rig.summarizer.run({p1, secret});
        QCOMPARE(rig.summarizer.pageIDs(), (QStringList{p1, secret}));
        rig.neverSendOther();
        ProactiveRig::wait(ran);
        QCOMPARE(rig.summarizer.state(), NotesSummarizer::State::done());
        QCOMPARE(countsOf(rig.prompts()), QList<int>{1});
        QVERIFY(!rig.prompts().join(u'\n').contains(u"zebracode"));
        QCOMPARE(rig.summarizer.pageIDs(), QStringList{p1});
        // A note dropped after the start moves from the pages of the run to the excluded titles,
        // so the sheet can still name it.
        QCOMPARE(rig.summarizer.excluded(), QStringList{u"Secret"_qs});
    }

    void aNotebookMarkedNeverSendBetweenNotesIsLeftOutOfEveryLaterRequest()
    {
        SummaryRig rig;
        const QString secret = rig.page(rig.otherNotebook(), u"Secret"_qs, u"zebracode"_qs);
        rig.budget = 1; // note by note
        // Shared because copies of the lambda must see the same flag, and atomic so that a call
        // from another thread is sound. exchange(false) gives true once, so just the first reply
        // is held.
        auto first = std::make_shared<std::atomic<bool>>(true);
        rig.ai.sessions.answer = [first](const SessionSpec &, const QString &) {
            ScriptedReply reply = ScriptedReply::of(replyOf(u"We met."_qs));
            return first->exchange(false) ? std::move(reply).holding() : reply;
        };
        QFuture<void> ran = rig.summarizer.run({p1, secret});
        // Waits until the first note's request is held open, so the mark falls between the two
        // notes. Releasing the reply lets the run reach the second note with the mark already set.
        QTRY_VERIFY(rig.holding());
        rig.neverSendOther();
        rig.holding()->release();
        ProactiveRig::wait(ran);
        // One request for the first note and one to combine. The marked note gets none of its own,
        // and neither its body nor its title may appear in the combining one.
        QCOMPARE(countsOf(rig.prompts()), (QList<int>{1, 1}));
        QVERIFY(!rig.prompts().join(u'\n').contains(u"zebracode"));
        QVERIFY(!rig.prompts().join(u'\n').contains(u"Secret"));
        QCOMPARE(rig.summarizer.excluded(), QStringList{u"Secret"_qs});
        QCOMPARE(rig.summarizer.state(), NotesSummarizer::State::done());
    }

    void onlyTheLatestRunWritesWhatTheSheetShows()
    {
        SummaryRig rig;
        // The title in the prompt decides which reply is held: the older run over Monday waits
        // while the newer one over Tuesday can finish.
        rig.ai.sessions.answer = [](const SessionSpec &, const QString &prompt) {
            return prompt.contains(u"title=\"Monday\"") ? ScriptedReply::of(replyOf(u"Older"_qs)).holding()
                                                        : ScriptedReply::of(replyOf(u"Newer"_qs));
        };
        QFuture<void> older = rig.summarizer.run({p1});
        QTRY_VERIFY(rig.holding());
        rig.summarize({p2});
        QCOMPARE(rig.summarizer.result()->summary, u"Newer"_qs);
        // The spy starts after the newer result is in, so a count above 0 could only come from the
        // older run writing when its reply is released.
        QSignalSpy written(&rig.summarizer, &NotesSummarizer::resultChanged);
        rig.holding()->release();
        ProactiveRig::wait(older);
        QCOMPARE(rig.summarizer.result()->summary, u"Newer"_qs);
        QCOMPARE(rig.summarizer.pageIDs(), QStringList{p2});
        QCOMPARE(rig.summarizer.state(), NotesSummarizer::State::done());
        QCOMPARE(written.count(), 0);
    }

    void aFailingRequestLeavesNoPartialSummary_data()
    {
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("answered later") << false;
        QTest::newRow("answered as asked") << true;
    }
    void aFailingRequestLeavesNoPartialSummary()
    {
        QFETCH(bool, atOnce);
        SummaryRig rig;
        // A budget of 1 forces note by note, so Monday's digest is already there when Tuesday's
        // request fails.
        rig.budget = 1;
        rig.ai.sessions.answer = [atOnce](const SessionSpec &, const QString &prompt) {
            ScriptedReply reply = prompt.contains(u"title=\"Tuesday\"") ? ScriptedReply::failing(ClaudeFailure::Stalled{})
                                                                        : ScriptedReply::of(replyOf(u"We met."_qs));
            reply.atOnce = atOnce;
            return reply;
        };
        rig.summarize({p1, p2});
        QCOMPARE(rig.summarizer.state().kind, NotesSummarizer::State::Kind::failed);
        // The message is the general one for a stalled request with the AI's name in it, not a
        // text of the summarizer's own.
        QCOMPARE(rig.summarizer.state().message,
                 FriendlyError::message(ClaudeFailureError(ClaudeFailure::Stalled{}, rig.ai.claude->statusName())));
        // The digest of the first note is dropped with the failure. A summary of half the
        // selection would look like one of the whole.
        QCOMPARE(rig.summarizer.result(), std::nullopt);
        QCOMPARE(rig.summarizer.scorecard(), std::nullopt);
        QCOMPARE(rig.summarizer.progress(), std::nullopt);
    }

    void aReplyWithNothingToShowFailsWithTheAIsName()
    {
        SummaryRig rig;
        rig.ai.sessions.answer = [](const SessionSpec &, const QString &) {
            // Only n1 was sent, so n7 names no note and its key point is dropped. With the summary
            // empty as well, nothing is left to show.
            return ScriptedReply::of(u"{\"summary\":\"\",\"keyPoints\":[{\"text\":\"Lost\",\"note\":\"n7\"}]}"_qs);
        };
        rig.summarize({p1});
        QCOMPARE(rig.summarizer.state(), NotesSummarizer::State::failed(
                                             NotesSummarizer::returnedNothingSentence(rig.ai.claude->statusName())));
        // Unlike after a failed request, there is a result here, but an empty one, so a caller has
        // to look at the state and not just at whether a result exists.
        QVERIFY(rig.summarizer.result()->isEmpty());
    }

    void theCommandSummarizesTheSelectionInTheOrderItWasMade()
    {
        SummaryRig rig;
        rig.summarizer.registerWith(rig.ai.m.model.commands());
        rig.ai.m.model.selection().setSelectedPageOrder({p2, p1});
        const CommandRegistry::Command *command = rig.ai.m.model.commands().find(u"notes.summarize"_qs);
        QVERIFY(command);
        // The title is worked out when it is asked for and counts the pages selected at that time.
        QCOMPARE(command->titleNow(), u"Summarize 2 notes"_qs);
        command->run();
        QVERIFY(rig.summarizer.showing());
        QCOMPARE(rig.summarizer.pageIDs(), (QStringList{p2, p1}));
        QTRY_COMPARE(rig.summarizer.state(), NotesSummarizer::State::done());
    }

    void theSummaryPageListsEveryItemAndElementWithItsNote()
    {
        SummaryRig rig;
        // The title holds brackets and a backslash, which mean something inside a Markdown link
        // and have to be escaped there.
        const QString odd = rig.page(u"s2"_qs, u"Q3 [draft] \\ plan"_qs, u"They said it is funded.\nA quote goes out Friday."_qs);
        rig.bantKnowingNeedOnMonday();
        rig.ai.sessions.answer = [](const SessionSpec &, const QString &) {
            return ScriptedReply::of(QString::fromUtf16(
                u"{\"summary\":\"Two calls.\",\"keyPoints\":[{\"text\":\"Price *set*\",\"note\":\"n1\"}],"
                u"\"actions\":[{\"text\":\"Send the deck\",\"owner\":\"Deza\",\"due\":\"Friday\",\"note\":\"n2\"}],"
                u"\"questions\":[],\"people\":[{\"name\":\"Deza\",\"role\":\"CFO\",\"note\":\"n2\"}]}"));
        };
        // Monday becomes n1 and the page with the odd title n2, which is how the reply's items
        // find their links.
        rig.summarize({p1, odd});
        // "quote" puts the deal at pricing, whose focus asks about Budget, Authority, Timeline and Need.
        const QString page = QString::fromUtf16(
            u"## Summary\n\nTwo calls.\n"
            u"\n## Key points\n\n- Price *set* ([Monday](velt://page/p1))\n"
            u"\n## Open action items\n\n- Deza — Send the deck (Friday) ([Q3 \\[draft\\] \\\\ plan](velt://page/%1))\n"
            u"\n## People mentioned\n\n- Deza — CFO ([Q3 \\[draft\\] \\\\ plan](velt://page/%1))\n"
            u"\n## BANT · 1 of 4\n\n- Budget: partial ([Q3 \\[draft\\] \\\\ plan](velt://page/%1))\n- Authority: missing\n"
            u"- Need: known ([Monday](velt://page/p1))\n- Timeline: missing\n"
            u"\n## Biggest gaps\n\n- Authority: %2\n- Timeline: %3\n")
                                 .arg(odd, Methodology::question(u"Authority"_qs), Methodology::question(u"Timeline"_qs));
        // Need alone counts as known, hence 1 of 4; Budget is partial and adds nothing. The gaps
        // list just the two missing elements, and the questions, being empty, get no heading at
        // all.
        QCOMPARE(rig.summarizer.markdown(), page);
    }

    void aSavedSummaryIsOneUnopenedPageWhoseLinksARealReaderFinds()
    {
        SummaryRig rig;
        // An unpaired bracket, and a backslash that would otherwise take the link's own bracket.
        const QString odd = rig.page(u"s2"_qs, u"Q3] plan \\"_qs, u"Plans."_qs);
        rig.bantKnowingNeedOnMonday();
        // Fixes the date in the saved page's title. Noon in the system's own zone keeps the day
        // the same wherever the test runs.
        rig.ai.m.clock.setNow(QDateTime(QDate(2025, 3, 5), QTime(12, 0), QTimeZone::systemTimeZone()));
        rig.ai.sessions.answer = [](const SessionSpec &, const QString &) {
            return ScriptedReply::of(
                u"{\"summary\":\"S\",\"keyPoints\":[{\"text\":\"A\",\"note\":\"n1\"},{\"text\":\"B\",\"note\":\"n2\"}],"
                u"\"questions\":[{\"text\":\"C?\",\"note\":\"n3\"}]}"_qs);
        };
        rig.summarize({odd, p1, p2});
        // The sections offered are those of the notes read, each once and in the order of the
        // selection: s2 for the odd page, then s1 for Monday and Tuesday.
        QCOMPARE(rig.summarizer.sections().size(), 2);
        QCOMPARE(rig.summarizer.sections().first().id, u"s2"_qs);
        // Without a section named, the page goes into the first one offered, here s2.
        const std::optional<PageInfo> saved = rig.summarizer.save();
        QVERIFY(saved);
        QCOMPARE(saved->sectionID, u"s2"_qs);
        QCOMPARE(saved->title, u"Summary of 3 notes · Mar 5, 2025"_qs);
        QVERIFY(rig.ai.m.model.library().snapshot().pagesByID.contains(saved->id));
        QVERIFY(!rig.ai.m.model.editor().openPage());

        QProcess reader;
        // Needs the cmark-gfm program. If it cannot be started the wait below fails, so the test
        // fails rather than skips.
        reader.start(u"cmark-gfm"_qs, {u"-t"_qs, u"xml"_qs});
        reader.write(LibraryStore(rig.ai.m.model.library().store().root()).readPage(saved->url).body.toUtf8());
        // Closing the channel tells the reader that its input has ended; until then it would go on
        // waiting for more text.
        reader.closeWriteChannel();
        QVERIFY(reader.waitForFinished(10000));
        const QString xml = QString::fromUtf8(reader.readAllStandardOutput());
        static const QRegularExpression link(QStringLiteral("<link destination=\"velt://page/([^\"]+)\""));
        QStringList linked;
        for (auto found = link.globalMatch(xml); found.hasNext();)
            linked.append(found.next().captured(1));
        // Three item lines and the one element found in a note, each to its page.
        QCOMPARE(linked, (QStringList{odd, p1, p2, p1}));
        // One step takes it back.
        QCOMPARE(rig.ai.m.model.undo().undoMenuTitle(), std::optional<QString>(u"Undo Create “Summary of 3 notes · Mar 5, 2025”"_qs));
        // Undoing removes the page from the library some time after the call, so the check waits
        // for the snapshot to change.
        rig.ai.m.model.undo().undoCommand();
        QTRY_VERIFY(!rig.ai.m.model.library().snapshot().pagesByID.contains(saved->id));
    }

    void overALocalModelServerTheWindowSetsTheBudgetAndTheSchemaGoesWithEveryRequest()
    {
        // "mid:12b" is no long-window family: Ollama's 8,192 tokens, so 12,288 characters and 9,288 a note.
        ModelFixture<> m{SmallLibrary(QString(13000, u'q'))};
        AIStub stub;
        NetworkTransport transport;
        MemorySecretStore secrets;
        KeychainStore aiKeys{QStringLiteral("test.velt.ai"), secrets};
        Prefs &prefs = *m.lib.prefs;
        prefs.set(u"ai.provider"_qs, u"ollama"_qs);
        prefs.set(u"ai.ollama.host"_qs, stub.base().toString());
        prefs.set(u"ai.ollama.deep"_qs, u"mid:12b"_qs);
        // The status check looks for the chosen model in this list, so the list has to be scripted
        // before the check runs.
        stub.script("/api/tags", {AIStub::ollamaTags({u"mid:12b"_qs})});
        const QString reply = replyOf(u"Long note."_qs);
        // Two replies, because 13,000 characters exceed the budget of 12,288: one for the cut note
        // and one for the combining. The first comes in two pieces, split after 20 characters, and
        // has to be joined before it can be read as JSON.
        stub.script("/api/chat", {AIStub::ollamaChat({reply.left(20), reply.mid(20)}), AIStub::ollamaChat({reply})});
        // The service gets the real sessions here, so the requests that reach the stub have the
        // form the application sends.
        ClaudeService claude(ClaudeService::Setup{prefs, m.clock, transport, aiKeys, {}},
                             AIService::allSessions({}, m.clock, transport, prefs));
        claude.setModel(&m.model);
        ProactiveRig::wait(claude.checkStatusNow());
        // A model on this computer needs no consent.
        QCOMPARE(AIConsent::key(claude.currentParty()), std::nullopt);
        // No advisor and no budget function are given, so the budget has to come from the model's
        // window.
        NotesSummarizer summarizer({m.model, claude, {}, {}});

        ProactiveRig::wait(summarizer.run({p1}));
        QCOMPARE(summarizer.state(), NotesSummarizer::State::done());
        const QList<AIStub::Request> chats = stub.requestsTo("/api/chat");
        QCOMPARE(chats.size(), 2);
        for (const AIStub::Request &chat : chats) {
            const QJsonObject json = chat.json();
            QCOMPARE(json.value("model").toString(), u"mid:12b"_qs);
            QCOMPARE(json.value("format").toObject(), NotesSummarizer::schema().json);
            QVERIFY(json.value("messages").toArray().first().toObject().value("content").toString().startsWith(
                NotesSummarizer::systemPrompt()));
        }
        // The last message carries the notes and the first the system prompt. Counting the letter
        // in the notes alone shows how much of the body was kept: 12,288 less 3,000.
        const QString first = chats[0].json().value("messages").toArray().last().toObject().value("content").toString();
        QCOMPARE(first.count(u'q'), 9288);
        // The combining reply's n1 is carried back to the one note of the run.
        QCOMPARE(summarizer.result()->keyPoints.first().pageID, p1);
    }

    void savingNeedsAResultAndASection()
    {
        SummaryRig rig;
        QCOMPARE(rig.summarizer.markdown(), QString());
        // Naming a section is not enough: without a result there is no text to save and no page is
        // made.
        QCOMPARE(rig.summarizer.save(u"s1"_qs), std::nullopt);
        rig.operations().setAIPrivateNotebook(u"nb"_qs, true);
        rig.summarize({p1});
        // The notebook is never-send, so the run fails with no notes read. No note means no
        // section to offer, and save() has nowhere to put a page.
        QCOMPARE(rig.summarizer.sections(), QList<SectionInfo>());
        QCOMPARE(rig.summarizer.save(), std::nullopt);
    }
};

// Runs each slot as a test with an event loop behind it, which the waiting checks need. The class
// stands in a source file, so its generated meta-object code is included right after it.
QTEST_MAIN(TestNotesSummarizer)
#include "tst_notessummarizer.moc"
