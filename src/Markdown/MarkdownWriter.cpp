/*
 * Writes a tree of blocks as Markdown text, choosing markers, blank lines and escapes so that
 * neighbouring blocks do not merge when read again. blocksToMarkdown runs writeSequence, which
 * calls writeBlock for each block; lists and quotes recurse into their own blocks. Inner text is
 * written as if it stood at the left margin, and the enclosing list or quote then prefixes its
 * lines. An empty optional means that a block writes nothing, and its neighbours are joined as if
 * it were absent.
 */
#include "Markdown/MarkdownWriter.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <functional>

// The model's blocks written as the page dialect; their inline content is MarkdownInlines.cpp's.

namespace MD {

bool Block::BulletList::operator==(const BulletList &) const = default;
bool Block::OrderedList::operator==(const OrderedList &) const = default;
bool Block::TaskList::operator==(const TaskList &) const = default;
bool Block::Quote::operator==(const Quote &) const = default;
bool Block::operator==(const Block &) const = default;
bool ListItem::operator==(const ListItem &) const = default;

namespace {

// Blank lines stay bare, without the prefix: "a\n\nb" with "- " and two spaces gives "- a", an
// empty line and "  b". Empty text still yields the first prefix, which is how an empty item keeps
// its marker.
QString indent(const QString &text, const QString &first, const QString &rest)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    QString out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i == 0) {
            out += first + lines.at(0);
        } else {
            out += QLatin1Char('\n');
            if (!lines.at(i).isEmpty())
                out += rest + lines.at(i);
        }
    }
    return out;
}

QString itemContent(const ListItem &item, QChar bullet);
std::optional<QString> writeBlock(const Block &b, bool alternate);

// 1 for lists marked by a bullet (tasks too), 2 for numbered ones, 0 for other blocks.
int listFamily(const Block &b)
{
    if (std::holds_alternative<Block::BulletList>(b.value) || std::holds_alternative<Block::TaskList>(b.value))
        return 1;
    return std::holds_alternative<Block::OrderedList>(b.value) ? 2 : 0;
}

// The blocks that write to something, each with its text. A list right after a list of the same family
// takes the other marker ("*" for "-", ")" for "."), or the reader would join the two into one.
QList<std::pair<const Block *, QString>> writeSequence(const Blocks &blocks)
{
    QList<std::pair<const Block *, QString>> out;
    bool alternate = false;
    int previousFamily = 0;
    for (const Block &b : blocks) {
        const int family = listFamily(b);
        // The marker flips along a run of lists: three bullet lists in a row get "-", "*" and "-".
        const bool alt = family != 0 && family == previousFamily && !alternate;
        if (std::optional<QString> written = writeBlock(b, alt)) {
            out.append({&b, *written});
            // Updated only for blocks that wrote something, since an empty paragraph between two
            // lists leaves them neighbours in the output.
            alternate = alt;
            previousFamily = family;
        }
    }
    return out;
}

bool isList(const Block &b)
{
    return std::holds_alternative<Block::BulletList>(b.value) || std::holds_alternative<Block::OrderedList>(b.value)
        || std::holds_alternative<Block::TaskList>(b.value);
}

// Only a list whose first item has content, and an ordered one only when it starts at 1, may
// interrupt a paragraph; any other list right after a line of text would be read as more text.
bool canFollowTextDirectly(const Block &b)
{
    if (const auto *ordered = std::get_if<Block::OrderedList>(&b.value); ordered && ordered->start != 1)
        return false;
    return std::visit(
        [](const auto &x) -> bool {
            if constexpr (requires { x.items; })
                return !x.items.empty() && !itemContent(x.items.front(), QChar()).isEmpty();
            else
                return false;
        },
        b.value);
}

// Writes an item's blocks without the item's marker. A list that may interrupt a paragraph follows
// on the next line; everything else is set off by a blank line. The bullet matters only to a
// leading rule, which must use the other character; numbered and task items pass none and get
// asterisks.
QString itemContent(const ListItem &item, QChar bullet)
{
    QString out;
    bool first = true;
    for (const auto &[b, written] : writeSequence(item.blocks)) {
        if (!first)
            out += isList(*b) && canFollowTextDirectly(*b) ? QStringLiteral("\n") : QStringLiteral("\n\n");
        // "- ---" is a rule of its own, not an item holding one.
        if (first && std::holds_alternative<Block::Rule>(b->value))
            out += bullet == QLatin1Char('*') ? QStringLiteral("---") : QStringLiteral("***");
        else
            out += written;
        first = false;
    }
    return out;
}

std::optional<QString> listItems(const ListItems &items, const std::function<QString(size_t)> &marker,
                                 const std::function<QString(size_t)> &rest, QChar bullet = QChar())
{
    if (items.empty())
        return std::nullopt;
    QStringList written;
    // Both callbacks take the index because the width of a numbered marker can change within one
    // list. Items are joined by a single line feed, with no blank line between them.
    for (size_t k = 0; k < items.size(); ++k)
        written.append(indent(itemContent(items[k], bullet), marker(k), rest(k)));
    return written.join(QLatin1Char('\n'));
}

std::optional<QString> table(const Block::Table &t)
{
    qsizetype n = 0;
    for (const auto &row : t.rows)
        n = std::max(n, row.size());
    // The widest row sets the column count, and a count above 0 also guarantees the first row that
    // is read below.
    if (n == 0)
        return std::nullopt;
    // Short rows are padded with empty cells, and a break in a cell becomes a space, because a
    // table row must stay on one line.
    auto writeRow = [n](const QList<Inlines> &row) -> QString {
        QStringList cells;
        for (qsizetype i = 0; i < n; ++i)
            cells.append(i < row.size() ? inlineMarkdown(row.at(i), true).replace(QLatin1Char('\n'), QLatin1Char(' '))
                                        : QString());
        return QLatin1String("| ") + cells.join(QLatin1String(" | ")) + QLatin1String(" |");
    };
    QStringList lines;
    lines.append(writeRow(t.rows.first()));
    QStringList separator;
    for (qsizetype i = 0; i < n; ++i)
        separator.append(QStringLiteral("---"));
    lines.append(QLatin1String("| ") + separator.join(QLatin1String(" | ")) + QLatin1String(" |"));
    for (qsizetype r = 1; r < t.rows.size(); ++r)
        lines.append(writeRow(t.rows.at(r)));
    return lines.join(QLatin1Char('\n'));
}

std::optional<QString> writeBlock(const Block &b, bool alternate)
{
    const QChar bullet = alternate ? QLatin1Char('*') : QLatin1Char('-');
    return std::visit(
        [alternate, bullet](const auto &x) -> std::optional<QString> {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Block::Paragraph>) {
                QString p = paragraph(x.inlines);
                if (p.isEmpty())
                    return std::nullopt;
                return p;
            } else if constexpr (std::is_same_v<T, Block::Heading>) {
                // Markdown has six heading levels, so 0 is written as 1 and 9 as 6.
                const int level = std::clamp(x.level, 1, 6);
                QString text = inlineMarkdown(x.inlines, false).replace(QLatin1Char('\n'), QLatin1Char(' '));
                // A trailing run of "#" after a blank would be read as the heading's closing
                // sequence and vanish; escaping its first "#" keeps it text.
                static const QRegularExpression closing(QStringLiteral("(^|[ \\t])(#+)[ \\t]*$"));
                // In "C #" the second group starts at index 2 and the text becomes "C \#"; "C#"
                // does not match, having no blank before the sign.
                const QRegularExpressionMatch m = closing.match(text);
                if (m.hasMatch())
                    text.insert(m.capturedStart(2), QLatin1Char('\\'));
                return QString(level, QLatin1Char('#')) + QLatin1Char(' ') + text;
            } else if constexpr (std::is_same_v<T, Block::BulletList>) {
                return listItems(x.items, [bullet](size_t) -> QString { return QString(bullet) + QLatin1Char(' '); },
                                 [](size_t) { return QStringLiteral("  "); }, bullet);
            } else if constexpr (std::is_same_v<T, Block::OrderedList>) {
                const qint64 start = x.start;
                const QLatin1String delimiter = alternate ? QLatin1String(") ") : QLatin1String(". ");
                // Continuation lines are indented by the width of their own marker: in a list
                // starting at 9, "9. " takes three spaces and "10. " takes four. The sum is made
                // in 64 bits, so a large start does not overflow an int.
                auto marker = [start, delimiter](size_t k) -> QString { return QString::number(start + qint64(k)) + delimiter; };
                return listItems(x.items, marker, [marker](size_t k) -> QString { return QString(marker(k).size(), QLatin1Char(' ')); });
            } else if constexpr (std::is_same_v<T, Block::TaskList>) {
                const ListItems &items = x.items;
                // The box belongs to the item's content, so later lines are indented by two, the
                // width of bullet and blank. Six would put them four past the content column,
                // where they could read as indented code. An unset checked writes an open box.
                return listItems(
                    items,
                    [&items, bullet](size_t k) -> QString {
                        return QString(bullet) + (items[k].checked.value_or(false) ? QLatin1String(" [x] ") : QLatin1String(" [ ] "));
                    },
                    [](size_t) { return QStringLiteral("  "); });
            } else if constexpr (std::is_same_v<T, Block::Quote>) {
                const QString inner = blocksToMarkdown(x.blocks);
                if (inner.isEmpty())
                    return std::nullopt;
                QStringList lines = inner.split(QLatin1Char('\n'));
                // A blank line gets a bare ">" because an unmarked one would end the quote.
                for (QString &line : lines)
                    line = line.isEmpty() ? QStringLiteral(">") : QLatin1String("> ") + line;
                return lines.join(QLatin1Char('\n'));
            } else if constexpr (std::is_same_v<T, Block::Code>) {
                // A backtick fence cannot carry a backtick in its info string; a tilde fence can. The reader
                // takes backslash escapes and references in the info string, so those are escaped.
                const QChar mark = x.language.contains(QLatin1Char('`')) ? QLatin1Char('~') : QLatin1Char('`');
                QString fence(3, mark);
                // Grows until the text cannot close the block early: text with three backticks in
                // a row gets a fence of four.
                while (x.text.contains(fence))
                    fence += mark;
                QString language = x.language;
                language.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
                // Backslashes go first; otherwise the one put before "&" would itself be doubled.
                language.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('&'), QLatin1String("\\&"));
                language = language.trimmed();
                if (language.startsWith(mark)) // or it would lengthen the fence
                    language.prepend(QLatin1Char('\\'));
                QString out = fence + language + QLatin1Char('\n') + x.text;
                // The closing fence needs a line of its own, so text without a final line feed
                // gets one. Empty text needs none, as the opening line has just ended.
                if (!x.text.isEmpty() && !x.text.endsWith(QLatin1Char('\n')))
                    out += QLatin1Char('\n');
                return out + fence;
            } else if constexpr (std::is_same_v<T, Block::Table>) {
                return table(x);
            } else {
                // Sequences put a blank line before a rule; directly under a paragraph the dashes
                // would turn that paragraph into a heading. A block type without a branch above
                // would also end up here.
                return QStringLiteral("---");
            }
        },
        b.value);
}

} // namespace

// Looks at the model, not at the output: a blank heading counts as empty, though writeBlock still
// writes its signs. A quote without blocks is empty too, since all_of holds for an empty range.
bool Block::isEmpty() const
{
    return std::visit(
        [](const auto &b) -> bool {
            using T = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<T, Paragraph> || std::is_same_v<T, Heading>)
                return isBlank(b.inlines);
            else if constexpr (std::is_same_v<T, BulletList> || std::is_same_v<T, OrderedList>
                               || std::is_same_v<T, TaskList>)
                return b.items.empty();
            else if constexpr (std::is_same_v<T, Table>)
                return b.rows.isEmpty();
            else if constexpr (std::is_same_v<T, Quote>)
                return std::all_of(b.blocks.begin(), b.blocks.end(), [](const Block &x) { return x.isEmpty(); });
            else
                return false;
        },
        value);
}

// Blocks that write nothing are already gone, so they leave no extra blank lines, and an empty
// sequence gives an empty string.
QString blocksToMarkdown(const Blocks &blocks)
{
    QStringList written;
    for (const auto &entry : writeSequence(blocks))
        written.append(entry.second);
    return written.join(QLatin1String("\n\n"));
}

std::optional<QString> block(const Block &b)
{
    return writeBlock(b, false);
}

} // namespace MD
