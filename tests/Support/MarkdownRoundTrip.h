#pragma once

// What a written page reads back as: a model (MD::Blocks) and a parsed tree (cmark-gfm) each described as
// a list of blocks with their text flattened to characters and marks, so that the writer's tests and its
// fuzz target compare the two the same way.

#include "Markdown/MarkdownText.h"
#include "Markdown/MarkdownTree.h"
#include "Markdown/MarkdownWriter.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace MarkdownRoundTrip {

using namespace MD;

// Text as a sequence of characters each with its marks; marks on blanks are dropped, since the
// writer deliberately moves edge blanks out of delimiters.
struct Flat {
    QList<QPair<QString, QStringList>> atoms;
    bool operator==(const Flat &) const = default;
};

// The writer percent-encodes blanks and parentheses of addresses; the reader keeps them encoded.
inline QString encoded(QString href)
{
    return href.replace(QLatin1Char(' '), QLatin1String("%20"))
        .replace(QLatin1Char('('), QLatin1String("%28"))
        .replace(QLatin1Char(')'), QLatin1String("%29"));
}

inline QString markName(const Mark &m)
{
    static const char *names[] = {"link", "bold", "italic", "strike", "underline", "highlight", "code"};
    QString n = QLatin1String(names[m.value.index()]);
    if (const Mark::Link *l = m.asLink())
        n += QLatin1Char(':') + encoded(l->href);
    return n;
}

inline void flattenInto(Flat &flat, const Inlines &inlines)
{
    for (const Inline &element : normalize(inlines)) {
        if (const auto *t = std::get_if<Inline::Text>(&element.value)) {
            QStringList names;
            for (const Mark &m : t->marks)
                names.append(markName(m));
            names.sort();
            for (QChar c : t->string)
                flat.atoms.append({QString(c), c.isSpace() ? QStringList() : names});
        } else if (const auto *img = std::get_if<Inline::Image>(&element.value)) {
            flat.atoms.append({QLatin1String("img:") + encoded(img->src) + QLatin1Char('|') + img->alt, {}});
        } else {
            flat.atoms.append({QStringLiteral("<br>"), {}});
        }
    }
}

// Reads a parsed tree back into blocks, each block described as a kind and a flat text.
struct ReadBlock {
    QString kind;
    Flat text;
    bool operator==(const ReadBlock &) const = default;
};

inline void readInlines(MarkdownNode node, Flat &flat, QStringList marks)
{
    bool underline = false;
    for (MarkdownNode n = node.firstChild(); n; n = n.next()) {
        QStringList inner = marks;
        if (underline)
            inner.append(QStringLiteral("underline"));
        switch (n.kind()) {
        case MarkdownNode::Kind::htmlInline:
            if (n.literal() == QLatin1String("<u>"))
                underline = true;
            else if (n.literal() == QLatin1String("</u>"))
                underline = false;
            else
                flat.atoms.append({n.literal(), {}});
            break;
        case MarkdownNode::Kind::text:
        case MarkdownNode::Kind::code: {
            if (n.kind() == MarkdownNode::Kind::code)
                inner.append(QStringLiteral("code"));
            inner.sort();
            for (QChar c : n.literal())
                flat.atoms.append({QString(c), c.isSpace() ? QStringList() : inner});
            break;
        }
        case MarkdownNode::Kind::softBreak:
            flat.atoms.append({QStringLiteral("\n"), {}});
            break;
        case MarkdownNode::Kind::lineBreak:
            flat.atoms.append({QStringLiteral("<br>"), {}});
            break;
        case MarkdownNode::Kind::image:
            flat.atoms.append({QLatin1String("img:") + n.url() + QLatin1Char('|') + FactWalker::inlineText(n), {}});
            break;
        default: {
            if (n.kind() == MarkdownNode::Kind::strong)
                inner.append(QStringLiteral("bold"));
            else if (n.kind() == MarkdownNode::Kind::emphasis)
                inner.append(QStringLiteral("italic"));
            else if (n.kind() == MarkdownNode::Kind::strikethrough)
                inner.append(QStringLiteral("strike"));
            else if (n.kind() == MarkdownNode::Kind::link)
                inner.append(QLatin1String("link:") + n.url());
            readInlines(n, flat, inner);
        }
        }
    }
}

inline void tidy(Flat &flat)
{
    // Blanks at a paragraph's edges and around its line breaks are not content.
    auto &a = flat.atoms;
    auto isBlank = [](const QPair<QString, QStringList> &x) { return x.first == QLatin1String(" "); };
    auto isLine = [](const QPair<QString, QStringList> &x) {
        return x.first == QLatin1String("\n") || x.first == QLatin1String("<br>");
    };
    for (qsizetype i = 0; i < a.size();) {
        const bool edge = i == 0 || i == a.size() - 1 || isLine(a.at(i - 1)) || isLine(a.at(i + 1));
        if (isBlank(a.at(i)) && edge) {
            a.removeAt(i);
            i = std::max<qsizetype>(0, i - 1);
        } else {
            ++i;
        }
    }
}

inline Flat flatOf(const Inlines &inlines)
{
    Flat f;
    flattenInto(f, inlines);
    tidy(f);
    return f;
}

inline void describeModel(const Blocks &blocks, QList<ReadBlock> &out)
{
    for (const Block &b : blocks) {
        if (!MD::block(b))
            continue;
        if (const auto *p = std::get_if<Block::Paragraph>(&b.value)) {
            out.append({QStringLiteral("p"), flatOf(p->inlines)});
        } else if (const auto *h = std::get_if<Block::Heading>(&b.value)) {
            out.append({QStringLiteral("h%1").arg(std::clamp(h->level, 1, 6)), flatOf(h->inlines)});
        } else if (const auto *q = std::get_if<Block::Quote>(&b.value)) {
            out.append({QStringLiteral("q"), {}});
            describeModel(q->blocks, out);
            out.append({QStringLiteral("/q"), {}});
        } else if (const auto *c = std::get_if<Block::Code>(&b.value)) {
            QString text = c->text;
            if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
                text += QLatin1Char('\n');
            out.append({QLatin1String("code:") + c->language + QLatin1Char(':') + text, {}});
        } else if (const auto *t = std::get_if<Block::Table>(&b.value)) {
            qsizetype n = 0;
            for (const auto &row : t->rows)
                n = std::max(n, row.size());
            out.append({QStringLiteral("table"), {}});
            for (const auto &row : t->rows) {
                out.append({QStringLiteral("tr"), {}});
                for (qsizetype i = 0; i < n; ++i)
                    out.append({QStringLiteral("td"), i < row.size() ? flatOf(row.at(i)) : Flat{}});
            }
        } else if (std::holds_alternative<Block::Rule>(b.value)) {
            out.append({QStringLiteral("hr"), {}});
        } else {
            const ListItems *items = nullptr;
            QString kind = QStringLiteral("ul");
            bool task = false;
            if (const auto *l = std::get_if<Block::BulletList>(&b.value)) {
                items = &l->items;
            } else if (const auto *l = std::get_if<Block::OrderedList>(&b.value)) {
                items = &l->items;
                kind = QStringLiteral("ol%1").arg(l->start);
            } else if (const auto *l = std::get_if<Block::TaskList>(&b.value)) {
                items = &l->items;
                task = true;
            }
            out.append({kind, {}});
            for (const ListItem &it : *items) {
                out.append({task ? (it.checked.value_or(false) ? QStringLiteral("li[x]") : QStringLiteral("li[ ]"))
                                 : QStringLiteral("li"),
                            {}});
                describeModel(it.blocks, out);
                out.append({QStringLiteral("/li"), {}});
            }
            out.append({QStringLiteral("/list"), {}});
        }
    }
}

inline void describeTree(MarkdownNode parent, QList<ReadBlock> &out)
{
    for (MarkdownNode n = parent.firstChild(); n; n = n.next()) {
        auto flatFrom = [](MarkdownNode x) {
            Flat f;
            readInlines(x, f, {});
            tidy(f);
            return f;
        };
        switch (n.kind()) {
        case MarkdownNode::Kind::paragraph:
            out.append({QStringLiteral("p"), flatFrom(n)});
            break;
        case MarkdownNode::Kind::heading:
            out.append({QStringLiteral("h%1").arg(n.headingLevel()), flatFrom(n)});
            break;
        case MarkdownNode::Kind::blockQuote:
            out.append({QStringLiteral("q"), {}});
            describeTree(n, out);
            out.append({QStringLiteral("/q"), {}});
            break;
        case MarkdownNode::Kind::codeBlock:
            out.append({QLatin1String("code:") + n.fenceInfo() + QLatin1Char(':') + n.literal(), {}});
            break;
        case MarkdownNode::Kind::table:
            out.append({QStringLiteral("table"), {}});
            for (MarkdownNode row = n.firstChild(); row; row = row.next()) {
                out.append({QStringLiteral("tr"), {}});
                for (MarkdownNode cell = row.firstChild(); cell; cell = cell.next())
                    out.append({QStringLiteral("td"), flatFrom(cell)});
            }
            break;
        case MarkdownNode::Kind::thematicBreak:
            out.append({QStringLiteral("hr"), {}});
            break;
        case MarkdownNode::Kind::list:
            out.append({n.isOrderedList() ? QStringLiteral("ol%1").arg(n.listStart()) : QStringLiteral("ul"), {}});
            for (MarkdownNode it = n.firstChild(); it; it = it.next()) {
                // The one to-do rule decides, as everywhere: it also reads a box the parser missed.
                const auto task = TaskItems::state(it);
                out.append({task ? (task->done ? QStringLiteral("li[x]") : QStringLiteral("li[ ]")) : QStringLiteral("li"),
                            {}});
                const qsizetype first = out.size();
                describeTree(it, out);
                if (task && it.taskBox() == MarkdownNode::TaskBox::absent && first < out.size()) {
                    auto &atoms = out[first].text.atoms;
                    atoms.remove(0, std::min<qsizetype>(4, atoms.size()));
                    tidy(out[first].text);
                }
                out.append({QStringLiteral("/li"), {}});
            }
            out.append({QStringLiteral("/list"), {}});
            break;
        default:
            out.append({QLatin1String("unexpected:") + QString::number(int(n.kind())), {}});
        }
    }
}

inline QString describe(const QList<ReadBlock> &blocks)
{
    QString s;
    for (const ReadBlock &b : blocks) {
        s += b.kind;
        if (!b.text.atoms.isEmpty()) {
            s += QLatin1String(" \"");
            for (const auto &atom : b.text.atoms)
                s += atom.first + (atom.second.isEmpty() ? QString() : QLatin1Char('{') + atom.second.join(QLatin1Char(',')) + QLatin1Char('}'));
            s += QLatin1Char('"');
        }
        s += QLatin1Char('\n');
    }
    return s;
}

// Where the blocks as written and as read back from `markdown` first differ, as three lines of each; none
// when they agree.
inline std::optional<QString> mismatch(const Blocks &blocks, const QString &markdown)
{
    MarkdownDocument::Options options;
    options.smartPunctuation = false;
    QList<ReadBlock> expected, actual;
    describeModel(blocks, expected);
    const MarkdownDocument doc(markdown, options);
    describeTree(doc.root(), actual);
    if (expected == actual)
        return std::nullopt;
    const QStringList e = describe(expected).split(QLatin1Char('\n'));
    const QStringList a = describe(actual).split(QLatin1Char('\n'));
    qsizetype i = 0;
    while (i < e.size() && i < a.size() && e.at(i) == a.at(i))
        ++i;
    return QLatin1String("--- markdown\n") + markdown + QLatin1String("\n--- expected\n")
        + e.mid(i, 3).join(QLatin1Char('\n')) + QLatin1String("\n--- read back\n") + a.mid(i, 3).join(QLatin1Char('\n'));
}

} // namespace MarkdownRoundTrip
