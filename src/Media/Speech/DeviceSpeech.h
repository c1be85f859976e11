#pragma once

#include "Media/Speech/SpeechModel.h"
#include "Media/Speech/SpeechTranscribing.h"

#include <QThreadPool>

#include <memory>

// The file transcriber of this computer: pocketsphinx with a US English model, the audio read by FFmpeg's
// libraries and resampled to 16 kHz mono. One decoder, loaded once, serves every file in turn.
// Thread: call from any thread; the work runs on the given pool, one file at a time. Failure: as
// SpeechTranscribing says; a file that isn't audio, is cut short or is narrowband (the model hears 16 kHz
// speech and would invent words in telephone sound) fails with "Velt couldn't read the audio." and details.
class DeviceSpeech final : public SpeechTranscribing {
public:
    explicit DeviceSpeech(SpeechModel model = SpeechModel::installed());
    DeviceSpeech(SpeechModel model, QThreadPool &pool);
    ~DeviceSpeech() override;

    QFuture<void> prepare() override;
    QFuture<QVector<SpeechSegment>> segments(const QString &audioPath) override;

    // Every run of white space one space, none at either end: the form every recognised text is kept in.
    static QString tidy(const QString &text);

    struct Engine;

private:
    std::shared_ptr<Engine> m_engine;
    QThreadPool &m_pool;
};
