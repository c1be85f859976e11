#pragma once

#include "Net/HTTPTransport.h"
#include "Platform/Error.h"

#include <QFuture>

#include <condition_variable>
#include <memory>
#include <mutex>

// The one way an import's work is stopped: whoever started it calls stop(), and every wait and request of
// that work ends at once with `Stopped`, wherever it stands (a 300-second back-off is not sat out).
// Thread: stop() from any thread; the waits on the working thread (or several). Failure: the waits throw
// `Stopped` once stopped, and `await` rethrows the transport's failure.
class StopSignal {
public:
    class Stopped : public VeltError {
    public:
        Stopped() : VeltError(QStringLiteral("Import stopped.")) {}
    };

    void stop();
    bool stopped() const;
    // Throws Stopped when stopped.
    void check() const;
    // Waits the seconds (fractions count) unless stopped first; then throws Stopped.
    void sleep(double seconds) const;
    // The reply once it comes; when stopped first, the request is cancelled and Stopped thrown.
    HTTPResponse await(QFuture<HTTPResponse> reply) const;

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        bool stopped = false;
        quint64 wakes = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
