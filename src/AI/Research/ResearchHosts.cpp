/*
 * Builds the whole set of hosts from one base URL: the base is checked first, and a refused one
 * leaves the defaults declared on the members, so a set is never half redirected. Request paths
 * are then joined to whichever host was chosen.
 */
#include "AI/Research/ResearchHosts.h"

#include "Net/StandInAddress.h"

namespace {

bool standsInSafely(const QUrl &base)
{
    if (!base.isValid() || base.host().isEmpty())
        return false;
    if (base.scheme() == QLatin1String("https"))
        return true;
    return base.scheme() == QLatin1String("http") &&
        (base.host() == QLatin1String("127.0.0.1") || base.host() == QLatin1String("localhost"));
}

} // namespace

ResearchHosts ResearchHosts::at(const QUrl &base)
{
    if (!standsInSafely(base))
        return {};
    ResearchHosts hosts;
    for (QUrl *host : {&hosts.tavily, &hosts.anthropic, &hosts.openAI, &hosts.xai, &hosts.gemini, &hosts.secWww,
                       &hosts.secData, &hosts.openRouter, &hosts.linkedIn, &hosts.google, &hosts.groundingRedirects})
        *host = base;
    return hosts;
}

ResearchHosts ResearchHosts::fromEnvironment()
{
    return at(standInAddress("VELT_RESEARCH_BASE"));
}

QUrl ResearchHosts::under(const QUrl &host, const QString &path)
{
    QUrl url = host;
    QString prefix = host.path();
    // A host path of "/stub/" and a request path of "/search" join as "/stub/search", without a
    // doubled slash.
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    url.setPath(prefix + path, QUrl::TolerantMode);
    return url;
}
