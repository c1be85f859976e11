#pragma once

#include "Media/Speech/SpeechModel.h"

#include <QString>
#include <QVector>

#include <memory>
#include <optional>

// One pocketsphinx decoder over one stream of 16 kHz mono speech, cut into utterances where its voice
// detector hears speech end. Times are seconds from the start of the stream.
// Thread: one thread at a time. Failure: making one throws a VeltError with the language sentence when the
// model is missing or damaged; feeding throws a VeltError when the decoder fails.
class SphinxDecoder {
public:
    static constexpr int sampleRate = 16000;

    struct Utterance {
        double start = 0; // the first word's start
        double end = 0;   // the last word's end
        QString text;     // the words, tidied; never empty
    };

    explicit SphinxDecoder(const SpeechModel &model);
    ~SphinxDecoder();
    SphinxDecoder(const SphinxDecoder &) = delete;
    SphinxDecoder &operator=(const SphinxDecoder &) = delete;

    // Begins a new stream: times start again at 0, and the voice detector and the level it adapted to forget
    // the last one.
    void startStream();
    // Takes samples in any amounts and decodes them in 100 ms blocks; answers the utterances that ended.
    QVector<Utterance> feed(const qint16 *samples, qsizetype count);
    // Decodes what is left and ends the stream; answers its last utterance, if it held words.
    std::optional<Utterance> endStream();
    // The words of the utterance being heard, and when it began; none between utterances.
    std::optional<Utterance> partial() const;
    // Seconds of audio fed since the stream began.
    double heard() const;

    // A word as the decoder spells it made fit for a transcript: none for "<s>", "</s>", "<sil>" and noises;
    // the pronunciation mark dropped ("for(3)" is "for").
    static std::optional<QString> spokenWord(const char *word);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
