#pragma once

#include "Platform/Error.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

// A request as the caller finished it: the transport adds nothing of its own beyond what the HTTP
// library needs to send it (Host, Content-Length, …).
struct HTTPRequest {
    QUrl url;
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The request fails with `timedOut` when no data moves for this long; zero waits forever.
    std::chrono::milliseconds timeout{60000};
    // `AlwaysNetwork` for a document that must be the server's current one, never a cached copy.
    QNetworkRequest::CacheLoadControl cache = QNetworkRequest::PreferNetwork;
};

// Any HTTP reply, whatever its status: callers decide what a 404 or a 500 means.
struct HTTPResponse {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QUrl url; // where the reply came from, after redirects

    // The first header of that name, compared without regard to case.
    QByteArray header(const QByteArray &name) const;
};

// The one way the plain request-and-reply clients talk to the web. Owners hold it by reference and are
// given it when they are made, so tests hand them a stub.
// Thread: `send` may be called from any thread, any number of times at once. The future is fulfilled
// on the transport's own thread: attach continuations with a context object (`then(context, …)`).
// Failure: every HTTP status is a result; the future fails with `HTTPTransport::Failure` only when no
// HTTP reply came (no connection, time-out, TLS, a reply that is not HTTP). Cancelling the future
// aborts the request; the future then stays cancelled.
// `stream` hands the reply over as it arrives, for answers that take minutes to write (an AI's): its
// handlers run on the transport's thread, the head once and then each chunk of the body in order, and must
// stay short. Its future carries the head without a body; it fails with a `Failure` whose `headersCame()`
// says whether the head had been handed over (a drop partway through a body).
class HTTPTransport {
public:
    class Failure : public VeltError {
    public:
        enum class Kind {
            cannotConnect,     // host not found, connection refused or dropped, no network
            timedOut,          // no data moved for the request's time-out
            secureConnection,  // TLS handshake or certificate failure
            badServerResponse, // something answered or hung up, but sent no HTTP reply
            cancelled,         // the transport shut down with the request still in flight
            other,
        };
        // `details`: the request and what the network library said, for logs and the alert's details.
        Failure(Kind kind, QString sentence, QString details, bool headersCame = false)
            : VeltError(std::move(sentence), std::move(details)), m_kind(kind), m_headersCame(headersCame)
        {
        }
        Kind kind() const noexcept { return m_kind; }
        // The reply's head had arrived: the failure came while its body was read.
        bool headersCame() const noexcept { return m_headersCame; }

    private:
        Kind m_kind;
        bool m_headersCame;
    };

    // The status, headers and address of a streamed reply, before any of its body.
    using HeadHandler = std::function<void(const HTTPResponse &head)>;
    // One chunk of the body; false stops reading (the rest is never read) and the future gives the head.
    using DataHandler = std::function<bool(const QByteArray &chunk)>;

    virtual ~HTTPTransport() = default;
    virtual QFuture<HTTPResponse> send(const HTTPRequest &request) = 0;
    // This form waits for the whole reply and hands its body over as one chunk; a transport that can
    // stream overrides it.
    virtual QFuture<HTTPResponse> stream(const HTTPRequest &request, HeadHandler onHead, DataHandler onData);
};

class NetworkWorker;
class QThread;

// The application's transport: one QNetworkAccessManager on a thread of its own, with the
// network library's default cookies, cache and proxy handling.
class NetworkTransport : public HTTPTransport {
public:
    NetworkTransport();
    // Requests still in flight fail with `cancelled`; waits for the thread to end.
    ~NetworkTransport() override;
    NetworkTransport(const NetworkTransport &) = delete;
    NetworkTransport &operator=(const NetworkTransport &) = delete;

    QFuture<HTTPResponse> send(const HTTPRequest &request) override;
    QFuture<HTTPResponse> stream(const HTTPRequest &request, HeadHandler onHead, DataHandler onData) override;

private:
    std::unique_ptr<QThread> m_thread;
    NetworkWorker *m_worker; // lives on m_thread, deleted there
};
