#pragma once

#include "Media/AudioCapture.h"
#include "Platform/Error.h"

#include <QDir>
#include <QFile>
#include <QPromise>

#include <memory>
#include <optional>
#include <vector>

// A capture driven by the test, in no real time: the test hands it sound (`feed`), closes chunks from
// files it chose (`closeChunk`), sets the levels, makes `start` fail, and decides when a stop finishes
// (`holdStop` then `finishStop`), for the stop race and its late last chunk.
class FakeAudioCapture : public AudioCapture {
public:
    // Set before `start` to make it fail with this sentence (e.g. "No microphone is available.").
    std::optional<QString> startFailure;
    AudioLevels currentLevels;
    bool holdStop = false;

    QString folder;
    double chunkSeconds = 0;
    bool started = false;
    int stopCalls = 0;
    qint64 nextIndex = 0;
    double nextOffset = 0;

    AudioLevels levels() const override { return currentLevels; }

    QFuture<void> start(const QString &recordingFolder, double seconds) override
    {
        if (startFailure)
            return QtFuture::makeExceptionalFuture(std::make_exception_ptr(VeltError(*startFailure)));
        folder = recordingFolder;
        chunkSeconds = seconds;
        started = true;
        return QtFuture::makeReadyFuture();
    }

    QFuture<void> stop() override
    {
        ++stopCalls;
        started = false;
        m_stop = std::make_shared<QPromise<void>>();
        m_stop->start();
        QFuture<void> future = m_stop->future();
        if (!holdStop)
            finishStop();
        return future;
    }

    void stopNow() override { stop(); }

    // Ends a held stop, with the last chunk's files when given.
    void finishStop(const std::optional<QString> &micFile = {}, const std::optional<QString> &callFile = {},
                    double duration = 0)
    {
        if (micFile || callFile)
            closeChunk(micFile, callFile, duration);
        if (m_stop) {
            m_stop->finish();
            m_stop.reset();
        }
    }

    // Hands one buffer of a side to `onBuffer`, as the sound server's thread would.
    void feed(const std::vector<float> &samples, int channels, int rate, SpokenLine::Speaker side)
    {
        if (!onBuffer)
            return;
        AudioBuffer buffer{samples.data(), qint64(samples.size()) / channels, channels, rate};
        onBuffer(buffer, side);
    }

    // Closes the next chunk: copies the given files in as "mic-N.m4a" and "call-N.m4a" and hands it over. A
    // chunk with neither side uses up its number and time without being handed over.
    RecordedChunk closeChunk(const std::optional<QString> &micFile, const std::optional<QString> &callFile, double duration)
    {
        RecordedChunk chunk;
        chunk.index = nextIndex++;
        chunk.offset = nextOffset;
        chunk.duration = duration;
        nextOffset += duration;
        chunk.mic = copyIn(micFile, "mic", chunk.index);
        chunk.call = copyIn(callFile, "call", chunk.index);
        if ((chunk.mic || chunk.call) && onChunk)
            onChunk(chunk);
        return chunk;
    }

private:
    std::optional<QString> copyIn(const std::optional<QString> &file, const char *side, qint64 index) const
    {
        if (!file)
            return std::nullopt;
        const QString name = QStringLiteral("%1-%2.m4a").arg(QLatin1String(side)).arg(index);
        QFile::remove(QDir(folder).filePath(name));
        if (!QFile::copy(*file, QDir(folder).filePath(name)))
            return std::nullopt;
        return name;
    }

    std::shared_ptr<QPromise<void>> m_stop;
};
