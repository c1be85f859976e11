/*
 * Holds a running count of the seconds passed on against the clock. `deliver` and `padTo` turn any
 * shortfall into zeros through `silence`, which moves the same count on and relies on its caller
 * holding the lock.
 */
#include "Media/AudioTimeline.h"

#include "Platform/Clock.h"

#include <algorithm>
#include <cmath>

AudioTimeline::AudioTimeline(Clock &clock, std::function<void(const AudioBuffer &)> out)
    : m_clock(clock), m_out(std::move(out))
{
}

void AudioTimeline::start(const QDateTime &origin)
{
    QMutexLocker locker(&m_lock);
    m_origin = origin;
    m_seconds = 0;
    m_heard = false;
}

void AudioTimeline::deliver(const AudioBuffer &buffer)
{
    QMutexLocker locker(&m_lock);
    if (buffer.channels > 0 && buffer.sampleRate > 0 && buffer.frames > 0) {
        m_channels = buffer.channels;
        m_rate = buffer.sampleRate;
        if (m_origin.isValid()) {
            // The block and what waits behind it at the server were heard just before they arrived.
            const double arrived = double(m_origin.msecsTo(m_clock.now())) / 1000.0;
            // 480 frames with 960 queued at 48000 Hz span 0.03 s: arriving at 5.00 s, they began
            // at 4.97 s, so with 4.50 s passed on the side is 0.47 s behind.
            const double heardFrom = arrived - double(buffer.frames + buffer.queuedFrames) / buffer.sampleRate;
            const double behind = heardFrom - m_seconds;
            if (behind > (m_heard ? catchUpSeconds : 0.0))
                silence(behind);
        }
        m_heard = true;
        m_seconds += double(buffer.frames) / buffer.sampleRate;
    }
    if (m_out)
        m_out(buffer);
}

void AudioTimeline::padTo(const QDateTime &at, const std::function<void()> &then)
{
    QMutexLocker locker(&m_lock);
    if (m_origin.isValid())
        silence(double(m_origin.msecsTo(at)) / 1000.0 - m_seconds);
    if (then)
        then();
}

double AudioTimeline::seconds() const
{
    QMutexLocker locker(&m_lock);
    return m_seconds;
}

void AudioTimeline::silence(double seconds)
{
    // A time already covered gives a negative count and adds nothing.
    qint64 frames = std::llround(seconds * m_rate);
    if (frames <= 0)
        return;
    // At least one frame, or the loop below would never end at a tiny rate.
    const qint64 most = std::max<qint64>(1, qint64(silenceBlockSeconds * m_rate));
    m_zeros.assign(size_t(std::min(frames, most) * m_channels), 0.0f);
    // Counts whole frames, not the seconds asked for, so rounding errors don't pile up.
    m_seconds += double(frames) / m_rate;
    while (frames > 0) {
        const qint64 count = std::min(frames, most);
        frames -= count;
        if (m_out)
            m_out(AudioBuffer{m_zeros.data(), count, m_channels, m_rate});
    }
}
