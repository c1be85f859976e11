#include "Markdown/PanelMarkdown.h"

#include "Markdown/MarkdownTree.h"
#include "Markdown/MarkdownWriter.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

QString inlineHtml(MarkdownNode paragraph)
{
    QString html;
    MarkdownWalk walk(paragraph);
    while (walk.next()) {
        const MarkdownNode n = walk.node();
        if (n == paragraph)
            continue;
        const bool enter = walk.entering();
        switch (n.kind()) {
        case MarkdownNode::Kind::text:
        case MarkdownNode::Kind::htmlInline:
            // Inline HTML is shown as written: the panel never renders markup it was sent.
            html += n.literal().toHtmlEscaped();
            break;
        case MarkdownNode::Kind::code:
            html += QLatin1String("<code>") + n.literal().toHtmlEscaped() + QLatin1String("</code>");
            break;
        case MarkdownNode::Kind::softBreak:
        case MarkdownNode::Kind::lineBreak:
            html += QLatin1String("<br>");
            break;
        case MarkdownNode::Kind::emphasis:
            html += enter ? QLatin1String("<i>") : QLatin1String("</i>");
            break;
        case MarkdownNode::Kind::strong:
            html += enter ? QLatin1String("<b>") : QLatin1String("</b>");
            break;
        case MarkdownNode::Kind::link:
            if (enter)
                html += QLatin1String("<a href=\"") + n.url().toHtmlEscaped() + QLatin1String("\">");
            else
                html += QLatin1String("</a>");
            break;
        default:
            // Images show their description; other containers only their content.
            break;
        }
    }
    return html;
}

QString lineHtml(const QString &line)
{
    qsizetype indent = 0;
    while (indent < line.size() && (line.at(indent) == QLatin1Char(' ') || line.at(indent) == QLatin1Char('\t')))
        ++indent;
    const QString rest = line.mid(indent);
    const QString lead = line.left(indent);
    if (rest.isEmpty())
        return lead;

    // Only inline syntax counts here: whatever would begin a block is escaped, and a line the
    // parser still reads as something other than one paragraph is shown as written.
    const MarkdownDocument doc(MD::escapeLineStart(rest), MarkdownDocument::Options{.tables = false, .strikethrough = false, .taskLists = false, .autolinks = false, .smartPunctuation = false});
    const MarkdownNode first = doc.root().firstChild();
    if (!first || first.kind() != MarkdownNode::Kind::paragraph || first.next())
        return lead + rest.toHtmlEscaped();
    return lead + inlineHtml(first);
}

} // namespace

QString panelMarkdownLines(const QString &text)
{
    static const QRegularExpression heading(QStringLiteral("^#{1,6}\\s+"));
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (const QRegularExpressionMatch m = heading.match(line); m.hasMatch())
            line = QLatin1String("**") + line.mid(m.capturedEnd()) + QLatin1String("**");
        line.replace(QLatin1String("- [ ] "), QStringLiteral("\u2610 "));
        line.replace(QLatin1String("- [x] "), QStringLiteral("\u2611 "));
        if (line.startsWith(QLatin1String("- ")) || line.startsWith(QLatin1String("* ")))
            line = QStringLiteral("\u2022  ") + line.mid(2);
    }
    return lines.join(QLatin1Char('\n'));
}

QString panelMarkdown(const QString &text) { return inlineMarkdown(panelMarkdownLines(text)); }

QString inlineMarkdown(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    QStringList html;
    html.reserve(lines.size());
    for (const QString &line : lines)
        html.append(lineHtml(line));
    return QLatin1String("<span style=\"white-space: pre-wrap\">") + html.join(QLatin1String("<br>"))
        + QLatin1String("</span>");
}
