#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

// The intermediate block-and-inline model that importers fill from a foreign structure, and its
// writer into the page dialect: CommonMark with GFM tables, strikethrough and task lists, "==" for
// highlight and <u>…</u> for underline. Everything here is pure and usable from any thread, and nothing fails:
// every model writes to text that reads back as that model.
namespace MD {

struct Mark {
    struct Link {
        QString href;
        std::optional<QString> title;
        bool operator==(const Link &) const = default;
    };
    struct Bold { bool operator==(const Bold &) const = default; };
    struct Italic { bool operator==(const Italic &) const = default; };
    struct Strike { bool operator==(const Strike &) const = default; };
    struct Underline { bool operator==(const Underline &) const = default; };
    struct Highlight { bool operator==(const Highlight &) const = default; };
    struct Code { bool operator==(const Code &) const = default; };

    // The alternatives' order is the nesting order: a link is opened outermost, code innermost.
    std::variant<Link, Bold, Italic, Strike, Underline, Highlight, Code> value;

    static Mark link(const QString &href, const std::optional<QString> &title = std::nullopt)
    {
        return {Link{href, title}};
    }
    static Mark bold() { return {Bold{}}; }
    static Mark italic() { return {Italic{}}; }
    static Mark strike() { return {Strike{}}; }
    static Mark underline() { return {Underline{}}; }
    static Mark highlight() { return {Highlight{}}; }
    static Mark code() { return {Code{}}; }

    bool isCode() const { return std::holds_alternative<Code>(value); }
    const Link *asLink() const { return std::get_if<Link>(&value); }
    bool operator==(const Mark &) const = default;
};
size_t qHash(const Mark &mark, size_t seed = 0) noexcept;
using Marks = QSet<Mark>;

struct Inline {
    struct Text {
        QString string; // may contain line feeds
        Marks marks;
        bool operator==(const Text &) const = default;
    };
    struct Image {
        QString src;
        QString alt;
        std::optional<QString> title;
        Marks marks;
        bool operator==(const Image &) const = default;
    };
    struct HardBreak { bool operator==(const HardBreak &) const = default; };

    std::variant<Text, Image, HardBreak> value;

    static Inline text(const QString &string, const Marks &marks = {}) { return {Text{string, marks}}; }
    static Inline image(const QString &src, const QString &alt, const std::optional<QString> &title = std::nullopt,
                        const Marks &marks = {})
    {
        return {Image{src, alt, title, marks}};
    }
    static Inline hardBreak() { return {HardBreak{}}; }
    bool operator==(const Inline &) const = default;
};
using Inlines = QList<Inline>;

struct Block;
struct ListItem;
using Blocks = std::vector<Block>;
using ListItems = std::vector<ListItem>;

struct Block {
    struct Paragraph {
        Inlines inlines;
        bool operator==(const Paragraph &) const = default;
    };
    struct Heading {
        int level = 1; // clamped to 1…6 when written
        Inlines inlines;
        bool operator==(const Heading &) const = default;
    };
    struct BulletList {
        ListItems items;
        bool operator==(const BulletList &) const;
    };
    struct OrderedList {
        int start = 1;
        ListItems items;
        bool operator==(const OrderedList &) const;
    };
    struct TaskList {
        ListItems items;
        bool operator==(const TaskList &) const;
    };
    struct Quote {
        Blocks blocks;
        bool operator==(const Quote &) const;
    };
    struct Code {
        QString language;
        QString text;
        bool operator==(const Code &) const = default;
    };
    struct Table {
        QList<QList<Inlines>> rows; // the first row is the header
        bool operator==(const Table &) const = default;
    };
    struct Rule { bool operator==(const Rule &) const = default; };

    std::variant<Paragraph, Heading, BulletList, OrderedList, TaskList, Quote, Code, Table, Rule> value;

    // Whether the block carries nothing worth keeping; importers drop such blocks.
    bool isEmpty() const;
    bool operator==(const Block &) const;
};

struct ListItem {
    std::optional<bool> checked; // only task lists read it
    Blocks blocks;
    bool operator==(const ListItem &) const;
};

// A whole page body: blocks separated by one blank line, no line feed at the end.
QString blocksToMarkdown(const Blocks &blocks);
// One block, or nothing when it writes to nothing (an empty list, a blank paragraph, …).
std::optional<QString> block(const Block &block);
QString paragraph(const Inlines &inlines);
// Inline content with its marks as delimiters; in a table, bars are escaped and breaks are "<br>".
// (Named so because `inline` is taken by the language.)
QString inlineMarkdown(const Inlines &inlines, bool inTable);
// Drops empty texts, merges neighbours with equal marks, trims hard breaks at both ends.
Inlines normalize(const Inlines &inlines);
bool isBlank(const Inlines &inlines);
// Escapes what a Markdown reader would take as inline syntax, so the text reads back unchanged.
QString escapeInline(const QString &text, bool inTable);
// Escapes a line start that would begin a block (heading, quote, list, rule, fence, setext line).
QString escapeLineStart(const QString &line);
// A run of backticks one longer than the longest run in `text`.
QString codeFence(const QString &text);
QString image(const QString &src, const QString &alt, const std::optional<QString> &title);

} // namespace MD
