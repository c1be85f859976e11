#pragma once

#include "Net/HTTPTransport.h"
#include "Platform/ConnectHelp.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Fetching a help catalog the product's site publishes, the way every guided wizard does it: one GET past any
// cache, a reply of status 200 and at most 2 MB, read whole, checked, then laid over the built-in catalog; any
// other outcome is the built-in catalog and a source that says why. The catalogs differ only in their `Rules`.
// Thread: call from any thread; the future is fulfilled on the transport's thread, where the rules also run.
// Failure: never; every trouble becomes the built-in catalog with its reason.
namespace PublishedCatalog {

// Larger replies are not read to the end: no help catalog comes near it.
inline constexpr qsizetype maxBody = 2 * 1024 * 1024;

template <typename Catalog>
struct Rules {
    std::function<Catalog(const QByteArray &body)> read; // throws a `VeltError` for a body it refuses
    std::function<std::optional<QString>(const Catalog &)> problem;
    std::function<Catalog(const Catalog &published)> layOver; // onto the built-in one
    std::function<const Catalog &()> builtIn;
    QString couldNotLoad; // "couldn't load the published help: "
    QString failedChecks; // "the published help failed its checks: "
};

template <typename Catalog>
using Result = std::pair<Catalog, ConnectHelpSource>;

template <typename Catalog>
Result<Catalog> fallBack(const Rules<Catalog> &rules, const QString &reason)
{
    return {rules.builtIn(), ConnectHelpSource::bundled(reason)};
}

template <typename Catalog>
Result<Catalog> tooLarge(const Rules<Catalog> &rules)
{
    return fallBack(rules, rules.couldNotLoad + QStringLiteral("the reply is larger than 2 MB"));
}

// What a reply body of status 200 gives.
template <typename Catalog>
Result<Catalog> fromBody(const Rules<Catalog> &rules, const QByteArray &body)
{
    if (body.size() > maxBody)
        return tooLarge(rules);
    std::optional<Catalog> published;
    try {
        published = rules.read(body);
    } catch (const VeltError &e) {
        return fallBack(rules, rules.couldNotLoad + e.sentence());
    }
    if (const std::optional<QString> problem = rules.problem(*published))
        return fallBack(rules, rules.failedChecks + *problem);
    return {rules.layOver(*published), ConnectHelpSource::published()};
}

template <typename Catalog>
QFuture<Result<Catalog>> load(HTTPTransport &transport, const QUrl &url, Rules<Catalog> rules)
{
    HTTPRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(6);
    request.cache = QNetworkRequest::AlwaysNetwork;
    struct Received {
        QByteArray body;
        bool tooLarge = false;
    };
    auto received = std::make_shared<Received>();
    auto shared = std::make_shared<const Rules<Catalog>>(std::move(rules));
    const auto onData = [received](const QByteArray &chunk) {
        if (received->body.size() + chunk.size() > maxBody) {
            received->tooLarge = true;
            return false;
        }
        received->body += chunk;
        return true;
    };
    return transport.stream(request, [](const HTTPResponse &) {}, onData)
        .then([received, shared](const HTTPResponse &head) -> Result<Catalog> {
            if (head.status != 200)
                return fallBack(*shared, QStringLiteral("HTTP %1").arg(head.status));
            if (received->tooLarge)
                return tooLarge(*shared);
            return fromBody(*shared, received->body);
        })
        .onFailed([shared](const VeltError &e) { return fallBack(*shared, shared->couldNotLoad + e.sentence()); })
        .onFailed([shared](const std::exception &e) {
            return fallBack(*shared, shared->couldNotLoad + QString::fromUtf8(e.what()));
        })
        .onCanceled([shared] { return fallBack(*shared, shared->couldNotLoad + QStringLiteral("the request was cancelled")); });
}

} // namespace PublishedCatalog
