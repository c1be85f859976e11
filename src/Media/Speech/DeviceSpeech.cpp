#include "Media/Speech/DeviceSpeech.h"

#include "Media/Speech/SpeechAudio.h"
#include "Media/Speech/SpeechTasks.h"
#include "Media/Speech/SphinxDecoder.h"
#include "Platform/WorkPool.h"

#include <QMutex>

#include <cmath>
#include <optional>

// The decoder, made on first need and then kept: loading the model takes longer than a minute's chunk.
struct DeviceSpeech::Engine {
    explicit Engine(SpeechModel model) : model(std::move(model)) {}

    SphinxDecoder &decoder()
    {
        if (!loaded)
            loaded.emplace(model);
        return *loaded;
    }

    const SpeechModel model;
    QMutex lock; // one file at a time through the one decoder
    std::optional<SphinxDecoder> loaded;
};

namespace {

SpeechSegment segmentOf(const SphinxDecoder::Utterance &utterance)
{
    return {std::isfinite(utterance.start) ? utterance.start : 0, utterance.text};
}

} // namespace

DeviceSpeech::DeviceSpeech(SpeechModel model) : DeviceSpeech(std::move(model), workPool()) {}

DeviceSpeech::DeviceSpeech(SpeechModel model, QThreadPool &pool)
    : m_engine(std::make_shared<Engine>(std::move(model))), m_pool(pool)
{
}

DeviceSpeech::~DeviceSpeech() = default;

QFuture<void> DeviceSpeech::prepare()
{
    // Every desktop language is transcribed with the one US English model there is.
    return speechTask<void>(m_pool, [engine = m_engine] {
        QMutexLocker locker(&engine->lock);
        engine->decoder();
    });
}

QFuture<QVector<SpeechSegment>> DeviceSpeech::segments(const QString &audioPath)
{
    return speechTask<QVector<SpeechSegment>>(m_pool, [engine = m_engine, audioPath] {
        QMutexLocker locker(&engine->lock);
        SphinxDecoder &decoder = engine->decoder();
        decoder.startStream();
        QVector<SpeechSegment> segments;
        try {
            readSpeechAudio(audioPath, [&](const qint16 *samples, qsizetype count) {
                for (const SphinxDecoder::Utterance &utterance : decoder.feed(samples, count))
                    segments.append(segmentOf(utterance));
            });
        } catch (...) {
            decoder.endStream(); // the next file starts from a decoder at rest
            throw;
        }
        if (std::optional<SphinxDecoder::Utterance> last = decoder.endStream())
            segments.append(segmentOf(*last));
        return segments;
    });
}

QString DeviceSpeech::tidy(const QString &text)
{
    return text.simplified();
}
