#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// Cuts an AI answer into runs of text and pipe tables, so a view can draw tables as real grids. Pure
// functions; any thread. Failure: none; lines that make no table stay text.
namespace MarkdownBlocks {

enum class Alignment { leading, center, trailing };

struct Block {
    struct Text {
        QString text; // consecutive lines of the answer, joined with "\n", unchanged
        bool operator==(const Text &) const = default;
    };
    // Every row and `alignments` have exactly as many entries as `header`; cells are raw inline
    // Markdown.
    struct Table {
        QStringList header;
        QList<QStringList> rows;
        QList<Alignment> alignments;
        bool operator==(const Table &) const = default;
    };
    std::variant<Text, Table> value;
    bool operator==(const Block &) const = default;
};

QList<Block> split(const QString &text);
// The cells of one table line: outer bars dropped, cut at unescaped bars, "\|" made a bar, trimmed.
QStringList cells(const QString &line);
// The column alignments of a separator line such as "| --- | :---: |", or nothing.
std::optional<QList<Alignment>> separator(const QString &line);

} // namespace MarkdownBlocks
