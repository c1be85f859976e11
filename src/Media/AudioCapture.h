#pragma once

#include "Media/RecordingManifest.h"

#include <QFuture>
#include <QString>

#include <functional>

// The two levels the meters show: the root mean square of the first channel of each side's latest buffer,
// 0 for digital silence or when no buffer came for half a second.
struct AudioLevels {
    float mic = 0;
    float call = 0;

    bool operator==(const AudioLevels &) const = default;
};

// One block of captured sound as it came from the sound server: interleaved 32-bit float samples. A view:
// valid only during the call it is handed to; whoever keeps it copies it.
struct AudioBuffer {
    const float *samples = nullptr;
    qint64 frames = 0;
    int channels = 0;
    int sampleRate = 0;
    // Frames that already wait at the server behind this block: a backlog the capture is reading through,
    // not sound still to come.
    qint64 queuedFrames = 0;
};

// What the recorder needs of a capture of both sides of a meeting, one chunk file per side every
// `chunkSeconds`: the real one over the sound server, and fakes in tests.
// Thread: made and driven on the main thread; `onChunk`, `onCallAudioSilent` and `onMicrophoneProblem` are
// called there, `onBuffer` on the capture's own thread. Failure: `start`'s future carries a VeltError with
// the user's sentence ("No microphone is available."); nothing else fails loudly.
class AudioCapture {
public:
    virtual ~AudioCapture() = default;

    // Each closed chunk, once its files and their folder are on the disk.
    std::function<void(RecordedChunk)> onChunk;
    // True when the call side is judged silent (or cannot be captured at all), false when it recovers.
    std::function<void(bool)> onCallAudioSilent;
    // Every captured buffer of either side, tagged with its side, with silence for whatever time a side was
    // given nothing, as in its files. Must be safe off the main thread.
    std::function<void(const AudioBuffer &, SpokenLine::Speaker)> onBuffer;
    // One sentence when the microphone is lost for good; the call side goes on recording.
    std::function<void(QString)> onMicrophoneProblem;

    virtual AudioLevels levels() const = 0;

    // Opens chunk 0 of both sides in `folder` and starts listening. The callbacks are set before.
    virtual QFuture<void> start(const QString &folder, double chunkSeconds) = 0;
    // Stops listening and hands over the last chunk; finishes once it was handed over.
    virtual QFuture<void> stop() = 0;
    // The same, done before it returns (at quit).
    virtual void stopNow() = 0;
};
