/*
 * Walks the lines once and starts a table where a bar line is followed by a separator line; its
 * rows run on to the first line that does not begin with a bar. Other lines gather as pending
 * text, which is flushed before each table and at the end, so the blocks keep the order of the
 * answer. Header, separator and rows all go through the same cell cutter.
 */
#include "Markdown/MarkdownBlocks.h"

#include "Platform/TextCoding.h"

#include <QRegularExpression>

namespace MarkdownBlocks {

namespace {

// Trimmed of spaces and tabs only: a carriage return stays, so CRLF tables are not recognised.
using TextCoding::trimmedBlanks;

// The leading bar is required: "|a" counts, "a | b" and a lone "|" do not.
bool looksLikeRow(const QString &line)
{
    const QString t = trimmedBlanks(line);
    return t.size() >= 2 && t.startsWith(QLatin1Char('|'));
}

bool isFence(const QString &line)
{
    return trimmedBlanks(line).startsWith(QLatin1String("```"));
}

// Cuts or pads to the header's width: under two columns, a row of three loses its last cell and a
// row of one gains an empty one.
template <typename T>
QList<T> fitted(QList<T> list, qsizetype count, const T &filler)
{
    if (list.size() > count)
        list.resize(count);
    while (list.size() < count)
        list.append(filler);
    return list;
}

} // namespace

QStringList cells(const QString &line)
{
    QString t = trimmedBlanks(line);
    if (t.startsWith(QLatin1Char('|')))
        t.remove(0, 1);
    if (t.endsWith(QLatin1Char('|')) && !t.endsWith(QLatin1String("\\|")))
        t.chop(1);

    QStringList out;
    QString current;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        // The backslash and its follower are copied together, so an escaped bar never cuts: "a \|
        // b | c" gives two cells.
        if (c == QLatin1Char('\\') && i + 1 < t.size()) {
            current += c;
            current += t.at(++i);
        } else if (c == QLatin1Char('|')) {
            out.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // The last cell has no bar after it, so even an empty line yields one cell.
    out.append(current);
    for (QString &cell : out)
        cell = trimmedBlanks(cell.replace(QLatin1String("\\|"), QLatin1String("|")));
    return out;
}

std::optional<QList<Alignment>> separator(const QString &line)
{
    static const QRegularExpression pattern(QStringLiteral("^:?-{3,}:?$"));
    if (!looksLikeRow(line))
        return std::nullopt;
    QList<Alignment> out;
    for (const QString &cell : cells(line)) {
        if (!pattern.match(cell).hasMatch())
            return std::nullopt;
        const bool left = cell.startsWith(QLatin1Char(':'));
        const bool right = cell.endsWith(QLatin1Char(':'));
        // ":---:" is center and "---:" trailing; ":---" and "---" are both leading.
        out.append(left && right ? Alignment::center : right ? Alignment::trailing : Alignment::leading);
    }
    return out;
}

QList<Block> split(const QString &text)
{
    QList<Block> blocks;
    const QStringList lines = text.split(QLatin1Char('\n'));
    QStringList pending;
    auto flush = [&] {
        const QString candidate = pending.join(QLatin1Char('\n'));
        // A run of blank lines alone, as between two tables, makes no block.
        if (!candidate.trimmed().isEmpty())
            blocks.append({Block::Text{candidate}});
        pending.clear();
    };

    bool inFence = false;
    qsizetype i = 0;
    while (i < lines.size()) {
        const QString &line = lines.at(i);
        const bool fence = isFence(line);
        std::optional<QList<Alignment>> alignments;
        if (!fence && !inFence && looksLikeRow(line) && i + 1 < lines.size())
            alignments = separator(lines.at(i + 1));
        if (alignments) {
            Block::Table table;
            table.header = cells(line);
            const qsizetype columns = table.header.size();
            qsizetype r = i + 2;
            for (; r < lines.size() && looksLikeRow(lines.at(r)); ++r)
                table.rows.append(fitted(cells(lines.at(r)), columns, QString()));
            // The separator may have fewer or more cells than the header; columns it does not
            // cover become leading.
            table.alignments = fitted(*alignments, columns, Alignment::leading);
            flush();
            blocks.append({table});
            if (r >= lines.size())
                return blocks;
            i = r;
            inFence = false;
            continue;
        }
        pending.append(line);
        // The flag flips after the fence line is stored; while a fence stays open, bar lines
        // remain text.
        if (fence)
            inFence = !inFence;
        ++i;
    }
    flush();
    return blocks;
}

} // namespace MarkdownBlocks
