// The questions of a recorded call over a real library, the real AI service with scripted conversations and a
// faked recorder on a manual clock: what a tick or a click asks, what shows and glows, what lands beside the
// page and goes at the next recording, the sentences of each check, the back-off, and that a page that may
// not be sent never is, even when it turns so while the refresh waits.
#include "AI/FollowThrough/CallQuestionPrompt.h"
#include "AI/FollowThrough/RecordedCallQuestions.h"
#include "AI/Panel/AdviceRowRules.h"
#include "AI/Proactive/ProactiveRig.h"
#include "AI/Recording/SpokenLines.h"
#include "Advice/AdviceFiles.h"
#include "Storage/JsonSideFile.h"
#include "Support/FakeRecorder.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using Reason = QuestionRefreshRule::Reason;

namespace {

// The transcript section is what a page that isn't being recorded has to offer as spoken words.
// The prompt carries it apart from the note, so the note sent from this page is its first line
// alone.
const QString kPage = QStringLiteral("Renewal with Acme\n## Transcript\n[0:01] Them: the budget waits for the board\n");
// The order counts: a question's place in this list is the slot it must keep when a later reply
// repeats it in other words.
const QStringList kFour{QStringLiteral("Who sits on the board?"), QStringLiteral("When does the board meet?"),
                        QStringLiteral("What budget did you plan for?"), QStringLiteral("Who signs the renewal?")};
// Serves both as the line heard and as the quote in each scripted question, so the replies quote
// words that were really said. It is also long enough to set off a refresh as the first words of a
// call.
const QString kSaid = QStringLiteral("We need the security review signed before the pilot starts");

// Both values go into one arg() call, so a percent sign in a question can't be taken for the next
// placeholder. Nothing is escaped for JSON, so the texts must not contain quotation marks or
// backslashes.
QString replyOf(const QStringList &texts)
{
    QStringList items;
    for (const QString &text : texts)
        items << QStringLiteral("{\"text\":\"%1\",\"quote\":\"%2\"}").arg(text, kSaid);
    return QStringLiteral("{\"questions\":[") + items.join(u',') + QStringLiteral("]}");
}

// No list and an empty list both come out empty here. Tests that care about the difference compare
// the optional itself.
QStringList texts(const std::optional<QList<AdviceItem>> &items)
{
    QStringList out;
    for (const AdviceItem &item : items.value_or(QList<AdviceItem>()))
        out << item.text;
    return out;
}

// The questions object holds references to the recorder and to the base's model and services. It
// is made last in the constructor and, being the last member, is destroyed first.
struct Rig : ProactiveRig {
    FakeRecorder recorder;
    ScriptedReply answer = ScriptedReply::of(replyOf(kFour));
    std::unique_ptr<RecordedCallQuestions> calls;

    explicit Rig(const QString &body = kPage, bool ready = true) : ProactiveRig({.page = body, .ready = ready})
    {
        // The answer is looked up at each request, so a test can set a new one between two ticks.
        sessions.answer = [this](const SessionSpec &, const QString &) { return answer; };
        calls = std::make_unique<RecordedCallQuestions>(
            RecordedCallQuestions::Peers{m.model, *claude, *engine, recorder});
    }
    // The destructor's body runs before any member or base goes away, so pending work on the side
    // file ends while the library is still there.
    ~Rig() { calls->settleFiles(); }

    // Only the sessions named for call questions are counted, so other AI work can't disturb the
    // number of requests a test expects.
    QStringList prompts() const { return sessions.promptsTo(QStringLiteral("call_questions")); }
    QString assets() const { return AdviceFiles::attachmentFolder(m.lib.p1); }
    QString file() const { return assets() + u'/' + RecordedCallQuestions::fileName(); }
    // Returns once the refresh has ended and the side file has settled, so tests can look at the
    // disk straight away. By default it acts as a refresh asked for by hand.
    void refresh(bool manual = true)
    {
        wait(calls->refreshNow(QStringLiteral("p1"), manual));
        calls->settleFiles();
    }
    // The key is built with an empty quote although the scripted questions carry kSaid, so this
    // relies on a key made without the quote. No entry gives nullopt, which means that the
    // question isn't glowing.
    std::optional<QDateTime> glow(const QString &text) const
    {
        const QString key = AdviceRowRules::highlightKey(QStringLiteral("p1"), CallQuestionPrompt::question(text, {}));
        const auto it = engine->highlights().constFind(key);
        return it == engine->highlights().constEnd() ? std::nullopt : std::optional(*it);
    }
    // The watcher's echo of the side file and its folder is no outside change.
    bool echoIsOwn()
    {
        QSignalSpy outside(&m.model.library(), &LibrarySession::externalPathsChanged);
        m.model.library().filesChanged({file(), assets()});
        // Moves the manual clock on so that a report held back by a delay would come out before
        // the spy is read.
        m.clock.advance(1s);
        return m.model.library().isOwnWrite(file()) && m.model.library().isOwnWrite(assets()) && outside.isEmpty();
    }
    // The seconds are the position in the recording and have nothing to do with the fixture's
    // clock, which the tests move separately. The returned reason is nullopt when the rule asks
    // for nothing; in that case no refresh is running and the wait ends at once.
    std::optional<Reason> tick(double seconds)
    {
        const std::optional<Reason> reason = calls->tick(QStringLiteral("p1"), seconds, recorder.lines);
        (void)QTest::qWaitFor([&] { return !calls->refreshing(QStringLiteral("p1")); }, 5000);
        calls->settleFiles();
        return reason;
    }
};

} // namespace

// Two times run side by side here: the seconds given to hear() and tick() drive the rule for
// refreshing, while the fixture's clock drives glows, dates and the back-off. A test that needs
// both must move both.
class TestRecordedCallQuestions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aLiveCallsQuestionsGlowOnlyWhenNewKeepTheirSlotsAndLandBesideThePage()
    {
        Rig r;
        r.recorder.startRecording(QStringLiteral("p1"));
        // During a recording the page has an empty list, not nullopt, so the two cases can be told
        // apart before the first question arrives.
        QCOMPARE(r.calls->questions(QStringLiteral("p1")), std::optional(QList<AdviceItem>()));
        r.recorder.hear(SpokenLine::Speaker::them, kSaid, 1);
        QCOMPARE(r.tick(1.5), std::optional(Reason::firstWords));
        QCOMPARE(texts(r.calls->questions(QStringLiteral("p1"))), kFour);
        QCOMPARE(r.prompts().size(), 1);
        // The words come from the recorder's live lines: the page's own transcript, about the
        // budget, isn't in this block.
        QVERIFY(r.prompts().first().contains(u"<transcript>\n[0:01] Them: " + kSaid + u"\n</transcript>\n</call-questions>"));
        QVERIFY(r.prompts().first().contains(u"<note>\nRenewal with Acme\n</note>"));
        // Remembered so that the second round can tell a question that kept its glow from one that
        // got a new one.
        const QDateTime first = r.m.clock.now();
        for (const QString &text : kFour)
            QCOMPARE(r.glow(text), std::optional(first));
        const std::optional<RecordedCallQuestions::Saved> saved =
            RecordedCallQuestions::Saved::read(LibraryFixture::read(r.file()));
        QCOMPARE(texts(saved->questions), kFour);
        QVERIFY(r.echoIsOwn());

        // Two kept in other words, two new: the new ones take the dropped ones' slots and alone glow anew.
        r.m.clock.advance(30s);
        // The first and third texts reword kFour[0] and kFour[2]. They count as the same questions
        // and keep the old wording, while the other two replace kFour[1] and kFour[3] in slots two
        // and four.
        r.answer = ScriptedReply::of(replyOf({QStringLiteral("Who exactly sits on the board?"), QStringLiteral("Is legal involved yet?"),
                                              QStringLiteral("What budget did you plan for this?"), QStringLiteral("Which teams join the pilot?")}));
        r.recorder.hear(SpokenLine::Speaker::you, QStringLiteral("noted"), 20);
        // The first refresh was at 1.5 seconds. At 21.4 only 19.9 have passed and nothing is
        // asked; at 26.5 it is 25, and the interval is the reason given.
        QCOMPARE(r.tick(21.4), std::optional<Reason>());
        QCOMPARE(r.tick(26.5), std::optional(Reason::interval));
        const QStringList merged{kFour[0], QStringLiteral("Is legal involved yet?"), kFour[2], QStringLiteral("Which teams join the pilot?")};
        QCOMPARE(texts(r.calls->questions(QStringLiteral("p1"))), merged);
        // The earlier questions go along in slot order, as they stood before this reply was
        // merged.
        QVERIFY(r.prompts().last().contains(QStringLiteral("<current-questions>\n1. %1\n2. %2\n3. %3\n4. %4\n</current-questions>")
                                                .arg(kFour[0], kFour[1], kFour[2], kFour[3])));
        // The clock has moved 30 seconds since, so an unchanged time proves that the kept question
        // wasn't marked as new again.
        QCOMPARE(r.glow(kFour[0]), std::optional(first));
        QCOMPARE(r.glow(merged[1]), std::optional(r.m.clock.now()));
        QCOMPARE(r.glow(merged[3]), std::optional(r.m.clock.now()));
        QCOMPARE(texts(RecordedCallQuestions::Saved::read(LibraryFixture::read(r.file()))->questions), merged);
    }

    void aRefreshByHandOfAPageNotRecordedSendsItsTranscriptSectionsLastTwelveThousandCharacters()
    {
        QString transcript = QStringLiteral("[0:00] Them: the very first words");
        // Grown past 20000 characters so that the opening line lies well outside the last 12000,
        // which makes its absence from the prompt a real check of the cut.
        while (transcript.size() < 20000)
            transcript += QStringLiteral("\n[0:01] You: and then some more was said");
        // The heading after the transcript ends that section. The note is then the page without
        // it, so the title and the next steps stand directly together.
        Rig r(QStringLiteral("Renewal\n## Transcript\n") + transcript + QStringLiteral("\n## Next steps\nCall back"));
        r.refresh();
        QCOMPARE(r.prompts().size(), 1);
        // The cut is made by characters, not by lines, so the excerpt may begin in the middle of a
        // line.
        QVERIFY(r.prompts().first().contains(u"<transcript>\n" + transcript.right(12000) + u"\n</transcript>"));
        QVERIFY(!r.prompts().first().contains(QStringLiteral("the very first words")));
        QVERIFY(r.prompts().first().contains(QStringLiteral("<note>\nRenewal\n## Next steps\nCall back\n</note>")));
        QCOMPARE(texts(r.calls->questions(QStringLiteral("p1"))), kFour);
    }

    void theOpenPagesTypingIsAskedAboutAndLeftToTheEditorsOwnSave()
    {
        Rig r;
        r.m.model.editor().openPageByID(QStringLiteral("p1"));
        // Typed into the open editor and not yet saved, so the file on disk still has the old
        // first line when the refresh begins.
        r.m.page.type(QStringLiteral("Renewal with Acme, pilot in May\n## Transcript\n[0:01] Them: the budget waits for the board\n"));
        r.refresh();
        QCOMPARE(r.prompts().size(), 1);
        QVERIFY2(r.prompts().first().contains(u"<note>\nRenewal with Acme, pilot in May\n</note>"), qPrintable(r.prompts().first()));
        // Not written while the window waits: the editor saves it after its pause.
        QVERIFY(!LibraryFixture::read(r.m.lib.p1).contains("pilot in May"));
        // Moves past the editor's pause. The check is retried because the write may land a little
        // after the clock has moved.
        r.m.clock.advance(3s);
        QTRY_VERIFY(LibraryFixture::read(r.m.lib.p1).contains("pilot in May"));
    }

    void aLiveReplyWithNothingUsableLetsTheNextSubstantialLineAskAtOnce_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::newRow("prose") << QStringLiteral("I can't think of any questions right now.");
        QTest::newRow("no questions") << QStringLiteral("{\"questions\":[]}");
        // A run of opening braces that nothing closes, so it isn't whole JSON at any length.
        QTest::newRow("10 MB") << QString(10 * 1024 * 1024, u'{');
    }
    void aLiveReplyWithNothingUsableLetsTheNextSubstantialLineAskAtOnce()
    {
        QFETCH(QString, reply);
        Rig r;
        r.answer = ScriptedReply::of(reply, 1024 * 1024);
        r.recorder.startRecording(QStringLiteral("p1"));
        r.recorder.hear(SpokenLine::Speaker::them, kSaid, 1);
        QCOMPARE(r.tick(1.5), std::optional(Reason::firstWords));
        QCOMPARE(r.calls->questions(QStringLiteral("p1")), std::optional(QList<AdviceItem>()));
        QCOMPARE(r.calls->notice(QStringLiteral("p1")), std::optional<QString>());
        // An unusable reply doesn't count as a refresh. Were its time kept, the next line would
        // have to wait for the interval.
        QCOMPARE(r.calls->rule().lastRefresh, std::optional<double>());
        QVERIFY(!QFile::exists(r.file()));
        r.recorder.hear(SpokenLine::Speaker::you, kSaid, 3);
        // Only two seconds after the first try, yet the reason is first words again, because no
        // refresh has been recorded.
        QCOMPARE(r.tick(3.5), std::optional(Reason::firstWords));
        QCOMPARE(r.prompts().size(), 2);
    }

    void aNewRecordingTakesThePagesEarlierQuestionsOffScreenAndDisk()
    {
        Rig r;
        QVERIFY(QDir().mkpath(r.assets()));
        // Stands for the questions of an earlier call: they are written straight to disk, and this
        // object has not asked for them itself.
        RecordedCallQuestions::Saved before{{CallQuestionPrompt::question(kFour[0], kSaid)},
                                            QDateTime(QDate(2025, 3, 4), QTime(14, 5, 9), Qt::UTC)};
        JsonSideFile::save(before.toJson(), r.file());
        // Pins the form on disk: UTC, in whole seconds, ending in Z. A date with fractions is
        // refused on reading, as the test of damaged files shows.
        QVERIFY(LibraryFixture::read(r.file()).contains("\"updated\" : \"2025-03-04T14:05:09Z\""));
        QCOMPARE(texts(r.calls->questions(QStringLiteral("p1"))), QStringList{kFour[0]});
        r.recorder.startRecording(QStringLiteral("p1"));
        r.calls->recordingStarted(QStringLiteral("p1"));
        // The screen is checked before the files settle and the disk after: the questions must
        // vanish at once, even if removing the file takes longer.
        QCOMPARE(r.calls->questions(QStringLiteral("p1")), std::optional(QList<AdviceItem>()));
        r.calls->settleFiles();
        QVERIFY(!QFile::exists(r.file()));
        // A removal is echoed by the watcher just like a write, so it too has to be known as the
        // library's own.
        QVERIFY(r.echoIsOwn());
        QVERIFY(r.calls->recorded(QStringLiteral("p1")));
    }

    void eachCheckStopsTheRefreshWithItsSentence_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("notice"); // "-": none; "slow": the slow-down sentence for the service's pause
        // Being private outranks the request by hand, and no sentence is shown for it here.
        QTest::newRow("never sent, asked by hand") << "private" << true << 0 << "-";
        // Turning proactivity off stops only what the rule starts. The next row shows the same
        // setting letting a request by hand through.
        QTest::newRow("proactivity off, by the rule") << "off" << false << 0 << "-";
        QTest::newRow("proactivity off, asked by hand") << "off" << true << 1 << "-";
        QTest::newRow("nothing said, asked by hand") << "silent" << true << 0 << CallQuestionPrompt::nothingSaidSentence();
        QTest::newRow("nothing said, by the rule") << "silent" << false << 0 << "-";
        // The pause is the one obstacle whose sentence shows even when the rule asked; the others
        // stay silent unless the user did.
        QTest::newRow("the AI paused") << "paused" << false << 0 << "slow";
        QTest::newRow("no AI answers, asked by hand") << "unreachable" << true << 0 << CallQuestionPrompt::notConnectedSentence();
        QTest::newRow("no AI answers, by the rule") << "unreachable" << false << 0 << "-";
        QTest::newRow("a failure, asked by hand") << "broken" << true << 1 << "The model is gone.";
        QTest::newRow("a failure, by the rule") << "broken" << false << 1 << "-";
    }
    void eachCheckStopsTheRefreshWithItsSentence()
    {
        QFETCH(QString, how);
        QFETCH(bool, manual);
        QFETCH(int, requests);
        QFETCH(QString, notice);
        // Without a transcript section and with no recording running, the page has no spoken words
        // to ask about.
        Rig r(how == u"silent" ? QStringLiteral("Renewal with Acme\n") : kPage);
        if (how == u"private")
            r.m.model.operations().setAIPrivateNotebook(QStringLiteral("nb"), true);
        else if (how == u"off")
            r.m.lib.prefs->set(QStringLiteral("proactivity"), QStringLiteral("off"));
        else if (how == u"paused")
            r.claude->record(ClaudeFailure::RateLimited{}, true);
        else if (how == u"unreachable") {
            // A command-line AI this computer doesn't have.
            r.claude->setProvider(AIProviderKind::claudeCode);
        } else if (how == u"broken")
            r.answer = ScriptedReply::failing(ClaudeFailure::Other{QStringLiteral("The model is gone.")});
        // The obstacle has to be in place by now, since refresh() waits for the whole run before
        // it returns.
        r.refresh(manual);
        QCOMPARE(r.prompts().size(), requests);
        // This sentence depends on the service's pause and the current time, so it is worked out
        // here instead of being written in the row.
        if (notice == u"slow") {
            QCOMPARE(r.calls->backoffUntil(), r.claude->blockedUntil());
            notice = CallQuestionPrompt::slowDown(r.claude->blockedUntil(), r.m.clock.now());
        }
        QCOMPARE(r.calls->notice(QStringLiteral("p1")).value_or(QStringLiteral("-")), notice);
        QVERIFY(!r.calls->refreshing(QStringLiteral("p1")));
    }

    void aLimitedAnswerHoldsTicksOffUntilItsTimeAndTheNextQuestionsClearIt()
    {
        Rig r;
        r.recorder.startRecording(QStringLiteral("p1"));
        r.answer = ScriptedReply::failing(ClaudeFailure::RateLimited{});
        r.recorder.hear(SpokenLine::Speaker::them, kSaid, 1);
        QCOMPARE(r.tick(1.5), std::optional(Reason::firstWords));
        // Taken from the object and compared with the service's own time: the two must agree, or
        // ticks would start again while the service still refuses.
        const QDateTime until = r.calls->backoffUntil().value();
        QCOMPARE(until, r.claude->blockedUntil().value());
        QCOMPARE(r.calls->notice(QStringLiteral("p1")), CallQuestionPrompt::slowDown(until, r.m.clock.now()));
        // Comparing with slowDown() alone would pass whatever it said; the literal pins the
        // wording and the rounding to a minute.
        QCOMPARE(r.calls->notice(QStringLiteral("p1")),
                 QStringLiteral("Your AI asked Velt to slow down. Questions refresh again in about a minute."));
        // Fresh words give the rule something to ask about, so the back-off is all that holds the
        // next tick.
        r.recorder.hear(SpokenLine::Speaker::them, kSaid, 30);
        // Stops one millisecond short of the limit, where the tick must still be refused. The
        // single millisecond added below reaches it exactly, and there asking is allowed again.
        r.m.clock.advance(std::chrono::milliseconds(r.m.clock.now().msecsTo(until) - 1));
        QCOMPARE(r.tick(60), std::optional<Reason>());
        QCOMPARE(r.prompts().size(), 1);
        r.m.clock.advance(1ms);
        r.answer = ScriptedReply::of(replyOf(kFour));
        QCOMPARE(r.tick(61), std::optional(Reason::themRunEnded));
        QCOMPARE(r.prompts().size(), 2);
        // Questions that arrive take away both the sentence and the stored time, so an old limit
        // can't hold back later ticks.
        QCOMPARE(r.calls->notice(QStringLiteral("p1")), std::optional<QString>());
        QCOMPARE(r.calls->backoffUntil(), std::optional<QDateTime>());
        QCOMPARE(texts(r.calls->questions(QStringLiteral("p1"))), kFour);
    }

    void aNotebookTurnedNeverSendWhileTheRefreshWaitsGetsNothingSent_data()
    {
        QTest::addColumn<QString>("during");
        QTest::newRow("the editor's flush") << "flush";
        QTest::newRow("the status check") << "status";
    }
    void aNotebookTurnedNeverSendWhileTheRefreshWaitsGetsNothingSent()
    {
        QFETCH(QString, during);
        Rig r;
        // Changes the notebook in the middle of the refresh, after a check made at its start would
        // already have passed.
        const auto turnPrivate = [&r] { r.m.model.operations().setAIPrivateNotebook(QStringLiteral("nb"), true); };
        if (during == u"flush") {
            // An open page makes the refresh flush the editor first. The fake page reports that
            // script call, which gives an exact moment at which to turn the notebook.
            r.m.model.editor().openPageByID(QStringLiteral("p1"));
            r.m.page.onCall = [&](const QString &script) {
                if (script.contains(u"flush"))
                    turnPrivate();
            };
        } else {
            // The AI is being checked again as the refresh starts.
            r.claude->checkStatus();
            // Connected only after checkStatus() has been called, so that a change sent as the
            // check begins doesn't turn the notebook before the refresh is waiting.
            QObject::connect(r.claude, &ClaudeService::statusChanged, r.claude, turnPrivate);
        }
        r.recorder.startRecording(QStringLiteral("p1"));
        r.recorder.hear(SpokenLine::Speaker::them, kSaid, 1);
        r.refresh();
        // Confirms that the hook really ran, so the empty prompts below are the result of the
        // switch and not of a refresh that ended for another reason.
        QVERIFY(r.claude->isPrivate(QStringLiteral("p1")));
        QCOMPARE(r.prompts(), QStringList());
        // Not even a session may have been opened, which is stricter than finding that no prompt
        // was sent.
        QVERIFY(r.sessions.named(QStringLiteral("call_questions")).isEmpty());
        QCOMPARE(r.calls->questions(QStringLiteral("p1")), std::optional(QList<AdviceItem>()));
        QVERIFY(!QFile::exists(r.file()));
    }

    void aSideFileThatIsDamagedOrLeadsElsewhereIsNeitherReadNorWrittenThrough_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("a missing key") << "missing";
        QTest::newRow("a fractional date") << "fractional";
        QTest::newRow("an item that isn't advice") << "item";
        QTest::newRow("50 MB") << "large";
        QTest::newRow("an attachment folder that is a file") << "file";
        QTest::newRow("an attachment folder linked out of the library") << "link";
    }
    void aSideFileThatIsDamagedOrLeadsElsewhereIsNeitherReadNorWrittenThrough()
    {
        QFETCH(QString, how);
        Rig r;
        QTemporaryDir outside;
        // A side file that is whole. The rows for damaged contents change one thing in it, so that
        // change alone accounts for the refusal.
        const QByteArray valid = "{\"questions\":[{\"kind\":\"question\",\"text\":\"Who signs?\"}],\"updated\":\"2025-03-04T14:05:09Z\"}";
        // The file whose bytes are compared at the end: normally the side file, otherwise the file
        // standing in the folder's place or the one behind the link.
        QString watched = r.file();
        if (how == u"file") {
            watched = r.assets();
            // The contents are a valid side file, so it is the place and not the bytes that must
            // keep them from being read.
            LibraryFixture::write(watched, valid);
        } else if (how == u"link") {
            watched = outside.filePath(RecordedCallQuestions::fileName());
            LibraryFixture::write(watched, valid);
            QVERIFY(QFile::link(outside.path(), r.assets()));
        } else {
            QVERIFY(QDir().mkpath(r.assets()));
            QByteArray bytes = valid;
            if (how == u"missing")
                bytes.replace("\"updated\"", "\"changed\"");
            else if (how == u"fractional")
                bytes.replace("09Z", "09.250Z");
            else if (how == u"item")
                bytes.replace("\"kind\":\"question\"", "\"kind\":7");
            LibraryFixture::write(watched, bytes);
            // Grown on disk after writing, which avoids building 50 MB in memory; the added part
            // reads as zero bytes.
            if (how == u"large")
                QVERIFY(QFile(watched).resize(50 * 1024 * 1024));
        }
        const QByteArray before = LibraryFixture::read(watched);
        QCOMPARE(r.calls->questions(QStringLiteral("p1")), std::nullopt);
        r.refresh();
        // A side file that can't be used doesn't stop the refresh: the new questions are shown
        // from memory.
        QCOMPARE(texts(r.calls->questions(QStringLiteral("p1"))), kFour);
        // Only these two rows must keep the old bytes. In a proper folder the refresh may replace
        // a damaged side file with the new questions.
        if (how == u"file" || how == u"link") {
            // A new recording deletes the earlier side file, so this tries the removal as well as
            // the write that the refresh has already attempted.
            r.calls->recordingStarted(QStringLiteral("p1"));
            r.calls->settleFiles();
            QCOMPARE(LibraryFixture::read(watched), before);
        }
    }
};

QTEST_MAIN(TestRecordedCallQuestions)
#include "tst_recordedcallquestions.moc"
