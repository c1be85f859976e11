#pragma once

#include <QByteArray>
#include <QString>

struct cmark_node;
struct cmark_iter;

// A thin, non-owning handle on one node of a parsed Markdown document. It is valid as long as the
// MarkdownDocument it came from lives. Every accessor tolerates a null handle.
// Thread: a document and its handles belong to one thread at a time; documents on different threads are
// independent. Failure: none; parsing takes any bytes (see MarkdownDocument).
class MarkdownNode {
public:
    enum class Kind {
        none,
        document,
        blockQuote,
        list,
        item,
        codeBlock,
        htmlBlock,
        paragraph,
        heading,
        thematicBreak,
        table,
        tableRow,
        tableCell,
        text,
        softBreak,
        lineBreak,
        code,
        htmlInline,
        emphasis,
        strong,
        strikethrough,
        link,
        image,
        other,
    };
    enum class TaskBox { absent, unchecked, checked };

    MarkdownNode() = default;
    explicit MarkdownNode(cmark_node *node) : m_node(node) {}

    bool isNull() const { return m_node == nullptr; }
    explicit operator bool() const { return m_node != nullptr; }
    cmark_node *raw() const { return m_node; }
    bool operator==(const MarkdownNode &) const = default;

    Kind kind() const;
    MarkdownNode parent() const;
    MarkdownNode firstChild() const;
    MarkdownNode lastChild() const;
    MarkdownNode next() const;

    // Literal text of text, code, code block and HTML nodes, UTF-8 as the parser keeps it.
    QByteArray literalUtf8() const;
    // The same without a copy: NUL-terminated, owned by the tree, null when the node has no literal.
    const char *literalData() const;
    QString literal() const { return QString::fromUtf8(literalUtf8()); }
    // Destination of a link, source of an image; empty when the node has none.
    QString url() const;
    QString title() const;
    QString fenceInfo() const;
    int headingLevel() const;
    bool isBulletList() const;
    bool isOrderedList() const;
    int listStart() const;
    bool isTableHeaderRow() const;
    // The box of a list item as the task-list extension read it.
    TaskBox taskBox() const;

private:
    cmark_node *m_node = nullptr;
};

// A parsed document that owns its tree. Parsing never fails on bad input: invalid UTF-8 bytes are
// replaced, and the parser's own work is iterative, so deep nesting costs time, not stack.
class MarkdownDocument {
public:
    struct Options {
        bool tables = true;
        bool strikethrough = true;
        bool taskLists = true;
        bool autolinks = false;
        bool smartPunctuation = false;
        bool operator==(const Options &) const = default;
    };
    // How page bodies are read wherever to-dos are counted: GFM tables, strikethrough and task lists,
    // smart punctuation, and bare web addresses left as text.
    static Options pageOptions();

    MarkdownDocument(const QString &text, Options options);
    MarkdownDocument(const QByteArray &utf8, Options options);
    ~MarkdownDocument();
    MarkdownDocument(const MarkdownDocument &) = delete;
    MarkdownDocument &operator=(const MarkdownDocument &) = delete;
    MarkdownDocument(MarkdownDocument &&other) noexcept;
    MarkdownDocument &operator=(MarkdownDocument &&other) noexcept;

    // Null only when the parser could not allocate its tree.
    MarkdownNode root() const { return MarkdownNode(m_root); }

private:
    void parse(const QByteArray &utf8, Options options);
    cmark_node *m_root = nullptr;
    // The text as parsed, kept for reading task boxes from the source (see MarkdownNode::taskBox);
    // the root's user data points at it, so it must not move while the tree lives.
    struct Source;
    Source *m_source = nullptr;
    friend class MarkdownNode;
};

// Depth-first walk over a subtree without recursion. `visit(node, entering)` is called when a node is
// entered and, for nodes that can have children, again when it is left. Returning false from an
// entering call skips that node's children.
class MarkdownWalk {
public:
    explicit MarkdownWalk(MarkdownNode root);
    ~MarkdownWalk();
    MarkdownWalk(const MarkdownWalk &) = delete;
    MarkdownWalk &operator=(const MarkdownWalk &) = delete;

    // Advances; false at the end. After true, node() and entering() describe the step.
    bool next();
    MarkdownNode node() const { return m_node; }
    bool entering() const { return m_entering; }
    // Continues after the current node's subtree (only meaningful right after entering it).
    void skipChildren();

private:
    cmark_iter *m_iter = nullptr;
    MarkdownNode m_node;
    bool m_entering = false;
};
