/*
 * Sends research's requests through the shared transport and bounds the total time of each. Both
 * ways of sending end in `track`, which enters the request in `m_inFlight`, starts a timer on the
 * clock and returns a future of its own. That future is settled once the transport's future ends,
 * whether by a reply, a failure, the timer or `stopAll`. `responseOf` then turns an ended future
 * into a reply or a thrown failure.
 */
#include "AI/Research/ResearchRequests.h"

#include "AI/Recording/RecordingFutures.h"

#include <QMutex>
#include <QPromise>

#include <memory>

namespace {

HTTPTransport::Failure stopped(const QString &target)
{
    return HTTPTransport::Failure(HTTPTransport::Failure::Kind::cancelled, QStringLiteral("The request was stopped."),
                                  target + QStringLiteral(" stopped before its reply"));
}

} // namespace

ResearchRequests::ResearchRequests(HTTPTransport &http, Clock &clock, QObject *parent)
    : QObject(parent), m_http(http), m_clock(clock)
{
}

QFuture<HTTPResponse> ResearchRequests::send(HTTPRequest request, std::chrono::milliseconds limit)
{
    request.timeout = limit;
    // Failures name the host and path only; the query is left out of their text.
    return track(m_http.send(request), limit, request.url.host() + request.url.path(), {});
}

QFuture<HTTPResponse> ResearchRequests::sendReadingAtMost(HTTPRequest request, std::chrono::milliseconds limit,
                                                          qsizetype maxBytes)
{
    request.timeout = limit;
    // The handlers run on the transport's thread while the reply is read.
    struct Gathered {
        QMutex mutex;
        QByteArray body;
    };
    // Shared by the chunk handler and the completion step, since both run after this function has
    // returned.
    auto gathered = std::make_shared<Gathered>();
    QFuture<HTTPResponse> sent = m_http.stream(request, [](const HTTPResponse &) {}, [gathered, maxBytes](const QByteArray &chunk) {
        QMutexLocker locker(&gathered->mutex);
        // Takes only what still fits: with a limit of 100 and 90 bytes held, a chunk of 30 adds
        // 10, and the handler then answers false. The room left never drops below zero, as earlier
        // chunks were cut the same way.
        gathered->body.append(chunk.left(maxBytes - gathered->body.size()));
        return gathered->body.size() < maxBytes;
    });
    return track(sent, limit, request.url.host() + request.url.path(), [gathered](HTTPResponse &response) {
        QMutexLocker locker(&gathered->mutex);
        response.body = gathered->body;
    });
}

QFuture<HTTPResponse> ResearchRequests::track(QFuture<HTTPResponse> sent, std::chrono::milliseconds limit,
                                              const QString &target, std::function<void(HTTPResponse &)> complete)
{
    const quint64 id = ++m_sent;
    m_inFlight.insert(id, sent);
    auto promise = std::make_shared<QPromise<HTTPResponse>>();
    promise->start();
    // The timer and `stopAll` both cancel the same future; this flag alone tells a time-out from a
    // stop.
    auto gaveUp = std::make_shared<bool>(false);
    auto timer = std::make_shared<ScheduledCall>(m_clock.schedule(limit, this, [sent, gaveUp]() mutable {
        *gaveUp = true;
        // The flag is set before the cancel, so the continuation already finds it when the future
        // ends.
        sent.cancel();
    }));
    RecordingFutures::whenEnded(this, sent, [this, id, promise, gaveUp, timer, target, complete](const QFuture<HTTPResponse> &ended) {
        timer->cancel();
        m_inFlight.remove(id);
        std::exception_ptr error;
        // A reply that did arrive is handed over even if the timer has fired; the flag is only
        // looked at when there is none.
        if (std::optional<HTTPResponse> response = RecordingFutures::valueOf(ended, error)) {
            if (complete)
                complete(*response);
            promise->addResult(std::move(*response));
        } else if (*gaveUp)
            promise->setException(std::make_exception_ptr(HTTPTransport::Failure(
                HTTPTransport::Failure::Kind::timedOut, QStringLiteral("The server took too long to answer."),
                target + QStringLiteral(" gave no whole reply within its time"))));
        else
            promise->setException(error ? error : std::make_exception_ptr(stopped(target)));
        promise->finish();
    });
    return promise->future();
}

void ResearchRequests::stopAll()
{
    // Only cancels: each entry leaves the table in the continuation set up by `track`.
    for (QFuture<HTTPResponse> f : std::as_const(m_inFlight))
        f.cancel();
}

bool ResearchRequests::offline(const HTTPTransport::Failure &failure)
{
    return failure.kind() == HTTPTransport::Failure::Kind::cannotConnect;
}

HTTPResponse ResearchRequests::responseOf(QFuture<HTTPResponse> ended)
{
    ended.waitForFinished(); // rethrows the failure
    // A cancelled future can finish without a result or an exception, and `result()` may only be
    // called when there is a result.
    if (ended.resultCount() == 0)
        throw stopped(QString());
    return ended.result();
}
