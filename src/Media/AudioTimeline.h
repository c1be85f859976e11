#pragma once

#include "Media/AudioCapture.h"

#include <QDateTime>
#include <QMutex>

#include <functional>
#include <vector>

class Clock;

// One side of a recording held to the recording's clock. A side that hears nothing for a while (an output
// the desktop suspended, a paused player, a stream slow to get going) still moves on in time: what it passes
// on holds silence for every stretch it was not given, so a sound lands at its time since the recording
// began. The server's blocks always come a little late; only a side more than `catchUpSeconds` behind the
// clock is caught up, so steady sound is never stretched, except before the first block, which is placed
// exactly where the clock says.
// Thread: `deliver` on the sound server's thread, the rest from any; `out` runs under the timeline's lock, so
// blocks, silence and what `padTo` runs after it keep their order. Failure: none.
class AudioTimeline {
public:
    static constexpr double catchUpSeconds = 0.2;
    // Silence goes out in blocks of at most this, so a long gap never asks for one huge copy.
    static constexpr double silenceBlockSeconds = 0.5;

    AudioTimeline(Clock &clock, std::function<void(const AudioBuffer &)> out);

    // The recording's start: the side's time 0. Forgets whatever was passed on before.
    void start(const QDateTime &origin);
    // Passes the block on, after whatever silence the side owes the clock.
    void deliver(const AudioBuffer &buffer);
    // Silence up to `at` on the clock (a chunk's end), then `then`, before any later block.
    void padTo(const QDateTime &at, const std::function<void()> &then = {});
    // Seconds of sound and silence passed on since the start.
    double seconds() const;

private:
    void silence(double seconds);

    Clock &m_clock;
    std::function<void(const AudioBuffer &)> m_out;
    mutable QMutex m_lock;
    QDateTime m_origin;
    double m_seconds = 0;
    bool m_heard = false;
    // The latest block's format; before any, what the record streams ask the server for.
    int m_channels = 2;
    int m_rate = 48000;
    std::vector<float> m_zeros;
};
