/*
 * Turns a page body into plain data: the text of its blocks, its to-dos, links, images and
 * headings. MarkdownFacts parses the body and lets a single FactWalker pass over the tree collect
 * everything, then joins the lines and strips the "==" pairs. Inline text is gathered as UTF-8
 * bytes before it becomes a QString. For every list item the walk meets, TaskItems::state decides
 * whether it is a to-do.
 */
#include "Markdown/MarkdownText.h"

#include <QRegularExpression>

namespace {

bool isBlankUtf16(const QString &s)
{
    for (QChar c : s) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

// Gives a table row exactly one line: cells are joined by the separator, and a break inside a cell
// becomes a space. Replacing on bytes works because a line feed never occurs inside a multi-byte
// UTF-8 sequence.
QString tableRowLine(MarkdownNode row)
{
    static const QByteArray separator = QStringLiteral(" \u00B7 ").toUtf8();
    QByteArray line;
    bool first = true;
    for (MarkdownNode cell = row.firstChild(); cell; cell = cell.next()) {
        if (!first)
            line += separator;
        first = false;
        line += FactWalker::inlineTextUtf8(cell);
    }
    line.replace('\n', ' ');
    return QString::fromUtf8(line);
}

// Drops every "==" scanning from the left, as QString::replace would, but without a string matcher:
// this runs over every page body the index reads, and almost none contains the pair.
void removeDoubleEquals(QString &s)
{
    const qsizetype first = s.indexOf(QLatin1String("=="));
    if (first < 0)
        return;
    // Compacts in place: out never passes i, so nothing unread is overwritten. In "a===b" the
    // first two signs go and "a=b" remains.
    QChar *data = s.data();
    const qsizetype n = s.size();
    qsizetype out = first;
    for (qsizetype i = first; i < n;) {
        if (data[i] == QLatin1Char('=') && i + 1 < n && data[i + 1] == QLatin1Char('=')) {
            i += 2;
            continue;
        }
        data[out++] = data[i++];
    }
    s.truncate(out);
}

} // namespace

QByteArray FactWalker::inlineTextUtf8(MarkdownNode node)
{
    // Walks the subtree by sibling and parent links: no recursion and no allocation besides the
    // result, since this runs for every paragraph of every page the index reads.
    QByteArray out;
    MarkdownNode n = node.firstChild();
    while (n) {
        switch (n.kind()) {
        case MarkdownNode::Kind::text:
        case MarkdownNode::Kind::code:
            if (const char *literal = n.literalData())
                out += literal;
            break;
        case MarkdownNode::Kind::softBreak:
        case MarkdownNode::Kind::lineBreak:
            out += '\n';
            break;
        default:
            // Inline HTML drops out; every other inline contributes through its children.
            if (MarkdownNode child = n.firstChild()) {
                n = child;
                continue;
            }
            break;
        }
        // Climbs until some ancestor has a next sibling. Stopping at the starting node keeps the
        // walk from running on into that node's own siblings.
        while (n && n != node && !n.next())
            n = n.parent();
        if (!n || n == node)
            break;
        n = n.next();
    }
    return out;
}

QString FactWalker::inlineText(MarkdownNode node)
{
    return QString::fromUtf8(inlineTextUtf8(node));
}

void FactWalker::walk(MarkdownNode root)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    MarkdownWalk walk(root);
    while (walk.next()) {
        if (!walk.entering())
            continue;
        const MarkdownNode n = walk.node();
        switch (n.kind()) {
        case MarkdownNode::Kind::heading: {
            const QString t = inlineText(n);
            lines.append(t);
            headings.append(t);
            break;
        }
        case MarkdownNode::Kind::paragraph:
            lines.append(inlineText(n));
            break;
        case MarkdownNode::Kind::codeBlock:
            lines.append(n.literal());
            break;
        case MarkdownNode::Kind::htmlBlock: {
            QString s = n.literal();
            // Each tag leaves a space, so the words on either side of it do not run together. A
            // block of nothing but tags turns blank and adds no line.
            s.replace(tag, QStringLiteral(" "));
            if (!isBlankUtf16(s))
                lines.append(s);
            break;
        }
        case MarkdownNode::Kind::table:
            // Rows are read here because cells hold inlines directly, not paragraphs. The walk
            // still goes on into the cells and collects their links and images.
            for (MarkdownNode row = n.firstChild(); row; row = row.next()) {
                if (row.kind() == MarkdownNode::Kind::tableRow)
                    lines.append(tableRowLine(row));
            }
            break;
        case MarkdownNode::Kind::item:
            // The size before the append is the index, so to-dos count from 0 in document order, a
            // nested one after its parent.
            if (auto task = TaskItems::state(n))
                todos.append({task->text, task->done, int(todos.size())});
            break;
        case MarkdownNode::Kind::link: {
            const QString url = n.url();
            if (!url.isEmpty())
                links.append(url);
            break;
        }
        case MarkdownNode::Kind::image: {
            const QString url = n.url();
            if (!url.isEmpty())
                images.append(url);
            break;
        }
        default:
            break;
        }
    }
}

MarkdownFacts::MarkdownFacts(const QString &body)
{
    const MarkdownDocument document(body, MarkdownDocument::pageOptions());
    FactWalker walker;
    walker.walk(document.root());
    plainText = walker.lines.join(QLatin1Char('\n'));
    // Only plainText loses the pairs, code blocks included; headings and to-do texts keep them.
    // Joining first cannot create a new pair, since a line feed stands between the lines.
    removeDoubleEquals(plainText);
    todos = std::move(walker.todos);
    links = std::move(walker.links);
    images = std::move(walker.images);
    headings = std::move(walker.headings);
}

std::optional<TaskItems::State> TaskItems::state(MarkdownNode item)
{
    if (item.kind() != MarkdownNode::Kind::item)
        return std::nullopt;
    const MarkdownNode list = item.parent();
    if (!list || !list.isBulletList())
        return std::nullopt;

    QString text;
    for (MarkdownNode child = item.firstChild(); child; child = child.next()) {
        if (child.kind() == MarkdownNode::Kind::paragraph) {
            text = FactWalker::inlineText(child);
            break;
        }
    }

    // A box found by the parser wins, and the text is then kept whole.
    switch (item.taskBox()) {
    case MarkdownNode::TaskBox::checked:
        return State{true, text.trimmed()};
    case MarkdownNode::TaskBox::unchecked:
        return State{false, text.trimmed()};
    case MarkdownNode::TaskBox::absent:
        break;
    }

    static const QLatin1String prefixes[] = {
        QLatin1String("[ ] "), QLatin1String("[x] "), QLatin1String("[X] "),
        QLatin1String("[ ]\t"), QLatin1String("[x]\t"),
    };
    if (text.size() < 4 || !text.startsWith(QLatin1Char('[')))
        return std::nullopt;
    for (const auto &prefix : prefixes) {
        if (text.startsWith(prefix)) {
            // Every prefix is four characters long with the mark at index 1: "[x] buy" gives done
            // and the text "buy".
            const bool done = text.at(1) == QLatin1Char('x') || text.at(1) == QLatin1Char('X');
            return State{done, text.mid(4).trimmed()};
        }
    }
    return std::nullopt;
}
