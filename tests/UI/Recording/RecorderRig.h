/*
 * Builds a RecordingController whose capture, transcribers and clock are under the test's control,
 * and whose files go to a temporary folder. A test may set withLive first, then calls
 * startRecording and stopRecording, which wait for the phase to change, and reaches the fakes
 * through the rig's pointers.
 */
#pragma once

// The recorder over the model fixture on its manual clock, with a fake capture, a fake live transcriber when
// asked for and a fake file transcriber, for the recorder's views.

#include "AI/Recording/RecordingController.h"
#include "Platform/Prefs.h"
#include "Support/FakeAudioCapture.h"
#include "Support/FakeTranscribers.h"
#include "Support/ModelFixture.h"

#include <QTemporaryDir>
#include <QtTest>

struct RecorderRig {
    ModelFixture<> m;
    QTemporaryDir dir;
    std::shared_ptr<FakeSpeech> speech = std::make_shared<FakeSpeech>();
    // These two only observe: the factories below hand ownership over. Each is null until its
    // factory has run and then points at the latest object made.
    FakeAudioCapture *capture = nullptr;
    FakeLiveSpeech *live = nullptr;
    bool withLive = false;
    // Declared last so that it is destroyed first, while the model, clock and folder it was given
    // still exist.
    std::unique_ptr<RecordingController> recorder;

    RecorderRig()
    {
        m.model.editor().openPageByID(QStringLiteral("p1"));
        RecordingEffects effects;
        effects.makeCapture = [this] {
            auto made = std::make_unique<FakeAudioCapture>();
            capture = made.get();
            return made;
        };
        // The return type is spelled out because the lambda returns either nullptr or a unique_ptr
        // to the derived fake, from which no single type could be deduced.
        effects.makeLive = [this]() -> std::unique_ptr<LiveTranscribing> {
            if (!withLive)
                return nullptr;
            auto made = std::make_unique<FakeLiveSpeech>();
            live = made.get();
            return made;
        };
        effects.transcriber = speech;
        effects.openTranscriptWindow = [] {};
        effects.compose = [](const QStringList &, const QString &, bool) { return QtFuture::makeReadyFuture(); };
        effects.storeRoot = dir.filePath(QStringLiteral("Recordings"));
        effects.clock = &m.clock;
        recorder = std::make_unique<RecordingController>(m.model, m.model.services(), effects);
        recorder->registerWith(m.model.services());
    }

    void startRecording()
    {
        // Set before the request, so that the start goes ahead without the consent step.
        m.model.prefs().set(QStringLiteral("recording.skipConsent"), true);
        recorder->requestStart();
        QTRY_COMPARE(recorder->phase(), RecordingController::Phase::recording);
    }

    void stopRecording()
    {
        recorder->stop();
        QTRY_COMPARE(recorder->phase(), RecordingController::Phase::idle);
    }
};

// A recording of `seconds` into `pageID`, started on 14 March 2025 at 09:30 UTC.
inline RecordingManifest recordingOf(double seconds, const QString &pageID, std::optional<bool> written)
{
    RecordingManifest manifest;
    manifest.id = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    manifest.pageID = pageID;
    manifest.started = QDateTime(QDate(2025, 3, 14), QTime(9, 30), QTimeZone::utc());
    manifest.written = written;
    manifest.pageTitle = QStringLiteral("What it was called then");
    // The two numbers add up to the length asked for: 65 seconds gives 60 and 5. Zero gives a
    // manifest with no chunks, and a length between 0 and 5 would make the first of them negative.
    if (seconds > 0)
        manifest.chunks.append(RecordedChunk{0, seconds - 5, 5, QStringLiteral("mic-0.m4a"), {}, {}, {}, {}});
    return manifest;
}
