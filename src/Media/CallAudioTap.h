#pragma once

#include "Media/AudioCapture.h"

#include <QMutex>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class PulseConnection;
class RecordStream;

// What the computer plays, which during a call is the other people: a record stream named "Velt call audio"
// on the default output's monitor, rebuilt around the new output whenever the default output changes, so
// the chunk being written keeps growing: the old stream goes on writing until the new one's first block.
// Thread: `start` and `stop` from one thread (the capture's); rebuilds run on the tap's own device queue;
// buffers arrive on the sound server's thread. `build` and `teardown` are serialised by the tap's lock.
// Failure: `build` and `start` throw VeltError sentences carrying the server's error number ("Velt couldn't
// listen to the call audio (error 5)."); a rebuild's failure is logged and the side records nothing until a
// later rebuild succeeds.
class CallAudioTap {
public:
    static inline const QString streamName = QStringLiteral("Velt call audio");

    // `onData` gets the blocks of the stream being written, on the server's thread. `beforeBuild` runs on the
    // building thread before the tap's lock is taken (tests hold a rebuild there).
    CallAudioTap(PulseConnection &connection, std::function<void(const AudioBuffer &)> onData,
                 std::function<void()> beforeBuild = {});
    ~CallAudioTap();
    CallAudioTap(const CallAudioTap &) = delete;
    CallAudioTap &operator=(const CallAudioTap &) = delete;

    // Builds the stream and starts following the default output.
    void start();
    // Once it returns, no stream of ours is left and no rebuild can make one.
    void stop();

    void build();
    void teardown();
    // A new stream, then the old one's end, on the device queue; a failure is logged and leaves no stream.
    void rebuildLater();

    bool isStreaming() const;
    // Another process plays to an output (kept current from the server's change events).
    bool otherAppPlaying() const { return m_otherAppPlaying.load(); }

    // The sentence for a failed step, e.g. "Velt couldn't listen to the call audio (error 5)."
    static QString stepSentence(const QString &stepPhrase, int error);

private:
    void defaultsChanged();
    void rebuild();
    void arrived(quint64 generation, const AudioBuffer &buffer);
    void retireBridge();

    PulseConnection &m_connection;
    std::function<void(const AudioBuffer &)> m_onData;
    std::function<void()> m_beforeBuild;
    QThreadPool m_deviceQueue;

    mutable QMutex m_lock; // held for the whole of build, teardown and stop's flag
    bool m_stopped = false;
    std::unique_ptr<RecordStream> m_stream;
    std::unique_ptr<RecordStream> m_bridge; // the stream before a rebuild, written until `m_stream` delivers
    quint64 m_built = 0;                    // streams built so far; each knows its number
    quint64 m_streamGeneration = 0;         // `m_stream`'s number
    std::optional<QString> m_sink; // the output the stream was built around

    std::atomic<quint64> m_written{0}; // the number of the stream whose blocks are written (server's thread)

    std::atomic<bool> m_otherAppPlaying{false};
};
