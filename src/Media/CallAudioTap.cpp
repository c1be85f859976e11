#include "Media/CallAudioTap.h"

#include "Media/ChunkWriter.h"
#include "Media/MediaLog.h"
#include "Media/PulseSound.h"
#include "Platform/Error.h"

CallAudioTap::CallAudioTap(PulseConnection &connection, ChunkWriter &writer,
                           std::function<void(const AudioBuffer &)> listener, std::function<void()> beforeBuild)
    : m_connection(connection), m_writer(writer), m_listener(std::move(listener)), m_beforeBuild(std::move(beforeBuild))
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
    auto stream = std::make_unique<RecordStream>(
        m_connection,
        [this](const AudioBuffer &buffer) {
            m_writer.write(buffer);
            if (m_listener)
                m_listener(buffer);
        },
        [] { qCInfo(lcMedia) << "The call-audio stream ended; the next change of output rebuilds it."; });
    if (const auto failure = stream->open("@DEFAULT_MONITOR@", streamName)) {
        const QString step = failure->step == RecordStream::Failure::Step::create
                                 ? QStringLiteral("create the call-audio tap")
                                 : QStringLiteral("listen to the call audio");
        throw VeltError(stepSentence(step, failure->error),
                        QStringLiteral("record stream on the monitor of %1: error %2").arg(*sink).arg(failure->error));
    }
    m_stream = std::move(stream);
    m_sink = sink;
}

void CallAudioTap::teardown()
{
    QMutexLocker locker(&m_lock);
    m_stream.reset();
}

void CallAudioTap::rebuildLater()
{
    m_deviceQueue.start([this] { rebuild(); });
}

void CallAudioTap::rebuild()
{
    teardown();
    try {
        build();
    } catch (const VeltError &error) {
        qCWarning(lcMedia).noquote() << "The call audio could not be rebuilt:" << error.sentence() << error.details();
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
