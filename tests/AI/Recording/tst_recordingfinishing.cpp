// The recorder's finishing road on a manual clock: which chunks it still processes, the transcript and summary
// it starts, the page it makes when the recording's page is gone, the choice that ends a recording and deletes
// its folder only once the transcript is in the page and its late work ended, and the recovery of leftovers.
#include "Support/RecorderRig.h"
#include "App/Core/SheetHost.h"
#include "App/Library/LibrarySession.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

// One chunk to be planted by leftover(). A default entry has a microphone file, no mixed file and
// no text, so finishing would still have to join and transcribe it; setting either field takes one
// of those jobs away.
struct LeftoverChunk {
    bool mixed = false;
    std::optional<QString> text;
};

// A recording left in the recordings folder by an earlier run: one minute-long chunk per entry, each with a
// microphone file (and its mixed file when it says so), started `minutesAgo` before the clock's now.
RecordingManifest leftover(RecorderRig &r, const QVector<LeftoverChunk> &chunks, int minutesAgo = 10,
                           const QString &pageID = QStringLiteral("p1"))
{
    // A second store on the recorder's own root writes the leftover straight to disk, so the
    // recorder learns of it only when it looks for leftovers there.
    RecordingStore store(r.recorder->store().root());
    // A negative `minutesAgo` puts the start after the clock's now, which makes the leftover newer
    // than a recording the test has just made.
    RecordingManifest left = store.create(pageID, r.m.clock.now().addSecs(-60 * minutesAgo));
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        // The chunks lie end to end: the third, index 2, starts at 120 s and ends at 180 s.
        // Expected transcript times are counted from these offsets.
        RecordedChunk chunk{i, 60.0 * double(i), 60, RecordedChunk::fileName(RecordedChunk::Side::mic, i), {}, {},
                            chunks.at(i).text, {}};
        // The sound is copied under the chunk's own file name, so deleting the recording's folder
        // in a test leaves the rig's source file alone.
        QFile::copy(r.sound(QStringLiteral("a")), QDir(store.folder(left.id)).filePath(*chunk.mic));
        if (chunks.at(i).mixed) {
            chunk.mixed = RecordedChunk::fileName(RecordedChunk::Side::mixed, i);
            QFile::copy(r.sound(QStringLiteral("a")), QDir(store.folder(left.id)).filePath(*chunk.mixed));
        }
        left.chunks.append(chunk);
    }
    // Saved after the last chunk is appended, so the manifest on disk names every file copied
    // above. The caller gets a copy: a test that changes it must save it again, because recovery
    // reads what is on disk.
    store.save(left);
    return left;
}

// A recording whose capture stop outlived the stop's five seconds and whose last chunk comes after finishing,
// its joining held until the test lets it go.
void recordWithLateWork(RecorderRig &r)
{
    // The order matters. The capture's stop is held before stop() is called, so the five seconds
    // run out and the recording finishes with chunk 0 alone, giving the one audio choice waited
    // for. The hold on joining names mixed-1.m4a and is set before finishStop() hands over the
    // second chunk, 12 s long; set afterwards, the join could already be through. On return that
    // join has begun and stays open until the test finishes `composeHeld`.
    r.startRecording();
    r.capture->closeChunk(r.sound(QStringLiteral("a")), std::nullopt, 60);
    FakeAudioCapture *capture = r.capture;
    capture->holdStop = true;
    r.recorder->stop();
    r.m.clock.advance(5000ms);
    QTRY_COMPARE(r.recorder->audioChoices().size(), 1);
    r.holdComposeOf = QStringLiteral("mixed-1.m4a");
    capture->finishStop(r.sound(QStringLiteral("c")), std::nullopt, 12);
    QTRY_VERIFY(r.composeHeld);
}

} // namespace

// Each test builds its own RecorderRig, so no recording, folder or clock time carries over.
// Recordings reach finishing in two ways: recorded and stopped through the fake capture, or
// planted on disk with leftover() and taken up by recovery. Results are read from the recorder,
// from the fakes' lists of what they were asked, and from the manifest on disk.
class TestRecordingFinishing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Joining and transcribing are decided apart: `composed` lists the mixed files expected to be
    // made, `asked` the files expected at the transcriber. A missing mixed file alone calls for a
    // join, and either the chunk's own text or live lines covering it spare the transcriber.
    void finishingProcessesOnlyChunksWithoutAMixedFileOrAnyText_data()
    {
        QTest::addColumn<bool>("mixed");
        QTest::addColumn<bool>("transcribed");
        QTest::addColumn<bool>("covered");
        QTest::addColumn<QStringList>("composed");
        QTest::addColumn<QStringList>("asked");
        QTest::newRow("mixed and transcribed") << true << true << false << QStringList() << QStringList();
        QTest::newRow("mixed and covered by live lines") << true << false << true << QStringList() << QStringList();
        QTest::newRow("covered by live lines but never mixed")
            << false << false << true << QStringList{QStringLiteral("mixed-0.m4a")} << QStringList();
        QTest::newRow("mixed but neither transcribed nor covered")
            << true << false << false << QStringList() << QStringList{QStringLiteral("mic-0.m4a")};
    }
    void finishingProcessesOnlyChunksWithoutAMixedFileOrAnyText()
    {
        QFETCH(bool, mixed);
        QFETCH(bool, transcribed);
        QFETCH(bool, covered);
        QFETCH(QStringList, composed);
        QFETCH(QStringList, asked);
        RecorderRig r;
        r.writePages();
        // Without a transcript the text is absent rather than an empty string.
        RecordingManifest left =
            leftover(r, {{mixed, transcribed ? std::optional<QString>(QStringLiteral("You: hello")) : std::nullopt}});
        // The live window from 0 to 60 s spans the whole of the single chunk, so its one line at 5
        // s is enough to count the chunk as heard. The second save replaces the manifest
        // leftover() wrote without live lines.
        if (covered) {
            left.liveFrom = 0;
            left.liveSaved = 60;
            left.live = QVector<SpokenLine>{{5, std::nullopt, you, QStringLiteral("heard live")}};
            RecordingStore(r.recorder->store().root()).save(left);
        }
        // The checks that follow don't wait, so they rely on finishing being through when this
        // returns.
        r.recoverOffered(left.id);
        QCOMPARE(r.composed, composed);
        QCOMPARE(r.speech->asked, asked);
        QCOMPARE(r.transcriptsWritten.size(), 1);
        QCOMPARE(r.recorder->audioChoices().size(), 1);
        QCOMPARE(r.recorder->audioChoices().first().written, std::optional<bool>(true));
        QCOMPARE(r.onDisk().written, std::optional<bool>(true));
        // Holds in all four rows: the mixed file was either there from the start or has just been
        // joined and recorded in the manifest.
        QCOMPARE(r.onDisk().chunks.first().mixed, std::optional<QString>(QStringLiteral("mixed-0.m4a")));
    }

    void aStoppedRecordingIsWrittenSummarizedAndQueuedForItsAudioChoice()
    {
        RecorderRig r;
        r.writePages();
        // Keyed by the chunk's microphone file, whose speech is labelled "You". The segment starts
        // 2 s into the chunk at offset 0, hence "[0:02] You: hello there" in the summary's input.
        r.speech->segmentsOf.insert(QStringLiteral("mic-0.m4a"), {{2, QStringLiteral("hello there")}});
        r.recordAndStop();
        QCOMPARE(r.transcriptsWritten.size(), 1);
        QCOMPARE(r.transcriptsWritten.first().chunks.first().text, std::optional<QString>(QStringLiteral("You: hello there")));
        QTRY_COMPARE(r.summarized.size(), 1);
        QCOMPARE(r.summarized.first(), std::make_pair(QStringLiteral("p1"), QStringLiteral("[0:02] You: hello there")));
        QVERIFY(r.recorder->summaryTask());
        QTRY_VERIFY(r.recorder->summaryTask()->isFinished());
        QCOMPARE(r.recorder->lastFinished()->id, r.recorder->audioChoices().first().id);
        // A finished recording is no longer the current one; it is reached through lastFinished()
        // and the audio choices instead.
        QVERIFY(!r.recorder->manifest());
        QVERIFY(r.recorder->recordedPages().contains(QStringLiteral("p1")));
        QVERIFY(r.m.model.sheets().isRequested(QStringLiteral("audioChoice")));
    }

    void theLiveTranscriptIsFinishedWithItsLastWordsBeforeTheSectionIsWritten()
    {
        RecorderRig r;
        r.writePages();
        // Must be set before the recording starts, since the live transcriber belongs to that
        // start.
        r.withLive = true;
        r.startRecording();
        // Speech is sent only once the live window has opened; its start is what lets the lines
        // cover the chunk.
        QTRY_VERIFY(r.recorder->manifest()->liveFrom);
        FakeLiveSpeech *live = r.live;
        live->say(3, you, QStringLiteral("hello all"));
        r.capture->closeChunk(r.sound(QStringLiteral("a")), r.sound(QStringLiteral("b")), 60);
        // These words come out only when the transcriber is finished, so the section holds two
        // lines, at 3 s and 50 s, only if writing waits for that.
        live->lastWords = SpokenLine{50, std::nullopt, them, QStringLiteral("goodbye then")};
        // The transcriber's thread may still speak after it finished and was let go.
        const std::function<void(SpokenLine)> saysLate = live->onPhrase;
        r.recorder->stop();
        QTRY_COMPARE(r.transcriptsWritten.size(), 1);
        QCOMPARE(r.transcriptsWritten.first().live->size(), 2);
        QCOMPARE(r.transcriptsWritten.first().live->last().text, QStringLiteral("goodbye then"));
        QCOMPARE(r.speech->asked, QStringList()); // the live lines cover the chunk
        // `saysLate` is a copy of the callback, so it can be called even after the transcriber is
        // gone. The settling gives the late line its chance to do harm before memory and disk are
        // both checked for two lines still.
        saysLate(SpokenLine{55, std::nullopt, you, QStringLiteral("too late")});
        r.settle();
        QCOMPARE(r.recorder->lastFinished()->live->size(), 2);
        QCOMPARE(r.onDisk().live->size(), 2);
    }

    void aLeftoverWhoseTranscriptIsInThePageGetsNoSectionAndNoSummary()
    {
        RecorderRig r;
        r.writePages();
        RecordingManifest left = leftover(r, {{true, QStringLiteral("You: hello")}});
        // This flag on disk is what tells recovery that the section exists. The audio choice is
        // still due, as the folder is still there.
        left.written = true;
        RecordingStore(r.recorder->store().root()).save(left);
        r.recoverOffered(left.id);
        // Lets queued work run, so that a summary wrongly started would show up before the count
        // of zero is checked.
        QCoreApplication::processEvents();
        QCOMPARE(r.transcriptsWritten.size(), 0);
        QCOMPARE(r.summarized.size(), 0);
        QCOMPARE(r.recorder->audioChoices().size(), 1);
        QCOMPARE(r.recorder->audioChoices().first().id, left.id);
    }

    void aRecordingWhosePageIsGoneGetsANewPageInTheOpenPagesSection_data()
    {
        QTest::addColumn<QString>("pageTitle");
        QTest::addColumn<QString>("newTitle");
        QTest::newRow("titled") << QStringLiteral("Weekly sync") << QStringLiteral("Weekly sync (recording)");
        QTest::newRow("untitled") << QString() << QStringLiteral("Meeting (recording)");
    }
    void aRecordingWhosePageIsGoneGetsANewPageInTheOpenPagesSection()
    {
        QFETCH(QString, pageTitle);
        QFETCH(QString, newTitle);
        RecorderRig r;
        r.writePages();
        // "gone" is the ID of a page the library doesn't have, which forces finishing to make one.
        RecordingManifest left = leftover(r, {{true, QStringLiteral("You: hello")}}, 10, QStringLiteral("gone"));
        // In the untitled row the title stays unset, not empty, and the new page falls back to
        // "Meeting".
        if (!pageTitle.isEmpty())
            left.pageTitle = pageTitle;
        RecordingStore(r.recorder->store().root()).save(left);
        r.recoverOffered(left.id);
        QCOMPARE(r.transcriptsWritten.size(), 1);
        const QString made = r.transcriptsWritten.first().pageID;
        const PageInfo page = r.m.model.library().snapshot().pagesByID.value(made);
        QCOMPARE(page.title, newTitle);
        QCOMPARE(page.sectionID, QStringLiteral("s1"));
        QCOMPARE(r.m.model.editor().openPage()->id, QStringLiteral("p1")); // not opened
        // The manifest has to follow the recording to the new page, on disk as well as in the
        // audio choice. The old ID still counts among the recorded pages, and the summary goes to
        // the new one.
        QCOMPARE(r.onDisk().pageID, made);
        QCOMPARE(r.recorder->audioChoices().first().pageID, made);
        QVERIFY(r.recorder->recordedPages().contains(QStringLiteral("gone")));
        QTRY_COMPARE(r.summarized.size(), 1);
        QCOMPARE(r.summarized.first().first, made);
    }

    // `lands` says whether the page confirms that it took the transcript. Without that
    // confirmation the folder may be the sole copy of what was said, so done() has to leave it.
    void doneDeletesTheFolderOnlyWhenTheTranscriptIsInThePage_data()
    {
        QTest::addColumn<bool>("lands");
        QTest::newRow("in the page") << true;
        QTest::newRow("never confirmed") << false;
    }
    void doneDeletesTheFolderOnlyWhenTheTranscriptIsInThePage()
    {
        QFETCH(bool, lands);
        RecorderRig r;
        r.writePages();
        r.transcriptLands = lands;
        r.recordAndStop();
        const RecordingManifest choice = r.recorder->audioChoices().first();
        QFuture<void> ended = r.recorder->done(choice);
        QTRY_VERIFY(ended.isFinished());
        // The choice leaves the queue and its sheet is withdrawn in both rows; the confirmation
        // decides only about the folder.
        QVERIFY(r.recorder->audioChoices().isEmpty());
        QVERIFY(!r.m.model.sheets().isRequested(QStringLiteral("audioChoice")));
        QCOMPARE(r.folderKept(choice.id), !lands);
        if (!lands) {
            // Offered for recovery at the next start.
            r.recorder->checkForLeftovers();
            QTRY_VERIFY(r.recorder->recoverable());
            QCOMPARE(r.recorder->recoverable()->id, choice.id);
        }
    }

    // The folder used to go when the last stretch gave up at 30 s, under the late chunk still being joined.
    void doneWaitsForLateWorkPastTheLastStretchUnlessTheAppQuits_data()
    {
        QTest::addColumn<bool>("quitFirst");
        QTest::newRow("the late work ends") << false;
        QTest::newRow("a quit comes first") << true;
    }
    void doneWaitsForLateWorkPastTheLastStretchUnlessTheAppQuits()
    {
        QFETCH(bool, quitFirst);
        RecorderRig r;
        r.writePages();
        // From here chunk 1 is still being joined while the recording already waits for its audio
        // choice.
        recordWithLateWork(r);
        const RecordingManifest choice = r.recorder->audioChoices().first();
        QFuture<void> ended = r.recorder->done(choice);
        // The first step stops 1 ms short of the 30 s limit and the second goes past it, 30,999 ms
        // in all. Events are processed in between so that work due by then runs before the clock
        // moves on.
        r.m.clock.advance(29999ms);
        QCoreApplication::processEvents();
        r.m.clock.advance(1000ms); // the stretch gave up
        r.settle();
        // Giving up the stretch must neither end done() nor delete the folder while the join may
        // still write into it.
        QVERIFY(!ended.isFinished());
        QVERIFY(r.folderKept(choice.id));
        if (quitFirst)
            QVERIFY(r.recorder->stopForQuit().isFinished()); // the quit isn't held by the late work
        r.composeHeld->finish();
        QTRY_VERIFY(ended.isFinished());
        // Without a quit the folder goes once the late work has ended. After a quit it stays,
        // although the transcript is in the page, and its manifest lists chunk 1 beside chunk 0.
        QCOMPARE(r.folderKept(choice.id), quitFirst);
        if (quitFirst) // the late chunk is in the folder recovery offers
            QCOMPARE(indexes(r.recorder->store().read(choice.id)->chunks), QVector<qint64>({0, 1}));
    }

    void leftoversAreOfferedOldestFirstAndDiscardingOffersTheNext()
    {
        RecorderRig r;
        // The newer one is created first, so offering them in order of creation would fail the
        // test.
        const RecordingManifest newer = leftover(r, {{true, std::nullopt}}, 5);
        const RecordingManifest older = leftover(r, {{true, std::nullopt}}, 50);
        r.recorder->checkForLeftovers();
        QTRY_VERIFY(r.recorder->recoverable());
        QCOMPARE(r.recorder->recoverable()->id, older.id);
        r.recorder->discardRecovered();
        // This wait passes as soon as any leftover is offered, so the discarded one must already
        // be withdrawn when discardRecovered() returns; otherwise the next line would see the
        // older ID.
        QTRY_VERIFY(r.recorder->recoverable());
        QCOMPARE(r.recorder->recoverable()->id, newer.id);
        QVERIFY(!r.folderKept(older.id));
        QVERIFY(r.m.model.sheets().isRequested(QStringLiteral("recoverRecording")));
    }

    void recoveringOffersTheNextLeftover()
    {
        RecorderRig r;
        r.writePages();
        const RecordingManifest newer = leftover(r, {{true, QStringLiteral("You: later")}}, 5);
        const RecordingManifest older = leftover(r, {{true, QStringLiteral("You: sooner")}}, 50);
        // Taking up the older recording puts it in the audio choices, and the newer one is then
        // offered without another call to checkForLeftovers().
        r.recoverOffered(older.id);
        QTRY_VERIFY(r.recorder->recoverable());
        QCOMPARE(r.recorder->recoverable()->id, newer.id);
        QCOMPARE(r.recorder->audioChoices().first().id, older.id);
    }

    // Live lines count only up to `liveSaved`. At 120 they cover the first two chunks, and just
    // mic-2.m4a is transcribed. When nothing was saved the window ends where it began, at 1 s, so
    // all three chunks go to the transcriber and the lines at 10 s and 70 s are dropped.
    void recoveryEndsTheLiveWindowAtTheLastChunkSavedWithIt_data()
    {
        QTest::addColumn<double>("liveSaved"); // negative: none saved
        QTest::addColumn<double>("liveThrough");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QString>("transcript");
        QTest::newRow("saved at 120") << 120.0 << 120.0 << QStringList{QStringLiteral("mic-2.m4a")}
                                      << QStringLiteral("[0:10] You: first\n[1:10] You: second\n[2:05] You: from audio");
        QTest::newRow("never saved")
            << -1.0 << 1.0
            << QStringList{QStringLiteral("mic-0.m4a"), QStringLiteral("mic-1.m4a"), QStringLiteral("mic-2.m4a")}
            << QStringLiteral("[2:05] You: from audio");
    }
    void recoveryEndsTheLiveWindowAtTheLastChunkSavedWithIt()
    {
        QFETCH(double, liveSaved);
        QFETCH(double, liveThrough);
        QFETCH(QStringList, asked);
        QFETCH(QString, transcript);
        RecorderRig r;
        r.writePages();
        // Only the third chunk yields text from audio: 5 s into a chunk that starts at 120 s gives
        // [2:05]. The other two are asked for in the second row but add no lines.
        r.speech->segmentsOf.insert(QStringLiteral("mic-2.m4a"), {{5, QStringLiteral("from audio")}});
        RecordingManifest left = leftover(r, {{true, std::nullopt}, {true, std::nullopt}, {true, std::nullopt}});
        // The window opens 1 s into the first chunk, and that chunk still counts as covered when
        // the window reaches 120 s.
        left.liveFrom = 1;
        if (liveSaved >= 0)
            left.liveSaved = liveSaved;
        // The line at 130 s lies beyond the window in both rows and must not appear beside the
        // third chunk's own transcript.
        left.live = QVector<SpokenLine>{{10, std::nullopt, you, QStringLiteral("first")},
                                        {70, std::nullopt, you, QStringLiteral("second")},
                                        {130, std::nullopt, you, QStringLiteral("past the window")}};
        RecordingStore(r.recorder->store().root()).save(left);
        r.recoverOffered(left.id);
        QCOMPARE(r.speech->asked, asked);
        QCOMPARE(r.transcriptsWritten.first().liveThrough, std::optional<double>(liveThrough));
        QCOMPARE(r.onDisk().liveThrough, std::optional<double>(liveThrough));
        QTRY_COMPARE(r.summarized.size(), 1);
        QCOMPARE(r.summarized.first().second, transcript);
    }

    void aRecordingWaitingForItsAudioChoiceIsNeverOffered()
    {
        RecorderRig r;
        r.writePages();
        // With the transcript unconfirmed, the recording on disk looks like one recovery should
        // offer; what keeps it back is that it still waits for its audio choice.
        r.transcriptLands = false;
        r.recordAndStop();
        const QString waiting = r.recorder->audioChoices().first().id;
        // Started five minutes after the clock's now, so the waiting recording is the older of the
        // two and would be offered first if it weren't left out.
        const RecordingManifest later = leftover(r, {{true, std::nullopt}}, -5);
        r.recorder->checkForLeftovers();
        QTRY_VERIFY(r.recorder->recoverable());
        QCOMPARE(r.recorder->recoverable()->id, later.id);
        QVERIFY(r.folderKept(waiting));
    }
};

QTEST_MAIN(TestRecordingFinishing)
#include "tst_recordingfinishing.moc"
