/*
 * Feeds the connect-help catalog's own reader, check, merge and fallback into the generic
 * published-catalog loader, over the network with `load` or from bytes in hand with `fromBody`.
 * Both paths pass their result through `logged`, so a fallback to the built-in catalog is logged
 * either way.
 */
#include "AI/Backends/ConnectHelpLoader.h"

#include "AI/Backends/AIBackendsLog.h"
#include "Net/PublishedCatalog.h"
#include "Platform/ProductSite.h"

using namespace Qt::StringLiterals;

namespace ConnectHelpLoader {

namespace {

using Loaded = std::pair<ConnectHelp::Catalog, ConnectHelpSource>;

PublishedCatalog::Rules<ConnectHelp::Catalog> connectRules()
{
    return {
        .read = &ConnectHelp::fromJson,
        .problem = &ConnectHelp::problem,
        .layOver =
            [](const ConnectHelp::Catalog &published) {
                // Cleaning comes last, so it also covers what the merge took from the built-in
                // catalog.
                return published.merged(ConnectHelp::bundled()).sanitized();
            },
        .builtIn = &ConnectHelp::bundled,
        .couldNotLoad = u"couldn't load the published help: "_s,
        .failedChecks = u"the published help failed its checks: "_s,
    };
}

Loaded logged(Loaded loaded)
{
    if (!loaded.second.isPublished())
        qCInfo(lcAIBackends).noquote() << "The built-in connect help is in use:" << loaded.second.reason();
    return loaded;
}

} // namespace

QUrl remoteURL() { return QUrl(ProductSite::address(u"/help/connect-ai.json"_s)); }

QFuture<Loaded> load(HTTPTransport &transport, const QUrl &url)
{
    // Launched synchronously, `logged` runs on whichever thread completes the load.
    return PublishedCatalog::load(transport, url, connectRules()).then(QtFuture::Launch::Sync, &logged);
}

Loaded fromBody(const QByteArray &body) { return logged(PublishedCatalog::fromBody(connectRules(), body)); }

} // namespace ConnectHelpLoader
