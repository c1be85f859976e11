// The summary of a finished recording as the recorder starts it: the checks before any request and their
// sentences, privacy asked again before every request, one request or pieces at the budget's edge, the final
// request kept within the budget, a failing piece, summaries one after another and replies that can't be read.
#include "AI/FollowThrough/RecordingSummarizer.h"
#include "AI/Proactive/ProactiveRig.h"
#include "App/Core/FriendlyError.h"
#include "Support/FakeRecorder.h"

#include <QtTest>

#include <atomic>

namespace {

const QString p1 = QStringLiteral("p1");
const QString p2 = QStringLiteral("p2");

// The overview is pasted into the JSON without escaping, so callers must pass text with no quotes
// or backslashes. The gap names its element in lower case, "budget", which lets a test with a
// methodology check that the result takes the methodology's own spelling.
QString reply(const QString &overview)
{
    return u"{\"overview\":\""_qs + overview + u"\",\"nextSteps\":[{\"text\":\"Send the quote\",\"owner\":\"Dana\","
                                                 u"\"due\":\"Friday\"}],\"gaps\":[{\"element\":\"budget\",\"text\":\"No figure yet\"}]}";
}

// A reply whose digest is its overview alone.
QString overviewOnly(const QString &overview)
{
    // With no steps and no gaps the digest has exactly the overview's length, which the budget
    // test needs to land on an exact character count.
    return u"{\"overview\":\""_qs + overview + u"\",\"nextSteps\":[],\"gaps\":[]}";
}

// The tag a summary prompt puts its text under.
QString tagOf(const QString &prompt)
{
    // The search string is 10 characters long, so adding 10 lands on the first letter after the
    // "<", and the name runs up to the next ">". This relies on the text's tag following the note
    // directly and having no attributes. The note mustn't hold the same closing sequence, because
    // the first match wins.
    const qsizetype start = prompt.indexOf(u"\n</note>\n<") + 10;
    return prompt.mid(start, prompt.indexOf(u'>', start) - start);
}

QStringList tagsOf(const QStringList &prompts)
{
    QStringList tags;
    for (const QString &prompt : prompts)
        tags.append(tagOf(prompt));
    return tags;
}

Methodology bant()
{
    return Methodology{NoteMode::bant,
                       {{u"Budget"_qs, {}}, {u"Authority"_qs, {}}, {u"Need"_qs, {}}, {u"Timing"_qs, {}}}};
}

// Tests compare the whole result with this one, so an overview, step or gap left over beside the
// message would fail them too.
RecordingResults noAI(const QString &message)
{
    RecordingResults results;
    results.state = RecordingResults::NoAI{message};
    return results;
}

RecordingResults failed(const QString &message)
{
    RecordingResults results;
    results.state = RecordingResults::Failed{message};
    return results;
}

// The real AI service on a stub endpoint with scripted conversations, a page "p1" (and "p2") in the notebook
// "nb", the fake recorder that keeps each result, and a budget and methodology the test sets.
struct SummaryRig {
    // Members are built in this order and destroyed in reverse. The summarizer is given the model,
    // the service and the recorder, so it has to stay below them and go first.
    ProactiveRig ai;
    FakeRecorder recorder;
    // The budget and the methodology reach the summarizer through callbacks that read these
    // members, so a test can set them after the rig is built, as long as it does so before it asks
    // for a summary.
    qsizetype budget = 80000;
    std::optional<Methodology> methodology;
    RecordingSummarizer summarizer;

    // The two callbacks capture this rig's address, so a rig has to stay where it was built. Tests
    // keep it as a local variable and don't copy or move it.
    explicit SummaryRig(const QString &page = u""_qs, bool ready = true)
        : ai(setupOf(page, ready)),
          summarizer({ai.m.model, *ai.claude, recorder, [this](const QString &) { return methodology; },
                      [this] { return budget; }})
    {
        ai.sessions.answer = [](const SessionSpec &, const QString &) { return ScriptedReply::of(reply(u"We met."_qs)); };
        // An unready rig gets its consent recorded here, when the current party has a consent key,
        // so that a missing consent isn't what stops the summary in the tests about the
        // connection.
        if (!ready)
            if (const std::optional<QString> consent = AIConsent::key(ai.claude->currentParty()))
                ai.m.model.prefs().set(*consent, true);
    }

    static ProactiveRig::Setup setupOf(const QString &page, bool ready)
    {
        ProactiveRig::Setup setup;
        setup.page = page;
        setup.ready = ready;
        return setup;
    }
    void summarize(const QString &pageID, const QString &transcript)
    {
        ProactiveRig::wait(summarizer.summarize(pageID, transcript));
    }
    // Sessions are picked by the schema's name, "recording_summary". The tests read the list in
    // the order of sending: the pieces first, the final request last.
    QStringList prompts() const { return ai.sessions.promptsTo(u"recording_summary"_qs); }
    // Marks the whole notebook, then checks that the page inside it counts as private. A failing
    // QVERIFY leaves only this helper and not the test that called it, though the test is still
    // recorded as failed.
    void neverSend()
    {
        ai.m.model.operations().setAIPrivateNotebook(u"nb"_qs, true);
        QVERIFY(ai.claude->isPrivate(p1));
    }
    // The held reply's session, once a request is held.
    std::shared_ptr<ScriptedSession> holding() const
    {
        for (const auto &session : ai.sessions.made)
            if (session->heldCount() > 0)
                return session;
        return nullptr;
    }
};

} // namespace

// Each test function builds its own SummaryRig for each row, so results, sessions and scripted
// answers don't carry over. Qt Test runs a function once per row of the function with the same
// name and "_data" at its end.
class TestRecordingSummarizer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows fail several checks at once, and the expected sentence shows which check comes
    // first. Reordering the checks in the summarizer would change the sentence of at least one
    // row.
    void theChecksComeInOrderEachWithItsSentence_data()
    {
        QTest::addColumn<QString>("pageID");
        QTest::addColumn<bool>("neverSend");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("sentence"); // empty: no entry
        QTest::newRow("a page no longer in the library") << "gone" << false << "[0:01] You: hi" << true << "";
        // This row is private, has no transcript and has no connection. Only the privacy sentence
        // may appear, so privacy has to be asked before the other two.
        QTest::newRow("a private page with nothing transcribed")
            << "p1" << true << "" << false << RecordingSummarizer::privateSentence();
        // Without a connection either, the row still expects the sentence about the transcript, so
        // an empty transcript ends the summary before the AI's status matters.
        QTest::newRow("nothing transcribed before the AI is looked at")
            << "p1" << false << "" << false << RecordingSummarizer::nothingTranscribedSentence();
        QTest::newRow("no AI after one status check")
            << "p1" << false << "[0:01] You: hi" << false << RecordingSummarizer::connectSentence();
    }
    void theChecksComeInOrderEachWithItsSentence()
    {
        QFETCH(QString, pageID);
        QFETCH(bool, neverSend);
        QFETCH(QString, transcript);
        QFETCH(bool, connected);
        QFETCH(QString, sentence);
        SummaryRig rig(u""_qs, connected);
        if (!connected)
            rig.ai.m.model.prefs().set(u"ai.openai.customBaseURL"_qs, QString());
        if (neverSend)
            rig.neverSend();
        rig.summarize(pageID, transcript);
        // A page that is gone must leave the recorder untouched. The test therefore asks for no
        // results at all, not just for none under this page's ID.
        if (sentence.isEmpty())
            QVERIFY(rig.recorder.results.isEmpty());
        else
            QCOMPARE(rig.recorder.results.value(pageID), noAI(sentence));
        // Whichever check ends the summary, it has to do so before a prompt goes out.
        QCOMPARE(rig.prompts(), QStringList());
    }

    void oneRequestCarriesTheNoteWithoutItsTranscriptAndTheMethodology()
    {
        // The page already holds a transcript section from an earlier call. The note that is sent
        // ends before that heading, so the expected prompt has "Budget is tight" alone between the
        // note tags.
        SummaryRig rig(u"Budget is tight\n## Transcript\n\n[0:01] You: old call"_qs);
        rig.methodology = bant();
        rig.summarize(p1, u"[0:05] Them: we have money"_qs);
        const QStringList prompts = rig.prompts();
        QCOMPARE(prompts.size(), 1);
        QVERIFY2(prompts[0].contains(u"<note>\nBudget is tight\n</note>\n<transcript>\n[0:05] Them: we have money\n"
                                     u"</transcript>\n<methodology name=\"BANT\""),
                 qPrintable(prompts[0]));
        QVERIFY(!prompts[0].contains(u"old call"));
        const RecordingResults results = rig.recorder.results.value(p1);
        QCOMPARE(results.state, RecordingResults::State(RecordingResults::Done{}));
        QCOMPARE(results.overview, u"We met."_qs);
        // The scripted reply says "budget" and the result says "Budget": the gap is matched to the
        // methodology's element and takes that element's name.
        QCOMPARE(results.gaps, (QVector<RecordingResults::Gap>{{u"Budget"_qs, u"No figure yet"_qs}}));
        QCOMPARE(results.methodology, std::optional<QString>(u"BANT"_qs));
        QCOMPARE(rig.ai.sessions.named(u"recording_summary"_qs).first()->spec.systemPrompt,
                 RecordingSummary::systemPrompt());
    }

    // Two pieces, each answered with an overview of the given lengths; their
    // digests, "Part 1:\n…\n\nPart 2:\n…", take 18 characters besides the overviews.
    void theBudgetDecidesBetweenOneRequestAndPiecesAtEveryStep_data()
    {
        QTest::addColumn<qsizetype>("transcriptLength");
        QTest::addColumn<QList<qsizetype>>("overviews");
        QTest::addColumn<QStringList>("tags");
        // The margin is the part of the budget kept free beside the text. It comes to 2,000
        // characters, as a budget of 6,000 gives pieces of 4,000 further down, so the room here is
        // 10,288.
        const qsizetype room = 12288 - RecordingSummary::margin; // the note is empty
        QTest::newRow("transcript and margin equal to the budget: one request")
            << room << QList<qsizetype>{} << QStringList{"transcript"};
        // A transcript of 10,289 characters no longer fits one request. It goes out as a piece of
        // 10,288 and a piece of 1, and the two short digests then fit one final request.
        QTest::newRow("one character more: pieces, then their digests")
            << room + 1 << QList<qsizetype>{7, 7} << QStringList{"transcript", "transcript", "transcript-summaries"};
        // The transcript fills two pieces exactly. The overviews take 5,135 characters each,
        // 10,270 together, and the 18 characters of part headings bring the digests to 10,288,
        // just the room there is.
        QTest::newRow("digests equal to the budget: one final request")
            << 2 * room << QList<qsizetype>{5135, room - 18 - 5135}
            << QStringList{"transcript", "transcript", "transcript-summaries"};
        // With 5,136 for the second overview the digests come to 10,289. They are cut in two
        // themselves, each part gets a request under the summaries tag, and a third such request
        // is the final one: five in all.
        QTest::newRow("digests one character more: the digests in pieces first")
            << 2 * room << QList<qsizetype>{5135, room - 18 - 5135 + 1}
            << QStringList{"transcript", "transcript", "transcript-summaries", "transcript-summaries",
                           "transcript-summaries"};
    }
    void theBudgetDecidesBetweenOneRequestAndPiecesAtEveryStep()
    {
        QFETCH(qsizetype, transcriptLength);
        QFETCH(QList<qsizetype>, overviews);
        QFETCH(QStringList, tags);
        SummaryRig rig;
        rig.budget = 12288;
        // The lambda isn't mutable, so it counts through a shared pointer, and copies of it share
        // one count. Being atomic, the count also holds if replies are made on another thread.
        auto pieces = std::make_shared<std::atomic<int>>(0);
        rig.ai.sessions.answer = [pieces, overviews](const SessionSpec &, const QString &) {
            const int n = (*pieces)++;
            // The first replies have the lengths the row lists, and later ones say "short". A row
            // that lists none gets "short" at once, and the second round of digests stays small
            // enough for one final request.
            return ScriptedReply::of(overviewOnly(n < overviews.size() ? QString(overviews[n], u'x') : u"short"_qs), 4096);
        };
        // A transcript with no line breaks is cut exactly at the piece size, which keeps the row's
        // arithmetic exact.
        rig.summarize(p1, QString(transcriptLength, u'w'));
        const QStringList prompts = rig.prompts();
        // The lengths measured below leave the note out, so the note has to be empty for them to
        // mean anything.
        QVERIFY2(prompts.value(0).contains(u"<note>\n\n</note>"), qPrintable(prompts.value(0).left(200)));
        QCOMPARE(tagsOf(prompts), tags);
        for (const QString &prompt : prompts) {
            // Adding 8 moves from the start of "</note>" to the "<" of the next tag. The search
            // then finds that tag's ">", and adding 2 steps over it and the line break to the
            // first character of the text.
            const qsizetype open = prompt.indexOf(u'>', prompt.indexOf(u"</note>\n<") + 8) + 2;
            // The closing tag is matched only up to "</transcript", so the same search ends both a
            // transcript and its summaries.
            const qsizetype text = prompt.indexOf(u"\n</transcript", open) - open;
            QVERIFY2(text + RecordingSummary::margin <= rig.budget, qPrintable(QString::number(text)));
        }
        QCOMPARE(rig.recorder.results.value(p1).state, RecordingResults::State(RecordingResults::Done{}));
    }

    void piecesWhoseRepliesYieldNothingStillEndInTheFinalRequest()
    {
        SummaryRig rig;
        rig.budget = 6000; // five pieces
        // Replies to the pieces aren't JSON, so they give no digest. Only the prompt with the
        // summaries tag gets a reply that can be read.
        rig.ai.sessions.answer = [](const SessionSpec &, const QString &prompt) {
            return ScriptedReply::of(prompt.contains(u"<transcript-summaries>") ? reply(u"We met."_qs)
                                                                                : u"Nothing to say."_qs);
        };
        rig.summarize(p1, QString(20000, u'w'));
        const QStringList prompts = rig.prompts();
        // Pieces of 4,000 characters make five requests out of 20,000, and the final request is
        // the sixth. An unreadable piece is passed over, unlike a failing one, which ends the
        // summary.
        QCOMPARE(prompts.size(), 6);
        QVERIFY2(prompts.last().contains(u"<transcript-summaries>\n\n</transcript-summaries>"), qPrintable(prompts.last()));
        QCOMPARE(rig.recorder.results.value(p1).overview, u"We met."_qs);
    }

    void aNotebookMarkedNeverSendDuringAWaitGetsNoFurtherRequest_data()
    {
        QTest::addColumn<QString>("during");
        QTest::addColumn<int>("sent");
        QTest::newRow("the status check") << "status" << 0;
        QTest::newRow("the page read") << "read" << 0;
        QTest::newRow("the first piece's request") << "piece" << 1;
    }
    void aNotebookMarkedNeverSendDuringAWaitGetsNoFurtherRequest()
    {
        QFETCH(QString, during);
        QFETCH(int, sent);
        SummaryRig rig(u""_qs, during != u"status");
        // The flag "asked" keeps status changes from before the summary out of the test, and
        // "marked" makes the marking happen once, however often the signal or the recorder calls
        // back.
        bool asked = false, marked = false;
        if (during == u"status") {
            connect(rig.ai.claude, &ClaudeService::statusChanged, &rig.summarizer, [&] {
                // The order of the two conditions matters: the exchange runs only once "asked" is
                // true, so an early status change doesn't use up the single marking.
                if (asked && !std::exchange(marked, true))
                    rig.neverSend();
            });
        } else if (during == u"read") {
            // The recorder reports the Working state when the status check is behind and the page
            // is about to be read. Marking the notebook at that moment puts the change inside the
            // page read.
            rig.recorder.onChanged(&rig.summarizer, [&] {
                if (rig.recorder.results.value(p1).state == RecordingResults::State(RecordingResults::Working{}) &&
                    !std::exchange(marked, true))
                    rig.neverSend();
            });
        } else {
            rig.budget = 6000;
            auto first = std::make_shared<std::atomic<bool>>(true);
            rig.ai.sessions.answer = [first](const SessionSpec &, const QString &) {
                ScriptedReply answer = ScriptedReply::of(reply(u"A piece."_qs));
                // The exchange returns true for the first request only, so the first reply is held
                // back until the test releases it and later ones come at once.
                return first->exchange(false) ? std::move(answer).holding() : answer;
            };
        }
        QFuture<void> summary = rig.summarizer.summarize(p1, QString(20000, u'w'));
        asked = true;
        if (during == u"piece") {
            // The notebook must be marked while the first request is out, so the test waits until
            // its reply is held. Marked any earlier, the notebook would get no request at all, and
            // the row expects one.
            QTRY_VERIFY(rig.holding());
            rig.neverSend();
            marked = true;
            rig.holding()->release();
        }
        ProactiveRig::wait(summary);
        // Shows that the wait named by the row was really reached. Otherwise a summary that ended
        // early for another reason could be mistaken for the case under test.
        QVERIFY(marked);
        QCOMPARE(rig.recorder.results.value(p1), noAI(RecordingSummarizer::privateSentence()));
        QCOMPARE(rig.prompts().size(), sent);
    }

    void aFailingSecondPieceEndsTheSummaryAndTheRestIsNeverAsked()
    {
        SummaryRig rig;
        rig.budget = 6000; // pieces of 4,000 characters: five of them
        const ClaudeFailure failure = ClaudeFailure::Other{u"The model crashed."_qs};
        auto n = std::make_shared<std::atomic<int>>(0);
        rig.ai.sessions.answer = [n, failure](const SessionSpec &, const QString &) {
            // The counter is raised before it is compared, so the second request is the one that
            // fails.
            return ++*n == 2 ? ScriptedReply::failing(failure) : ScriptedReply::of(reply(u"A piece."_qs));
        };
        rig.summarize(p1, QString(20000, u'w'));
        // Two requests mean that the failed piece isn't tried again, that pieces three to five
        // aren't sent, and that no final request is made from the first digest alone.
        QCOMPARE(rig.prompts().size(), 2);
        QCOMPARE(rig.recorder.results.value(p1), failed(FriendlyError::message(ClaudeFailureError(failure, std::nullopt))));
    }

    void summariesRunOneAfterAnother()
    {
        SummaryRig rig;
        auto first = std::make_shared<std::atomic<bool>>(true);
        rig.ai.sessions.answer = [first](const SessionSpec &, const QString &) {
            ScriptedReply answer = ScriptedReply::of(reply(u"We met."_qs));
            return first->exchange(false) ? std::move(answer).holding() : answer;
        };
        // Neither call is waited for, so the second summary is asked for while the first is still
        // under way.
        QFuture<void> one = rig.summarizer.summarize(p1, u"[0:01] You: first"_qs);
        QFuture<void> two = rig.summarizer.summarize(p2, u"[0:01] You: second"_qs);
        QTRY_VERIFY(rig.holding());
        // While the first reply is held, the second page has no entry at all, not even a Working
        // one, so a waiting summary hasn't touched the recorder yet.
        QVERIFY(!rig.recorder.results.contains(p2));
        QCOMPARE(rig.prompts().size(), 1);
        rig.holding()->release();
        // Only the second summary is waited for. That the first is finished by then follows from
        // their order, and the next line checks it.
        ProactiveRig::wait(two);
        QVERIFY(one.isFinished());
        QCOMPARE(rig.recorder.results.value(p1).state, RecordingResults::State(RecordingResults::Done{}));
        QCOMPARE(rig.recorder.results.value(p2).state, RecordingResults::State(RecordingResults::Done{}));
        QVERIFY(rig.prompts().at(1).contains(u"second"));
    }

    void aReplyThatCantBeReadEndsInNothingToShowAndTheNextSummaryGoesOn_data()
    {
        QTest::addColumn<QString>("bad");
        // 10 << 20 is 10,485,760 characters, and neither the string nor the object is ever closed,
        // so there is no object to read however much of the reply is kept.
        QTest::newRow("ten megabytes") << u"{\"overview\":\""_qs + QString(10 << 20, u'x');
        QTest::newRow("not JSON") << u"Sorry, I can't help with that."_qs;
        QTest::newRow("two objects") << u"{\"overview\":\"a\"}\n{\"overview\":\"b\"}"_qs;
    }
    void aReplyThatCantBeReadEndsInNothingToShowAndTheNextSummaryGoesOn()
    {
        QFETCH(QString, bad);
        SummaryRig rig;
        auto first = std::make_shared<std::atomic<bool>>(true);
        rig.ai.sessions.answer = [first, bad](const SessionSpec &, const QString &) {
            ScriptedReply answer;
            // The bad text is set as the reply's only piece and goes to the first request. Both
            // transcripts are short enough for one request, so the second page gets the readable
            // reply.
            answer.pieces = {first->exchange(false) ? bad : reply(u"We met."_qs)};
            return answer;
        };
        QFuture<void> one = rig.summarizer.summarize(p1, u"[0:01] You: first"_qs);
        rig.summarize(p2, u"[0:01] You: second"_qs);
        QVERIFY(one.isFinished());
        // The request itself succeeded, so the result is Failed with a sentence naming the AI, not
        // NoAI. The queue has to move on all the same, which the second page shows.
        QCOMPARE(rig.recorder.results.value(p1),
                 failed(RecordingSummarizer::returnedNothingSentence(rig.ai.claude->statusName())));
        QCOMPARE(rig.recorder.results.value(p2).state, RecordingResults::State(RecordingResults::Done{}));
    }
};

// The test class is declared in a .cpp, so the code moc makes for its Q_OBJECT has to be included
// here, below the class.
QTEST_MAIN(TestRecordingSummarizer)
#include "tst_recordingsummarizer.moc"
