/*
 * Makes one blocking post and reduces whatever happens to `Sent`, `Rejected` or `NotSent`. `post`
 * waits for the reply up to the limit and gives an answered request to `classify`; a timeout or a
 * failed transfer becomes `NotSent`. The choice matters to the outbox, which keeps a body on
 * `NotSent` and drops it on `Rejected`.
 */
#include "App/Feedback/FeedbackSender.h"

#include "App/Core/AppLog.h"
#include "Net/HTTPTransport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>

#include <memory>

namespace FeedbackSender {

std::unique_ptr<HTTPTransport> freshTransport() { return std::make_unique<NetworkTransport>(); }

Result classify(const HTTPResponse &response)
{
    // A reply that is not a JSON object reads as an empty one, so both texts are absent and the
    // fallbacks below apply.
    const QJsonObject reply = QJsonDocument::fromJson(response.body).object();
    const QJsonValue error = reply.value(QLatin1String("error"));
    const QJsonValue field = reply.value(QLatin1String("field"));
    const std::optional<QString> errorText = error.isString() ? std::optional(error.toString()) : std::nullopt;
    const std::optional<QString> fieldText = field.isString() ? std::optional(field.toString()) : std::nullopt;
    const QString httpCode = QStringLiteral("HTTP ") + QString::number(response.status);
    switch (response.status) {
    case 200:
        // Status 200 is not enough: without a true "ok" the body counts as not sent, with the
        // reason "HTTP 200" if the reply names no error.
        if (reply.value(QLatin1String("ok")) == QJsonValue(true))
            return {Result::Sent{}};
        return {Result::NotSent{errorText.value_or(httpCode)}};
    case 400:
        return {Result::Rejected{errorText.value_or(QStringLiteral("invalid")), fieldText}};
    case 413:
        return {Result::Rejected{errorText.value_or(QStringLiteral("too_large")), fieldText}};
    case 429:
        return {Result::NotSent{QStringLiteral("rate_limited")}};
    default:
        return {Result::NotSent{errorText.value_or(httpCode)}};
    }
}

Result post(const QByteArray &body, const QUrl &to, std::chrono::milliseconds limit, const Transports &transports)
{
    const std::unique_ptr<HTTPTransport> transport = transports();
    HTTPRequest request{.url = to, .method = "POST", .headers = {{"Content-Type", "application/json"}},
                        .body = body, .timeout = limit};
    QFuture<HTTPResponse> reply = transport->send(request);
    // The transport's own limit is on silence; a reply that trickles in is cut at the limit all the same.
    auto ended = std::make_shared<QSemaphore>();
    // Held while the reply may be cancelled: Qt 6.4's cancel walks to the continuation's state.
    const QFuture<void> watched =
        reply.then(QtFuture::Launch::Sync, [ended](const QFuture<HTTPResponse> &) { ended->release(); });
    if (!ended->tryAcquire(1, int(limit.count()))) {
        reply.cancel();
        qCInfo(lcApp) << "A feedback post was still unanswered at the limit";
        return {Result::NotSent{QStringLiteral("no connection")}};
    }
    // `result` rethrows the exception a failed transfer left in the future, so it is caught here
    // and does not reach the caller.
    try {
        return classify(reply.result());
    } catch (const HTTPTransport::Failure &failure) {
        qCInfo(lcApp) << "A feedback post did not get through:" << failure.details();
    } catch (const std::exception &failure) {
        qCInfo(lcApp) << "A feedback post did not get through:" << failure.what();
    }
    return {Result::NotSent{QStringLiteral("no connection")}};
}

} // namespace FeedbackSender
