/*
 * Talks to the sound server through PulseAudio's threaded main loop, whose own thread runs every
 * callback, and makes its asynchronous requests look blocking to callers. A caller takes the
 * loop's lock, starts a request and waits; the callback fills in an answer and signals, and the
 * caller wakes to check again. PulseConnection holds the loop and context that RecordStream
 * borrows, so a connection must be connected before its streams open and must outlive them. Audio
 * goes the other way: the server's thread drains each stream and hands blocks straight to the
 * stream's handler.
 */
#include "Media/PulseSound.h"

#include "Media/MediaLog.h"
#include "Platform/Error.h"

#include <pulse/pulseaudio.h>

#include <map>
#include <vector>
#include <unistd.h>

namespace {
// The length of sound asked for in one record fragment; it sets how often `readable` is woken and
// how late the sound reaches `onData`.
constexpr int bufferMilliseconds = 50;
} // namespace

// `loop` and `context` are set by `connect` and freed by the destructor. `handlers` has a mutex of
// its own, so handlers can be added or removed without the loop's lock, even before there is a
// loop.
struct PulseConnection::State {
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    QMutex handlersLock;
    std::map<const void *, std::function<void()>> handlers;

    // Wakes every waiter without waiting for one to react. A wake-up doesn't say whose answer
    // came, so each waiter checks its own condition in a loop.
    void signal() { pa_threaded_mainloop_signal(loop, 0); }

    // Waits, with the loop locked, until the operation is done or the connection fails.
    void finish(pa_operation *operation)
    {
        // A request that could not be started gives no operation. Returning here leaves the
        // caller's answer at its default, such as no name or false.
        if (!operation)
            return;
        // Waiting gives up the lock, which lets the server's thread run the callback, and takes it
        // again before returning. An operation cancelled by a failing connection is no longer
        // running either, so this ends then too.
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(loop);
        pa_operation_unref(operation);
    }

    // Wakes both `connect`, which waits for the context to be ready, and a `finish` whose
    // operation ended with the connection.
    static void contextChanged(pa_context *, void *self) { static_cast<State *>(self)->signal(); }

    static void subscribed(pa_context *, pa_subscription_event_type_t, uint32_t, void *self)
    {
        // The lock is held while the handlers run, which is what lets `removeChangeHandler`
        // promise that none runs after it returns. A handler must therefore not add or remove
        // handlers: the mutex isn't recursive and the server's thread would block on itself.
        auto *state = static_cast<State *>(self);
        QMutexLocker locker(&state->handlersLock);
        for (auto &[key, handler] : state->handlers)
            handler();
    }
};

PulseConnection::PulseConnection() : m(std::make_unique<State>()) {}

// Copes with a connection that was never made and with one whose `connect` threw halfway, since
// the loop and context are kept in `m` from the moment they exist.
PulseConnection::~PulseConnection()
{
    if (m->loop) {
        pa_threaded_mainloop_lock(m->loop);
        if (m->context) {
            // Cleared before disconnecting, because disconnecting changes the context's state and
            // would call back into a State that is being destroyed.
            pa_context_set_state_callback(m->context, nullptr, nullptr);
            pa_context_set_subscribe_callback(m->context, nullptr, nullptr);
            pa_context_disconnect(m->context);
            pa_context_unref(m->context);
        }
        // Stopping joins the loop's thread, which needs this lock to finish; stopping with the
        // lock held would hang.
        pa_threaded_mainloop_unlock(m->loop);
        pa_threaded_mainloop_stop(m->loop);
        pa_threaded_mainloop_free(m->loop);
    }
}

// Blocks until the context is ready or has failed. Call it once per object: a second call would
// overwrite the loop and context that the destructor frees.
void PulseConnection::connect(const QString &clientName)
{
    m->loop = pa_threaded_mainloop_new();
    if (!m->loop)
        throw VeltError(QStringLiteral("No microphone is available."), QStringLiteral("pa_threaded_mainloop_new failed"));
    pa_threaded_mainloop_set_name(m->loop, "velt-sound");
    m->context = pa_context_new(pa_threaded_mainloop_get_api(m->loop), clientName.toUtf8().constData());
    // The callbacks are set before the loop's thread starts, so no lock is needed yet and no state
    // change can be missed.
    pa_context_set_state_callback(m->context, &State::contextChanged, m.get());
    pa_context_set_subscribe_callback(m->context, &State::subscribed, m.get());
    pa_threaded_mainloop_start(m->loop);
    // From here on the loop's thread shares the context. Lock reads `m->loop`, so it can only be
    // made once the loop exists.
    Lock lock(*this);
    int error = 0;
    if (pa_context_connect(m->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        error = pa_context_errno(m->context);
    } else {
        // The state is read before each wait: it may already have moved on, and a wait begun after
        // the last signal would never end.
        while (true) {
            const pa_context_state_t state = pa_context_get_state(m->context);
            if (state == PA_CONTEXT_READY)
                break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                error = pa_context_errno(m->context);
                break;
            }
            pa_threaded_mainloop_wait(m->loop);
        }
    }
    if (error != 0)
        throw VeltError(QStringLiteral("No microphone is available."),
                        QStringLiteral("pa_context_connect: error %1 (%2)").arg(error).arg(QString::fromUtf8(pa_strerror(error))));
    // Server events cover a change of default devices, sink input events the streams that play;
    // these are the two changes handlers are told of.
    const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK_INPUT);
    auto done = [](pa_context *, int, void *self) { static_cast<State *>(self)->signal(); };
    m->finish(pa_context_subscribe(m->context, mask, done, m.get()));
}

// Locks the loop by hand because Lock takes a non-const connection. False before `connect`, and
// again once the server has gone.
bool PulseConnection::isReady() const
{
    if (!m->loop)
        return false;
    pa_threaded_mainloop_lock(m->loop);
    const bool ready = pa_context_get_state(m->context) == PA_CONTEXT_READY;
    pa_threaded_mainloop_unlock(m->loop);
    return ready;
}

int PulseConnection::lastError() const
{
    // Before `connect` there is no context to ask, so a refused connection stands for the error.
    if (!m->loop)
        return PA_ERR_CONNECTIONREFUSED;
    pa_threaded_mainloop_lock(m->loop);
    const int error = pa_context_errno(m->context);
    pa_threaded_mainloop_unlock(m->loop);
    return error;
}

namespace {
// Lives on the asking thread's stack while the server's thread writes to it, so the asker must not
// return before `finish` does.
struct ServerNames {
    PulseConnection::State *state;
    std::optional<QString> sink, source;
};
} // namespace

static void serverInfoArrived(pa_context *, const pa_server_info *info, void *data)
{
    auto *names = static_cast<ServerNames *>(data);
    // A failed query arrives without info. The names then stay empty, but the signal below is
    // still sent, as the asker is waiting for it.
    if (info) {
        if (info->default_sink_name)
            names->sink = QString::fromUtf8(info->default_sink_name);
        if (info->default_source_name)
            names->source = QString::fromUtf8(info->default_source_name);
    }
    names->state->signal();
}

// The server's default sink and source, asked once.
static ServerNames askServerNames(PulseConnection &connection, PulseConnection::State *state, pa_context *context)
{
    ServerNames names{state, {}, {}};
    PulseConnection::Lock lock(connection);
    state->finish(pa_context_get_server_info(context, &serverInfoArrived, &names));
    return names;
}

std::optional<QString> PulseConnection::defaultSinkName()
{
    // The loop is checked before asking, since Lock would otherwise lock a null loop. Each call is
    // a fresh round trip to the server, so a changed default shows at once.
    return m->loop ? askServerNames(*this, m.get(), m->context).sink : std::nullopt;
}

std::optional<QString> PulseConnection::defaultSourceName()
{
    return m->loop ? askServerNames(*this, m.get(), m->context).source : std::nullopt;
}

// False also when the source is unknown or the query fails, so false alone doesn't prove that the
// source is a microphone.
bool PulseConnection::isMonitor(const QString &sourceName)
{
    if (!m->loop)
        return false;
    Lock lock(*this);
    struct Answer {
        State *state;
        bool monitor = false;
    } answer{m.get()};
    auto arrived = [](pa_context *, const pa_source_info *info, int eol, void *data) {
        auto *a = static_cast<Answer *>(data);
        // The callback runs once per source with `eol` at zero, then once more with it non-zero
        // for the end or an error. Only that last call wakes the waiter.
        if (eol == 0 && info)
            a->monitor = a->monitor || info->monitor_of_sink != PA_INVALID_INDEX;
        else
            a->state->signal();
    };
    m->finish(pa_context_get_source_info_by_name(m->context, sourceName.toUtf8().constData(), arrived, &answer));
    return answer.monitor;
}

// Goes through all streams playing to outputs and looks for one that is running and isn't this
// process's own.
bool PulseConnection::otherProcessPlaying()
{
    if (!m->loop)
        return false;
    Lock lock(*this);
    struct Answer {
        State *state;
        // Kept as text because the server hands out the process id as a string property.
        QByteArray ownPid = QByteArray::number(qint64(::getpid()));
        bool playing = false;
    } answer{m.get()};
    auto arrived = [](pa_context *, const pa_sink_input_info *info, int eol, void *data) {
        auto *a = static_cast<Answer *>(data);
        if (eol != 0 || !info) {
            a->state->signal();
            return;
        }
        const char *pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
        // With own id 4321, a stream marked "4321" is passed over and so is a corked one. A stream
        // without an id counts as another process's.
        if (!info->corked && !(pid && a->ownPid == pid))
            a->playing = true;
    };
    m->finish(pa_context_get_sink_input_info_list(m->context, arrived, &answer));
    return answer.playing;
}

void PulseConnection::setChangeHandler(const void *key, std::function<void()> handler)
{
    // A second handler under the same key replaces the first. The server's thread takes this same
    // lock, so the map never changes while it is being walked.
    QMutexLocker locker(&m->handlersLock);
    m->handlers[key] = std::move(handler);
}

void PulseConnection::removeChangeHandler(const void *key)
{
    // Waits for a round of handlers in progress, so what a handler uses may be destroyed once this
    // returns. Don't call it while holding a lock that a handler needs.
    QMutexLocker locker(&m->handlersLock);
    m->handlers.erase(key);
}

PulseConnection::Lock::Lock(PulseConnection &connection) : m_connection(connection)
{
    // Needs a connected loop, and must not run on the server's thread, where the library forbids
    // taking this lock.
    pa_threaded_mainloop_lock(m_connection.m->loop);
}

PulseConnection::Lock::~Lock() { pa_threaded_mainloop_unlock(m_connection.m->loop); }

// `running` tells a stream that was lost from one that never started. `spec` is what the server
// really delivers, known only once the stream is ready.
struct RecordStream::State {
    PulseConnection &connection;
    std::function<void(const AudioBuffer &)> onData;
    std::function<void()> onLost;
    pa_stream *stream = nullptr;
    pa_sample_spec spec{};
    bool running = false;
    std::vector<float> silence; // stands in for the holes, on the server's thread

    // Drops a stream that never ran, with the loop locked, and says why the server refused it.
    RecordStream::Failure connectFailed()
    {
        // Read first, before the calls below can touch the context's error.
        const int error = pa_context_errno(connection.state().context);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        // Null is what `isOpen` and `close` go by, so a refused stream is neither reported as open
        // nor released twice.
        stream = nullptr;
        return Failure{Failure::Step::connect, error};
    }

    static void changed(pa_stream *stream, void *self)
    {
        auto *state = static_cast<State *>(self);
        const pa_stream_state_t now = pa_stream_get_state(stream);
        if (now == PA_STREAM_READY) {
            // Before this point a failure only wakes `open`, which returns it; after it, the
            // failure goes to `onLost`.
            state->running = true;
        } else if (!PA_STREAM_IS_GOOD(now) && state->running) {
            // Cleared before the call so that a further bad state reports nothing more.
            state->running = false;
            if (state->onLost)
                state->onLost();
        }
        pa_threaded_mainloop_signal(state->connection.state().loop, 0);
    }

    static void readable(pa_stream *stream, size_t, void *self)
    {
        auto *state = static_cast<State *>(self);
        const void *data = nullptr;
        size_t bytes = 0;
        size_t readable = 0;
        // Drains everything queued, not just one fragment. The largest size_t is the library's
        // error value, not a length.
        while ((readable = pa_stream_readable_size(stream)) > 0 && readable != size_t(-1)) {
            // No bytes means an empty queue, and then there is nothing to drop. A hole is
            // different: it has a length but no data.
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            const int channels = state->spec.channels;
            if (channels > 0 && state->onData) {
                const size_t frameBytes = sizeof(float) * size_t(channels);
                // A hole is time the server let pass without sound for us: it is kept as silence, or
                // everything after it would be heard early.
                if (!data && state->silence.size() * sizeof(float) < bytes)
                    state->silence.resize(bytes / sizeof(float) + 1, 0.0f);
                AudioBuffer buffer;
                // Points into the server's memory or the shared silence and holds only until
                // `onData` returns, so a handler that keeps the sound must copy it.
                buffer.samples = data ? static_cast<const float *>(data) : state->silence.data();
                buffer.frames = qint64(bytes / frameBytes);
                buffer.channels = channels;
                buffer.sampleRate = int(state->spec.rate);
                // What still waits behind this block. With stereo floats a frame is 8 bytes: of
                // 19200 readable bytes, a block of 9600 gives 1200 frames and 1200 queued.
                buffer.queuedFrames = qint64((readable > bytes ? readable - bytes : 0) / frameBytes);
                state->onData(buffer);
            }
            // Needed for holes and unheard blocks too; without it the next peek would return the
            // same block and the loop would not end.
            pa_stream_drop(stream);
        }
    }
};

RecordStream::RecordStream(PulseConnection &connection, std::function<void(const AudioBuffer &)> onData,
                           std::function<void()> onLost)
    : m(std::make_unique<State>(State{connection, std::move(onData), std::move(onLost), nullptr, {}, false, {}}))
{
}

RecordStream::~RecordStream() { close(); }

// Returns nothing on success and otherwise the step that failed with the server's error. It
// blocks, so it can't be called from a handler on the server's thread.
std::optional<RecordStream::Failure> RecordStream::open(const char *device, const QString &name)
{
    close();
    auto &connection = m->connection.state();
    if (!connection.loop)
        return Failure{Failure::Step::create, PA_ERR_CONNECTIONREFUSED};
    PulseConnection::Lock lock(m->connection);
    // The server's own rate and channels, whatever they are: the chunk writer converts, and the server
    // has no reason to resample on our behalf.
    pa_sample_spec wanted{PA_SAMPLE_FLOAT32NE, 48000, 2};
    m->stream = pa_stream_new(connection.context, name.toUtf8().constData(), &wanted, nullptr);
    if (!m->stream)
        return Failure{Failure::Step::create, pa_context_errno(connection.context)};
    pa_stream_set_state_callback(m->stream, &State::changed, m.get());
    pa_stream_set_read_callback(m->stream, &State::readable, m.get());
    pa_buffer_attr attributes;
    // The largest value leaves a field to the server; only the fragment size matters for
    // recording.
    attributes.maxlength = uint32_t(-1);
    attributes.tlength = attributes.prebuf = attributes.minreq = uint32_t(-1);
    // 50 ms of 48000 Hz stereo floats is 19200 bytes. It is worked out from the wanted format, as
    // the device's own isn't known yet.
    attributes.fragsize = uint32_t(pa_usec_to_bytes(bufferMilliseconds * PA_USEC_PER_MSEC, &wanted));
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_FIX_RATE | PA_STREAM_FIX_CHANNELS);
    if (pa_stream_connect_record(m->stream, device, &attributes, flags) < 0) {
        return m->connectFailed();
    }
    while (true) {
        const pa_stream_state_t state = pa_stream_get_state(m->stream);
        if (state == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(state)) {
            return m->connectFailed();
        }
        pa_threaded_mainloop_wait(connection.loop);
    }
    // The two FIX flags let the server replace the rate and channels, so they are read back here.
    // On a first open the channel count is zero until then, and `readable` drops what arrives
    // earlier.
    m->spec = *pa_stream_get_sample_spec(m->stream);
    m->running = true;
    return std::nullopt;
}

void RecordStream::close()
{
    if (!m->stream)
        return;
    // Callbacks run with this lock held, so none is under way here, and clearing them means none
    // follows. For the same reason `close` must not be called from `onData` or `onLost`.
    PulseConnection::Lock lock(m->connection);
    pa_stream_set_state_callback(m->stream, nullptr, nullptr);
    pa_stream_set_read_callback(m->stream, nullptr, nullptr);
    pa_stream_disconnect(m->stream);
    pa_stream_unref(m->stream);
    m->stream = nullptr;
    m->running = false;
}

// Stays true after `onLost`: a lost stream is kept until `close` or the next `open` releases it.
bool RecordStream::isOpen() const { return m->stream != nullptr; }
