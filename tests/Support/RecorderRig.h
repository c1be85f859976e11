#pragma once

// The recorder over the model fixture on its manual clock, with a fake capture (failing to start when told), a
// fake live transcriber when asked for, a fake file transcriber and a join that writes a stand-in file, for the
// recorder's own tests and its views'.

#include "AI/Recording/RecordingController.h"
#include "App/Core/Messages.h"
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
    FakeAudioCapture *capture = nullptr; // the latest made, while the recorder keeps it
    FakeLiveSpeech *live = nullptr;
    bool withLive = false;
    std::optional<QString> captureFailure;
    QStringList composed;
    std::unique_ptr<RecordingController> recorder;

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
        effects.compose = [this](const QStringList &, const QString &to, bool) {
            composed.append(QFileInfo(to).fileName());
            QFile out(to);
            if (out.open(QIODevice::WriteOnly))
                out.write("mixed");
            return QtFuture::makeReadyFuture();
        };
        effects.storeRoot = dir.filePath(QStringLiteral("Recordings"));
        effects.clock = &m.clock;
        recorder = std::make_unique<RecordingController>(m.model, m.model.services(), effects);
        recorder->registerWith(m.model.services());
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
        QTRY_COMPARE(recorder->phase(), RecordingController::Phase::recording);
    }

    void stopRecording()
    {
        recorder->stop();
        QTRY_COMPARE(recorder->phase(), RecordingController::Phase::idle);
    }

    QString id() const { return recorder->manifest() ? recorder->manifest()->id : recorder->lastFinished()->id; }

    RecordingManifest onDisk()
    {
        recorder->settleStore();
        return recorder->store().read(id()).value_or(RecordingManifest{});
    }

    QString status() const { return m.model.messages().statusMessage().value_or(QString()); }
};
