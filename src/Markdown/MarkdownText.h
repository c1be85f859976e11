#pragma once

#include "Markdown/MarkdownTree.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The one rule by which a list item reads as a to-do. Everything that numbers or flips to-dos (the
// facts, the search index, the toggler, the exporters) asks this, so their counts always agree.
// Thread: pure functions of a document, which any thread may ask of its own. Failure: none; any text has facts.
namespace TaskItems {

struct State {
    bool done = false;
    QString text;
    bool operator==(const State &) const = default;
};

// Only items of bullet lists qualify; the box is the task-list extension's, or, when the parser saw
// none, a literal "[ ] " / "[x] " / "[X] " / "[ ]\t" / "[x]\t" at the start of the first paragraph.
std::optional<State> state(MarkdownNode item);

} // namespace TaskItems

// What the rest of the application needs to know about a page body without rendering it.
struct MarkdownFacts {
    struct Todo {
        QString text;
        bool done = false;
        int index = 0;
        bool operator==(const Todo &) const = default;
    };

    MarkdownFacts() = default;
    // `body` is the page text after its front matter. Any text yields facts.
    explicit MarkdownFacts(const QString &body);

    QString plainText;
    QList<Todo> todos;
    QStringList links;
    QStringList images;
    QStringList headings;

    bool operator==(const MarkdownFacts &) const = default;
};

// The accumulator of one walk over a document: one `lines` entry per text-bearing block.
struct FactWalker {
    QStringList lines;
    QList<MarkdownFacts::Todo> todos;
    QStringList links;
    QStringList images;
    QStringList headings;

    // Visits `root` and everything below it, depth first, without recursion.
    void walk(MarkdownNode root);

    // The flattened text of a node's inline children: text and code literals, a line feed for each
    // break, image descriptions; inline HTML and all markup drop out.
    static QString inlineText(MarkdownNode node);
    static QByteArray inlineTextUtf8(MarkdownNode node);
};
