#pragma once

// The recorder on a manual clock over the small library, with a fake capture, fake transcribers, a join that
// writes a marker (or really joins, or waits for the test), and, when asked, a page-writing road that records
// what it was handed and answers as the test says: for the recorder's own tests and its views'.
#include "AI/Recording/RecordingController.h"
#include "App/Core/Messages.h"
#include "Media/AudioFiles.h"
#include "Platform/Prefs.h"
#include "Support/FakeAudioCapture.h"
#include "Support/FakeTranscribers.h"
#include "Support/ModelFixture.h"

#include <QPromise>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Phase = RecordingController::Phase;
inline constexpr auto you = SpokenLine::Speaker::you;
inline constexpr auto them = SpokenLine::Speaker::them;

struct RecorderRig {
    ModelFixture<> m;
    QTemporaryDir dir;
    std::shared_ptr<FakeSpeech> speech = std::make_shared<FakeSpeech>();
    FakeAudioCapture *capture = nullptr; // the latest made, while the recorder keeps it
    FakeLiveSpeech *live = nullptr;
    bool withLive = false;
    std::optional<QString> captureFailure;
    QStringList composed;
    // Joins really, through the media layer, instead of writing a marker.
    bool realCompose = false;
    // A join into a file of this name waits for `composeHeld` to finish.
    QString holdComposeOf;
    std::shared_ptr<QPromise<void>> composeHeld;
    // What the save panel answers.
    std::optional<QString> destination;
    QStringList panelAsked; // start folder, then suggested name
    std::unique_ptr<RecordingController> recorder;

    // The page-writing road, once writePages() installed it.
    QVector<RecordingManifest> transcriptsWritten;
    QStringList problemsTold;
    bool transcriptLands = true;
    QVector<std::pair<QString, QString>> appended; // page id, Markdown
    bool editorShowsPage = false;
    QVector<std::pair<QString, QString>> summarized; // page id, transcript

    explicit RecorderRig(bool openPage = true)
    {
        if (openPage)
            m.model.editor().openPageByID(QStringLiteral("p1"));
        RecordingEffects effects;
        effects.makeCapture = [this] {
            auto made = std::make_unique<FakeAudioCapture>();
            made->startFailure = captureFailure;
            capture = made.get();
            return made;
        };
        effects.makeLive = [this]() -> std::unique_ptr<LiveTranscribing> {
            if (!withLive)
                return nullptr;
            auto made = std::make_unique<FakeLiveSpeech>();
            live = made.get();
            return made;
        };
        effects.transcriber = speech;
        effects.openTranscriptWindow = [] {};
        effects.compose = [this](const QStringList &files, const QString &to, bool sequential) -> QFuture<void> {
            composed.append(QFileInfo(to).fileName());
            if (realCompose)
                return AudioFiles::compose(files, to, sequential);
            auto write = [to] {
                QFile out(to);
                if (out.open(QIODevice::WriteOnly))
                    out.write("mixed");
            };
            if (QFileInfo(to).fileName() != holdComposeOf) {
                write();
                return QtFuture::makeReadyFuture();
            }
            composeHeld = std::make_shared<QPromise<void>>();
            composeHeld->start();
            return composeHeld->future().then([write] { write(); });
        };
        effects.chooseDestination = [this](const QString &start, const QString &name) {
            panelAsked = {start, name};
            return QtFuture::makeReadyFuture(destination);
        };
        effects.storeRoot = dir.filePath(QStringLiteral("Recordings"));
        effects.clock = &m.clock;
        recorder = std::make_unique<RecordingController>(m.model, m.model.services(), effects);
        recorder->registerWith(m.model.services());
    }

    void writePages()
    {
        RecordingController::PageWriting writing;
        writing.writeTranscript = [this](const RecordingManifest &manifest, const QString &problem) {
            transcriptsWritten.append(manifest);
            problemsTold.append(problem);
            return QtFuture::makeReadyFuture(transcriptLands);
        };
        writing.appendToNote = [this](const QString &pageID, const QString &markdown) {
            appended.append({pageID, markdown});
            return QtFuture::makeReadyFuture(true);
        };
        writing.editorShows = [this](const QString &) { return QtFuture::makeReadyFuture(editorShowsPage); };
        recorder->setPageWriting(writing);
        recorder->setSummarize([this](const QString &pageID, const QString &transcript) {
            summarized.append({pageID, transcript});
            return QtFuture::makeReadyFuture();
        });
    }

    // A file the fake capture copies in as a side of a chunk.
    QString sound(const QString &name)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("sound");
        return path;
    }

    void startRecording()
    {
        m.model.prefs().set(QStringLiteral("recording.skipConsent"), true);
        recorder->requestStart();
        QTRY_COMPARE(recorder->phase(), Phase::recording);
    }

    void stopRecording()
    {
        recorder->stop();
        QTRY_COMPARE(recorder->phase(), Phase::idle);
    }

    // Records one chunk of both sides and stops; the recording is then in the audio choices.
    void recordAndStop(int chunks = 1)
    {
        startRecording();
        for (int i = 0; i < chunks; ++i)
            capture->closeChunk(sound(QStringLiteral("a")), sound(QStringLiteral("b")), 60);
        recorder->stop();
        QTRY_COMPARE(recorder->phase(), Phase::idle);
        QTRY_VERIFY(!recorder->audioChoices().isEmpty());
    }

    QString id() const { return recorder->manifest() ? recorder->manifest()->id : recorder->lastFinished()->id; }

    RecordingManifest onDisk()
    {
        recorder->settleStore();
        return recorder->store().read(id()).value_or(RecordingManifest{});
    }

    // Lets every step already under way run: each turn of the event loop hands one future's end on, and the
    // store queue answers in between.
    void settle()
    {
        for (int turn = 0; turn < 20; ++turn) {
            QCoreApplication::processEvents();
            recorder->settleStore();
        }
    }

    bool folderKept(const QString &recordingID)
    {
        recorder->settleStore();
        return QFileInfo::exists(recorder->store().folder(recordingID));
    }

    // Offers the leftovers and recovers the first, which must be `recordingID`; ends once the recorder is idle.
    void recoverOffered(const QString &recordingID)
    {
        recorder->checkForLeftovers();
        QTRY_VERIFY(recorder->recoverable());
        QCOMPARE(recorder->recoverable()->id, recordingID);
        QFuture<void> recovered = recorder->recover();
        QTRY_VERIFY(recovered.isFinished());
        QCOMPARE(recorder->phase(), Phase::idle);
    }

    QString status() const { return m.model.messages().statusMessage().value_or(QString()); }
};

inline QVector<qint64> indexes(const QVector<RecordedChunk> &chunks)
{
    QVector<qint64> out;
    for (const RecordedChunk &chunk : chunks)
        out.append(chunk.index);
    return out;
}
