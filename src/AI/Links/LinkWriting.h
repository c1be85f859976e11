#pragma once

#include "AI/Links/LinkRecords.h"

#include <QString>

#include <optional>

struct LinkEntity;

// The links written without a search, and the Markdown line a chosen link becomes in the page: only web
// addresses become links, and an address or title can never break the line it is written on.
// Thread: any (pure). Failure: none.
namespace LinkWriting {

// An absolute http or https address with a host.
bool isWebAddress(const QString &url);
// The address with its white space, line breaks and parentheses percent-encoded, so that it stays one
// Markdown link target.
QString linkTarget(const QString &url);
// "Label: [title](address)" and a line break ("LinkedIn" and "News" links without the label); none for a link
// that is not a web address.
std::optional<QString> markdownLine(const Links::Link &link);

// LinkedIn's people search for the name and company.
Links::Link searchLink(const QString &name, const QString &company);
// The placeholder group of a person with a company while no web search is possible.
Links::Group searchOnly(const LinkEntity &entity);
// The web search results page for the query, the query encoded whole ("&", "=" and "+" included).
QString googleSearch(const QString &query);

} // namespace LinkWriting
