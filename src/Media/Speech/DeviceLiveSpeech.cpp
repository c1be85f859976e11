/*
 * Turns the sound of two speakers into timed lines of text, with one long-running worker a side.
 * `start` loads the decoders on the work pool and puts each side in a shared map; `feed` finds its
 * side there, queues resampled sound and wakes the worker, which loops in `decode` until the
 * side's state leaves `running`. `finish` lets sides that got sound drain their queue, while the
 * destructor cancels those still in the map. Where both locks are held, the shared one is taken
 * first.
 */
#include "Media/Speech/DeviceLiveSpeech.h"

#include "Media/Speech/DeviceSpeech.h"
#include "Media/Speech/SpeechLog.h"
#include "Media/Speech/SpeechTasks.h"
#include "Media/Speech/SphinxDecoder.h"
#include "Platform/Clock.h"
#include "Platform/Error.h"
#include "Platform/WorkPool.h"

#include <QMutex>
#include <QWaitCondition>

#include <atomic>
#include <cmath>
#include <map>

namespace {

// A side's worker decodes for the whole recording: kept off the shared pool, whose threads are for short work.
QThreadPool &livePool()
{
    static QThreadPool &pool = poolWaitedForAtTheEnd(QStringLiteral("velt-live-speech"));
    return pool;
}

// In samples: at 16 kHz a block is 1600, so a batch of 4000 is decoded as 1600, 1600 and 800, with
// the partial looked at after each.
constexpr qsizetype partialEvery = SphinxDecoder::sampleRate / 10;

double timeOrZero(double seconds)
{
    return std::isfinite(seconds) ? seconds : 0;
}

} // namespace

// Held by its worker as well as the map, so it outlives a transcriber that is let go. The state
// leaves `running` once and never returns to it.
struct DeviceLiveSpeech::Side {
    enum class State { running, closing, cancelled };

    Side(SpokenLine::Speaker speaker, std::unique_ptr<SphinxDecoder> decoder)
        : speaker(speaker), decoder(std::move(decoder))
    {
    }

    const SpokenLine::Speaker speaker;
    std::unique_ptr<SphinxDecoder> decoder; // the worker's alone once it runs

    QMutex lock; // guards what follows
    QWaitCondition wake;
    QVector<qint16> queue;
    SpeechResampler resampler;
    // Set by the first buffer that has frames; still empty at `finish`, it marks the side as
    // silent.
    std::optional<double> offset;
    // Atomic because the worker also reads it without the lock before each callback; writes hold
    // the lock, so a worker about to wait can't miss one.
    std::atomic<State> state = State::running;
    QFuture<void> worker;
};

// The loading task shares ownership of this, so it can still read `finished` after the transcriber
// is gone.
struct DeviceLiveSpeech::Shared {
    Shared(SpeechModel model, Clock &clock) : model(std::move(model)), clock(clock) {}

    const SpeechModel model;
    Clock &clock;
    QMutex lock; // guards `origin`, `sides` and `finished`
    QDateTime origin;
    std::map<SpokenLine::Speaker, std::shared_ptr<Side>> sides;
    bool finished = false;
};

namespace {

// Copied once in `start`, so the workers never read the transcriber's own members.
struct Callbacks {
    std::function<void(SpokenLine)> phrase;
    std::function<void(QString)> failure;
    std::function<void(SpokenLine::Speaker, std::optional<SpokenLine>)> partial;
};

void decode(DeviceLiveSpeech::Side &side, const Callbacks &tell)
{
    using State = DeviceLiveSpeech::Side::State;
    SphinxDecoder &decoder = *side.decoder;
    decoder.startStream();
    std::optional<QString> shown; // the partial last told
    auto line = [&](const SphinxDecoder::Utterance &utterance, double offset) {
        // An utterance starting 3.2 s into a stream whose offset is 12.5 s is told at 15.7 s.
        const double at = timeOrZero(offset + utterance.start);
        return SpokenLine{at, timeOrZero(offset + utterance.end), side.speaker, utterance.text};
    };
    auto showPartial = [&](std::optional<SpokenLine> partial) {
        std::optional<QString> text = partial ? std::optional(partial->text) : std::nullopt;
        // Blocks often leave the hypothesis unchanged; the same text three times running is told
        // once.
        if (text == shown || side.state == State::cancelled)
            return;
        shown = text;
        if (tell.partial)
            tell.partial(side.speaker, std::move(partial));
    };
    auto tellPhrase = [&](const SphinxDecoder::Utterance &utterance, double offset) {
        if (side.state == State::cancelled)
            return;
        if (tell.phrase)
            tell.phrase(line(utterance, offset));
        // Forgetting the text lets the next phrase show a partial even if it begins with the same
        // words.
        shown.reset();
        if (tell.partial)
            tell.partial(side.speaker, std::nullopt);
    };
    QVector<qint16> batch;
    for (;;) {
        bool last = false;
        double offset = 0;
        {
            QMutexLocker locker(&side.lock);
            // Closing ends the wait even with an empty queue, so the stream's last utterance is
            // still fetched below.
            while (side.queue.isEmpty() && side.state == State::running)
                side.wake.wait(&side.lock);
            if (side.state == State::cancelled)
                return;
            batch.clear();
            batch.swap(side.queue);
            // Read under the same lock as the swap: `feed` adds nothing once the state has
            // changed, so no sound can follow this batch.
            last = side.state == State::closing;
            offset = side.offset.value_or(0);
        }
        for (qsizetype at = 0; at < batch.size(); at += partialEvery) {
            const qsizetype count = std::min(partialEvery, batch.size() - at);
            for (const SphinxDecoder::Utterance &utterance : decoder.feed(batch.constData() + at, count))
                tellPhrase(utterance, offset);
            const std::optional<SphinxDecoder::Utterance> partial = decoder.partial();
            showPartial(partial ? std::optional(line(*partial, offset)) : std::nullopt);
        }
        if (last) {
            if (std::optional<SphinxDecoder::Utterance> utterance = decoder.endStream())
                tellPhrase(*utterance, offset);
            showPartial(std::nullopt);
            return;
        }
    }
}

} // namespace

DeviceLiveSpeech::DeviceLiveSpeech(SpeechModel model, Clock &clock)
    : m_shared(std::make_shared<Shared>(std::move(model), clock))
{
}

DeviceLiveSpeech::~DeviceLiveSpeech()
{
    QMutexLocker locker(&m_shared->lock);
    m_shared->finished = true;
    for (auto &[speaker, side] : m_shared->sides) {
        QMutexLocker sideLocker(&side->lock);
        side->state = Side::State::cancelled;
        side->wake.wakeAll();
    }
    m_shared->sides.clear();
}

QFuture<void> DeviceLiveSpeech::start(const QDateTime &origin)
{
    {
        QMutexLocker locker(&m_shared->lock);
        m_shared->origin = origin;
    }
    const Callbacks tell{onPhrase, onFailure, onPartial};
    // Loading a model takes a while: never on the caller's thread.
    return speechTask<void>(workPool(), [shared = m_shared, tell] {
        for (const SpokenLine::Speaker speaker : {SpokenLine::Speaker::you, SpokenLine::Speaker::them}) {
            auto side = std::make_shared<Side>(speaker, std::make_unique<SphinxDecoder>(shared->model));
            QMutexLocker locker(&shared->lock);
            // Checked under the lock that guards the map: either `finish` or the destructor sees
            // this side, or its worker never starts. Otherwise a worker could wait for good with
            // nobody left to close it.
            if (shared->finished)
                return;
            // The worker holds the side, never the transcriber: a transcriber let go cancels its sides.
            side->worker = speechTask<void>(livePool(), [side, tell] {
                try {
                    decode(*side, tell);
                } catch (const VeltError &error) {
                    qCWarning(lcSpeech) << "Live transcription stopped:" << error.sentence() << error.details();
                    if (tell.failure && side->state != Side::State::cancelled)
                        tell.failure(error.sentence());
                }
            });
            shared->sides[speaker] = side;
        }
    });
}

void DeviceLiveSpeech::feed(const PcmBuffer &buffer, SpokenLine::Speaker speaker)
{
    std::shared_ptr<Side> side;
    QDateTime origin;
    {
        QMutexLocker locker(&m_shared->lock);
        const auto found = m_shared->sides.find(speaker);
        if (found == m_shared->sides.end())
            return;
        side = found->second;
        origin = m_shared->origin;
    }
    // An empty buffer must not set the offset, or a silent side would count as heard.
    if (buffer.frames() == 0)
        return;
    QMutexLocker locker(&side->lock);
    if (side->state != Side::State::running)
        return;
    // A first buffer 2500 ms after the origin gives 2.5; later buffers leave it alone.
    if (!side->offset)
        side->offset = timeOrZero(origin.msecsTo(m_shared->clock.now()) / 1000.0);
    side->resampler.convert(buffer, side->queue);
    side->wake.wakeOne();
}

QFuture<void> DeviceLiveSpeech::finish()
{
    std::map<SpokenLine::Speaker, std::shared_ptr<Side>> taken;
    {
        QMutexLocker locker(&m_shared->lock);
        m_shared->finished = true;
        // Emptying the map makes later buffers find no side, and a second `finish` has nothing to
        // wait for.
        taken.swap(m_shared->sides);
    }
    QList<QFuture<void>> workers;
    for (auto &[speaker, side] : taken) {
        QMutexLocker locker(&side->lock);
        // A side that heard something tells its last phrases; a silent one has nothing to tell.
        side->state = side->offset ? Side::State::closing : Side::State::cancelled;
        side->wake.wakeAll();
        workers << side->worker;
    }
    if (workers.isEmpty())
        return QtFuture::makeReadyFuture();
    return QtFuture::whenAll(workers.begin(), workers.end()).then([](const QList<QFuture<void>> &) {});
}
