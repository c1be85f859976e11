#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

// Sound made ready for the recogniser: 16 kHz mono signed 16-bit samples, from a file or from captured buffers.
// Thread: one thread at a time per object. Failure: reading a file throws a VeltError ("Velt couldn't read the
// audio.") with FFmpeg's details; converting a buffer never throws.

// Interleaved PCM as a capture delivers it.
struct PcmBuffer {
    enum class SampleFormat { s16, f32 };
    SampleFormat format = SampleFormat::s16;
    int sampleRate = 0;
    int channels = 0;
    QByteArray data; // interleaved frames

    qsizetype frames() const;
};

// Reads the first audio stream of a file and hands its samples on, resampled, in pieces as they are decoded.
void readSpeechAudio(const QString &path, const std::function<void(const qint16 *, qsizetype)> &take);

// Converts buffers of one format at a time; a buffer of another format gets a converter of its own.
class SpeechResampler {
public:
    SpeechResampler();
    ~SpeechResampler();
    SpeechResampler(const SpeechResampler &) = delete;
    SpeechResampler &operator=(const SpeechResampler &) = delete;

    // The buffer's sound appended to `out`; a buffer that can't be converted appends nothing.
    void convert(const PcmBuffer &buffer, QVector<qint16> &out);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
