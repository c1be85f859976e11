#pragma once

#include "Media/AudioCapture.h"

#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

// Our layer over the sound server's asynchronous client: one connection whose own thread runs every
// stream of a recording, blocking calls for the few questions the capture asks, and record streams.
// Thread: the blocking calls from any thread but the server's own; handlers run on the server's thread, where
// they may only meter, queue or post. Failure: `connect` and `RecordStream::open` throw VeltError sentences
// with the server's error number in the details; the questions answer nothing when the server can't say.
class PulseConnection {
public:
    PulseConnection();
    ~PulseConnection();
    PulseConnection(const PulseConnection &) = delete;
    PulseConnection &operator=(const PulseConnection &) = delete;

    // Connects to the user's server (never starting one): "No microphone is available." when none answers.
    void connect(const QString &clientName);
    bool isReady() const;

    // The default devices' names, or nothing when the server can't say.
    std::optional<QString> defaultSinkName();
    std::optional<QString> defaultSourceName();
    // The source is the monitor of a sink: what the computer plays, not a microphone.
    bool isMonitor(const QString &sourceName);
    // Some other process's stream to an output is running (not corked).
    bool otherProcessPlaying();

    // Called on the server's thread after the server's defaults or the playing streams changed. One
    // handler per key; nothing is called for a key once `removeChangeHandler` returned.
    void setChangeHandler(const void *key, std::function<void()> handler);
    void removeChangeHandler(const void *key);

    int lastError() const;

    // Held while touching the server's objects from outside its thread.
    class Lock {
    public:
        explicit Lock(PulseConnection &connection);
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        PulseConnection &m_connection;
    };

    struct State;
    State &state() { return *m; }

private:
    std::unique_ptr<State> m;
};

// One record stream. `onData` runs on the server's thread for every block; `onLost` there once when the
// stream fails after it was running (its source vanished, the server went away).
class RecordStream {
public:
    struct Failure {
        enum class Step { create, connect };
        Step step;
        int error; // the server's error number
    };

    RecordStream(PulseConnection &connection, std::function<void(const AudioBuffer &)> onData,
                 std::function<void()> onLost);
    ~RecordStream();
    RecordStream(const RecordStream &) = delete;
    RecordStream &operator=(const RecordStream &) = delete;

    // Records from `device` (nothing: the default source, following it) and waits until the stream runs.
    std::optional<Failure> open(const char *device, const QString &name);
    // After close no handler runs any more.
    void close();
    bool isOpen() const;

    struct State;

private:
    std::unique_ptr<State> m;
};
