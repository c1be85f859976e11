#include "Media/LiveAudioCapture.h"

#include "Media/AudioTimeline.h"
#include "Media/CallAudioTap.h"
#include "Media/CallSilence.h"
#include "Media/ChunkWriter.h"
#include "Media/MediaLog.h"
#include "Media/MicrophoneInput.h"
#include "Media/PulseSound.h"
#include "Platform/Clock.h"
#include "Platform/Error.h"
#include "Platform/OffThread.h"

#include <QDir>
#include <QFileInfo>
#include <QCoreApplication>

namespace {

const QString noMicrophone = QStringLiteral("No microphone is available.");
constexpr int noSuchEntity = 5; // the server's "no such entity": nothing to record from

QString chunkPath(const QString &folder, const char *side, qint64 index)
{
    return QDir(folder).filePath(QStringLiteral("%1-%2.m4a").arg(QLatin1String(side)).arg(index));
}

} // namespace

struct LiveAudioCapture::State {
    Clock &clock;
    Options options;
    PulseConnection connection;
    ChunkWriter micWriter;
    ChunkWriter callWriter;
    // Each side on the recording's clock, ahead of its writer and the listener.
    AudioTimeline micLine;
    AudioTimeline callLine;
    RecordStream micStream;
    std::unique_ptr<MicrophoneInput> mic;
    std::unique_ptr<CallAudioTap> call;
    std::unique_ptr<CallSilenceWatch> watch;
    // Hands chunks over in the order they were closed.
    QThreadPool handOver;

    QString folder;
    double chunkSeconds = 60;
    qint64 index = 0;
    double offset = 0;
    QDateTime chunkStart;
    ScheduledCall rotation;
    QFuture<void> starting;
    bool running = false;

    State(Clock &c, Options o, LiveAudioCapture *owner, const OffThread::Lifeline &lifeline)
        : clock(c), options(std::move(o)), micWriter(c, QStringLiteral("mic chunks")),
          callWriter(c, QStringLiteral("call chunks")),
          micLine(c,
                  [owner](const AudioBuffer &buffer) {
                      owner->m->micWriter.write(buffer);
                      if (owner->onBuffer)
                          owner->onBuffer(buffer, SpokenLine::Speaker::you);
                  }),
          callLine(c,
                   [owner](const AudioBuffer &buffer) {
                       owner->m->callWriter.write(buffer);
                       if (owner->onBuffer)
                           owner->onBuffer(buffer, SpokenLine::Speaker::them);
                   }),
          micStream(
              connection, [owner](const AudioBuffer &buffer) { owner->m->micLine.deliver(buffer); },
              [owner, lifeline] {
                  lifeline.post([owner] {
                      if (owner->m->running)
                          owner->m->mic->restart(1);
                  });
              })
    {
        handOver.setMaxThreadCount(1);
    }
};

LiveAudioCapture::LiveAudioCapture(Clock &clock, QObject *parent) : LiveAudioCapture(clock, Options(), parent) {}

LiveAudioCapture::LiveAudioCapture(Clock &clock, Options options, QObject *parent)
    : QObject(parent), m(std::make_unique<State>(clock, std::move(options), this, OffThread::Lifeline(this)))
{
    m->mic = std::make_unique<MicrophoneInput>(
        clock, this,
        MicrophoneInput::Stream{[this] {
                                    if (const auto failure = m->micStream.open(nullptr, QStringLiteral("Velt microphone"))) {
                                        if (failure->error == noSuchEntity || !m->connection.isReady())
                                            throw VeltError(noMicrophone, QStringLiteral("record stream on the default source: error %1").arg(failure->error));
                                        throw VeltError(CallAudioTap::stepSentence(QStringLiteral("start the microphone"), failure->error));
                                    }
                                },
                                [this] { m->micStream.close(); }});
    m->mic->onProblem = [this](const QString &sentence) {
        if (onMicrophoneProblem)
            onMicrophoneProblem(sentence);
    };
}

LiveAudioCapture::~LiveAudioCapture()
{
    try {
        m->starting.waitForFinished();
    } catch (const std::exception &) {
        // The start's failure was its caller's to hear.
    }
    stopListening();
    m->handOver.waitForDone();
}

AudioLevels LiveAudioCapture::levels() const
{
    return AudioLevels{m->micWriter.currentLevel(), m->call ? m->callWriter.currentLevel() : 0.0f};
}

bool LiveAudioCapture::hasCallAudio() const { return m->call && m->call->isStreaming(); }

QFuture<void> LiveAudioCapture::start(const QString &folder, double chunkSeconds)
{
    m->folder = folder;
    m->chunkSeconds = chunkSeconds;
    m->index = 0;
    m->offset = 0;
    auto work = [this, folder]() -> Started {
        m->connection.connect(m->options.clientName);
        // A monitor as the default source would record the speakers as if they were the user.
        const std::optional<QString> source = m->connection.defaultSourceName();
        if (!source || m->connection.isMonitor(*source))
            throw VeltError(noMicrophone, QStringLiteral("default source: %1").arg(source.value_or(QStringLiteral("none"))));
        // The recording starts before either stream is asked for: whatever a side takes to deliver its first
        // block is silence at the start of its file, and the first chunk lasts as long as its files.
        const QDateTime origin = m->clock.now();
        m->micLine.start(origin);
        m->callLine.start(origin);
        m->micWriter.rotate(chunkPath(folder, "mic", 0)).waitForFinished();
        try {
            m->mic->install();
        } catch (...) {
            m->micWriter.rotate(std::nullopt).waitForFinished();
            throw;
        }
        m->callWriter.rotate(chunkPath(folder, "call", 0)).waitForFinished();
        auto tap = std::make_unique<CallAudioTap>(
            m->connection, [this](const AudioBuffer &buffer) { m->callLine.deliver(buffer); }, m->options.beforeCallBuild);
        try {
            tap->start();
            m->call = std::move(tap);
            return Started{origin, true};
        } catch (const VeltError &error) {
            qCWarning(lcMedia).noquote() << "Recording goes on without the call audio:" << error.sentence() << error.details();
            m->callWriter.rotate(std::nullopt).waitForFinished();
            return Started{origin, false};
        }
    };
    m->starting = OffThread::run(this, std::move(work), [this](const Started &done) { started(done); });
    return m->starting;
}

void LiveAudioCapture::started(const Started &done)
{
    m->running = true;
    m->chunkStart = done.origin;
    if (!done.callStarted) {
        if (onCallAudioSilent)
            onCallAudioSilent(true);
    } else {
        m->watch = std::make_unique<CallSilenceWatch>(
            m->clock, this,
            CallSilenceWatch::Hooks{[this] {
                                        return CallSilence::Heard{m->clock.now(), m->callWriter.lastSound(),
                                                                  m->micWriter.speech(), m->call->otherAppPlaying()};
                                    },
                                    [this] { rebuildCallAudio(); },
                                    [this](bool silent) {
                                        if (onCallAudioSilent)
                                            onCallAudioSilent(silent);
                                    }});
        m->watch->start();
    }
    scheduleRotation();
}

void LiveAudioCapture::scheduleRotation()
{
    m->rotation = m->clock.schedule(std::chrono::milliseconds(qint64(m->chunkSeconds * 1000)), this, [this] {
        scheduleRotation();
        rotate(true);
    });
}

void LiveAudioCapture::rebuildCallAudio()
{
    if (m->call)
        m->call->rebuildLater();
}

QFuture<void> LiveAudioCapture::rotate(bool next)
{
    const QDateTime now = m->clock.now();
    RecordedChunk chunk;
    chunk.index = m->index;
    chunk.offset = m->offset;
    chunk.duration = double(m->chunkStart.msecsTo(now)) / 1000.0;
    if (next)
        ++m->index;
    const auto micNext = next ? std::optional(chunkPath(m->folder, "mic", m->index)) : std::nullopt;
    const auto callNext = next ? std::optional(chunkPath(m->folder, "call", m->index)) : std::nullopt;
    // Each file is made as long as its chunk on the clock: a side that went quiet before the end (a suspended
    // output, a stopped stream) is silent for the rest of it rather than short.
    QFuture<std::optional<ChunkWriter::Closed>> micClosed;
    m->micLine.padTo(now, [&] { micClosed = m->micWriter.rotate(micNext); });
    QFuture<std::optional<ChunkWriter::Closed>> callClosed = QtFuture::makeReadyFuture(std::optional<ChunkWriter::Closed>());
    if (m->call)
        m->callLine.padTo(now, [&] { callClosed = m->callWriter.rotate(callNext); });
    m->chunkStart = now;
    m->offset += chunk.duration;
    // The writers answer once their files and the folder are synced; only then does the recorder hear of
    // the chunk, so a chunk in the manifest is always on the disk.
    auto closed = [micClosed, callClosed]() mutable {
        return std::pair(micClosed.result(), callClosed.result());
    };
    auto handOver = [this, chunk](std::pair<std::optional<ChunkWriter::Closed>, std::optional<ChunkWriter::Closed>> files) mutable {
        if (files.first)
            chunk.mic = QFileInfo(files.first->path).fileName();
        if (files.second)
            chunk.call = QFileInfo(files.second->path).fileName();
        // A chunk in which neither side wrote audio uses up its number and its time but is not reported.
        if ((chunk.mic || chunk.call) && onChunk)
            onChunk(chunk);
    };
    return OffThread::run(this, std::move(closed), std::move(handOver), m->handOver);
}

void LiveAudioCapture::stopListening()
{
    m->rotation.cancel();
    if (m->watch)
        m->watch->stop();
    m->mic->stop();
    if (m->call)
        m->call->stop();
}

QFuture<void> LiveAudioCapture::stop()
{
    if (!m->running)
        return QtFuture::makeReadyFuture();
    m->running = false;
    stopListening();
    return rotate(false);
}

void LiveAudioCapture::stopNow()
{
    if (!m->running)
        return;
    m->running = false;
    stopListening();
    rotate(false);
    // At quit the hand-over can't wait for the event loop: the writers' answers are awaited here and what
    // the hand-overs posted to this capture is delivered now, in order.
    m->handOver.waitForDone();
    QCoreApplication::sendPostedEvents(this);
}
