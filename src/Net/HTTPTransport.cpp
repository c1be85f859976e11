/*
 * Sends HTTP requests with Qt on a thread of their own and answers through futures.
 * NetworkTransport queues each request to a NetworkWorker on that thread; open() sends it and ties
 * the future's cancellation to the reply, and finish() or the stream's own handler settles the
 * promise. An HTTP error status is a result like any other, while a broken connection or protocol
 * becomes a Failure with a sentence for the user. A streamed request hands over its head first,
 * then its body in pieces. The worker's state needs no lock, because requests and shutDown() all
 * run on that one thread.
 */
#include "Net/HTTPTransport.h"

#include "Net/NetLog.h"

#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QSet>
#include <QThread>

#include <optional>

namespace {

constexpr qint64 streamPiece = 64 * 1024;

// A URL without a host is shown whole, so the sentence still names something.
QString hostOf(const QUrl &url) { return url.host().isEmpty() ? url.toDisplayString() : url.host(); }

bool isTransportError(QNetworkReply::NetworkError error)
{
    // Below 200: the connection and the proxy; 300s: the protocol. Everything else is an HTTP status
    // that Qt also reports as an error, which for us is a result like any other.
    const int code = int(error);
    // Qt words a plain 400 as an invalid operation of the protocol; the status is there all the same.
    if (error == QNetworkReply::ProtocolInvalidOperationError)
        return false;
    // A refused connection (1) is a transport error; a 404, which Qt reports as 203, is not.
    return (code > 0 && code < 200) || (code > 300 && code < 400);
}

HTTPTransport::Failure failureFor(QNetworkReply::NetworkError error, bool cancelled, const QUrl &url,
                                  const QString &details, bool headersCame)
{
    using Kind = HTTPTransport::Failure::Kind;
    const QString host = hostOf(url);
    // Checked before the switch: once headers came, the server was reached, so "couldn't connect"
    // or "without a web reply" would be wrong. A cancel or time-out keeps its own sentence, with
    // `headersCame` passed along.
    if (headersCame && error != QNetworkReply::OperationCanceledError && error != QNetworkReply::TimeoutError)
        return {Kind::cannotConnect, QStringLiteral("Velt lost the connection to ") + host +
                                         QStringLiteral(" while it was answering. Try again in a moment."),
                details, true};
    switch (error) {
    case QNetworkReply::OperationCanceledError:
        if (cancelled)
            return {Kind::cancelled, QStringLiteral("Velt stopped the request to ") + host +
                                         QStringLiteral(" because it is shutting down."), details, headersCame};
        // Nobody aborted it, so the request's own time-out did.
        [[fallthrough]];
    case QNetworkReply::TimeoutError:
        return {Kind::timedOut, QStringLiteral("Velt gave up waiting for ") + host +
                                    QStringLiteral(" to answer. Try again in a moment."), details, headersCame};
    case QNetworkReply::RemoteHostClosedError:
        // Qt's HTTP parser closes the connection itself when the first bytes aren't "HTTP/", so a server of
        // another protocol and one that hung up look the same here: reached, but no web reply.
        return {Kind::badServerResponse, QStringLiteral("Velt reached ") + host +
                                             QStringLiteral(", but it closed the connection without a web reply."),
                details};
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return {Kind::cannotConnect, QStringLiteral("Velt couldn't connect to ") + host +
                                         QStringLiteral(". Check the network connection and try again."), details};
    case QNetworkReply::SslHandshakeFailedError:
        return {Kind::secureConnection, QStringLiteral("Velt couldn't make a secure connection to ") + host +
                                            QStringLiteral("."), details};
    // NoError gets here when a reply ends without an HTTP status.
    case QNetworkReply::NoError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return {Kind::badServerResponse, QStringLiteral("Velt got an answer from ") + host +
                                             QStringLiteral(" that isn't a web reply."), details};
    default:
        return {Kind::other, QStringLiteral("Velt couldn't complete the request to ") + host + QStringLiteral("."),
                details};
    }
}

} // namespace

QByteArray HTTPResponse::header(const QByteArray &name) const
{
    // The first match wins, and a header that is missing looks the same as an empty one.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Owns the network manager and every reply in flight; everything here runs on the transport's thread.
class NetworkWorker : public QObject {
public:
    using Promise = std::shared_ptr<QPromise<HTTPResponse>>;

    void start(const Promise &promise, const HTTPRequest &request)
    {
        QNetworkReply *reply = open(promise, request);
        if (!reply)
            return;
        connect(reply, &QNetworkReply::finished, this,
                [this, promise, reply, method = request.method] { finish(promise, reply, method); });
    }

    void startStream(const Promise &promise, const HTTPRequest &request, const HTTPTransport::HeadHandler &onHead,
                     const HTTPTransport::DataHandler &onData)
    {
        QNetworkReply *reply = open(promise, request);
        if (!reply)
            return;
        // Shared by the three handlers below and freed with their connections when the reply is
        // deleted.
        auto stream = std::make_shared<Stream>(Stream{onHead, onData, std::nullopt});
        connect(reply, &QNetworkReply::metaDataChanged, this, [promise, reply, stream] { handHead(*promise, reply, *stream); });
        connect(reply, &QNetworkReply::readyRead, this, [promise, reply, stream] { handData(*promise, reply, *stream); });
        connect(reply, &QNetworkReply::finished, this, [this, promise, reply, stream, method = request.method] {
            // Takes in what arrived since the last readyRead, so that the byte count is complete
            // before it is judged.
            handData(*promise, reply, *stream);
            // cutShort() reads the head without checking it, so the head is tested first. A
            // handler that stopped early has a short body by choice.
            if (!stream->stopped && stream->head && !isTransportError(reply->error()) && cutShort(*stream)) {
                // Qt takes a connection that closes partway through a body for the body's end.
                m_replies.remove(reply);
                reply->deleteLater();
                const QString details = QString::fromLatin1(method) + u' ' +
                                        reply->url().toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo) +
                                        QStringLiteral(": the body ended after ") + QString::number(stream->delivered) +
                                        QStringLiteral(" of its ") + QString::fromLatin1(stream->head->header("Content-Length")) +
                                        QStringLiteral(" bytes");
                qCInfo(lcNet).noquote() << "Velt request failed:" << details;
                // With `true` for the headers this error gives the "lost the connection" failure:
                // the caller has had part of a body and mustn't take it for the whole.
                promise->setException(std::make_exception_ptr(
                    failureFor(QNetworkReply::RemoteHostClosedError, false, reply->url(), details, true)));
                promise->finish();
                return;
            }
            // A stop by the handler counts as success although its abort leaves an error on the
            // reply. The result is the head alone, as the body has already been handed over.
            if (stream->stopped || (stream->head && !isTransportError(reply->error()))) {
                m_replies.remove(reply);
                reply->deleteLater();
                if (!promise->isCanceled())
                    promise->addResult(std::move(stream->head).value());
                promise->finish();
                return;
            }
            finish(promise, reply, method, stream->head.has_value());
        });
    }

    // Fails whatever is still in flight, so no caller waits on a transport that is gone.
    void shutDown()
    {
        // Set before the aborts: finish() reads it to say that the transport is shutting down
        // instead of blaming a time-out.
        m_shuttingDown = true;
        // A copy, because abort() emits finished, whose handler removes the reply from m_replies
        // during the loop.
        const QSet<QNetworkReply *> replies = m_replies;
        for (QNetworkReply *reply : replies)
            reply->abort();
        delete m_manager;
        m_manager = nullptr;
    }

private:
    struct Stream {
        HTTPTransport::HeadHandler onHead;
        HTTPTransport::DataHandler onData;
        std::optional<HTTPResponse> head;
        bool stopped = false;
        qint64 delivered = 0;
    };

    // A body shorter than its stated length; a compressed one is counted after Qt unpacked it, so it can't tell.
    static bool cutShort(const Stream &stream)
    {
        bool ok = false;
        // 600 bytes of a stated 1000 is cut short; a missing or unreadable length leaves `ok`
        // false and proves nothing.
        const qint64 length = stream.head->header("Content-Length").toLongLong(&ok);
        return ok && stream.head->header("Content-Encoding").isEmpty() && stream.delivered < length;
    }

    // Answers null when the request was cancelled before it began; the promise is finished then,
    // and the caller has nothing left to do.
    QNetworkReply *open(const Promise &promise, const HTTPRequest &request)
    {
        promise->start();
        if (promise->isCanceled()) {
            promise->finish();
            return nullptr;
        }
        // Made on first use, so that it is created on the worker's thread, where it is used.
        if (!m_manager)
            m_manager = new QNetworkAccessManager(this);
        QNetworkRequest r(request.url);
        for (const auto &[name, value] : request.headers)
            r.setRawHeader(name, value);
        // Counts time without progress, not the whole request: a slow download that keeps moving
        // isn't cut off.
        r.setTransferTimeout(int(request.timeout.count()));
        r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, request.cache);
        QNetworkReply *reply = m_manager->sendCustomRequest(r, request.method, request.body);
        m_replies.insert(reply);

        // A child of the reply, so it goes when the reply does. Cancelling the future aborts the
        // reply, whose finished handler then finishes the promise.
        auto *watcher = new QFutureWatcher<HTTPResponse>(reply);
        connect(watcher, &QFutureWatcherBase::canceled, reply, [reply] { reply->abort(); });
        watcher->setFuture(promise->future());
        return reply;
    }

    static HTTPResponse headOf(QNetworkReply *reply)
    {
        HTTPResponse head;
        head.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        head.headers = reply->rawHeaderPairs();
        head.url = reply->url();
        return head;
    }

    static void handHead(QPromise<HTTPResponse> &promise, QNetworkReply *reply, Stream &stream)
    {
        // Both metaDataChanged and handData() lead here, so the head already being set keeps
        // onHead to one call. Without a status there is no web reply to announce yet.
        if (stream.head || promise.isCanceled() || !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return;
        stream.head = headOf(reply);
        stream.onHead(*stream.head);
    }

    static void handData(QPromise<HTTPResponse> &promise, QNetworkReply *reply, Stream &stream)
    {
        // Makes sure that onHead comes before the first piece, whichever signal arrives first.
        handHead(promise, reply, stream);
        if (!stream.head || stream.stopped || promise.isCanceled())
            return;
        // Qt's HTTP thread may have read megabytes ahead (it doesn't hold back for a read buffer's size), so
        // they are handed over a piece at a time and a handler that has read enough is spared the rest.
        while (reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(streamPiece);
            stream.delivered += chunk.size();
            if (!chunk.isEmpty() && !stream.onData(chunk)) {
                // Set before abort(), which emits finished at once: the handler running inside
                // that call must see a stop, not a failure.
                stream.stopped = true;
                reply->abort();
                return;
            }
        }
    }

    void finish(const Promise &promise, QNetworkReply *reply, const QByteArray &method, bool headersCame = false)
    {
        m_replies.remove(reply);
        reply->deleteLater();
        if (promise->isCanceled()) {
            promise->finish();
            return;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && !isTransportError(reply->error())) {
            HTTPResponse response;
            response.status = status.toInt();
            response.headers = reply->rawHeaderPairs();
            response.body = reply->readAll();
            response.url = reply->url();
            promise->addResult(std::move(response));
        } else {
            // The query is left out: a web service may take its key there.
            const QUrl url = reply->request().url();
            const QString details = QString::fromLatin1(method) + u' ' +
                                    url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo) + QStringLiteral(": ") +
                                    reply->errorString() + QStringLiteral(" (network error ") +
                                    QString::number(int(reply->error())) + u')';
            const HTTPTransport::Failure failure = failureFor(reply->error(), m_shuttingDown, url, details, headersCame);
            qCInfo(lcNet).noquote() << "Velt request failed:" << failure.details();
            promise->setException(std::make_exception_ptr(failure));
        }
        promise->finish();
    }

    QNetworkAccessManager *m_manager = nullptr;
    QSet<QNetworkReply *> m_replies;
    bool m_shuttingDown = false;
};

// The worker has no parent, because moveToThread() refuses an object that has one; the destructor
// deletes it.
NetworkTransport::NetworkTransport() : m_thread(std::make_unique<QThread>()), m_worker(new NetworkWorker)
{
    m_thread->setObjectName(QStringLiteral("velt.http"));
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
}

NetworkTransport::~NetworkTransport()
{
    // Waits until shutDown() has run on the worker's thread, after the requests queued before it.
    // Destroying the transport from that thread, as in a handler, would deadlock here.
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->shutDown(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
}

// For a transport that has no streaming of its own: the whole body arrives as one piece, and what
// onData answers has no effect. If send() fails, neither handler is called and the failure passes
// through.
QFuture<HTTPResponse> HTTPTransport::stream(const HTTPRequest &request, HeadHandler onHead, DataHandler onData)
{
    return send(request).then(QtFuture::Launch::Sync,
                              [onHead = std::move(onHead), onData = std::move(onData)](HTTPResponse response) {
                                  // Taken out before onHead, so the head and the final result
                                  // carry no body, as in a real stream.
                                  const QByteArray body = std::exchange(response.body, {});
                                  onHead(response);
                                  if (!body.isEmpty())
                                      onData(body);
                                  return response;
                              });
}

// Returns at once; both handlers run on the transport's thread, so a slow one holds up the other
// requests.
QFuture<HTTPResponse> NetworkTransport::stream(const HTTPRequest &request, HeadHandler onHead, DataHandler onData)
{
    auto promise = std::make_shared<QPromise<HTTPResponse>>();
    QFuture<HTTPResponse> future = promise->future();
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, promise, request, onHead = std::move(onHead), onData = std::move(onData)] {
            worker->startStream(promise, request, onHead, onData);
        },
        Qt::QueuedConnection);
    return future;
}

QFuture<HTTPResponse> NetworkTransport::send(const HTTPRequest &request)
{
    auto promise = std::make_shared<QPromise<HTTPResponse>>();
    QFuture<HTTPResponse> future = promise->future();
    // The request and the promise are captured by value, as they must outlast this call.
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, promise, request] { worker->start(promise, request); },
                              Qt::QueuedConnection);
    return future;
}
