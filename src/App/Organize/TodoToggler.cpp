#include "App/Organize/TodoToggler.h"

#include "Index/SearchQuery.h"
#include "Markdown/MarkdownText.h"
#include "Markdown/MarkdownTree.h"
#include "Storage/PageDocument.h"

#include <QRegularExpression>

#include <cmark-gfm.h>

namespace {

const QRegularExpression &boxLine()
{
    static const QRegularExpression re(QStringLiteral("^([>\\s]*[-+*]\\s+)\\[( |x|X)\\]"));
    return re;
}

struct Task {
    int line = 0; // 0-based line of the item's bullet within the body
    QString parsedText; // the whole item text as the parser read it
};

// Task items in document order, a parent before the items nested in it.
QList<Task> tasks(const QString &body)
{
    QList<Task> out;
    MarkdownDocument doc(body, MarkdownDocument::pageOptions());
    MarkdownWalk walk(doc.root());
    while (walk.next()) {
        if (!walk.entering() || walk.node().kind() != MarkdownNode::Kind::item)
            continue;
        const auto state = TaskItems::state(walk.node());
        const int line = cmark_node_get_start_line(walk.node().raw());
        if (state && line > 0)
            out.append({line - 1, state->text});
    }
    return out;
}

// A CR left by a CRLF file belongs to the line ending, not to the text the user wrote.
QStringView withoutCR(QStringView line)
{
    return line.endsWith(u'\r') ? line.chopped(1) : line;
}

std::optional<QString> lineKey(QStringView line)
{
    const auto match = boxLine().match(line.toString());
    if (!match.hasMatch())
        return std::nullopt;
    return TodoToggler::key(withoutCR(line.mid(match.capturedLength())));
}

std::optional<QString> setLine(const QString &line, bool done)
{
    const auto match = boxLine().match(line);
    if (!match.hasMatch())
        return std::nullopt;
    const qsizetype end = match.capturedLength();
    return line.left(end - 3) + (done ? u"[x]" : u"[ ]") + line.mid(end);
}

std::optional<int> lineOfOrdinal(const QList<Task> &found, int index)
{
    if (index < 0 || index >= found.size())
        return std::nullopt;
    return found[index].line;
}

// The body line whose box is meant: the ordinal's when its text agrees, else the first task whose
// text does; nothing when no task agrees.
std::optional<int> targetLine(const QString &body, const QStringList &lines, int index, const QString &text)
{
    const QList<Task> found = tasks(body);
    const QString wanted = TodoToggler::key(text);
    auto agrees = [&](const Task &task) {
        if (task.line >= lines.size())
            return false;
        // The first line decides as written; the parsed text covers a task that runs over several lines.
        return lineKey(lines[task.line]) == wanted || TodoToggler::key(task.parsedText) == wanted;
    };
    if (index >= 0 && index < found.size() && agrees(found[index]))
        return found[index].line;
    for (const Task &task : found)
        if (agrees(task))
            return task.line;
    return std::nullopt;
}

std::optional<QString> setBodyLine(const QString &body, std::optional<int> line, bool done)
{
    if (!line)
        return std::nullopt;
    QStringList lines = body.split(u'\n');
    if (*line >= lines.size())
        return std::nullopt;
    const auto changed = setLine(lines[*line], done);
    if (!changed)
        return std::nullopt;
    lines[*line] = *changed;
    return lines.join(u'\n');
}

} // namespace

namespace TodoToggler {

QString key(QStringView text)
{
    static const QRegularExpression markup(QStringLiteral("[*_`~]|\\[([^\\]]*)\\]\\([^)]*\\)"));
    QString plain = text.toString();
    plain.replace(markup, QStringLiteral("\\1"));
    return ParsedQuery::trimHorizontal(plain).toLower();
}

std::optional<QString> toggle(const QString &body, int index, const QString &text, bool done)
{
    const QStringList lines = body.split(u'\n');
    return setBodyLine(body, targetLine(body, lines, index, text), done);
}

std::optional<QString> toggle(const QString &body, int index, bool done)
{
    return setBodyLine(body, lineOfOrdinal(tasks(body), index), done);
}

std::optional<QByteArray> toggleInFile(const QByteArray &file, int index, const QString &text, bool done)
{
    // Lines are counted in the decoded text and found again in the bytes: CRLF and the byte-order mark
    // keep the line count, so the same line number names the same line in both.
    const QString decoded = QString::fromUtf8(file);
    const PageDocument page = PageDocument::parse(decoded);
    QString normalised = decoded;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (!normalised.endsWith(page.body))
        return std::nullopt;
    const qsizetype headerLines = normalised.left(normalised.size() - page.body.size()).count(u'\n');

    qsizetype bodyStart = 0;
    for (qsizetype n = 0; n < headerLines; ++n) {
        bodyStart = file.indexOf('\n', bodyStart);
        if (bodyStart < 0)
            return std::nullopt;
        ++bodyStart;
    }
    const QString rawBody = QString::fromUtf8(file.mid(bodyStart));
    const QStringList lines = rawBody.split(u'\n');
    const auto line = targetLine(rawBody, lines, index, text);
    if (!line)
        return std::nullopt;

    qsizetype lineStart = bodyStart;
    for (int n = 0; n < *line; ++n) {
        lineStart = file.indexOf('\n', lineStart);
        if (lineStart < 0)
            return std::nullopt;
        ++lineStart;
    }
    qsizetype lineEnd = file.indexOf('\n', lineStart);
    if (lineEnd < 0)
        lineEnd = file.size();
    const QString lineText = QString::fromUtf8(file.mid(lineStart, lineEnd - lineStart));
    const auto match = boxLine().match(lineText);
    if (!match.hasMatch())
        return std::nullopt;
    const qsizetype boxAt = lineStart + lineText.left(match.capturedLength() - 3).toUtf8().size();
    QByteArray out = file;
    out.replace(boxAt, 3, done ? "[x]" : "[ ]");
    return out;
}

} // namespace TodoToggler
