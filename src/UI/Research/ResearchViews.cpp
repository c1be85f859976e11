/*
 * Hands the feed the research engine together with link callbacks that forward to the links
 * engine; they hold bare pointers, so the AIFeatures behind them must outlive the returned value.
 */
#include "UI/Research/ResearchViews.h"

#include "AI/AIFeatures.h"
#include "AI/Links/LinksEngine.h"

namespace ResearchViews {

FeedResearch feed(AIFeatures &ai)
{
    LinksEngine *links = &ai.links();
    LinkFeed linkFeed{
        .groups = [links](const QString &pageID) { return links->groups(pageID); },
        .notice = [links](const QString &pageID) { return links->notice(pageID); },
        .open = [links](const Links::Link &link) { links->open(link); },
        .add = [links](const Links::Link &link, const QString &pageID) { links->add(link, pageID); },
        .watch = [links](QObject *context, std::function<void()> changed) {
            // The connection ends with context; the signal's argument is dropped, so the callback
            // runs for every change.
            return QObject::connect(links, &LinksEngine::linksChanged, context,
                                    [changed = std::move(changed)](const QString &) { changed(); });
        },
    };
    return {.engine = &ai.research(), .links = std::move(linkFeed)};
}

} // namespace ResearchViews
