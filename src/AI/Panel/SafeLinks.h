#pragma once

#include "Markdown/PanelMarkdown.h"

#include <QString>
#include <QUrl>

#include <functional>

// Text an AI wrote, made safe to show: its inline Markdown as a rich-text fragment in which only web and mail
// links stay links (any other address, a file, a share or another program's scheme, shows as its plain text),
// and long words may break so that a narrow column never overflows. Every view that shows AI text, and every
// handler that opens a link from it, goes through here.
// Thread: any (pure). Failure: none; any text gives a fragment.
namespace SafeLinks {

// Only http and https addresses with a host, and mailto addresses with a recipient.
bool opens(const QUrl &url);
bool opens(const QString &address);

// panelMarkdown's fragment with every link that would not open turned into its text, and zero-width breaks in
// words of more than 24 characters.
QString html(const QString &aiText);
// The same read with `options`, where a link stays a link when it opens or `live` accepts its address (a
// view's own links written into the text, such as citations of the pages it sent).
QString html(const QString &aiText, PanelMarkdownOptions options, const std::function<bool(const QString &)> &live);
// Plain AI text (shown without Markdown) escaped for a rich-text label, with the same breaks.
QString plainHtml(const QString &aiText);

} // namespace SafeLinks
