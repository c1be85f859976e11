#pragma once

#include "Media/AudioCapture.h"

#include <QDateTime>
#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

class Clock;

// The one format of every chunk file: AAC in an .m4a, mono, small enough for hours of meetings.
namespace ChunkFormat {
constexpr int sampleRate = 32000;
constexpr int channels = 1;
constexpr int bitRate = 48000;
} // namespace ChunkFormat

// One side's chunk files. The sound server's thread only meters a buffer and queues a copy; the writer's own
// thread (a serial queue) converts it to 32 kHz mono, encodes it and writes it, so a slow disk never holds up
// the capture. The open file is a fragmented MP4, each second's fragment handed to the kernel once made, so
// after a crash of the process it reads up to its last whole fragment, about a second before the crash.
// A rotation closes the open file, syncs it and its folder, and only then answers, so a chunk handed to the
// recorder is on the disk.
// Thread: `write` from the capture's thread, the rest from any; the file work runs on the writer's thread.
// Failure: a file that could not be created or written (a full disk) is deleted at its rotation and the side
// simply has no file for that chunk; nothing throws.
class ChunkWriter {
public:
    struct Closed {
        QString path;
        double seconds = 0; // of audio written
    };

    ChunkWriter(Clock &clock, const QString &name);
    ~ChunkWriter();
    ChunkWriter(const ChunkWriter &) = delete;
    ChunkWriter &operator=(const ChunkWriter &) = delete;

    // Meters the buffer and queues it for the open file.
    void write(const AudioBuffer &buffer);

    // Closes the open file and, when `next` is given, opens a new one there. Answers the closed file once it
    // and its folder are synced; nothing when no file was open, it holds no audio or its writing failed.
    QFuture<std::optional<Closed>> rotate(const std::optional<QString> &next);

    // The latest buffer's level, 0 once no buffer came for half a second.
    float currentLevel() const;
    // When the last buffer with a non-zero sample came (the writer's creation before any).
    QDateTime lastSound() const;
    // Seconds of audio above level 0.01 over the writer's whole life.
    double speech() const;

    // Any sample not exactly zero.
    static bool hasSound(const AudioBuffer &buffer);
    // Root mean square of the first channel; 0 for an empty buffer.
    static float level(const AudioBuffer &buffer);

private:
    struct State;
    std::unique_ptr<State> m;
};
