/*
 * Turns panel text into a Qt rich-text fragment one line at a time. Each line is parsed as a
 * Markdown document of its own, so a mark opened on one line can't run into the next, and the
 * results are joined with "<br>" in a span that keeps blanks. Line openings are rewritten first,
 * while the text is still Markdown, so the bold marks put around a heading are read by the same
 * parser. With tables on, table rows are cut out and the prose between them takes the usual path.
 * The plain-text variant parses lines the same way but keeps only their words.
 */
#include "Markdown/PanelMarkdown.h"

#include "Markdown/MarkdownText.h"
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
        // The walk also yields the paragraph it started from, which must add nothing of its own.
        if (n == paragraph)
            continue;
        // Containers are met on the way in and again on the way out, which is what pairs their
        // opening and closing tags.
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
            // Escaping covers the double quote too, so an address can't end the attribute early.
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
    // The indent is set aside because the parser would drop it or read four blanks as a code
    // block; it goes back in front of the result.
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
    // An empty document, another kind of first block or a second block all fall back to the
    // escaped source, so no text is lost.
    const MarkdownNode first = doc.root().firstChild();
    if (!first || first.kind() != MarkdownNode::Kind::paragraph || first.next())
        return lead + rest.toHtmlEscaped();
    return lead + inlineHtml(first);
}

// The cells of a table row: split on the pipes that are not escaped, the outer pipes dropped.
QStringList cells(const QString &row)
{
    // For example, "| a \| b | c |" gives "a | b" and "c".
    QString line = row.trimmed();
    if (line.startsWith(QLatin1Char('|')))
        line.remove(0, 1);
    // A closing "\|" is a pipe that belongs to the last cell, so it stays.
    if (line.endsWith(QLatin1Char('|')) && !line.endsWith(QLatin1String("\\|")))
        line.chop(1);
    QStringList out;
    QString cell;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == QLatin1Char('\\') && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('|')) {
            cell += QLatin1Char('|');
            ++i;
        } else if (line.at(i) == QLatin1Char('|')) {
            out.append(cell.trimmed());
            cell.clear();
        } else {
            cell += line.at(i);
        }
    }
    // The last cell has no pipe after it; even an empty row therefore gives one cell.
    out.append(cell.trimmed());
    return out;
}

bool isDelimiterRow(const QString &line)
{
    static const QRegularExpression delimiter(QStringLiteral("^\\s*\\|?\\s*:?-+:?\\s*(\\|\\s*:?-+:?\\s*)*\\|?\\s*$"));
    // The pipe is required so that a plain "---" is not taken for a one-column delimiter.
    return line.contains(QLatin1Char('|')) && delimiter.match(line).hasMatch();
}

// Takes one trimmed delimiter cell: ":-:" centres, "-:" aligns right, and ":-" or "---" adds no
// attribute.
QString alignment(const QString &delimiter)
{
    const bool left = delimiter.startsWith(QLatin1Char(':'));
    const bool right = delimiter.endsWith(QLatin1Char(':'));
    if (left && right)
        return QStringLiteral(" align=\"center\"");
    if (right)
        return QStringLiteral(" align=\"right\"");
    return {};
}

// Needs at least two rows, the header and then the delimiter row, which only supplies the
// alignments and is never shown.
QString tableHtml(const QStringList &rows)
{
    const QStringList aligns = cells(rows.at(1));
    const QStringList header = cells(rows.at(0));
    QString html = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\">");
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (r == 1)
            continue;
        const QStringList row = r == 0 ? header : cells(rows.at(r));
        const QLatin1String tag = r == 0 ? QLatin1String("th") : QLatin1String("td");
        html += QLatin1String("<tr>");
        // A row has as many cells as the header: extra ones are dropped, missing ones are empty.
        for (qsizetype c = 0; c < header.size(); ++c)
            html += u'<' + tag + alignment(aligns.value(c)) + u'>' + lineHtml(row.value(c)) + QLatin1String("</")
                + tag + u'>';
        html += QLatin1String("</tr>");
    }
    return html + QLatin1String("</table>");
}

QString spanHtml(const QStringList &lines)
{
    QStringList html;
    html.reserve(lines.size());
    for (const QString &line : lines)
        html.append(lineHtml(line));
    // Without pre-wrap, rich text would collapse the indents and runs of blanks that were kept.
    return QLatin1String("<span style=\"white-space: pre-wrap\">") + html.join(QLatin1String("<br>"))
        + QLatin1String("</span>");
}

} // namespace

QString panelMarkdown(const QString &text, PanelMarkdownOptions options)
{
    if (!options.tables)
        return panelMarkdown(text);
    const QStringList lines = text.split(QLatin1Char('\n'));
    QString html;
    QStringList prose;
    // Rewriting never adds or removes a line, so joining and splitting again gives the same lines
    // back.
    const auto flushProse = [&] {
        if (!prose.isEmpty())
            html += spanHtml(panelMarkdownLines(prose.join(QLatin1Char('\n'))).split(QLatin1Char('\n')));
        prose.clear();
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Both rows must have the same number of cells: "a | b" above "|---|" is two against one
        // and stays prose.
        if (lines.at(i).contains(QLatin1Char('|')) && i + 1 < lines.size() && isDelimiterRow(lines.at(i + 1))
            && cells(lines.at(i)).size() == cells(lines.at(i + 1)).size()) {
            QStringList rows{lines.at(i), lines.at(i + 1)};
            i += 2;
            while (i < lines.size() && lines.at(i).contains(QLatin1Char('|')) && !lines.at(i).trimmed().isEmpty())
                rows.append(lines.at(i++));
            // The loop stopped one past the last row; stepping back lets the for loop's own
            // increment land on the first line after the table.
            --i;
            // Prose gathered so far stands above the table, so it has to be written first.
            flushProse();
            html += tableHtml(rows);
            continue;
        }
        prose.append(lines.at(i));
    }
    flushProse();
    return html;
}

QString panelMarkdownLines(const QString &text)
{
    static const QRegularExpression heading(QStringLiteral("^#{1,6}\\s+"));
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        // "## Title" becomes "**Title**"; "#tag", with no blank after the hashes, is left alone.
        if (const QRegularExpressionMatch m = heading.match(line); m.hasMatch())
            line = QLatin1String("**") + line.mid(m.capturedEnd()) + QLatin1String("**");
        // Boxes are replaced wherever they stand, so indented tasks count too. This must come
        // before the bullets, or "- [ ] x" would turn into a bullet followed by "[ ] x".
        line.replace(QLatin1String("- [ ] "), QStringLiteral("\u2610 "));
        line.replace(QLatin1String("- [x] "), QStringLiteral("\u2611 "));
        if (line.startsWith(QLatin1String("- ")) || line.startsWith(QLatin1String("* ")))
            line = QStringLiteral("\u2022  ") + line.mid(2);
    }
    return lines.join(QLatin1Char('\n'));
}

QString panelMarkdown(const QString &text) { return inlineMarkdown(panelMarkdownLines(text)); }

QString inlinePlainText(const QString &text)
{
    QStringList shown;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // Indentation has no meaning on a single line, and blank lines are skipped so they add no
        // separator.
        const QString rest = line.trimmed();
        if (rest.isEmpty())
            continue;
        // Read as `lineHtml` reads it, struck text included: what would begin a block is text.
        const MarkdownDocument doc(MD::escapeLineStart(rest), MarkdownDocument::Options{.tables = false, .strikethrough = true, .taskLists = false, .autolinks = false, .smartPunctuation = false});
        const MarkdownNode first = doc.root().firstChild();
        const bool oneParagraph = first && first.kind() == MarkdownNode::Kind::paragraph && !first.next();
        // The "==" of a highlight comes through as ordinary text and is cut out here; a line that
        // isn't one paragraph is kept as written.
        shown.append(oneParagraph ? FactWalker::inlineText(first).remove(QStringLiteral("==")) : rest);
    }
    return shown.join(QLatin1Char(' ')).simplified();
}

QString inlineMarkdown(const QString &text)
{
    // Empty text still splits into one empty line, so the result is an empty span rather than an
    // empty string.
    return spanHtml(text.split(QLatin1Char('\n')));
}
