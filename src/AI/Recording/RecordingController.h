#pragma once

#include "AI/FollowThrough/RecorderFacts.h"
#include "AI/Meetings/MeetingRecorder.h"
#include "AI/Recording/RecordingResults.h"
#include "Media/AudioCapture.h"
#include "Media/RecordingManifest.h"
#include "Media/RecordingStore.h"
#include "Platform/Clock.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QLocale>
#include <QMap>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimeZone>
#include <QVector>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppModel;
class LiveTranscribing;
class ProactiveEngine;
class SpeechTranscribing;
struct AppServices;

// What the meeting recorder does to the system, each replaceable by tests; empty fields take the real ones.
// Thread: main thread. Failure: as each effect's own interface says.
struct RecordingEffects {
    std::function<std::unique_ptr<AudioCapture>()> makeCapture; // a capture over the sound server
    // A live transcriber, or none when this computer has no speech model.
    std::function<std::unique_ptr<LiveTranscribing>()> makeLive;
    std::shared_ptr<SpeechTranscribing> transcriber; // the per-chunk transcriber on this computer
    // Whether the microphone is still refused; Linux asks no permission, so only a fake says yes.
    std::function<bool()> microphoneStillDenied;
    std::function<void()> openTranscriptWindow; // the "transcript" window
    // Joins files overlaid (false) or one after another (true), as AudioFiles::compose does.
    std::function<QFuture<void>(const QStringList &files, const QString &to, bool sequential)> compose;
    // The save panel of kept audio: the chosen file for a start folder and a suggested name, or none when the
    // user cancelled. Only the window can show one, so it stays empty (nothing chosen) until the views give it.
    std::function<QFuture<std::optional<QString>>(const QString &startFolder, const QString &suggestedName)>
        chooseDestination;
    QString storeRoot;       // the support folder's "Recordings"
    Clock *clock = nullptr;  // the model's
};

// The recorder of meetings into the open page: one recording at a time, from the request (with its consent)
// through the capture's one-minute chunks, their mixed files and per-chunk transcription, the live transcript
// and its fallback, the advice passes during the call, to the stop that races the capture against 5 s and hands
// over to the finishing road. Its statics are the pure text forms of a recording's transcript: the clock
// stamp, the telling order, the plain transcript handed to the AI, the page's "## Transcript" section with its
// repeat guard, echo removal and the transcript window's rows.
// Thread: the controller lives on the main thread and calls its store on a one-thread queue of its own, so the
// GUI thread never syncs a file; the statics are pure and may run on any thread. Failure: no operation throws;
// a start that fails says so in the status line, and a save, join or transcription that fails is logged in
// "velt.ai" and let pass, the manifest in memory staying the one saved next.
class RecordingController : public QObject, public MeetingRecorder, public RecorderFacts {
    Q_OBJECT
public:
    using Phase = MeetingRecorder::Phase;

    using Effects = RecordingEffects;
    // The page-writing road, which the controller owns but does not build: writing text into a page only once
    // the page truly holds it, and whether the editor shows a page (waiting a little for it to load).
    struct PageWriting {
        std::function<QFuture<bool>(const QString &pageID, const QString &markdown)> appendToNote;
        std::function<QFuture<bool>(const QString &pageID)> editorShows;
        // The recording's "## Transcript" section into its page, told `problem` when nothing was heard.
        std::function<QFuture<bool>(const RecordingManifest &manifest, const QString &problem)> writeTranscript;
    };
    // The AI summary of a finished recording's page, from its plain transcript.
    using Summarize = std::function<QFuture<void>(const QString &pageID, const QString &transcript)>;

    static constexpr double chunkSeconds = 60;
    static constexpr std::chrono::milliseconds captureStopLimit{5000};
    static constexpr std::chrono::milliseconds questionsEvery{150000};
    static constexpr std::chrono::milliseconds liveWatchEvery{2000};
    static constexpr double liveSilenceLimit = 60;
    static constexpr std::chrono::milliseconds listeningNoticeFor{4000};
    static constexpr std::chrono::milliseconds lateWorkPoll{50};
    // How long keeping the audio waits for a finished recording's late chunks before it joins what is on disk.
    static constexpr std::chrono::milliseconds lastStretchLimit{30000};
    // How long the link to kept audio waits for the editor to hand its text over before the page is saved.
    static constexpr std::chrono::milliseconds editorFlushLimit{2000};
    // Sound above this level counts as heard by the live watch.
    static constexpr float heardLevel = 0.01f;

    RecordingController(AppModel &model, AppServices &services, Effects effects = {}, QObject *parent = nullptr);
    ~RecordingController() override;

    // The controller as the application has it: passes asked of `engine` during a call, the engine reading
    // what was heard, and its command, sheets and start and quit steps registered.
    static RecordingController *build(AppModel &model, AppServices &services, ProactiveEngine &engine,
                                      QObject *parent, Effects effects = {});
    void registerWith(AppServices &services);

    // The seams filled by their own builders; each does nothing (or answers false) until it is given.
    void setPageWriting(PageWriting writing) { m_writing = std::move(writing); }
    // A manifest saved on the recorder's own store queue, for the page-writing road's "writing now" mark; the
    // future ends once the save was tried.
    QFuture<void> saveManifest(const RecordingManifest &manifest) { return saveOnQueue(manifest); }
    Clock &clock() const { return m_clock; }
    // Replaces the finishing road after a stop (tests hold it); once its future ended the recorder is idle and
    // has let go of the recording.
    void setFinishing(std::function<QFuture<void>()> finishing) { m_finishing = std::move(finishing); }
    // The call questions' clock while recording: `tick` is told the page, the seconds since the start and the
    // transcript so far, every `every` (none at zero) and at once when a live phrase is heard; `started` is
    // told the page of each recording before its transcription is prepared.
    struct CallTicking {
        std::chrono::milliseconds every{0};
        std::function<void(const QString &pageID, double seconds, const QVector<SpokenLine> &lines)> tick;
        std::function<void(const QString &pageID)> started;
    };
    void setCallTicking(CallTicking ticking) { m_callTicking = std::move(ticking); }
    // One call-question tick now, while recording.
    void checkCallQuestions();
    // The summary a finished recording starts; until it is given, nothing is summarized.
    void setSummarize(Summarize summarize) { m_summarize = std::move(summarize); }
    // The summary started last, which the next one neither cancels nor waits for.
    const std::optional<QFuture<void>> &summaryTask() const { return m_summaryTask; }
    // One advice pass on the recorded page.
    void setAskPass(std::function<QFuture<bool>(const QString &pageID)> askPass) { m_askPass = std::move(askPass); }

    // Requests and the toggle.
    void requestStart() override;
    void confirmConsent(bool dontShowAgain);
    void declineConsent();
    void explainBusy() override;
    void toggle();
    QFuture<void> stop();
    // The quit step: the capture stopped at once and the manifest saved without a stop time, so the next start
    // offers the recording for recovery; the future ends once the save is on the disk.
    QFuture<void> stopForQuit();
    // The start step: sweeps folders that hold no readable audio and no live lines, and offers the first leftover
    // in `recoverable`, with the chunk files its manifest lacks.
    void checkForLeftovers();
    // The recover sheet's answers: finish the offered leftover as if Stop had been clicked, or delete it; either
    // way the next leftover is offered.
    QFuture<void> recover();
    void discardRecovered();
    // The keep-the-audio sheet's answers: end the choice (the folder goes only once the transcript is in the page
    // and late work ended), or join the audio into a file the user chooses, link it from the page and end the
    // choice; the future holds the file saved to, or none when nothing was saved.
    // The future ends once the folder was deleted or kept.
    QFuture<void> done(const RecordingManifest &manifest);
    QFuture<std::optional<QString>> keepAudio(const RecordingManifest &manifest);
    // "<page title> recording yyyy-MM-dd HH.mm.m4a" as a safe file name ("Recording" when the page is gone),
    // in the local time zone.
    QString suggestedName(const RecordingManifest &manifest) const;
    // The page's attachment folder beside its file (which need not exist); none when the page is gone.
    std::optional<QString> suggestedFolder(const RecordingManifest &manifest) const;
    // Waits, at most 30 s, for the recording's capture stop that outlived the stop and its late chunks.
    QFuture<void> lastStretch(const QString &id);
    // A new page "<title> (recording)" in place of a recording's page that is gone: in the open page's section,
    // else the library's first; none when none could be made.
    std::optional<QString> noteInPlaceOf(const RecordingManifest &manifest);
    // The save panel, given by the views.
    void setChooseDestination(decltype(Effects::chooseDestination) choose)
    {
        m_effects.chooseDestination = std::move(choose);
    }
    // "Start Recording" or "Stop Recording", as the phase has it.
    static QString toggleTitle(Phase phase);

    // Inserts Markdown at the editor's caret when the editor shows the page.
    QFuture<void> add(const QString &markdown, const QString &pageID) override;

    // What the proactive engine reads.
    bool isRecording(const QString &pageID) const;
    struct Heard {
        QString text;
        double upTo = 0;
    };
    std::optional<Heard> heardForPass(const QString &pageID) const;
    QString heardText() const;
    void markHeard(const QString &pageID, double upTo);

    // Whether `operation` ends within `limit` on `clock`; the operation goes on either way.
    static QFuture<bool> finishes(Clock &clock, QObject *context, std::chrono::milliseconds limit,
                                  QFuture<void> operation);

    // The observed state.
    Phase phase() const override { return m_phase; }
    const std::optional<QString> &pageID() const override { return m_pageID; }
    const std::optional<QDateTime> &started() const { return m_started; }
    // Seconds since the capture started, while recording.
    double elapsed() const;
    AudioLevels levels() const;
    bool callAudioSilent() const { return m_callAudioSilent; }
    const std::optional<QString> &microphoneProblem() const { return m_microphoneProblem; }
    bool microphoneDenied() const { return m_microphoneDenied; }
    void setMicrophoneDenied(bool denied);
    bool listeningNotice() const { return m_listeningNotice; }
    const QVector<RecordedChunk> &chunks() const { return m_chunks; }
    bool askingConsent() const { return m_askingConsent; }
    const std::optional<RecordingManifest> &recoverable() const { return m_recoverable; }
    // Seconds the offered leftover went on, as its chunk files' last writes tell; none when it was stopped or no
    // file tells.
    const std::optional<double> &recoverableLasted() const { return m_recoverableLasted; }
    const std::optional<RecordingManifest> &manifest() const { return m_manifest; }
    const std::optional<RecordingManifest> &lastFinished() const { return m_lastFinished; }
    const QList<RecordingManifest> &audioChoices() const { return m_audioChoices; }
    const std::optional<QString> &transcriptProblem() const override { return m_transcriptProblem; }
    // The lines of the recording running now, else of the last finished one.
    QVector<SpokenLine> spokenLines() const override;
    quint64 transcriptVersion() const { return m_transcriptVersion; }
    const QMap<SpokenLine::Speaker, SpokenLine> &partials() const { return m_partials; }
    const std::optional<QString> &liveFallbackNotice() const { return m_liveFallbackNotice; }
    // Whether a live transcriber runs (not observed: it changes with `transcriptVersion` or the phase).
    bool transcribingLive() const { return m_live != nullptr; }
    const QSet<QString> &recordedPages() const { return m_recordedPages; }
    // The AI's summary of each page's last recording, while the application runs.
    const QHash<QString, RecordingResults> &results() const { return m_results; }
    void setResult(const QString &pageID, const RecordingResults &results) override;
    void onChanged(QObject *context, std::function<void()> slot) override;
    bool transcriptWindowOpen() const { return m_transcriptWindowOpen; }
    void setTranscriptWindowOpen(bool open);
    // Opens the transcript window the way the recorder does as a recording starts.
    void openTranscriptWindow() { m_effects.openTranscriptWindow(); }
    const RecordingStore &store() const { return m_store; }
    // Everything the store was asked so far is on the disk (tests and the quit).
    void settleStore();

    // The sentences the recorder shows.
    static QString stillFinishingSentence();
    static QString startingSentence();
    static QString openANoteSentence();
    static QString recoverFirstSentence();
    static QString busySentence(const QString &title);
    static QString couldNotStartSentence(const QString &reason);
    static QString deviceDidNotAnswerSentence();
    static QString liveFallbackSentence();
    static QString microphoneDeniedSentence();
    static QString couldNotSaveAudioSentence(const QString &reason);

Q_SIGNALS:
    void phaseChanged();
    void recordingChanged(); // pageID, started, the recorded pages
    void chunksChanged();
    void callAudioSilentChanged();
    void microphoneChanged(); // the problem and the denied flag
    void listeningNoticeChanged();
    void askingConsentChanged();
    void recoverableChanged();
    void audioChoicesChanged();
    void transcriptProblemChanged();
    void transcriptVersionChanged();
    void partialsChanged();
    void liveFallbackNoticeChanged();
    void transcriptWindowOpenChanged();
    void resultsChanged();

public:
    // One row of the transcript window: a line, and whether it is a live phrase still being heard.
    struct WindowLine {
        SpokenLine line;
        bool inProgress = false;
        bool operator==(const WindowLine &) const = default;
    };
    // The live transcriber's phrase in progress on each side, at most one a side.
    using Partials = QMap<SpokenLine::Speaker, SpokenLine>;

    // The page's transcript section, in the pieces the finishing road needs: `text` is what is appended to the
    // page, `mark` what the repeat guard looks for in the page (the header and the body's first line, together).
    struct TranscriptSection {
        QString header;
        QStringList lines; // the formatted lines, one paragraph each; empty when nothing was transcribed
        QString text;
        QString mark;
        bool operator==(const TranscriptSection &) const = default;
    };

    // "m:ss" below an hour, "h:mm:ss" from an hour on; the seconds are truncated, a negative time is 0:00.
    static QString clock(double seconds);
    // Seconds from the start to the end of the last chunk; 0 without chunks.
    static double recordedLength(const RecordingManifest &manifest);
    // Seconds from the start to the end of the last chunk or live line: a crash can leave live lines past the
    // last readable audio. 0 with neither.
    static double recoveredLength(const RecordingManifest &manifest);
    // The date and time as the user's language writes a short date with the month's abbreviated name and a short
    // time ("Mar 4, 2025, 9:15 AM").
    static QString dateAndTime(const QDateTime &moment, const QLocale &locale = QLocale(),
                               const QTimeZone &zone = QTimeZone::systemTimeZone());
    // Sorted by `at`, ties in input order.
    static QVector<SpokenLine> inOrder(QVector<SpokenLine> lines);
    // "[1:05] You: text" lines joined by "\n", in the order given: what the AI features read.
    static QString lines(const QVector<SpokenLine> &lines);
    // The chunks' lines as `lines` writes them, or "[m:ss] text" of a chunk that has only a text.
    static QString transcript(const QVector<RecordedChunk> &chunks);
    // The lines of a chunk that came after the transcript was written, one bold-stamped paragraph each, as the
    // page's section writes them, ending with one line break.
    static QString lateText(const QVector<SpokenLine> &lines);
    // Whether the text has at least one letter or number.
    static bool hasWords(const QString &text);
    // "You" or "Them".
    static QString label(SpokenLine::Speaker speaker);

    // The section of a finished recording, its header's date written in `locale` and `zone`; `problem` is the
    // controller's `transcriptProblem` (empty when there is none), told in the empty form.
    static TranscriptSection transcriptSection(const RecordingManifest &manifest, const QString &problem,
                                               const QLocale &locale = QLocale(),
                                               const QTimeZone &zone = QTimeZone::systemTimeZone());
    // The repeat guard: whether `pageBody` already holds `section` from an earlier write that was begun and
    // never confirmed (the manifest's `written` false). A manifest that never began a write is not looked for.
    static bool holdsUnconfirmedSection(const RecordingManifest &manifest, const TranscriptSection &section,
                                        const QString &pageBody);

    // The manifest's transcript: live lines inside the live window, chunk lines outside what the live lines
    // cover, in telling order, echoes removed.
    static QVector<SpokenLine> spokenLines(const RecordingManifest &manifest);
    // Lower-case English words that never count as evidence of an echo.
    static const QSet<QString> &commonWords();
    // Lower case, cut at everything but letters and numbers, pieces of fewer than three characters dropped.
    static QStringList words(const QString &text);
    // The lines without the microphone lines that repeat what the call said; the rest keep their order.
    static QVector<SpokenLine> withoutEcho(const QVector<SpokenLine> &lines);
    // Whether a microphone phrase still being heard is shown beside the call lines `them` (in telling order).
    static bool showsWhileHeard(const SpokenLine &phrase, const QVector<SpokenLine> &them);
    // The transcript window's rows: the finished lines, then the phrases in progress worth showing, by `at`.
    static QVector<WindowLine> windowLines(const QVector<SpokenLine> &spokenLines, const Partials &partials);

private:
    struct LateChunk;
    void setPhase(Phase phase);
    void start();
    void failStart(const std::exception_ptr &error, const std::optional<QString> &folderToRemove);
    void began(RecordingManifest manifest, std::shared_ptr<AudioCapture> capture,
               std::shared_ptr<LiveTranscribing> live);
    void received(const RecordedChunk &chunk, const QString &recordingID);
    QFuture<void> receivedLate(RecordedChunk chunk, QString recordingID);
    void keepManifest(RecordingManifest manifest, bool save);
    QFuture<void> saveOnQueue(const RecordingManifest &manifest);
    void startQuestionTimer();
    void startCallQuestions();
    void prepareTranscription();
    void startLive(std::shared_ptr<LiveTranscribing> live, const QDateTime &origin);
    void heardLive(const SpokenLine &line, quint64 epoch);
    void heardPartial(SpokenLine::Speaker speaker, const std::optional<SpokenLine> &line, quint64 epoch);
    void liveStopped(quint64 epoch);
    void watchLive(quint64 epoch);
    void liveTick(quint64 epoch);
    void showListeningNotice();
    void enqueueTranscription(qint64 index);
    QFuture<void> transcribeChunk(qint64 index);
    QFuture<std::optional<QVector<SpokenLine>>> spoken(const RecordedChunk &chunk, const QString &folder);
    QFuture<bool> mixed(const RecordedChunk &chunk, const QString &folder);
    QFuture<void> finish();
    QFuture<void> finishRecording();
    void finishTranscript(RecordingManifest copy, std::shared_ptr<QPromise<void>> finished);
    void finishChoice(std::optional<RecordingManifest> copy, std::shared_ptr<QPromise<void>> finished);
    void startSummary(const QString &pageID, const QString &transcript);
    // Ends once the recording's stop that outlived its limit and all its late chunks ended, however long.
    QFuture<void> lateWorkEnded(const QString &id);
    bool hasLateWork(const QString &id) const;
    // The page's "Audio: " link to the kept file: relative when it lies in the page's attachment folder.
    QFuture<void> linkKeptAudio(const RecordingManifest &manifest, const QString &chosen, const QString &attachments);
    void setTranscriptVersionUp();
    void setPartials(QMap<SpokenLine::Speaker, SpokenLine> partials);
    void status(const QString &sentence);
    QString pageTitle(const QString &pageID) const;

    AppModel &m_model;
    AppServices &m_services;
    Effects m_effects;
    Clock &m_clock;
    RecordingStore m_store;
    QThreadPool m_storeQueue;
    PageWriting m_writing;
    std::function<QFuture<void>()> m_finishing;
    std::function<QFuture<bool>(const QString &)> m_askPass;
    Summarize m_summarize;
    CallTicking m_callTicking;
    std::optional<QFuture<void>> m_summaryTask;
    // Set by the quit step: what late work leaves behind is recovery's, not deleted under the quit.
    bool m_quitting = false;

    Phase m_phase = Phase::idle;
    std::optional<QString> m_pageID;
    std::optional<QDateTime> m_started;
    bool m_callAudioSilent = false;
    std::optional<QString> m_microphoneProblem;
    bool m_microphoneDenied = false;
    bool m_listeningNotice = false;
    QVector<RecordedChunk> m_chunks;
    bool m_askingConsent = false;
    std::optional<RecordingManifest> m_recoverable;
    std::optional<double> m_recoverableLasted;
    std::optional<RecordingManifest> m_lastFinished;
    QList<RecordingManifest> m_audioChoices;
    std::optional<QString> m_transcriptProblem;
    quint64 m_transcriptVersion = 0;
    std::optional<QFuture<bool>> m_preparing;
    std::shared_ptr<LiveTranscribing> m_live;
    quint64 m_liveEpoch = 0;
    double m_heardSinceLiveWords = 0;
    QMap<SpokenLine::Speaker, SpokenLine> m_partials;
    std::optional<QString> m_liveFallbackNotice;
    bool m_transcriptWindowOpen = false;
    QHash<QString, RecordingResults> m_results;
    QSet<QString> m_recordedPages;
    double m_heardSentThrough = -1;
    std::optional<QFuture<void>> m_transcribing;
    QHash<QString, QFuture<void>> m_closing;
    QHash<QString, QFuture<void>> m_lateWork;
    std::shared_ptr<AudioCapture> m_capture;
    std::optional<RecordingManifest> m_manifest;
    ScheduledCall m_questionTimer;
    ScheduledCall m_callQuestionTicker;
    ScheduledCall m_liveWatch;
    ScheduledCall m_listeningNoticeTimer;
};
