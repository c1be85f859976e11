/*
 * Parses Markdown with cmark-gfm and offers the tree through small handles and a walker. A
 * document has the library's extensions registered once, feeds its text to a parser and keeps the
 * resulting tree; handles then ask the library about one node at a time. With task lists on, the
 * document also keeps the source bytes and hangs them on the root, where taskBox finds them to
 * read the mark in a box. Handles and walks point into the tree, so the document must outlive
 * them.
 */
#include "Markdown/MarkdownTree.h"

#include <cmark-gfm.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>

#include <utility>
#include <vector>

// The extension library defines these node types at registration but its public header does not
// declare them.
extern "C" {
extern cmark_node_type CMARK_NODE_TABLE;
extern cmark_node_type CMARK_NODE_TABLE_ROW;
extern cmark_node_type CMARK_NODE_TABLE_CELL;
extern cmark_node_type CMARK_NODE_STRIKETHROUGH;
}

namespace {

// A pointer stays null when the library does not know the name; parse then leaves that extension
// out.
struct Extensions {
    cmark_syntax_extension *table = nullptr;
    cmark_syntax_extension *strikethrough = nullptr;
    cmark_syntax_extension *tasklist = nullptr;
    cmark_syntax_extension *autolink = nullptr;
};

const Extensions &extensions()
{
    // Runs once, even when several threads parse for the first time together. Registration must
    // come before the lookups, which search the registered extensions, and it also gives the table
    // and strikethrough node types their values.
    static const Extensions found = [] {
        cmark_gfm_core_extensions_ensure_registered();
        Extensions e;
        e.table = cmark_find_syntax_extension("table");
        e.strikethrough = cmark_find_syntax_extension("strikethrough");
        e.tasklist = cmark_find_syntax_extension("tasklist");
        e.autolink = cmark_find_syntax_extension("autolink");
        return e;
    }();
    return found;
}

QString fromUtf8(const char *s)
{
    return s ? QString::fromUtf8(s) : QString();
}

} // namespace

struct MarkdownDocument::Source {
    QByteArray text;
    std::vector<qsizetype> lineStarts; // filled on first use

    // The byte that stands inside the box "[ ]" after the list marker that begins at `column`
    // (1-based) of `line`, or 0 when the source there is not a marker followed by a box.
    char boxMark(int line, int column)
    {
        // There is always a first line, so an empty vector means not filled yet. A CR directly
        // before an LF is passed over, so the pair ends one line: "a\r\nb" gives the starts 0 and
        // 3.
        if (lineStarts.empty()) {
            lineStarts.push_back(0);
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (text.at(i) == '\n' || (text.at(i) == '\r' && (i + 1 == text.size() || text.at(i + 1) != '\n')))
                    lineStarts.push_back(i + 1);
            }
        }
        if (line < 1 || size_t(line) > lineStarts.size() || column < 1)
            return 0;
        // Line and column are at least 1 here, so the index cannot be negative, and the lambda
        // answers NUL past the end. For "12. [x] a" at column 1 the digits end at index 2, the box
        // opens at 4 and the byte at 5 is returned.
        qsizetype i = lineStarts[size_t(line) - 1] + column - 1;
        auto at = [&](qsizetype k) { return k < text.size() ? text.at(k) : '\0'; };
        if (at(i) == '-' || at(i) == '*' || at(i) == '+') {
            ++i;
        } else {
            const qsizetype digits = i;
            while (at(i) >= '0' && at(i) <= '9')
                ++i;
            if (i == digits || (at(i) != '.' && at(i) != ')'))
                return 0;
            ++i;
        }
        if (at(i) != ' ' && at(i) != '\t')
            return 0;
        while (at(i) == ' ' || at(i) == '\t')
            ++i;
        if (at(i) != '[' || at(i + 2) != ']')
            return 0;
        return at(i + 1);
    }
};

MarkdownNode::Kind MarkdownNode::kind() const
{
    if (!m_node)
        return Kind::none;
    const cmark_node_type type = cmark_node_get_type(m_node);
    switch (type) {
    case CMARK_NODE_DOCUMENT: return Kind::document;
    case CMARK_NODE_BLOCK_QUOTE: return Kind::blockQuote;
    case CMARK_NODE_LIST: return Kind::list;
    case CMARK_NODE_ITEM: return Kind::item;
    case CMARK_NODE_CODE_BLOCK: return Kind::codeBlock;
    case CMARK_NODE_HTML_BLOCK: return Kind::htmlBlock;
    case CMARK_NODE_PARAGRAPH: return Kind::paragraph;
    case CMARK_NODE_HEADING: return Kind::heading;
    case CMARK_NODE_THEMATIC_BREAK: return Kind::thematicBreak;
    case CMARK_NODE_TEXT: return Kind::text;
    case CMARK_NODE_SOFTBREAK: return Kind::softBreak;
    case CMARK_NODE_LINEBREAK: return Kind::lineBreak;
    case CMARK_NODE_CODE: return Kind::code;
    case CMARK_NODE_HTML_INLINE: return Kind::htmlInline;
    case CMARK_NODE_EMPH: return Kind::emphasis;
    case CMARK_NODE_STRONG: return Kind::strong;
    case CMARK_NODE_LINK: return Kind::link;
    case CMARK_NODE_IMAGE: return Kind::image;
    default: break;
    }
    // These types are variables filled in at registration, so they cannot be case labels. The
    // nodes of a parsed document exist only after parse has seen to the registration.
    if (type == CMARK_NODE_TABLE)
        return Kind::table;
    if (type == CMARK_NODE_TABLE_ROW)
        return Kind::tableRow;
    if (type == CMARK_NODE_TABLE_CELL)
        return Kind::tableCell;
    if (type == CMARK_NODE_STRIKETHROUGH)
        return Kind::strikethrough;
    return Kind::other;
}

// A null handle gives a null handle, as does the root, so callers can chain steps and loop until
// null without further checks.
MarkdownNode MarkdownNode::parent() const
{
    return MarkdownNode(m_node ? cmark_node_parent(m_node) : nullptr);
}

MarkdownNode MarkdownNode::firstChild() const
{
    return MarkdownNode(m_node ? cmark_node_first_child(m_node) : nullptr);
}

MarkdownNode MarkdownNode::lastChild() const
{
    return MarkdownNode(m_node ? cmark_node_last_child(m_node) : nullptr);
}

MarkdownNode MarkdownNode::next() const
{
    return MarkdownNode(m_node ? cmark_node_next(m_node) : nullptr);
}

QByteArray MarkdownNode::literalUtf8() const
{
    if (!m_node)
        return {};
    const char *s = cmark_node_get_literal(m_node);
    return s ? QByteArray(s) : QByteArray();
}

const char *MarkdownNode::literalData() const
{
    return m_node ? cmark_node_get_literal(m_node) : nullptr;
}

QString MarkdownNode::url() const
{
    return m_node ? fromUtf8(cmark_node_get_url(m_node)) : QString();
}

QString MarkdownNode::title() const
{
    return m_node ? fromUtf8(cmark_node_get_title(m_node)) : QString();
}

QString MarkdownNode::fenceInfo() const
{
    return m_node ? fromUtf8(cmark_node_get_fence_info(m_node)) : QString();
}

int MarkdownNode::headingLevel() const
{
    return m_node ? cmark_node_get_heading_level(m_node) : 0;
}

bool MarkdownNode::isBulletList() const
{
    return kind() == Kind::list && cmark_node_get_list_type(m_node) == CMARK_BULLET_LIST;
}

bool MarkdownNode::isOrderedList() const
{
    return kind() == Kind::list && cmark_node_get_list_type(m_node) == CMARK_ORDERED_LIST;
}

// An ordered list may itself start at 0, so a result of 0 alone does not tell it from a bullet
// list.
int MarkdownNode::listStart() const
{
    return isOrderedList() ? cmark_node_get_list_start(m_node) : 0;
}

bool MarkdownNode::isTableHeaderRow() const
{
    return kind() == Kind::tableRow && cmark_gfm_extensions_get_table_row_is_header(m_node);
}

MarkdownNode::TaskBox MarkdownNode::taskBox() const
{
    if (kind() != Kind::item)
        return TaskBox::absent;
    const cmark_syntax_extension *ext = cmark_node_get_syntax_extension(m_node);
    // Only an item that the extension took for a task carries it, so comparing the pointers tells
    // tasks from plain items.
    if (!ext || ext != extensions().tasklist)
        return TaskBox::absent;
    // The extension decides "checked" by looking for "[x]" anywhere on the item's first line, so
    // "- [ ] see ![X](chart.png)" would read as done. The box itself is read from the source.
    cmark_node *root = m_node;
    while (cmark_node *up = cmark_node_parent(root))
        root = up;
    if (auto *source = static_cast<MarkdownDocument::Source *>(cmark_node_get_user_data(root))) {
        const char mark = source->boxMark(cmark_node_get_start_line(m_node), cmark_node_get_start_column(m_node));
        if (mark == ' ')
            return TaskBox::unchecked;
        if (mark == 'x' || mark == 'X')
            return TaskBox::checked;
    }
    // Reached when the source gives no known mark; the extension's own answer then decides.
    return cmark_gfm_extensions_get_tasklist_item_checked(m_node) ? TaskBox::checked : TaskBox::unchecked;
}

MarkdownDocument::Options MarkdownDocument::pageOptions()
{
    Options o;
    o.smartPunctuation = true;
    return o;
}

MarkdownDocument::MarkdownDocument(const QString &text, Options options)
{
    parse(text.toUtf8(), options);
}

MarkdownDocument::MarkdownDocument(const QByteArray &utf8, Options options)
{
    parse(utf8, options);
}

void MarkdownDocument::parse(const QByteArray &utf8, Options options)
{
    const Extensions &ext = extensions();
    int flags = CMARK_OPT_VALIDATE_UTF8 | CMARK_OPT_UNSAFE;
    if (options.smartPunctuation)
        flags |= CMARK_OPT_SMART;
    cmark_parser *parser = cmark_parser_new(flags);
    // Without a parser the root stays null, and a walk over it ends at once.
    if (!parser)
        return;
    // Extensions must be attached before any text is fed, since they take part in parsing it.
    if (options.tables && ext.table)
        cmark_parser_attach_syntax_extension(parser, ext.table);
    if (options.strikethrough && ext.strikethrough)
        cmark_parser_attach_syntax_extension(parser, ext.strikethrough);
    if (options.taskLists && ext.tasklist)
        cmark_parser_attach_syntax_extension(parser, ext.tasklist);
    if (options.autolinks && ext.autolink)
        cmark_parser_attach_syntax_extension(parser, ext.autolink);
    cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
    m_root = cmark_parser_finish(parser);
    cmark_parser_free(parser);
    if (m_root && options.taskLists) {
        // Shares the buffer through the byte array's reference count instead of copying the text.
        m_source = new Source{utf8, {}};
        cmark_node_set_user_data(m_root, m_source);
    }
}

// The library frees user data only when it was given a function for that, so the source is deleted
// here.
MarkdownDocument::~MarkdownDocument()
{
    if (m_root)
        cmark_node_free(m_root);
    delete m_source;
}

// Only the two pointers move. Nodes and source stay where they are on the heap, so the root's user
// data and existing handles remain valid under the new owner.
MarkdownDocument::MarkdownDocument(MarkdownDocument &&other) noexcept
    : m_root(std::exchange(other.m_root, nullptr)), m_source(std::exchange(other.m_source, nullptr))
{
}

// The old tree is freed first, and handles into it die with it. The self check keeps a document
// from freeing the very tree it should keep.
MarkdownDocument &MarkdownDocument::operator=(MarkdownDocument &&other) noexcept
{
    if (this != &other) {
        if (m_root)
            cmark_node_free(m_root);
        delete m_source;
        m_root = std::exchange(other.m_root, nullptr);
        m_source = std::exchange(other.m_source, nullptr);
    }
    return *this;
}

MarkdownWalk::MarkdownWalk(MarkdownNode root)
{
    if (root)
        m_iter = cmark_iter_new(root.raw());
}

MarkdownWalk::~MarkdownWalk()
{
    if (m_iter)
        cmark_iter_free(m_iter);
}

bool MarkdownWalk::next()
{
    if (!m_iter)
        return false;
    const cmark_event_type event = cmark_iter_next(m_iter);
    if (event == CMARK_EVENT_DONE || event == CMARK_EVENT_NONE)
        return false;
    m_node = MarkdownNode(cmark_iter_get_node(m_iter));
    m_entering = event == CMARK_EVENT_ENTER;
    return true;
}

// Makes leaving the current node the iterator's present event, so next() goes on with what
// follows, and the exit of a skipped node is not reported.
void MarkdownWalk::skipChildren()
{
    if (m_iter && m_entering && m_node)
        cmark_iter_reset(m_iter, m_node.raw(), CMARK_EVENT_EXIT);
}
