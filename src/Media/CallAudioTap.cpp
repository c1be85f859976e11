#include "Media/CallAudioTap.h"

#include "Media/MediaLog.h"
#include "Media/PulseSound.h"
#include "Platform/Error.h"

CallAudioTap::CallAudioTap(PulseConnection &connection, std::function<void(const AudioBuffer &)> onData,
                           std::function<void()> beforeBuild)
    : m_connection(connection), m_onData(std::move(onData)), m_beforeBuild(std::move(beforeBuild))
{
    m_deviceQueue.setMaxThreadCount(1);
    m_deviceQueue.setObjectName(QStringLiteral("call-audio devices"));
}

CallAudioTap::~CallAudioTap() { stop(); }

QString CallAudioTap::stepSentence(const QString &stepPhrase, int error)
{
    return QStringLiteral("Velt couldn't %1 (error %2).").arg(stepPhrase).arg(error);
}

void CallAudioTap::start()
{
    build();
    m_connection.setChangeHandler(this, [this] { defaultsChanged(); });
    m_otherAppPlaying = m_connection.otherProcessPlaying();
}

void CallAudioTap::stop()
{
    {
        QMutexLocker locker(&m_lock);
        if (m_stopped)
            return;
        // Set under the lock that every build takes first: a rebuild already queued or waiting for the
        // lock then finds it and makes nothing, so no stream outlives the stop.
        m_stopped = true;
    }
    m_connection.removeChangeHandler(this);
    teardown();
    m_deviceQueue.waitForDone();
}

void CallAudioTap::build()
{
    if (m_beforeBuild)
        m_beforeBuild();
    QMutexLocker locker(&m_lock);
    if (m_stopped)
        return;
    const std::optional<QString> sink = m_connection.defaultSinkName();
    if (!sink)
        throw VeltError(stepSentence(QStringLiteral("find the sound output"), m_connection.lastError()),
                        QStringLiteral("pa_context_get_server_info gave no default sink"));
    const quint64 generation = ++m_built;
    auto stream = std::make_unique<RecordStream>(
        m_connection, [this, generation](const AudioBuffer &buffer) { arrived(generation, buffer); },
        [] { qCInfo(lcMedia) << "The call-audio stream ended; the next change of output rebuilds it."; });
    if (const auto failure = stream->open("@DEFAULT_MONITOR@", streamName)) {
        const QString step = failure->step == RecordStream::Failure::Step::create
                                 ? QStringLiteral("create the call-audio tap")
                                 : QStringLiteral("listen to the call audio");
        throw VeltError(stepSentence(step, failure->error),
                        QStringLiteral("record stream on the monitor of %1: error %2").arg(*sink).arg(failure->error));
    }
    m_stream = std::move(stream);
    m_streamGeneration = generation;
    m_sink = sink;
}

void CallAudioTap::arrived(quint64 generation, const AudioBuffer &buffer)
{
    // On the server's thread, where every stream's blocks arrive one after another: the newest stream that
    // has delivered is the one written, and an older one still bridging a rebuild falls silent at once.
    const quint64 written = m_written.load();
    if (generation < written)
        return;
    if (generation > written) {
        m_written = generation;
        m_deviceQueue.start([this] { retireBridge(); });
    }
    if (m_onData)
        m_onData(buffer);
}

void CallAudioTap::retireBridge()
{
    QMutexLocker locker(&m_lock);
    m_bridge.reset();
}

void CallAudioTap::teardown()
{
    QMutexLocker locker(&m_lock);
    m_bridge.reset();
    m_stream.reset();
}

void CallAudioTap::rebuildLater()
{
    m_deviceQueue.start([this] { rebuild(); });
}

void CallAudioTap::rebuild()
{
    {
        QMutexLocker locker(&m_lock);
        // The stream being written keeps writing until the new one delivers its first block: a new stream
        // is silent for as long as the server takes to render its output again, and tearing the old one
        // down first would leave that time out of the chunk, which would then run short of the microphone's.
        // A stream that never delivered bridges nothing; the bridge before it, if any, stays.
        if (m_stream && m_streamGeneration == m_written.load())
            m_bridge = std::move(m_stream);
        else
            m_stream.reset();
    }
    try {
        build();
    } catch (const VeltError &error) {
        qCWarning(lcMedia).noquote() << "The call audio could not be rebuilt:" << error.sentence() << error.details();
        teardown();
    }
}

bool CallAudioTap::isStreaming() const
{
    QMutexLocker locker(&m_lock);
    return m_stream && m_stream->isOpen();
}

void CallAudioTap::defaultsChanged()
{
    // On the server's thread, which must not wait for the server: the questions go to the device queue.
    m_deviceQueue.start([this] {
        m_otherAppPlaying = m_connection.otherProcessPlaying();
        const std::optional<QString> sink = m_connection.defaultSinkName();
        bool moved = false;
        {
            QMutexLocker locker(&m_lock);
            moved = !m_stopped && sink && sink != m_sink;
        }
        if (moved)
            rebuild();
    });
}
