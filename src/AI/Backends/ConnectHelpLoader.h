#pragma once

#include "AI/Backends/ConnectHelpCatalog.h"

#include <QFuture>
#include <QUrl>

#include <utility>

class HTTPTransport;

// Fetches the connect-help catalog the product's site publishes, checks it as it arrived, lays it over the
// built-in one and cleans the result; the built-in catalog, with the reason logged, on any trouble.
// Thread: call from any thread; the future is fulfilled on the transport's thread (attach continuations with
// a context). Failure: never; the reason is in the source and one line of "velt.ai.backends".
namespace ConnectHelpLoader {
// "https://<product host>/help/connect-ai.json".
QUrl remoteURL();
// `url` is for tests on 127.0.0.1; the application always asks `remoteURL()`.
QFuture<std::pair<ConnectHelp::Catalog, ConnectHelpSource>> load(HTTPTransport &transport, const QUrl &url = remoteURL());
// What `load` makes of a reply body of status 200.
std::pair<ConnectHelp::Catalog, ConnectHelpSource> fromBody(const QByteArray &body);
} // namespace ConnectHelpLoader
