#pragma once

#include "Media/Speech/LiveTranscribing.h"
#include "Media/Speech/SpeechModel.h"

#include <memory>

class Clock;

// The live transcriber of this computer: one pocketsphinx decoder and one worker thread a side. `feed` converts
// the buffer to 16 kHz mono and appends it to the side's unbounded queue; the worker decodes in 100 ms blocks,
// tells the hypothesis in progress as a partial and each utterance's end as a phrase, at the side's offset
// (when its first sound came, by `clock`) plus the utterance's start.
// Thread and failure: as LiveTranscribing says; one lock a side guards its queue, converter and offset.
class DeviceLiveSpeech final : public LiveTranscribing {
public:
    DeviceLiveSpeech(SpeechModel model, Clock &clock);
    ~DeviceLiveSpeech() override;

    QFuture<void> start(const QDateTime &origin) override;
    void feed(const PcmBuffer &buffer, SpokenLine::Speaker speaker) override;
    QFuture<void> finish() override;

    struct Side;
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};
