#pragma once

#include "AI/Service/AIConsent.h"
#include "Net/HTTPTransport.h"
#include "Platform/Clock.h"

#include <QFuture>
#include <QJsonObject>
#include <QHash>
#include <QObject>

#include <QPromise>

#include <chrono>
#include <exception>
#include <functional>

// The one road of research's requests to the web: through the application's transport, each given up once its
// total time has passed on the clock (the transport's own time-out measures only silence, and a server that
// trickles never falls silent), and all of those still in flight stopped at once when the application quits.
// Thread: main thread only; replies are handed back there. Failure: a request given up fails with
// `HTTPTransport::Failure` of kind `timedOut`; one stopped by `stopAll` is cancelled.
class ResearchRequests : public QObject {
    Q_OBJECT
public:
    // A JSON reply larger than this is taken for a broken one rather than read.
    static constexpr qsizetype jsonLimit = qsizetype(32) * 1024 * 1024;
    static constexpr std::chrono::seconds providerLimit{240};
    static constexpr std::chrono::seconds searchLimit{60};

    ResearchRequests(HTTPTransport &http, Clock &clock, QObject *parent = nullptr);

    QFuture<HTTPResponse> send(HTTPRequest request, std::chrono::milliseconds limit);
    // As `send`, but the body is read only up to `maxBytes`; the rest is never read.
    QFuture<HTTPResponse> sendReadingAtMost(HTTPRequest request, std::chrono::milliseconds limit, qsizetype maxBytes);
    void stopAll();
    int inFlight() const { return int(m_inFlight.size()); }

    // The reply of a finished request, or its failure thrown; a request that ended without either (its owner
    // went) throws a `cancelled` failure.
    static HTTPResponse responseOf(QFuture<HTTPResponse> ended);
    // The transport failures that mean this machine has no way to the service.
    static bool offline(const HTTPTransport::Failure &failure);

private:
    QFuture<HTTPResponse> track(QFuture<HTTPResponse> sent, std::chrono::milliseconds limit, const QString &target,
                                std::function<void(HTTPResponse &)> complete);

    HTTPTransport &m_http;
    Clock &m_clock;
    QHash<quint64, QFuture<HTTPResponse>> m_inFlight;
    quint64 m_sent = 0;
};

// Something a research request must still be allowed to send: checked again right before each request goes,
// since a notebook may be marked never-send while an earlier request of the same research was answered.
// Throws the sentence that stops the research.
using ResearchGate = std::function<void()>;

// Asks for the party's consent before anything goes to it; throws the consent failure while it is not given.
using ResearchConsent = std::function<void(const ConsentParty &party, bool again)>;

// A future that has already failed with `error`, for a request refused before it was sent.
template <typename T>
QFuture<T> refusedFuture(std::exception_ptr error)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(error);
    promise.finish();
    return promise.future();
}
