/*
 * Carries a recording from the request through consent, start and capture to its stop, and keeps
 * the state the interface and the engine read. The phase goes from idle through starting,
 * recording and finishing back to idle, and each request checks it first. Slow steps end in
 * callbacks on the controller's thread, where the manifest in memory is replaced, while the disk
 * is touched on a queue with one thread. Live transcription runs beside the capture; when it
 * stops, the chunks it didn't cover are queued for transcription from their files.
 */
#include "AI/Recording/RecordingController.h"

#include "AI/AILog.h"
#include "AI/Recording/ChunkText.h"
#include "AI/Recording/RecordingFutures.h"
#include "App/Core/AppServices.h"
#include "App/Core/Messages.h"
#include "App/Core/SceneRegistry.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Operations/LibraryOperations.h"
#include "App/Shell/AppModel.h"
#include "Editor/Core/EditorBridge.h"
#include "Media/AudioFiles.h"
#include "Media/LiveAudioCapture.h"
#include "Media/RecordingError.h"
#include "Media/Speech/DeviceLiveSpeech.h"
#include "Media/Speech/DeviceSpeech.h"
#include "Media/Speech/LiveTranscribing.h"
#include "Media/Speech/SpeechModel.h"
#include "Media/Speech/SpeechTranscribing.h"
#include "Platform/Setting.h"
#include "Platform/SupportFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

using namespace RecordingFutures;

namespace {

const Setting<bool> skipConsent{"recording.skipConsent", false};

// A captured block as the live transcriber takes it: a copy, since the capture's view ends with the call.
PcmBuffer pcmOf(const AudioBuffer &buffer)
{
    PcmBuffer pcm;
    pcm.format = PcmBuffer::SampleFormat::f32;
    pcm.sampleRate = buffer.sampleRate;
    pcm.channels = buffer.channels;
    // The size is in bytes: 480 frames of 2 channels at 4 bytes a sample make 3840. The first
    // factor is widened before multiplying, so a large block can't overflow an int.
    pcm.data = QByteArray(reinterpret_cast<const char *>(buffer.samples),
                          qsizetype(buffer.frames) * buffer.channels * qsizetype(sizeof(float)));
    return pcm;
}

// Fills only what the caller left unset, so a caller can replace single effects and keep the rest.
// The clock is settled first because the default capture and live transcriber are made with it.
RecordingController::Effects withDefaults(RecordingController::Effects effects, Clock &clock, SceneRegistry &scenes)
{
    if (!effects.clock)
        effects.clock = &clock;
    Clock *used = effects.clock;
    if (!effects.makeCapture)
        effects.makeCapture = [used] { return std::make_unique<LiveAudioCapture>(*used); };
    if (!effects.makeLive)
        effects.makeLive = [used]() -> std::unique_ptr<LiveTranscribing> {
            // Looked up at each start rather than once, so a model installed meanwhile is found.
            // Without one there is no live transcriber, and the recording goes on with its chunks
            // alone.
            const SpeechModel model = SpeechModel::installed();
            if (!model.isPresent())
                return nullptr;
            return std::make_unique<DeviceLiveSpeech>(model, *used);
        };
    if (!effects.transcriber)
        effects.transcriber = std::make_shared<DeviceSpeech>();
    if (!effects.microphoneStillDenied)
        effects.microphoneStillDenied = [] { return false; };
    if (!effects.openTranscriptWindow)
        effects.openTranscriptWindow = [&scenes] { scenes.open(QStringLiteral("transcript")); };
    if (!effects.compose)
        effects.compose = &AudioFiles::compose;
    if (effects.storeRoot.isEmpty())
        effects.storeRoot = QDir(SupportFolder::url(SupportFolder::bundleID())).filePath(QStringLiteral("Recordings"));
    return effects;
}

} // namespace

// The clock and the store are taken from m_effects, so it has to be initialised before them. The
// order of the declarations in the class decides that, not the order of this list.
RecordingController::RecordingController(AppModel &model, AppServices &services, Effects effects, QObject *parent)
    : QObject(parent), m_model(model), m_services(services),
      m_effects(withDefaults(std::move(effects), services.clock, services.scenes)), m_clock(*m_effects.clock),
      m_store(m_effects.storeRoot)
{
    // One thread makes the queue a strict sequence: creating, saving, reading and removing
    // manifests never overlap and run in the order they were queued.
    m_storeQueue.setMaxThreadCount(1);
}

// Waits for the queued jobs, so a save asked for just before the end still reaches the disk.
RecordingController::~RecordingController() { settleStore(); }

void RecordingController::settleStore() { m_storeQueue.waitForDone(); }

// The sentences.

QString RecordingController::stillFinishingSentence()
{
    return QStringLiteral("Velt is still finishing the last recording. Try again in a moment.");
}
QString RecordingController::startingSentence() { return QStringLiteral("The recording is starting…"); }
QString RecordingController::openANoteSentence() { return QStringLiteral("Open a note to record into."); }
QString RecordingController::recoverFirstSentence()
{
    return QStringLiteral("Recover or discard the earlier recording first.");
}
QString RecordingController::busySentence(const QString &title)
{
    return QStringLiteral("Recording into “%1”. Stop it in the bottom bar first.").arg(title);
}
QString RecordingController::couldNotStartSentence(const QString &reason)
{
    return QStringLiteral("Couldn't start recording: ") + reason;
}
QString RecordingController::deviceDidNotAnswerSentence()
{
    return QStringLiteral("The audio device didn't answer when the recording stopped. What was recorded is kept.");
}
QString RecordingController::liveFallbackSentence()
{
    return QStringLiteral(
        "The live transcript isn't picking up words, so Velt is transcribing the recording a minute at a time.");
}
QString RecordingController::microphoneDeniedSentence()
{
    return RecordingError::microphoneDenied().sentence();
}
// Only the recording phase reads as a stop; starting and finishing show the start title, though a
// request then is answered with a sentence.
QString RecordingController::toggleTitle(Phase phase)
{
    return phase == Phase::recording ? QStringLiteral("Stop Recording") : QStringLiteral("Start Recording");
}

// State.

void RecordingController::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    LibraryOperations::RecorderState &recorder = m_model.operations().recorder;
    // The phase is carried over by its number, so both enums must keep the same values in the same
    // order. A phase added to one alone would be shown wrongly by the other.
    recorder.phase = LibraryOperations::RecorderState::Phase(int(phase));
    if (phase == Phase::idle)
        recorder.pageID.reset();
    Q_EMIT phaseChanged();
}

void RecordingController::setMicrophoneDenied(bool denied)
{
    if (m_microphoneDenied == denied)
        return;
    m_microphoneDenied = denied;
    Q_EMIT microphoneChanged();
}

void RecordingController::setTranscriptWindowOpen(bool open)
{
    if (m_transcriptWindowOpen == open)
        return;
    m_transcriptWindowOpen = open;
    Q_EMIT transcriptWindowOpenChanged();
}

// The recording in hand comes first, then the last finished one, so the transcript stays readable
// after the stop until another recording begins.
QVector<SpokenLine> RecordingController::spokenLines() const
{
    if (m_manifest)
        return spokenLines(*m_manifest);
    if (m_lastFinished)
        return spokenLines(*m_lastFinished);
    return {};
}

// One slot for five signals, so it can run several times for a single change of state and should
// be cheap to repeat. Partials and levels aren't among them.
void RecordingController::onChanged(QObject *context, std::function<void()> slot)
{
    for (auto signal : {&RecordingController::phaseChanged, &RecordingController::recordingChanged,
                        &RecordingController::transcriptVersionChanged,
                        &RecordingController::transcriptProblemChanged, &RecordingController::resultsChanged})
        connect(this, signal, context, slot);
}

void RecordingController::setResult(const QString &pageID, const RecordingResults &results)
{
    // value() gives a default result for an unknown page, so the first result of a page could look
    // unchanged if it equals that default. The second test lets it through.
    if (m_results.value(pageID) == results && m_results.contains(pageID))
        return;
    m_results.insert(pageID, results);
    Q_EMIT resultsChanged();
}

void RecordingController::setTranscriptVersionUp()
{
    ++m_transcriptVersion;
    Q_EMIT transcriptVersionChanged();
}

void RecordingController::setPartials(QMap<SpokenLine::Speaker, SpokenLine> partials)
{
    if (m_partials == partials)
        return;
    m_partials = std::move(partials);
    Q_EMIT partialsChanged();
}

void RecordingController::status(const QString &sentence) { m_services.messages.setStatusMessage(sentence); }

// Empty for a page the snapshot doesn't hold. start() then leaves the manifest's title alone, and
// explainBusy() uses a general phrase.
QString RecordingController::pageTitle(const QString &pageID) const
{
    const LibrarySnapshot &snapshot = m_model.library().snapshot();
    if (!snapshot.pagesByID.contains(pageID))
        return {};
    return snapshot.pagesByID.value(pageID).title;
}

// Zero outside the recording phase, so the count drops back as soon as the stop begins, not when
// the finishing ends.
double RecordingController::elapsed() const
{
    if (m_phase != Phase::recording || !m_started)
        return 0;
    return double(m_started->msecsTo(m_clock.now())) / 1000.0;
}

AudioLevels RecordingController::levels() const { return m_capture ? m_capture->levels() : AudioLevels{}; }

// Requests.

void RecordingController::requestStart()
{
    // A start that can't go ahead is answered with a sentence in the status line. The checks run
    // from the phase to the open note to a pending recovery, so only the first hindrance is named.
    switch (m_phase) {
    case Phase::recording:
        explainBusy();
        return;
    case Phase::finishing:
        status(stillFinishingSentence());
        return;
    case Phase::starting:
        status(startingSentence());
        return;
    case Phase::idle:
        break;
    }
    if (!m_model.editor().openPage()) {
        status(openANoteSentence());
        return;
    }
    if (m_recoverable) {
        status(recoverFirstSentence());
        return;
    }
    // Consent is passed over when the user chose so, or when an earlier start met a denied
    // microphone and the effect says it still is. The default effect answers false, so that second
    // way needs an effect of the caller's own.
    if (skipConsent.read(m_services.prefs) || (m_microphoneDenied && m_effects.microphoneStillDenied())) {
        start();
        return;
    }
    if (!m_askingConsent) {
        m_askingConsent = true;
        Q_EMIT askingConsentChanged();
    }
}

// Does nothing unless consent is being asked for, so a second confirmation can't begin a second
// start.
void RecordingController::confirmConsent(bool dontShowAgain)
{
    if (!m_askingConsent)
        return;
    m_askingConsent = false;
    Q_EMIT askingConsentChanged();
    if (dontShowAgain)
        skipConsent.write(m_services.prefs, true);
    start();
}

void RecordingController::declineConsent()
{
    if (!m_askingConsent)
        return;
    m_askingConsent = false;
    Q_EMIT askingConsentChanged();
}

// This and requestStart() hand over to each other, but never in a circle: this one passes on
// outside the recording phase, the other only within it.
void RecordingController::explainBusy()
{
    if (m_phase != Phase::recording) {
        requestStart();
        return;
    }
    QString title = m_pageID ? pageTitle(*m_pageID) : QString();
    if (title.isEmpty())
        title = QStringLiteral("another note");
    status(busySentence(title));
}

void RecordingController::toggle()
{
    if (m_phase == Phase::recording)
        stop();
    else
        requestStart();
}

// The start.

void RecordingController::start()
{
    // Leads through creating the manifest on the store queue, making the capture and starting it,
    // to began() or failStart(). The page is checked again because it may have been closed while
    // the consent sheet was open.
    if (m_phase != Phase::idle || !m_model.editor().openPage())
        return;
    const QString pageID = m_model.editor().openPage()->id;
    // Set before the first wait, so that a second request finds the phase no longer idle and stops
    // there.
    setPhase(Phase::starting);
    m_model.operations().recorder.pageID = pageID;
    const RecordingStore store = m_store;
    const QDateTime now = m_clock.now();
    const QString title = pageTitle(pageID);
    QFuture<RecordingManifest> created =
        QtConcurrent::run(&m_storeQueue, [store, pageID, now] { return store.create(pageID, now); });
    whenEnded(this, created, [this, title](const QFuture<RecordingManifest> &done) {
        std::exception_ptr error;
        std::optional<RecordingManifest> manifest = valueOf(done, error);
        if (!manifest) {
            failStart(error, std::nullopt);
            return;
        }
        if (!title.isEmpty())
            manifest->pageTitle = title;
        std::shared_ptr<AudioCapture> capture = m_effects.makeCapture();
        std::shared_ptr<LiveTranscribing> live = m_effects.makeLive();
        // The callback shares the live transcriber, so it stays alive as long as the capture can
        // still feed it.
        if (live)
            capture->onBuffer = [live](const AudioBuffer &buffer, SpokenLine::Speaker side) {
                live->feed(pcmOf(buffer), side);
            };
        const QPointer<RecordingController> self(this);
        const QString id = manifest->id;
        // The id is bound to the callback because a capture can deliver chunks after its recording
        // was let go, even while a newer one runs. received() sorts them by that id. The guarded
        // pointer covers a controller that is gone by then.
        capture->onChunk = [self, id](RecordedChunk chunk) {
            if (self)
                self->received(chunk, id);
        };
        capture->onCallAudioSilent = [self](bool silent) {
            if (!self || self->m_callAudioSilent == silent)
                return;
            self->m_callAudioSilent = silent;
            Q_EMIT self->callAudioSilentChanged();
        };
        capture->onMicrophoneProblem = [self](const QString &sentence) {
            if (!self)
                return;
            self->m_microphoneProblem = sentence;
            Q_EMIT self->microphoneChanged();
            self->status(sentence);
        };
        m_microphoneProblem.reset();
        m_microphoneDenied = false;
        Q_EMIT microphoneChanged();
        if (m_callAudioSilent) {
            m_callAudioSilent = false;
            Q_EMIT callAudioSilentChanged();
        }
        QFuture<void> running = capture->start(m_store.folder(id), chunkSeconds);
        // Until began() stores it in m_capture, this callback is what keeps the capture for its
        // start. The manifest isn't in m_manifest yet either, so a failed start leaves no
        // half-begun recording in memory.
        whenEnded(this, running, [this, manifest = *manifest, capture, live](const QFuture<void> &done) {
            std::exception_ptr error;
            if (!endedWell(done, error)) {
                failStart(error, manifest.id);
                return;
            }
            began(manifest, capture, live);
        });
    });
}

// Undoes a start. There is a folder to remove only when the manifest had been created; its removal
// is queued behind the creation, so the two can't cross.
void RecordingController::failStart(const std::exception_ptr &error, const std::optional<QString> &folderToRemove)
{
    if (folderToRemove) {
        const RecordingStore store = m_store;
        static_cast<void>(QtConcurrent::run(&m_storeQueue, [store, id = *folderToRemove] { store.remove(id); }));
    }
    m_manifest.reset();
    setPhase(Phase::idle);
    QString reason;
    // The error is thrown again only to sort it by type and find its sentence. Without an error
    // the general sentence is used.
    try {
        if (error)
            std::rethrow_exception(error);
        reason = RecordingError::unavailable(QStringLiteral("Velt couldn't start the audio capture.")).sentence();
    } catch (const RecordingError &failure) {
        if (failure.kind() == RecordingError::Kind::microphoneDenied) {
            // No status line: the indicator shows the denied state and its accessible name announces it.
            setMicrophoneDenied(true);
            return;
        }
        reason = failure.sentence();
    } catch (const VeltError &failure) {
        reason = failure.sentence();
    } catch (const std::exception &failure) {
        reason = QString::fromUtf8(failure.what());
    }
    qCWarning(lcAI) << "A recording didn't start:" << reason;
    status(couldNotStartSentence(reason));
}

void RecordingController::began(RecordingManifest manifest, std::shared_ptr<AudioCapture> capture,
                                std::shared_ptr<LiveTranscribing> live)
{
    // Stamped once the capture runs, replacing the time from the request. Elapsed time and the
    // live times are counted from here, so the wait for the device isn't part of them.
    manifest.started = m_clock.now();
    m_capture = std::move(capture);
    keepManifest(manifest, true);
    m_pageID = manifest.pageID;
    m_started = manifest.started;
    m_chunks.clear();
    Q_EMIT chunksChanged();
    if (m_transcriptProblem) {
        m_transcriptProblem.reset();
        Q_EMIT transcriptProblemChanged();
    }
    if (m_liveFallbackNotice) {
        m_liveFallbackNotice.reset();
        Q_EMIT liveFallbackNoticeChanged();
    }
    setPartials({});
    // Below every line time, so a line at exactly 0 still counts as new for the first pass.
    m_heardSentThrough = -1;
    m_recordedPages.insert(manifest.pageID);
    Q_EMIT recordingChanged();
    m_model.operations().recorder.pageID = manifest.pageID;
    if (m_callTicking.started)
        m_callTicking.started(manifest.pageID);
    // Has to come before startLive(), which waits on m_preparing and would give the live
    // transcript up at once if it were unset. The phase is also set first, since partial lines are
    // dropped outside the recording phase.
    prepareTranscription();
    setPhase(Phase::recording);
    if (live)
        startLive(live, manifest.started);
    setTranscriptVersionUp();
    showListeningNotice();
    m_effects.openTranscriptWindow();
    startQuestionTimer();
    startCallQuestions();
}

// The stop.

QFuture<void> RecordingController::stop()
{
    // A second stop while the first is under way returns a finished future; it doesn't wait for
    // the first to end.
    if (m_phase != Phase::recording || !m_capture)
        return QtFuture::makeReadyFuture();
    m_questionTimer.cancel();
    m_callQuestionTicker.cancel();
    setPhase(Phase::finishing);
    std::shared_ptr<AudioCapture> capture = m_capture;
    QFuture<void> stopping = capture->stop();
    // The capture lives until its stop ended, however long after the race that is.
    whenEnded(this, stopping, [capture](const QFuture<void> &) {});
    auto stopped = std::make_shared<QPromise<void>>();
    stopped->start();
    // The device gets a limited time to stop, and the recording is closed either way, so a device
    // that hangs can't hold the controller in the finishing phase.
    whenEnded(this, finishes(m_clock, this, captureStopLimit, stopping),
              [this, stopping, stopped](const QFuture<bool> &race) {
                  if (!race.result()) {
                      status(deviceDidNotAnswerSentence());
                      // The stop that is still running is kept under the recording's id, since the
                      // capture may be writing there for some time yet.
                      if (m_manifest)
                          m_closing.insert(m_manifest->id, stopping);
                  }
                  m_capture.reset();
                  if (m_manifest) {
                      RecordingManifest manifest = *m_manifest;
                      manifest.stopped = m_clock.now();
                      keepManifest(manifest, true);
                  }
                  if (m_callAudioSilent) {
                      m_callAudioSilent = false;
                      Q_EMIT callAudioSilentChanged();
                  }
                  // However the finishing road ended, it has let go of the recording.
                  whenEnded(this, finish(), [this, stopped](const QFuture<void> &) {
                      // Moved before the phase changes, so listeners to the idle phase already
                      // find the last transcript. Emptying m_manifest also releases the late
                      // chunks that poll for it. If the finishing steps emptied it themselves,
                      // m_lastFinished stays as they left it.
                      if (m_manifest)
                          m_lastFinished = std::exchange(m_manifest, std::nullopt);
                      setPhase(Phase::idle);
                      stopped->finish();
                  });
              });
    return stopped->future();
}

// Answers true when the operation ends first and false when the limit does. An operation that ends
// with an error in time also counts as true, and one that overruns isn't cancelled, only no longer
// waited for.
QFuture<bool> RecordingController::finishes(Clock &clock, QObject *context, std::chrono::milliseconds limit,
                                            QFuture<void> operation)
{
    // Both ends come on the context's thread, so the first to come is the one that counts without a lock.
    struct Race {
        QPromise<bool> result;
        bool decided = false;
        ScheduledCall limit;
        void decide(bool inTime)
        {
            // The loser of the race still arrives here, and a promise must not be given a second
            // result.
            if (decided)
                return;
            decided = true;
            limit.cancel();
            result.addResult(inTime);
            result.finish();
        }
    };
    auto race = std::make_shared<Race>();
    race->result.start();
    QFuture<bool> answer = race->result.future();
    race->limit = clock.schedule(limit, context, [race] { race->decide(false); });
    whenEnded(context, operation, [race](const QFuture<void> &) { race->decide(true); });
    return answer;
}

// The short way out: the capture is stopped at once and the manifest saved as it stands, with no
// finishing steps. The returned save lets the quit step wait for the disk. In the starting phase
// there is nothing to save yet, so it returns directly.
QFuture<void> RecordingController::stopForQuit()
{
    m_quitting = true;
    if (m_phase != Phase::recording && m_phase != Phase::finishing)
        return QtFuture::makeReadyFuture();
    if (m_capture)
        m_capture->stopNow();
    if (!m_manifest)
        return QtFuture::makeReadyFuture();
    return saveOnQueue(*m_manifest);
}

QFuture<void> RecordingController::finish()
{
    // A finishing function that was set takes the place of finishRecording() entirely; stop()
    // treats both the same.
    if (m_finishing)
        return m_finishing();
    return finishRecording();
}

// Inserting into a page.

QFuture<void> RecordingController::add(const QString &markdown, const QString &pageID)
{
    if (!m_writing.editorShows)
        return QtFuture::makeReadyFuture();
    auto added = std::make_shared<QPromise<void>>();
    added->start();
    // A line break is added only when missing, so what is inserted next doesn't run on in the same
    // line.
    const QString text = markdown.endsWith(u'\n') ? markdown : markdown + u'\n';
    whenEnded(this, m_writing.editorShows(pageID), [this, text, added](const QFuture<bool> &shows) {
        std::exception_ptr error;
        // The editor is asked for again because it may have closed while the answer was on its
        // way. If the page isn't shown, the text is not inserted and the future still ends
        // normally.
        if (valueOf(shows, error).value_or(false) && m_model.editor().editor())
            m_model.editor().editor()->insertMarkdown(text);
        added->finish();
    });
    return added->future();
}

// What the engine reads.

bool RecordingController::isRecording(const QString &pageID) const
{
    return m_phase == Phase::recording && m_pageID == pageID;
}

// Gives the lines after the mark without moving it; only markHeard() does that, so lines whose
// pass never reports back are offered again. With the mark at 30 and lines at 20, 31 and 45, it
// returns the last two and 45 as the new end.
std::optional<RecordingController::Heard> RecordingController::heardForPass(const QString &pageID) const
{
    if (!isRecording(pageID) || !m_manifest)
        return std::nullopt;
    QVector<SpokenLine> fresh;
    double upTo = m_heardSentThrough;
    for (const SpokenLine &line : spokenLines(*m_manifest))
        if (line.at > m_heardSentThrough) {
            fresh.append(line);
            upTo = std::max(upTo, line.at);
        }
    if (fresh.isEmpty())
        return std::nullopt;
    return Heard{lines(fresh), upTo};
}

QString RecordingController::heardText() const
{
    if (!m_manifest)
        return {};
    return chunkText(spokenLines(*m_manifest));
}

void RecordingController::markHeard(const QString &pageID, double upTo)
{
    // The mark only moves forward, so a report that comes late can't make lines already heard
    // count as new. Reports for another page, or after the recording phase, are ignored.
    if (isRecording(pageID))
        m_heardSentThrough = std::max(m_heardSentThrough, upTo);
}

// The advice pass during a call: the first 150 s after the start, each next one 150 s after the last ended.
void RecordingController::startQuestionTimer()
{
    // Each run schedules the next, so passes never overlap. The chain ends by itself when the
    // phase is no longer recording; with no pass set it keeps ticking, and one set later is picked
    // up at the next turn.
    m_questionTimer = m_clock.schedule(questionsEvery, this, [this] {
        if (m_phase != Phase::recording || !m_pageID)
            return;
        if (!m_askPass) {
            startQuestionTimer();
            return;
        }
        // The result is ignored on purpose: a pass that failed is followed by the next one just
        // the same.
        whenEnded(this, m_askPass(*m_pageID), [this](const QFuture<bool> &) {
            if (m_phase == Phase::recording)
                startQuestionTimer();
        });
    });
}

// Transcription.

void RecordingController::prepareTranscription()
{
    // Turns the transcriber's preparation into one answer of true or false that the live
    // transcript and every chunk of this recording wait on. It is asked for once per recording, so
    // a failure is told to the user once and not for each chunk.
    auto ready = std::make_shared<QPromise<bool>>();
    ready->start();
    m_preparing = ready->future();
    const QPointer<RecordingController> self(this);
    whenEnded(this, m_effects.transcriber->prepare(), [self, ready](const QFuture<void> &done) {
        std::exception_ptr error;
        const bool prepared = endedWell(done, error);
        if (!prepared && self) {
            const QString sentence = describe(error);
            qCWarning(lcAI) << "Recordings can't be transcribed:" << sentence;
            self->m_transcriptProblem = sentence;
            Q_EMIT self->transcriptProblemChanged();
            self->status(sentence);
        }
        // Finished even when the controller is gone, so whoever waits on the future isn't left
        // hanging.
        ready->addResult(prepared);
        ready->finish();
    });
}

void RecordingController::startLive(std::shared_ptr<LiveTranscribing> live, const QDateTime &origin)
{
    // Each live run has its own number, which comes back with every delivery. Lines, partials and
    // failures of an earlier run carry a smaller number and are dropped.
    const quint64 epoch = ++m_liveEpoch;
    m_live = live;
    // The receivers are set before start(), so no line can come while there is nobody to take it.
    live->deliverTo(
        this, epoch, [this](SpokenLine line, quint64 at) { heardLive(line, at); },
        [this](const QString &failure, quint64 at) {
            qCInfo(lcAI) << "The live transcript stopped:" << failure;
            liveStopped(at);
        },
        [this](SpokenLine::Speaker side, std::optional<SpokenLine> line, quint64 at) { heardPartial(side, line, at); });
    if (!m_preparing) {
        liveStopped(epoch);
        return;
    }
    whenEnded(this, *m_preparing, [this, live, origin, epoch](const QFuture<bool> &prepared) {
        std::exception_ptr error;
        if (!valueOf(prepared, error).value_or(false)) {
            liveStopped(epoch);
            return;
        }
        whenEnded(this, live->start(origin), [this, live, origin, epoch](const QFuture<void> &started) {
            std::exception_ptr failure;
            if (!endedWell(started, failure)) {
                qCInfo(lcAI) << "The live transcript didn't start:" << describe(failure);
                liveStopped(epoch);
                return;
            }
            // While the transcriber was starting, the recording may have ended or the live run
            // been given up. It is then finished at once, and the empty callback holds it until
            // that is done.
            if (m_liveEpoch != epoch || m_live != live || !m_manifest) {
                whenEnded(this, live->finish(), [live](const QFuture<void> &) {});
                return;
            }
            RecordingManifest manifest = *m_manifest;
            // The live stretch begins when the transcriber is ready, not when the recording began:
            // ready 4200 ms after the origin gives 4.2. Speech before that point is left to the
            // chunks.
            manifest.liveFrom = double(origin.msecsTo(m_clock.now())) / 1000.0;
            manifest.live = QVector<SpokenLine>();
            keepManifest(manifest, true);
            watchLive(epoch);
        });
    });
}

// The speaker's partial goes first, even when the line itself isn't kept, because a final line
// ends what was still being guessed. The line is stored only while the live stretch is open, that
// is with liveFrom set and liveThrough not.
void RecordingController::heardLive(const SpokenLine &line, quint64 epoch)
{
    if (epoch != m_liveEpoch)
        return;
    QMap<SpokenLine::Speaker, SpokenLine> partials = m_partials;
    partials.remove(line.speaker);
    setPartials(partials);
    if (!hasWords(line.text) || !m_manifest || !m_manifest->liveFrom || m_manifest->liveThrough)
        return;
    RecordingManifest manifest = *m_manifest;
    QVector<SpokenLine> live = manifest.live.value_or(QVector<SpokenLine>());
    live.append(line);
    // Put in order at each addition, since the two speakers' lines don't have to arrive in the
    // order they were spoken.
    manifest.live = inOrder(live);
    // Saved with every line: after a crash they tell whatever stretch no readable audio holds.
    keepManifest(manifest, true);
    m_heardSinceLiveWords = 0;
    setTranscriptVersionUp();
    // A question the call just raised need not wait for the next tick.
    if (m_callTicking.every.count() > 0)
        checkCallQuestions();
}

// Partials live in memory only and never reach the manifest. Each speaker has at most one,
// replaced by the next; a partial without words removes it.
void RecordingController::heardPartial(SpokenLine::Speaker speaker, const std::optional<SpokenLine> &line,
                                       quint64 epoch)
{
    if (epoch != m_liveEpoch || !m_live || m_phase != Phase::recording)
        return;
    QMap<SpokenLine::Speaker, SpokenLine> partials = m_partials;
    if (line && hasWords(line->text))
        partials.insert(speaker, *line);
    else
        partials.remove(speaker);
    setPartials(partials);
}

// Closes the live stretch and turns to the chunks for the rest. Several roads lead here, but the
// first resets m_live, so later calls for the same run do nothing. The epoch isn't raised: lines
// that still arrive are held back by liveThrough instead.
void RecordingController::liveStopped(quint64 epoch)
{
    if (epoch != m_liveEpoch || !m_live)
        return;
    m_live.reset();
    m_liveWatch.cancel();
    setPartials({});
    if (!m_manifest)
        return;
    RecordingManifest manifest = *m_manifest;
    if (manifest.liveFrom && !manifest.liveThrough && m_started)
        manifest.liveThrough = double(m_started->msecsTo(m_clock.now())) / 1000.0;
    // Kept before queuing, because transcribeChunk() asks m_manifest what the live lines cover and
    // would otherwise still see the stretch as open.
    keepManifest(manifest, true);
    for (const RecordedChunk &chunk : manifest.chunks)
        if (!chunk.text && !manifest.liveCovers(chunk))
            enqueueTranscription(chunk.index);
}

void RecordingController::watchLive(quint64 epoch)
{
    m_heardSinceLiveWords = 0;
    m_liveWatch = m_clock.schedule(liveWatchEvery, this, [this, epoch] { liveTick(epoch); });
}

// Adds up the time in which sound was heard but no words came. Quiet ticks add nothing and don't
// reset the sum; only a live line with words does, in heardLive(). With a tick of 5000 ms, three
// loud ticks make 15 whether or not quiet ones lie between them.
void RecordingController::liveTick(quint64 epoch)
{
    if (m_phase != Phase::recording || epoch != m_liveEpoch || !m_live)
        return;
    const AudioLevels heard = levels();
    if (std::max(heard.mic, heard.call) > heardLevel)
        m_heardSinceLiveWords += double(liveWatchEvery.count()) / 1000.0;
    if (m_heardSinceLiveWords < liveSilenceLimit) {
        m_liveWatch = m_clock.schedule(liveWatchEvery, this, [this, epoch] { liveTick(epoch); });
        return;
    }
    m_liveFallbackNotice = liveFallbackSentence();
    Q_EMIT liveFallbackNoticeChanged();
    // Held in a local pointer because liveStopped() resets m_live, while finish() still needs the
    // transcriber. Stopping first also queues the uncovered chunks without waiting for finish() to
    // end.
    std::shared_ptr<LiveTranscribing> live = m_live;
    liveStopped(epoch);
    whenEnded(this, live->finish(), [live](const QFuture<void> &) {});
}

void RecordingController::showListeningNotice()
{
    // A notice already shown isn't signalled again; only its time is scheduled anew.
    if (!m_listeningNotice) {
        m_listeningNotice = true;
        Q_EMIT listeningNoticeChanged();
    }
    m_listeningNoticeTimer = m_clock.schedule(listeningNoticeFor, this, [this] {
        m_listeningNotice = false;
        Q_EMIT listeningNoticeChanged();
    });
}
