/*
 * Turns a parsed Markdown tree into HTML and joins rendered pages into one document with its own
 * style sheet. render walks the tree and calls enter before a node's children and leave after
 * them; both append to m_out. The two must reach the same choice for a node, so each asks
 * tightList, TaskItems::state and pageLink for itself. Whether a highlight is open is kept in
 * m_markOpen from one text node to the next. document takes bodies that are HTML already and
 * escapes only the titles, ids and tags around them.
 */
#include "Export/HTMLRenderer.h"

#include "Export/DateLine.h"
#include "Export/ExportLog.h"
#include "Export/LibraryFiles.h"
#include "Markdown/MarkdownText.h"
#include "Platform/FileOps.h"

#include <QFile>
#include <QMimeDatabase>
#include <QRegularExpression>


namespace {

// Links of the earlier product's scheme ("brindlow:") open as "velt:" links.
QString currentLink(const QString &target)
{
    static const QLatin1String old("brindlow:");
    // Case is ignored. The old word ends in a colon, and cutting one character before its end
    // keeps that colon, so only the letters in front of it are swapped.
    if (target.startsWith(old, Qt::CaseInsensitive))
        return QStringLiteral("velt") + target.mid(old.size() - 1);
    return target;
}

// Complete tags in lower case, which enter compares as a whole: a mark tag carrying an attribute
// is not in the list and comes out as visible text.
const QList<QByteArray> &allowedInlineTags()
{
    static const QList<QByteArray> tags{"<u>",    "</u>",  "<br>", "<br/>", "<br />", "<mark>",
                                        "</mark>", "<sup>", "</sup>", "<sub>", "</sub>"};
    return tags;
}

QByteArray number(qint64 value) { return QByteArray::number(value); }

} // namespace

QString HTMLRenderer::escape(const QString &text)
{
    QString out = text;
    // The ampersand has to go first. Replaced later, it would also hit the ampersands that the
    // other three replacements write, and a less-than sign would be escaped twice.
    out.replace(u'&', QLatin1String("&amp;"));
    out.replace(u'<', QLatin1String("&lt;"));
    out.replace(u'>', QLatin1String("&gt;"));
    out.replace(u'"', QLatin1String("&quot;"));
    return out;
}

QByteArray HTMLRenderer::escapeUtf8(QByteArrayView utf8)
{
    QByteArray out;
    // Going byte by byte is sound in UTF-8, because the bytes of a longer character are all 0x80
    // or above and never equal one of the four signs. The reserve adds an eighth, 900 bytes for
    // 800, and the array still grows when that is too little.
    out.reserve(utf8.size() + utf8.size() / 8);
    for (const char c : utf8) {
        switch (c) {
        case '&': out.append("&amp;"); break;
        case '<': out.append("&lt;"); break;
        case '>': out.append("&gt;"); break;
        case '"': out.append("&quot;"); break;
        default: out.append(c);
        }
    }
    return out;
}

bool HTMLRenderer::isRelative(const QString &target)
{
    return LibraryFiles::isRelative(target);
}

bool HTMLRenderer::isScriptLink(const QString &target)
{
    // Browsers drop white space and control characters around and inside a scheme before reading it.
    QString scheme;
    for (const QChar c : target) {
        if (c == u':')
            break;
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F)
            continue;
        scheme.append(c.toLower());
        // The longest word compared below has 10 letters, so an eleventh kept character settles
        // the answer without reading the rest of a long target.
        if (scheme.size() > 10)
            return false;
    }
    // Without a colon there is no scheme: the bare name "data" ends the loop with a matching word
    // but is an ordinary target.
    if (!target.contains(u':'))
        return false;
    // "Java", a tab and "Script:x" collect to "javascript" and match, since the tab was skipped
    // and the letters were lowered.
    return scheme == QLatin1String("javascript") || scheme == QLatin1String("vbscript") ||
           scheme == QLatin1String("data");
}

// One item with two paragraphs of its own makes the whole list loose. The count starts again for
// each item and leaves out paragraphs deeper down, as in an inner list; a list without items is
// tight.
bool HTMLRenderer::isTight(MarkdownNode list)
{
    for (MarkdownNode item = list.firstChild(); item; item = item.next()) {
        int paragraphs = 0;
        for (MarkdownNode child = item.firstChild(); child; child = child.next()) {
            if (child.kind() == MarkdownNode::Kind::paragraph && ++paragraphs > 1)
                return false;
        }
    }
    return true;
}

bool HTMLRenderer::tightList(MarkdownNode list)
{
    // Asked for every paragraph of every item: a list of thousands of items is counted once.
    const auto known = m_tightness.constFind(list.raw());
    if (known != m_tightness.constEnd())
        return *known;
    // The key is the raw node, which means something only within the tree being walked, so render
    // empties this cache before each walk.
    return *m_tightness.insert(list.raw(), isTight(list));
}

// Does nothing when no highlight is open, so leave can call it at the end of every paragraph,
// heading and cell. A highlight that was never ended stops there instead of running into the next
// block.
void HTMLRenderer::closeMark()
{
    if (m_markOpen)
        m_out.append("</mark>");
    m_markOpen = false;
}

// Each pair of equals signs flips the highlight: "a ==b== c" writes a, opens the mark, writes b,
// closes it and writes the rest. Because the state outlives the call, a highlight may open in one
// text node and close in a later one, with emphasis between them.
void HTMLRenderer::text(QByteArrayView utf8)
{
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = utf8.indexOf(QByteArrayView("=="), from);
        if (at < 0)
            break;
        m_out.append(escapeUtf8(utf8.sliced(from, at - from)));
        m_out.append(m_markOpen ? "</mark>" : "<mark>");
        m_markOpen = !m_markOpen;
        from = at + 2;
    }
    m_out.append(escapeUtf8(utf8.sliced(from)));
}

QByteArray HTMLRenderer::imageSource(const QString &source) const
{
    // Only relative addresses are looked up as files; any other is returned as it stands, and the
    // caller escapes it.
    if (!isRelative(source))
        return source.toUtf8();
    if (embedImages) {
        // The root is resolved to its real path before the picture is looked up within it.
        const QString root = FileOps::realPath(embedWithin).value_or(QString());
        if (const std::optional<QString> file = LibraryFiles::resolveInside(root, pageFolder, source)) {
            QFile reading(*file);
            if (reading.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = reading.readAll();
                // readAll returns what it got even when reading broke off, so the error is checked
                // before the bytes are used; half a picture is never embedded.
                if (reading.error() == QFileDevice::NoError) {
                    static const QMimeDatabase types;
                    // The type comes from the file extension alone, so the name is decoded first.
                    // A name with an extension the database does not know gets the PNG type.
                    const QString name = LibraryFiles::percentDecoded(source).value_or(source);
                    const QMimeType type = types.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
                    const QByteArray mime = type.isDefault() ? QByteArray("image/png") : type.name().toUtf8();
                    return "data:" + mime + ";base64," + bytes.toBase64();
                }
            }
            qCInfo(lcExport) << "html: a picture could not be read and keeps its address:" << *file
                             << reading.errorString();
        } else {
            qCInfo(lcExport) << "html: a picture that is no file inside the library keeps its address:" << source;
        }
    }
    // Reached when embedding is off, and also when a picture could not be found or read: the
    // export goes on with a link in place of the data.
    return attachmentLink(source).toUtf8();
}

void HTMLRenderer::enter(MarkdownNode node, MarkdownWalk &walk)
{
    using K = MarkdownNode::Kind;
    switch (node.kind()) {
    case K::paragraph:
    case K::heading:
    case K::tableCell:
        // Cleared before the early return below, so a paragraph in a tight list also starts
        // without a highlight.
        m_markOpen = false;
        if (node.kind() == K::paragraph) {
            const MarkdownNode item = node.parent();
            // A tight list's paragraphs get no paragraph tags, which keeps the items close
            // together. leave repeats this test, and the two must agree or a tag is left unpaired.
            if (item.kind() == K::item && tightList(item.parent()))
                return;
            m_out.append("<p>");
        } else if (node.kind() == K::heading) {
            m_out.append("<h" + number(node.headingLevel()) + '>');
        } else {
            m_out.append(node.parent().isTableHeaderRow() ? "<th>" : "<td>");
        }
        return;
    case K::blockQuote:
        m_out.append("<blockquote>\n");
        return;
    case K::codeBlock: {
        m_out.append("<pre><code");
        // Only the first word after the fence names the language: "cpp numbered" gives the class
        // language-cpp.
        const QString language = node.fenceInfo().trimmed().section(QRegularExpression(QStringLiteral("\\s")), 0, 0);
        if (!language.isEmpty())
            m_out.append(" class=\"language-" + escapeUtf8(language.toUtf8()) + '"');
        m_out.append('>' + escapeUtf8(node.literalUtf8()) + "</code></pre>\n");
        return;
    }
    case K::htmlBlock:
        // Raw HTML blocks are shown as their source text, not passed through as markup.
        m_out.append(escapeUtf8(node.literalUtf8()));
        return;
    case K::thematicBreak:
        m_out.append("<hr>\n");
        return;
    case K::list:
        if (node.isBulletList()) {
            bool tasks = false;
            // One task item is enough to give the whole list the tasks class; the loop stops at
            // the first.
            for (MarkdownNode item = node.firstChild(); item && !tasks; item = item.next())
                tasks = TaskItems::state(item).has_value();
            m_out.append(tasks ? "<ul class=\"tasks\">\n" : "<ul>\n");
        } else {
            m_out.append("<ol");
            // HTML numbering begins at 1 by itself, so the attribute is written only for another
            // start, such as 5.
            if (node.listStart() != 1)
                m_out.append(" start=\"" + number(node.listStart()) + '"');
            m_out.append(">\n");
        }
        return;
    case K::item:
        if (const auto task = TaskItems::state(node)) {
            // The span opens after the checkbox, so the line drawn through a done task covers its
            // content and not the box.
            m_out.append(task->done ? "<li class=\"task\"><input type=\"checkbox\" disabled checked> <span class=\"done\">"
                                    : "<li class=\"task\"><input type=\"checkbox\" disabled> <span>");
            // Remembers where the item's content begins in m_out. It is a stack because task items
            // nest: the inner item finishes first and takes its own offset off the end.
            m_taskStarts.append(m_out.size());
        } else {
            m_out.append("<li>");
        }
        return;
    case K::table:
        m_out.append("<table>\n");
        return;
    case K::tableRow:
        m_out.append(node.isTableHeaderRow() ? "<thead><tr>" : "<tr>");
        return;
    case K::text:
        text(QByteArrayView(node.literalData()));
        return;
    case K::emphasis:
        m_out.append("<em>");
        return;
    case K::strong:
        m_out.append("<strong>");
        return;
    case K::strikethrough:
        m_out.append("<s>");
        return;
    case K::code:
        m_out.append("<code>" + escapeUtf8(node.literalUtf8()) + "</code>");
        return;
    // A plain line end in the source also becomes a visible break, where usual Markdown output
    // would join the lines with a space.
    case K::softBreak:
    case K::lineBreak:
        m_out.append("<br>\n");
        return;
    case K::htmlInline: {
        const QByteArray raw = node.literalUtf8();
        const QByteArray lower = raw.toLower();
        // An allowed tag is written in its lower-case form; anything else is escaped and shows as
        // typed.
        m_out.append(allowedInlineTags().contains(lower) ? lower : escapeUtf8(raw));
        return;
    }
    case K::link: {
        // A link without an address writes only its text, and leave skips it by the same test.
        if (node.url().isEmpty())
            return;
        const QString target = currentLink(node.url());
        static const QLatin1String pagePrefix("velt://page/");
        if (target.startsWith(pagePrefix)) {
            // pageLink decides whether the page can be reached from this output. Without an answer
            // the text stays in a span, so the reader sees it but gets no dead link.
            if (const auto inside = pageLink(target.mid(pagePrefix.size())))
                m_out.append("<a href=\"" + escapeUtf8(inside->toUtf8()) + "\">");
            else
                m_out.append("<span class=\"pagelink\">");
        } else if (isScriptLink(target)) {
            // The text of a script link is kept, but its address is dropped from the output.
            m_out.append("<span class=\"link\">");
        } else {
            const QString href = isRelative(target) ? attachmentLink(target) : target;
            m_out.append("<a href=\"" + escapeUtf8(href.toUtf8()) + '"');
            if (!node.title().isEmpty())
                m_out.append(" title=\"" + escapeUtf8(node.title().toUtf8()) + '"');
            m_out.append(">");
        }
        return;
    }
    case K::image: {
        // The children hold the alternative text, which goes into the alt attribute below; walking
        // them too would print it a second time. Skipping comes before the address test, so an
        // image without one leaves nothing behind.
        walk.skipChildren();
        if (node.url().isEmpty())
            return;
        m_out.append("<img src=\"" + escapeUtf8(imageSource(node.url())) + "\" alt=\"" +
                     escapeUtf8(FactWalker::inlineTextUtf8(node)) + '"');
        if (!node.title().isEmpty())
            m_out.append(" title=\"" + escapeUtf8(node.title().toUtf8()) + '"');
        m_out.append('>');
        return;
    }
    default:
        return;
    }
}

void HTMLRenderer::leave(MarkdownNode node)
{
    using K = MarkdownNode::Kind;
    switch (node.kind()) {
    case K::paragraph: {
        // The highlight has to end before the block's own closing tag, or the two elements would
        // overlap.
        closeMark();
        const MarkdownNode item = node.parent();
        if (!(item.kind() == K::item && tightList(item.parent())))
            m_out.append("</p>\n");
        return;
    }
    case K::heading:
        closeMark();
        m_out.append("</h" + number(node.headingLevel()) + ">\n");
        return;
    case K::tableCell:
        closeMark();
        m_out.append(node.parent().isTableHeaderRow() ? "</th>" : "</td>");
        return;
    case K::blockQuote:
        m_out.append("</blockquote>\n");
        return;
    case K::list:
        m_out.append(node.isBulletList() ? "</ul>\n" : "</ol>\n");
        return;
    case K::item:
        if (TaskItems::state(node)) {
            // Taken off for every task item, even when the box needs no removing, so the stack
            // keeps matching the items still open.
            const qsizetype start = m_taskStarts.takeLast();
            if (node.taskBox() == MarkdownNode::TaskBox::absent) {
                // The box was typed as text ("[x]" and a tab): it is the checkbox now, so it goes.
                static const QRegularExpression box(QStringLiteral("^\\[( |x|X)\\]\\s"));
                // The tail of m_out is the item's content already rendered. For "[x]", a tab and
                // "Buy", the match is 4 characters long, the output is cut back to the start and
                // only "Buy" is added again.
                const QString children = QString::fromUtf8(m_out.sliced(start));
                const QRegularExpressionMatch match = box.match(children);
                if (match.hasMatch()) {
                    m_out.truncate(start);
                    m_out.append(children.mid(match.capturedLength()).toUtf8());
                }
            }
            m_out.append("</span></li>\n");
        } else {
            m_out.append("</li>\n");
        }
        return;
    case K::tableRow:
        if (node.isTableHeaderRow()) {
            // The header row closes the head and opens the body at once, as the tree has no node
            // of its own for the body; the table's end closes it.
            m_out.append("</tr></thead>\n<tbody>\n");
        } else {
            m_out.append("</tr>\n");
        }
        return;
    case K::table: {
        // A table without body rows still closes the body its head opened.
        m_out.append("</tbody>\n</table>\n");
        return;
    }
    case K::emphasis:
        m_out.append("</em>");
        return;
    case K::strong:
        m_out.append("</strong>");
        return;
    case K::strikethrough:
        m_out.append("</s>");
        return;
    case K::link: {
        if (node.url().isEmpty())
            return;
        const QString target = currentLink(node.url());
        // The prefix is 12 characters long, so the rest is the same page id that enter passed to
        // pageLink, and the closing tag fits the opening one.
        if (target.startsWith(QLatin1String("velt://page/")))
            m_out.append(pageLink(target.mid(12)) ? "</a>" : "</span>");
        else
            m_out.append(isScriptLink(target) ? "</span>" : "</a>");
        return;
    }
    default:
        return;
    }
}

QByteArray HTMLRenderer::render(MarkdownNode node)
{
    // Offsets and cached answers from an earlier tree mean nothing for this one, so all three are
    // emptied before the walk.
    m_out.clear();
    m_taskStarts.clear();
    m_tightness.clear();
    MarkdownWalk walk(node);
    while (walk.next()) {
        const MarkdownNode current = walk.node();
        if (walk.entering())
            enter(current, walk);
        else
            leave(current);
    }
    // Hands the buffer over without a copy and leaves m_out empty for the next call.
    return std::exchange(m_out, {});
}

// The class names here have to match those written by enter and document, such as tasks, done,
// meta and page-title. Each page section asks for a page break after it in print, except the last,
// which would otherwise leave an empty sheet.
const QByteArray &HTMLRenderer::styleSheet()
{
    static const QByteArray css =
        ":root { color-scheme: light; }\n"
        "body { font: 11pt/1.55 -apple-system, \"Helvetica Neue\", Helvetica, Arial, sans-serif; color: #1d1d1f; "
        "max-width: 780px; margin: 40px auto; padding: 0 24px; }\n"
        "h1, h2, h3, h4, h5, h6 { line-height: 1.25; margin: 1.3em 0 0.5em; }\n"
        "h1.page-title { font-size: 1.9em; margin-top: 0; border-bottom: 1px solid #e3e3e8; padding-bottom: 0.3em; }\n"
        ".meta { color: #6e6e73; font-size: 0.85em; margin: -0.3em 0 1.4em; }\n"
        "section.page { page-break-after: always; }\n"
        "section.page:last-child { page-break-after: auto; }\n"
        "mark { background: #ffe58a; padding: 0 2px; }\n"
        "code { font: 0.9em ui-monospace, Menlo, monospace; background: #f2f2f5; padding: 0.1em 0.3em; "
        "border-radius: 4px; }\n"
        "pre { background: #f5f5f7; padding: 12px 14px; border-radius: 8px; overflow-x: auto; }\n"
        "pre code { background: none; padding: 0; }\n"
        "blockquote { margin: 0 0 1em; padding-left: 14px; border-left: 3px solid #c7c7cc; color: #515154; }\n"
        "table { border-collapse: collapse; width: 100%; margin: 0 0 1em; }\n"
        "th, td { border: 1px solid #d2d2d7; padding: 6px 9px; text-align: left; vertical-align: top; }\n"
        "th { background: #f5f5f7; }\n"
        "img { max-width: 100%; height: auto; }\n"
        "ul.tasks { list-style: none; padding-left: 0.3em; }\n"
        "li.task input { margin-right: 0.4em; }\n"
        "li.task .done { color: #8e8e93; text-decoration: line-through; }\n"
        "a { color: #0a64d6; }\n"
        "nav.toc { border: 1px solid #e3e3e8; border-radius: 8px; padding: 10px 18px; margin-bottom: 2em; }";
    return css;
}

QByteArray HTMLRenderer::document(const QString &title, const QList<Page> &pages, bool toc, const QLocale &locale)
{
    const DateLine dates(locale);
    const QByteArray escapedTitle = escapeUtf8(title.toUtf8());
    qsizetype size = 4096;
    // An estimate that saves repeated growth while large bodies are appended; the 512 bytes stand
    // for a page's heading and meta line, and a low guess does no harm.
    for (const Page &page : pages)
        size += page.bodyHTML.size() + 512;
    QByteArray out;
    out.reserve(size);
    out.append("<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>" + escapedTitle + "</title>\n<style>");
    out.append(styleSheet());
    out.append("</style></head><body>\n");
    // A single page gets no contents list even when one is asked for, and then the document title
    // appears only in the head.
    if (toc && pages.size() > 1) {
        out.append("<h1>" + escapedTitle + "</h1>\n<nav class=\"toc\"><ol>\n");
        // Each entry points at the id that the page's section gets below; both are built from the
        // same prefix and page id and must change together.
        for (const Page &page : pages)
            out.append("<li><a href=\"#page-" + escapeUtf8(page.id.toUtf8()) + "\">" + escapeUtf8(page.title.toUtf8()) +
                       "</a></li>\n");
        out.append("</ol></nav>\n");
    }
    for (const Page &page : pages) {
        out.append("<section class=\"page\" id=\"page-" + escapeUtf8(page.id.toUtf8()) + "\">\n<h1 class=\"page-title\">" +
                   escapeUtf8(page.title.toUtf8()) + "</h1>\n");
        QString meta = QStringLiteral("Created ") + dates.format(page.created);
        // The modified date appears only when it lies more than a minute after creation: 60
        // seconds exactly, or an earlier date, leaves it out.
        if (page.created.msecsTo(page.modified) > 60000)
            meta += QStringLiteral(" \u00B7 Modified ") + dates.format(page.modified);
        if (!page.tags.isEmpty()) {
            QStringList tags;
            // Tags are escaped here one by one, because the finished meta line goes into the
            // output as it is.
            for (const QString &tag : page.tags)
                tags << u'#' + escape(tag);
            meta += QStringLiteral(" \u00B7 ") + tags.join(u' ');
        }
        out.append("<p class=\"meta\">" + meta.toUtf8() + "</p>\n");
        // Appended without escaping, since the body is finished HTML; plain text put here would be
        // read as markup.
        out.append(page.bodyHTML);
        out.append("</section>\n");
    }
    out.append("</body></html>\n");
    return out;
}
