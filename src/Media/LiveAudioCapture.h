#pragma once

#include "Media/AudioCapture.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QThreadPool>

#include <memory>

class Clock;

// The capture over the sound server: the microphone from the default source (following it) and what the
// computer plays from the default output's monitor, both on one connection whose thread only meters and
// queues; each side's chunk writer encodes on its own thread. Every `chunkSeconds` on the given clock both
// files are closed and the pair is handed over once it is on the disk. Both sides keep the clock's time from
// the moment the recording starts: a side that hears nothing for a while gets silence for it, so each file
// is as long as its chunk and a sound lands in both files at the same place.
// Thread: the owner's (main) thread; see AudioCapture. Failure: see AudioCapture; a call side that can't be
// captured is no failure: the recording goes on with the microphone and `onCallAudioSilent(true)` says so.
class LiveAudioCapture final : public QObject, public AudioCapture {
    Q_OBJECT
public:
    struct Options {
        QString clientName = QStringLiteral("Velt");
        // Runs before each build of the call stream, on the building thread (tests hold a rebuild there).
        std::function<void()> beforeCallBuild;
    };

    explicit LiveAudioCapture(Clock &clock, QObject *parent = nullptr);
    LiveAudioCapture(Clock &clock, Options options, QObject *parent = nullptr);
    ~LiveAudioCapture() override;

    AudioLevels levels() const override;
    QFuture<void> start(const QString &folder, double chunkSeconds) override;
    QFuture<void> stop() override;
    void stopNow() override;

    // Asks for the call stream to be made again, as the silence check does.
    void rebuildCallAudio();
    bool hasCallAudio() const;

private:
    struct State;
    struct Started {
        QDateTime origin;
        bool callStarted = false;
    };
    void started(const Started &done);
    void scheduleRotation();
    QFuture<void> rotate(bool next);
    void stopListening();

    std::unique_ptr<State> m;
};
