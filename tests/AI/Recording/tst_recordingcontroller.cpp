// The recorder on a manual clock with a fake capture and fake transcribers: its requests and their sentences,
// the start, the chunks and their transcription, the stop's race against the capture, late chunks, the live
// transcript and its fallback, the quit, the leftovers, and what the advice passes read.
#include "Support/RecorderRig.h"
#include "App/Core/CommandRegistry.h"
#include "App/Core/Lifecycle.h"
#include "App/Core/SheetHost.h"
#include "Support/FailingCalls.h"

#include <QtTest>

using namespace std::chrono_literals;

// Time moves when a test advances the rig's clock, and chunks exist when a test closes them on the
// fake capture. `chunks()` and `manifest()` show what the recorder holds in memory, while
// `onDisk()` shows what was saved; many tests compare the two. Results that come back through the
// event loop are waited for with the QTRY macros.
class TestRecordingController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aRequestIsAnsweredBySentenceInEachPhase_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("starting") << "starting" << RecordingController::startingSentence();
        QTest::newRow("recording") << "recording" << QStringLiteral("Recording into “Monday”. Stop it in the bottom bar first.");
        QTest::newRow("finishing") << "finishing" << RecordingController::stillFinishingSentence();
        QTest::newRow("no open page") << "no page" << RecordingController::openANoteSentence();
        QTest::newRow("a leftover offered") << "leftover" << RecordingController::recoverFirstSentence();
    }
    void aRequestIsAnsweredBySentenceInEachPhase()
    {
        QFETCH(QString, phase);
        QFETCH(QString, sentence);
        RecorderRig r(phase != "no page");
        // With consent skipped a request goes straight to starting, so the phases below are
        // reached without answering a sheet.
        r.m.model.prefs().set(QStringLiteral("recording.skipConsent"), true);
        if (phase == "starting") {
            // Nothing runs the event loop between this request and the next one, so the start has
            // not completed and the phase is still starting.
            r.recorder->requestStart();
            QCOMPARE(r.recorder->phase(), Phase::starting);
        } else if (phase == "recording") {
            r.startRecording();
        } else if (phase == "finishing") {
            r.startRecording();
            // A capture that withholds its answer keeps the stop open, which holds the recorder in
            // the finishing phase for the second request.
            r.capture->holdStop = true;
            r.recorder->stop();
            QCOMPARE(r.recorder->phase(), Phase::finishing);
        } else if (phase == "no page") {
            QVERIFY(!r.m.model.editor().openPage());
        } else {
            // A second store on the same root writes the folder as an earlier run would have left
            // it. It needs a saved chunk, because a folder without chunks is swept away and not
            // offered.
            RecordingStore store(r.recorder->store().root());
            RecordingManifest left = store.create(QStringLiteral("p2"), r.m.clock.now());
            left.chunks.append(RecordedChunk{0, 0, 60, QStringLiteral("mic-0.m4a"), {}, {}, {}, {}});
            store.save(left);
            r.recorder->checkForLeftovers();
            QTRY_VERIFY(r.recorder->recoverable());
        }
        // Whatever the phase, a refused request may change nothing but the status: the phase stays
        // and no consent is asked.
        const Phase before = r.recorder->phase();
        r.recorder->requestStart();
        QCOMPARE(r.status(), sentence);
        QCOMPARE(r.recorder->phase(), before);
        QVERIFY(!r.recorder->askingConsent());
    }

    void consentIsAskedUnlessSkippedAndDontShowAgainIsKept()
    {
        RecorderRig r;
        // A confirmation that no request asked for must not start a recording, even with "don't
        // show again" set.
        r.recorder->confirmConsent(true); // not asked: nothing
        QCOMPARE(r.recorder->phase(), Phase::idle);
        r.recorder->requestStart();
        QVERIFY(r.recorder->askingConsent());
        QCOMPARE(r.m.model.sheets().shown(), std::optional<QString>(QStringLiteral("recordingConsent")));
        r.recorder->confirmConsent(true);
        QVERIFY(!r.recorder->askingConsent());
        QCOMPARE(r.m.model.prefs().boolean(QStringLiteral("recording.skipConsent")), std::optional<bool>(true));
        QTRY_COMPARE(r.recorder->phase(), Phase::recording);
    }

    void aStartMakesAPrivateFolderAndTheToggleFollowsThePhase()
    {
        RecorderRig r;
        const CommandRegistry::Command *toggle = r.m.model.commands().find(QStringLiteral("recording.toggle"));
        QVERIFY(!toggle->planned);
        QCOMPARE(toggle->shortcut, QStringLiteral("Ctrl+Alt+R"));
        r.startRecording();
        QCOMPARE(r.m.model.commands().find(QStringLiteral("recording.toggle"))->title, QStringLiteral("Stop Recording"));
        QCOMPARE(r.capture->folder, r.recorder->store().folder(r.id()));
        QCOMPARE(r.capture->chunkSeconds, 60.0);
        // The mask keeps Qt's owner, group and other bits (0x7000, 0x0070, 0x0007) and drops the
        // 0x0700 bits, which describe the current user. What is left must be 0x7000: full access
        // for the owner and none for group or others, which is mode 0700.
        QCOMPARE(QFileInfo(r.capture->folder).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(r.onDisk().pageTitle, std::optional<QString>(QStringLiteral("Monday")));
        QCOMPARE(r.m.model.operations().recorder.phase, LibraryOperations::RecorderState::Phase::recording);
        QCOMPARE(r.m.model.operations().recorder.pageID, std::optional<QString>(QStringLiteral("p1")));
        QVERIFY(r.recorder->isRecording(QStringLiteral("p1")));
        // The same command that starts a recording stops it while one runs, and its title has to
        // follow both ways.
        r.m.model.commands().run(QStringLiteral("recording.toggle"));
        QTRY_COMPARE(r.recorder->phase(), Phase::idle);
        QCOMPARE(r.m.model.commands().find(QStringLiteral("recording.toggle"))->title, QStringLiteral("Start Recording"));
        QCOMPARE(r.m.model.operations().recorder.phase, LibraryOperations::RecorderState::Phase::idle);
        QVERIFY(QFileInfo::exists(r.recorder->store().folder(r.id()))); // kept for the finishing road
    }

    void aCaptureThatCannotStartLeavesNoFolderAndSaysWhy()
    {
        RecorderRig r;
        r.captureFailure = QStringLiteral("No microphone is available.");
        r.m.model.prefs().set(QStringLiteral("recording.skipConsent"), true);
        r.recorder->requestStart();
        QTRY_COMPARE(r.status(), QStringLiteral("Couldn't start recording: No microphone is available."));
        QCOMPARE(r.recorder->phase(), Phase::idle);
        // The folder's removal may still be waiting in the store when the sentence appears, so the
        // store is settled before the root is listed.
        r.recorder->settleStore();
        QCOMPARE(QDir(r.recorder->store().root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void chunksKeepTheirNumbersAndOffsetsAndTheDiskFollowsEach()
    {
        RecorderRig r;
        // The fake transcriber finds its lines by file name: a side and the chunk's number. Words
        // from a mic file come out as "You", words from a call file as "Them".
        r.speech->segmentsOf.insert(QStringLiteral("mic-0.m4a"), {{2, QStringLiteral("hello there")}});
        r.speech->segmentsOf.insert(QStringLiteral("call-2.m4a"), {{1, QStringLiteral("fine thanks")}});
        r.startRecording();
        r.capture->closeChunk(r.sound("a"), r.sound("b"), 60);
        QCOMPARE(indexes(r.onDisk().chunks), QVector<qint64>({0}));
        // The dropped chunk still uses up number 1 and its 60 seconds. The next one is therefore
        // number 2 at offset 60 + 60 = 120; closing the gap would shift later lines against the
        // sound.
        r.capture->closeChunk(std::nullopt, std::nullopt, 60); // dropped: neither side was written
        r.capture->closeChunk(std::nullopt, r.sound("c"), 60);
        QCOMPARE(indexes(r.recorder->chunks()), QVector<qint64>({0, 2}));
        QCOMPARE(r.recorder->chunks().at(1).offset, 120.0);
        QTRY_COMPARE(r.recorder->chunks().at(1).text, std::optional<QString>(QStringLiteral("Them: fine thanks")));
        QCOMPARE(r.recorder->chunks().at(0).text, std::optional<QString>(QStringLiteral("You: hello there")));
        // The segment was given a start of 2 and no end, so the line runs to the end of its chunk
        // at 60.
        QCOMPARE(r.recorder->chunks().at(0).lines->at(0).end, std::optional<double>(60));
        QCOMPARE(r.composed, QStringList({QStringLiteral("mixed-0.m4a"), QStringLiteral("mixed-2.m4a")}));
        QCOMPARE(r.onDisk().chunks, r.recorder->chunks());
        QCOMPARE(r.recorder->heardText(), QStringLiteral("You: hello there\nThem: fine thanks"));
    }

    void aManifestTheFullDiskRefusedIsSavedWholeAtTheNextChunk()
    {
        RecorderRig r;
        r.startRecording();
        FailingCalls full;
        {
            FileOps::ScopedCalls scoped(full);
            full.writeError = ENOSPC;
            r.capture->closeChunk(r.sound("a"), std::nullopt, 60);
            // The store is settled while writes still fail, so the refused save really happens
            // inside this scope and isn't put off until the disk works again.
            r.recorder->settleStore();
        }
        QCOMPARE(indexes(r.onDisk().chunks), QVector<qint64>());
        QCOMPARE(indexes(r.recorder->chunks()), QVector<qint64>({0}));
        // No retry is asked for. The next save writes the whole list and not just the new chunk,
        // which is how chunk 0 reaches the disk after all.
        r.capture->closeChunk(r.sound("b"), std::nullopt, 60);
        QCOMPARE(indexes(r.onDisk().chunks), QVector<qint64>({0, 1}));
    }

    // A side whose file can't be transcribed used to take the other side's lines with it.
    void aSideThatFailsKeepsTheOtherSidesLines()
    {
        RecorderRig r;
        r.speech->segmentsOf.insert(QStringLiteral("mic-0.m4a"), {{2, QStringLiteral("my side")}});
        // The call's file fails and the microphone's succeeds. The chunk's text must then be the
        // one side that was heard, not empty.
        r.speech->failing.append(QStringLiteral("call-0.m4a"));
        r.startRecording();
        r.capture->closeChunk(r.sound("a"), r.sound("b"), 60);
        QTRY_COMPARE(r.recorder->chunks().at(0).text, std::optional<QString>(QStringLiteral("You: my side")));
    }

    void aFailedPreparationIsToldAndChunksStillGetMixed()
    {
        RecorderRig r;
        r.speech->prepareFailure = QStringLiteral("Speech recognition isn't available for your language.");
        r.startRecording();
        QTRY_COMPARE(r.recorder->transcriptProblem(), r.speech->prepareFailure);
        QCOMPARE(r.status(), *r.speech->prepareFailure);
        // Mixing does not depend on speech recognition. The chunk gets its mixed file, its text
        // stays unset, and the transcriber is not asked at all.
        r.capture->closeChunk(r.sound("a"), std::nullopt, 60);
        QTRY_COMPARE(r.recorder->chunks().at(0).mixed, std::optional<QString>(QStringLiteral("mixed-0.m4a")));
        QVERIFY(!r.recorder->chunks().at(0).text);
        QCOMPARE(r.speech->asked, QStringList());
    }

    void theStopRacesTheCaptureForFiveSeconds_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::newRow("the capture answers") << true;
        QTest::newRow("the capture never answers in time") << false;
    }
    void theStopRacesTheCaptureForFiveSeconds()
    {
        QFETCH(bool, answers);
        RecorderRig r;
        r.startRecording();
        r.capture->closeChunk(r.sound("a"), r.sound("b"), 60);
        FakeAudioCapture *capture = r.capture;
        // The capture keeps its answer back until finishStop, so the test decides which side of
        // the race wins.
        capture->holdStop = true;
        QFuture<void> stopped = r.recorder->stop();
        QCOMPARE(r.recorder->phase(), Phase::finishing);
        if (answers) {
            capture->finishStop(r.sound("c"), std::nullopt, 12);
            QTRY_VERIFY(stopped.isFinished());
        } else {
            // The limit is tested to the millisecond: at 4999 ms the stop must still be waiting,
            // and one more millisecond ends it. Events are processed in between so that a stop
            // ending too early would be seen.
            r.m.clock.advance(4999ms);
            QCoreApplication::processEvents();
            QVERIFY(!stopped.isFinished());
            r.m.clock.advance(1ms);
            QTRY_VERIFY(stopped.isFinished());
        }
        QCOMPARE(r.recorder->phase(), Phase::idle);
        // The sentence about the silent device must show in the timed-out case and must be absent
        // in the other.
        QCOMPARE(r.status() == RecordingController::deviceDidNotAnswerSentence(), !answers);
        QVERIFY(r.onDisk().stopped);
        if (!answers) {
            // The last chunk comes late and still reaches the manifest on the disk.
            capture->finishStop(r.sound("c"), std::nullopt, 12);
            QTRY_COMPARE(indexes(r.onDisk().chunks), QVector<qint64>({0, 1}));
        }
        QCOMPARE(indexes(r.onDisk().chunks), QVector<qint64>({0, 1}));
        // The last chunk starts where the first one ended, at 60 seconds, whether it came in time
        // or late.
        QCOMPARE(r.onDisk().chunks.at(1).offset, 60.0);
    }

    void lateChunksLandInArrivalOrderAfterTheFinishingLetsGo()
    {
        RecorderRig r;
        r.speech->segmentsOf.insert(QStringLiteral("mic-1.m4a"), {{1, QStringLiteral("first late")}});
        r.startRecording();
        r.capture->closeChunk(r.sound("a"), std::nullopt, 60);
        FakeAudioCapture *capture = r.capture;
        capture->holdStop = true;
        // The finishing road holds the manifest a while; late chunks wait for it.
        auto hold = std::make_shared<QPromise<void>>();
        // This promise stands for the finishing work: its future stays open until the test
        // finishes it, and until then the recorder may not let go of the manifest.
        hold->start();
        r.recorder->setFinishing([hold] { return hold->future(); });
        r.recorder->stop();
        r.m.clock.advance(5000ms);
        QTRY_VERIFY(!r.recorder->manifest() || r.recorder->manifest()->stopped);
        capture->closeChunk(r.sound("b"), std::nullopt, 60);
        capture->closeChunk(r.sound("c"), std::nullopt, 30);
        // The late chunks get time and a turn of the event loop to land, and still must not.
        // Saving them now would change the manifest under the finishing work.
        r.m.clock.advance(200ms);
        QCoreApplication::processEvents();
        QCOMPARE(indexes(r.onDisk().chunks), QVector<qint64>({0}));
        // The finishing road ends and lets go of the manifest.
        const QString id = r.id();
        hold->finish();
        QTRY_COMPARE(r.recorder->phase(), Phase::idle);
        // The clock moves on in small steps, 250 ms in all, so that a wait which is set again
        // after a step also runs out.
        for (int i = 0; i < 5; ++i)
            r.m.clock.advance(50ms);
        // Both late chunks keep the order they arrived in, as numbers 1 and 2, and are transcribed
        // like the others.
        QTRY_COMPARE(indexes(r.recorder->store().read(id)->chunks), QVector<qint64>({0, 1, 2}));
        QTRY_COMPARE(r.recorder->store().read(id)->chunks.at(1).text, std::optional<QString>(QStringLiteral("You: first late")));
    }

    void theQuitStopsTheCaptureAndSavesWithoutAStopTime()
    {
        RecorderRig r;
        QCOMPARE(r.recorder->stopForQuit().isFinished(), true); // idle: nothing
        r.startRecording();
        r.capture->closeChunk(r.sound("a"), std::nullopt, 60);
        QFuture<void> quit = r.recorder->stopForQuit();
        QCOMPARE(r.capture->stopCalls, 1);
        QTRY_VERIFY(quit.isFinished());
        // The quit saves the chunks but doesn't finish the recording: the phase stays at recording
        // and no stop time is written. A stop time would make the saved manifest look like a
        // recording that was ended properly.
        QCOMPARE(r.recorder->phase(), Phase::recording);
        QVERIFY(!r.onDisk().stopped);
        QCOMPARE(indexes(r.onDisk().chunks), QVector<qint64>({0}));
        QVERIFY(r.m.model.lifecycle().quitStepNames().contains(QStringLiteral("recording")));
    }

    void aLostMicrophoneIsToldAndTheStopStillEndsWithinFiveSeconds()
    {
        RecorderRig r;
        r.startRecording();
        // Losing the microphone is told and does not end the recording by itself; the user's stop
        // does, within the same five seconds as usual.
        r.capture->onMicrophoneProblem(QStringLiteral("No microphone is available."));
        QCOMPARE(r.recorder->microphoneProblem(), std::optional<QString>(QStringLiteral("No microphone is available.")));
        QCOMPARE(r.status(), QStringLiteral("No microphone is available."));
        r.capture->holdStop = true; // a server that died answers nothing
        QFuture<void> stopped = r.recorder->stop();
        r.m.clock.advance(5000ms);
        QTRY_VERIFY(stopped.isFinished());
        QCOMPARE(r.recorder->phase(), Phase::idle);
    }

    void theLiveTranscriptKeepsPhrasesOnlyInsideItsWindow()
    {
        RecorderRig r;
        r.withLive = true;
        r.startRecording();
        // The live window opens a moment after the start, when `liveFrom` is set, so phrases are
        // sent after that.
        QTRY_VERIFY(r.recorder->manifest()->liveFrom);
        QCOMPARE(r.onDisk().liveFrom, std::optional<double>(0));
        r.live->hear(you, QStringLiteral("hel"));
        QTRY_COMPARE(r.recorder->partials().size(), 1);
        r.live->say(3, you, QStringLiteral("hello all"));
        // A phrase with no words in it adds no line, so the count stays at one here and in the
        // saved manifest below.
        r.live->say(4, them, QStringLiteral("..."));
        QTRY_COMPARE(r.recorder->manifest()->live->size(), 1);
        QVERIFY(r.recorder->partials().isEmpty());
        r.capture->closeChunk(r.sound("a"), r.sound("b"), 60);
        QCOMPARE(r.onDisk().liveSaved, std::optional<double>(0));
        QCOMPARE(r.onDisk().live->size(), 1);
        QTRY_COMPARE(r.composed.size(), 1);
        QCOMPARE(r.speech->asked, QStringList()); // covered by the live lines
        // A failure closes the window by setting `liveThrough`. The phrase sent for second 70
        // comes after that and must be left out, or live lines would overlap with what the chunks'
        // transcription covers.
        r.live->fail();
        QTRY_VERIFY(r.recorder->manifest()->liveThrough);
        r.live->say(70, you, QStringLiteral("after the window"));
        QCoreApplication::processEvents();
        QCOMPARE(r.recorder->manifest()->live->size(), 1);
    }

    void thirtySoundingTicksWithoutWordsFallBackToChunks()
    {
        RecorderRig r;
        r.withLive = true;
        r.startRecording();
        QTRY_VERIFY(r.recorder->manifest()->liveFrom);
        FakeLiveSpeech *live = r.live;
        // The first minute passes at the capture's starting levels and doesn't count towards the
        // fallback.
        r.m.clock.advance(60000ms);
        r.capture->closeChunk(r.sound("a"), std::nullopt, 60); // inside the window, no live line: transcribed
        QTRY_COMPARE(r.speech->asked, QStringList({QStringLiteral("mic-0.m4a")}));
        r.capture->currentLevels = {0.5f, 0};
        // 29 sounding ticks, two seconds apart, are one short of the limit. The 30th comes at 60 +
        // 30 × 2 = 120 seconds, which is where the live window must end.
        for (int tick = 0; tick < 29; ++tick)
            r.m.clock.advance(2000ms);
        QVERIFY(!r.recorder->liveFallbackNotice());
        r.m.clock.advance(2000ms);
        QCOMPARE(r.recorder->liveFallbackNotice(), std::optional<QString>(RecordingController::liveFallbackSentence()));
        QCOMPARE(r.recorder->manifest()->liveThrough, std::optional<double>(120));
        QCOMPARE(live->finishCalls, 1);
        // The stopped transcriber's callbacks change nothing.
        live->say(121, you, QStringLiteral("too late"));
        live->hear(them, QStringLiteral("too"));
        QCoreApplication::processEvents();
        QCOMPARE(r.recorder->manifest()->live->size(), 0);
        QVERIFY(r.recorder->partials().isEmpty());
        // This chunk covers seconds 60 to 120, still inside the window, but no live line was heard
        // in it, so its file has to be transcribed.
        r.capture->closeChunk(r.sound("b"), std::nullopt, 60);
        QTRY_COMPARE(r.speech->asked.size(), 2);
    }

    void quietTicksNeverFallBack()
    {
        RecorderRig r;
        r.withLive = true;
        r.startRecording();
        QTRY_VERIFY(r.recorder->manifest()->liveFrom);
        // Both levels are above zero yet count as quiet. The 40 ticks are more than the 30 that
        // would trigger the fallback if they counted as sound.
        r.capture->currentLevels = {0.01f, 0.005f};
        for (int tick = 0; tick < 40; ++tick)
            r.m.clock.advance(2000ms);
        QVERIFY(!r.recorder->liveFallbackNotice());
    }

    void theAdvicePassesComeEvery150SecondsWhileRecordingAndReadOnlyWhatIsNew()
    {
        RecorderRig r;
        QStringList asked;
        // The pass is stood in for by a function that notes the page and answers at once, so the
        // count of entries is the count of passes.
        r.recorder->setAskPass([&asked](const QString &pageID) {
            asked.append(pageID);
            return QtFuture::makeReadyFuture(true);
        });
        r.speech->segmentsOf.insert(QStringLiteral("mic-0.m4a"), {{0, QStringLiteral("first")}, {30, QStringLiteral("second")}});
        r.startRecording();
        r.m.clock.advance(149999ms);
        QCOMPARE(asked, QStringList());
        r.m.clock.advance(1ms);
        QCOMPARE(asked, QStringList({QStringLiteral("p1")}));
        r.capture->closeChunk(r.sound("a"), std::nullopt, 60);
        QTRY_VERIFY(r.recorder->heardForPass(QStringLiteral("p1")));
        QCOMPARE(r.recorder->heardForPass(QStringLiteral("p1"))->text, QStringLiteral("[0:00] You: first\n[0:30] You: second"));
        QVERIFY(!r.recorder->heardForPass(QStringLiteral("p2")));
        // Marking second 0 as heard drops the line that starts there and keeps the one at 30, so a
        // pass gets lines that start later than the mark.
        r.recorder->markHeard(QStringLiteral("p1"), 0);
        QCOMPARE(r.recorder->heardForPass(QStringLiteral("p1"))->text, QStringLiteral("[0:30] You: second"));
        r.recorder->markHeard(QStringLiteral("p1"), 30);
        // The mark may move forward but not back. If 10 replaced 30, the line at 0:30 would be
        // read a second time.
        r.recorder->markHeard(QStringLiteral("p1"), 10);
        QVERIFY(!r.recorder->heardForPass(QStringLiteral("p1")));
        r.m.clock.advance(150000ms);
        QCOMPARE(asked.size(), 2);
        r.recorder->stop();
        QTRY_COMPARE(r.recorder->phase(), Phase::idle);
        // This is time enough for two more passes, so the unchanged count shows that the stop
        // ended the timer.
        r.m.clock.advance(300000ms);
        QCOMPARE(asked.size(), 2);
    }

    void theLeftoverCheckSweepsEmptyFoldersAndOffersTheFirstWithChunks()
    {
        RecorderRig r;
        RecordingStore store(r.recorder->store().root());
        // The empty folder has the earlier start, 100 seconds ago against 50, so the check has to
        // get past it, remove it and still offer the one with a chunk.
        const RecordingManifest empty = store.create(QStringLiteral("p1"), r.m.clock.now().addSecs(-100));
        RecordingManifest kept = store.create(QStringLiteral("p2"), r.m.clock.now().addSecs(-50));
        kept.chunks.append(RecordedChunk{0, 0, 60, QStringLiteral("mic-0.m4a"), {}, {}, {}, {}});
        store.save(kept);
        r.m.model.lifecycle().runStartSteps();
        QTRY_VERIFY(r.recorder->recoverable());
        QCOMPARE(r.recorder->recoverable()->id, kept.id);
        QVERIFY(!QFileInfo::exists(store.folder(empty.id)));
        QVERIFY(r.m.model.sheets().isRequested(QStringLiteral("recoverRecording")));
    }
};

QTEST_MAIN(TestRecordingController)
#include "tst_recordingcontroller.moc"
