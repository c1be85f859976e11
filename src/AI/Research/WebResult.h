#pragma once

#include <QString>

#include <optional>

// One result of the web search service, in the service's order.
struct WebResult {
    QString title;
    QString url;
    QString snippet;
    // The page's text, as the service read it.
    std::optional<QString> content;
    // The publication date as the service gives it, unread.
    std::optional<QString> published;
    bool operator==(const WebResult &) const = default;
};
