#pragma once

#include "AI/Links/LinkRecords.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class ResearchEngine;

// What the advice feed reads and calls of the links found for a page's people and companies. Plain
// functions, so that whichever engine finds them is joined by filling them in one place (ResearchViews::feed);
// left empty, the feed has no Links section.
// Thread: main only. Failure: none.
struct LinkFeed {
    std::function<QList<Links::Group>(const QString &pageID)> groups;
    std::function<std::optional<QString>(const QString &pageID)> notice;
    // Opens the link's address on the desktop, when it is one that may open.
    std::function<void(const Links::Link &link)> open;
    // Writes the link as a Markdown line at the caret while the editor shows the page.
    std::function<void(const Links::Link &link, const QString &pageID)> add;
    // Calls `changed` in `context` whenever the groups or notices may have changed.
    std::function<QMetaObject::Connection(QObject *context, std::function<void()> changed)> watch;

    bool present() const { return bool(groups); }
};

// The research part of the AI column: the engine whose cards the feed shows and whose "Research" the advice
// rows offer (none: neither), and the links.
struct FeedResearch {
    ResearchEngine *engine = nullptr;
    LinkFeed links;
};
