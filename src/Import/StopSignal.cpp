#include "Import/StopSignal.h"

#include <chrono>

void StopSignal::stop()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopped = true;
    }
    m_state->changed.notify_all();
}

bool StopSignal::stopped() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->stopped;
}

void StopSignal::check() const
{
    if (stopped())
        throw Stopped();
}

void StopSignal::sleep(double seconds) const
{
    std::unique_lock lock(m_state->mutex);
    if (seconds > 0) {
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
        m_state->changed.wait_until(lock, until, [this] { return m_state->stopped; });
    }
    if (m_state->stopped)
        throw Stopped();
}

HTTPResponse StopSignal::await(QFuture<HTTPResponse> reply) const
{
    std::shared_ptr<State> state = m_state;
    // The transport fulfils the reply on its own thread; the continuation only wakes this wait. It is held
    // while the reply may be cancelled: Qt 6.4's cancel walks to the continuation's state.
    const QFuture<void> woken = reply.then(QtFuture::Launch::Sync, [state](QFuture<HTTPResponse>) {
        {
            std::lock_guard lock(state->mutex);
            ++state->wakes;
        }
        state->changed.notify_all();
    });
    {
        std::unique_lock lock(state->mutex);
        // The short bound covers a reply cancelled by the transport, which runs no continuation.
        while (!state->stopped && !reply.isFinished())
            state->changed.wait_for(lock, std::chrono::milliseconds(50));
        if (state->stopped && !reply.isFinished()) {
            lock.unlock();
            reply.cancel();
            throw Stopped();
        }
    }
    if (reply.resultCount() > 0)
        return reply.result();
    // No result: the transport's failure, which waiting rethrows, or a reply cancelled under us.
    reply.waitForFinished();
    throw HTTPTransport::Failure(HTTPTransport::Failure::Kind::cancelled, QStringLiteral("The request was cancelled."),
                                 QStringLiteral("the reply ended without a result"));
}
