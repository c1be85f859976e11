/*
 * Turns a page of Markdown into WordprocessingML text at the end of m_body. addPage parses the
 * page and hands its top-level nodes to blocks(), which appends paragraphs, lists and tables in
 * document order, while inlines() returns the runs inside them as strings for the caller to wrap.
 * A Context carries list nesting, quote depth and the current run style down the walk of one page.
 * Relationships, media, numbering instances and drawing numbers gather in the writer across pages,
 * and the body refers to them by id, so they belong in the same package as the body.
 */
#include "Export/DocxWriter.h"

#include "Export/ExportLog.h"
#include "Export/LibraryFiles.h"
#include "Markdown/MarkdownText.h"
#include "Markdown/MarkdownTree.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QStringBuilder>

#include <algorithm>
#include <optional>

namespace {

// The last word of the type is appended where it is used, "hyperlink" or "image".
const QLatin1String kRelationshipTypes("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");
// A complete run, so it goes between other runs and never inside one.
const QLatin1String kLineBreak("<w:r><w:br/></w:r>");
const QLatin1String kPageBreak("<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>");
const QLatin1String kPictureNamespace("http://schemas.openxmlformats.org/drawingml/2006/picture");

// Word knows nine list levels (0 to 8); deeper lists sit at the last.
constexpr int kDeepestListLevel = 8;
// The walk recurses once per nesting level; below this depth a subtree is written as its plain text, so
// a page of thousands of nested quotes or emphases cannot exhaust the stack.
constexpr int kDeepestWalk = 200;

// The text width (6.5 inches) in EMU; 9,525 EMU per pixel at 96 pixels per inch.
constexpr qint64 kTextWidthEMU = 5943600;
// A picture 624 pixels wide just fills the text width: 624 * 9,525 = 5,943,600.
constexpr qint64 kEMUPerPixel = 9525;

// The pages are read as the HTML export reads them: GitHub's tables, strikethrough, task lists and bare
// web addresses; quotes and dashes stay as typed.
MarkdownDocument::Options pageOptions()
{
    MarkdownDocument::Options o;
    o.autolinks = true;
    return o;
}

// Links between pages, also in the scheme of the earlier product, stay inside the application.
bool isPageLink(const QString &destination)
{
    return destination.startsWith(QLatin1String("velt://")) || destination.startsWith(QLatin1String("brindlow://"));
}

// Word would run a script address when the reader clicks it; such links keep their look only.
bool isScriptOrData(const QString &destination)
{
    // Trimming and lowering come before the comparison, so " JavaScript:x" gives "javascript".
    // Without a colon section() returns the whole text, so a bare "data" matches too.
    const QString scheme = destination.section(QLatin1Char(':'), 0, 0).trimmed().toLower();
    return scheme == QLatin1String("javascript") || scheme == QLatin1String("vbscript") || scheme == QLatin1String("data");
}

// A relationship target must be a URI: spaces, non-ASCII letters and the characters URIs exclude are
// percent-encoded (UTF-8), as a browser would send them; escapes already there stay.
QString uriTarget(const QString &destination)
{
    // The percent sign is not in this list, which is how existing escapes survive: "%20" does not
    // become "%2520".
    static const QByteArray excluded(" \"<>\\^`{|}");
    QByteArray out;
    const QByteArray utf8 = destination.toUtf8();
    out.reserve(utf8.size());
    for (const char c : utf8) {
        // char may be signed; without the cast the bytes of "é" (C3 A9) could be negative, miss
        // the 0x7F test and yield wrong digits. With it they become "%C3%A9".
        const uchar u = uchar(c);
        if (u <= 0x20 || u >= 0x7F || excluded.contains(c)) {
            out += '%';
            // The padding keeps two digits for small values: a tab gives "%09", not "%9".
            out += QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
        } else {
            out += c;
        }
    }
    return QString::fromLatin1(out);
}

// What loadPicture hands to imageRun: `extension` names the format of `bytes`, and `pixels` is the
// decoded size, from which the size on the page is worked out.
struct Picture {
    QByteArray bytes;
    QLatin1String extension;
    QSize pixels;
};

// The picture as Word stores it: PNG, JPEG and GIF files as they are (told by their content, not their
// name), every other format the decoder reads converted to PNG. Decoding keeps Qt's allocation limit, so a
// huge or forged picture is refused before its pixels are allocated.
std::optional<Picture> loadPicture(const QString &path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    // Decoding is needed even when the file's own bytes are embedded below: it proves that the
    // picture can be read and gives its size.
    const QImage image = reader.read();
    if (image.isNull()) {
        qCInfo(lcExport) << "picture not embedded, it does not decode:" << path << reader.errorString();
        return std::nullopt;
    }
    Picture picture;
    picture.pixels = image.size();
    if (format == "png" || format == "gif" || format == "jpeg" || format == "jpg") {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qCInfo(lcExport) << "picture not embedded, it cannot be read:" << path << file.errorString();
            return std::nullopt;
        }
        picture.bytes = file.readAll();
        // readAll() returns whatever it got before an error, so without this check a cut-off
        // picture could be embedded.
        if (file.error() != QFileDevice::NoError) {
            qCInfo(lcExport) << "picture not embedded, it cannot be read:" << path << file.errorString();
            return std::nullopt;
        }
        picture.extension = format == "png" ? QLatin1String("png") : format == "gif" ? QLatin1String("gif")
                                                                                      : QLatin1String("jpg");
        return picture;
    }
    // The buffer writes straight into picture.bytes. Only the one image read above is saved, so a
    // file with several frames keeps just that one.
    QBuffer buffer(&picture.bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        qCInfo(lcExport) << "picture not embedded, it does not convert to PNG:" << path;
        return std::nullopt;
    }
    picture.extension = QLatin1String("png");
    return picture;
}

// Drops the link, code and highlight flags along with the rest; bold italic comes out as bold.
DocxWriter::RunStyle reduced(const DocxWriter::RunStyle &style)
{
    DocxWriter::RunStyle r;
    r.bold = style.bold;
    return r;
}

// The newlines put between the walker's lines become line breaks in run(), so a subtree that is
// cut short still fits in one paragraph.
QString plainTextOf(const MarkdownNode &node)
{
    FactWalker walker;
    walker.walk(node);
    return walker.lines.join(QLatin1Char('\n'));
}

// Counts one level of the walk's recursion for as long as it lives.
class Deeper {
public:
    // Keeps its own level as well as the shared counter, so tooDeep() answers for this call even
    // after deeper calls have come and gone. blocks() and inlines() count on the same counter, so
    // block and inline nesting add up; level 201 is the first that is too deep.
    explicit Deeper(int &depth) : m_depth(++depth), m_counter(depth) {}
    // Being a destructor, this also runs on the early returns; a missed decrement would bring
    // later pages closer to the limit.
    ~Deeper() { --m_counter; }
    bool tooDeep() const { return m_depth > kDeepestWalk; }

private:
    int m_depth;
    int &m_counter;
};

} // namespace

void DocxWriter::addPage(const QString &title, const QString &meta, const QString &markdown, const QString &pageFolder)
{
    // The break goes before a page and not after it, so the document does not end in an empty
    // page.
    if (m_pageCount > 0)
        m_body += kPageBreak;
    ++m_pageCount;
    m_body += paragraph(QStringLiteral("Title"), run(title, {}));
    if (!meta.isEmpty())
        m_body += paragraph(QStringLiteral("Subtitle"), run(meta, {}));

    const MarkdownDocument document(markdown, pageOptions());
    // A new context for each page keeps quote depth, list nesting and run style from reaching the
    // next one.
    Context context;
    context.pageFolder = pageFolder;
    for (MarkdownNode child = document.root().firstChild(); child; child = child.next())
        blocks(child, context);
}

// `runs` and `extra` must be finished XML and `style` a plain style name, since nothing is escaped
// here. The order inside pPr is fixed by the schema: style, then numbering, then borders, which is
// why `extra` comes last.
QString DocxWriter::paragraph(const QString &style, const QString &runs, const Numbering *numbering, QStringView extra)
{
    QString properties;
    if (!style.isEmpty())
        properties += QLatin1String("<w:pStyle w:val=\"") % style % QLatin1String("\"/>");
    if (numbering)
        properties += QLatin1String("<w:numPr><w:ilvl w:val=\"") % QString::number(numbering->level)
                      % QLatin1String("\"/><w:numId w:val=\"") % QString::number(numbering->numID)
                      % QLatin1String("\"/></w:numPr>");
    properties += extra;
    if (properties.isEmpty())
        return QLatin1String("<w:p>") % runs % QLatin1String("</w:p>");
    return QLatin1String("<w:p><w:pPr>") % properties % QLatin1String("</w:pPr>") % runs % QLatin1String("</w:p>");
}

// Escapes the text and wraps it as runs. A run cannot show a raw newline as a line break, so the
// text is split there: "a\nb" becomes a text run, a break run and a text run, each repeating the
// properties. Empty text gives no run at all, so callers need not test for it.
QString DocxWriter::run(QStringView text, const RunStyle &style)
{
    if (text.isEmpty())
        return {};
    QString properties;
    if (style.link)
        properties += QLatin1String("<w:rStyle w:val=\"Hyperlink\"/>");
    if (style.code)
        properties += QLatin1String("<w:rFonts w:ascii=\"Menlo\" w:hAnsi=\"Menlo\" w:cs=\"Menlo\"/>");
    if (style.bold)
        properties += QLatin1String("<w:b/>");
    if (style.italic)
        properties += QLatin1String("<w:i/>");
    if (style.strike)
        properties += QLatin1String("<w:strike/>");
    if (style.underline)
        properties += QLatin1String("<w:u w:val=\"single\"/>");
    if (style.highlight)
        properties += QLatin1String("<w:highlight w:val=\"yellow\"/>");
    if (style.code)
        properties += QLatin1String("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F2F2F5\"/>");
    if (!properties.isEmpty())
        properties = QLatin1String("<w:rPr>") % properties % QLatin1String("</w:rPr>");

    QString out;
    qsizetype start = 0;
    for (bool first = true;; first = false) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (!first)
            out += QLatin1String("<w:r>") % properties % QLatin1String("<w:br/></w:r>");
        // A length of -1 takes the rest of the text after the last newline. xml:space="preserve"
        // keeps spaces at the ends, which matter because a sentence is cut into runs wherever its
        // style changes.
        out += QLatin1String("<w:r>") % properties % QLatin1String("<w:t xml:space=\"preserve\">")
               % esc(text.mid(start, end < 0 ? -1 : end - start)) % QLatin1String("</w:t></w:r>");
        if (end < 0)
            break;
        start = end + 1;
    }
    return out;
}

// The inlines of a heading, paragraph or cell start from the enclosing bold alone, and nothing they set
// (an unmatched "==", an unclosed "<u>") reaches the next block.
QString DocxWriter::inlinesWith(const MarkdownNode &node, Context &context, const RunStyle &style)
{
    const RunStyle saved = context.style;
    context.style = style;
    QString runs = inlines(node, context);
    context.style = saved;
    return runs;
}

// Appends to m_body and returns nothing, so the order of calls is the order in the document.
// Containers without a case of their own write nothing themselves; their children are walked in
// their place.
void DocxWriter::blocks(const MarkdownNode &node, Context &context)
{
    const Deeper deeper(m_depth);
    if (deeper.tooDeep()) {
        m_body += paragraph(QString(), run(plainTextOf(node), {}));
        return;
    }
    switch (node.kind()) {
    case MarkdownNode::Kind::heading:
        m_body += paragraph(QStringLiteral("Heading") + QString::number(std::clamp(node.headingLevel(), 1, 6)),
                            inlinesWith(node, context, reduced(context.style)));
        return;
    case MarkdownNode::Kind::paragraph: {
        // A quote wins over a list, so a quoted paragraph in a list item looks like a quote. An
        // item's first paragraph is written by listBlocks; later ones come here and get the list's
        // style without a number.
        const QString style = context.quote > 0              ? QStringLiteral("Quote")
                              : !context.listStack.isEmpty() ? QStringLiteral("ListParagraph")
                                                             : QString();
        m_body += paragraph(style, inlinesWith(node, context, reduced(context.style)));
        return;
    }
    case MarkdownNode::Kind::blockQuote:
        ++context.quote;
        for (MarkdownNode child = node.firstChild(); child; child = child.next())
            blocks(child, context);
        --context.quote;
        return;
    case MarkdownNode::Kind::codeBlock: {
        QString code = node.literal();
        // One newline ends the block's last line; left in, it would become a break and an empty
        // line in run(). Just one is removed, so "a\n\n" keeps its blank line.
        if (code.endsWith(QLatin1Char('\n')))
            code.chop(1);
        RunStyle style;
        style.code = true;
        m_body += paragraph(QStringLiteral("Code"), run(code, style));
        return;
    }
    case MarkdownNode::Kind::thematicBreak:
        // The rule is the bottom border of a paragraph without text.
        m_body += paragraph(QString(), QString(), nullptr,
                            u"<w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" w:color=\"C7C7CC\"/></w:pBdr>");
        return;
    case MarkdownNode::Kind::list:
        if (node.isOrderedList())
            listBlocks(node, true, node.listStart(), context);
        else
            listBlocks(node, false, 1, context);
        return;
    case MarkdownNode::Kind::table:
        tableBlock(node, context);
        return;
    case MarkdownNode::Kind::htmlBlock: {
        QStringView html(node.literal());
        while (html.startsWith(QLatin1Char('\n')) || html.startsWith(QLatin1Char('\r')))
            html = html.mid(1);
        while (html.endsWith(QLatin1Char('\n')) || html.endsWith(QLatin1Char('\r')))
            html.chop(1);
        m_body += paragraph(QString(), run(html, {}));
        return;
    }
    default:
        for (MarkdownNode child = node.firstChild(); child; child = child.next())
            blocks(child, context);
        return;
    }
}

// Unordered lists share numbering instance 1, which the writer holds from the start. An ordered
// list takes the highest number so far plus one (the first gets 2, the next 3), so its count does
// not run on from an earlier list, and m_restartAt keeps the number it begins with. `start` is
// unused for unordered lists.
void DocxWriter::listBlocks(const MarkdownNode &list, bool ordered, int start, Context &context)
{
    int numID = 1;
    if (ordered) {
        for (const NumberingInstance &instance : std::as_const(m_numberingInstances))
            numID = std::max(numID, instance.numID);
        ++numID;
        m_numberingInstances.append({numID, 1});
        m_restartAt.insert(numID, start);
    }
    context.listStack.append({numID, ordered});
    // The list itself is already on the stack, hence the minus one: an outermost list has level 0,
    // and a tenth nested one would have 9 and is held at 8.
    const int level = std::min(int(context.listStack.size()) - 1, kDeepestListLevel);

    for (MarkdownNode item = list.firstChild(); item; item = item.next()) {
        if (item.kind() != MarkdownNode::Kind::item)
            continue;
        const std::optional<TaskItems::State> task = TaskItems::state(item);
        // The item's first paragraph alone carries the mark. Nested lists, code and further
        // paragraphs go through blocks(), which adds no mark of this item.
        bool numbered = false;
        for (MarkdownNode child = item.firstChild(); child; child = child.next()) {
            if (numbered || child.kind() != MarkdownNode::Kind::paragraph) {
                blocks(child, context);
                continue;
            }
            numbered = true;
            Numbering numbering{level, numID};
            QString runs = inlinesWith(child, context, reduced(context.style));
            if (task) {
                // The task-list extension takes the box out of the text; its state shows as a ballot box.
                runs.prepend(run(task->done ? QStringLiteral("\u2611 ") : QStringLiteral("\u2610 "), {}));
                // A task in an ordered list moves to the instance of the unordered lists, so it
                // shows its box without a number and does not advance the list's count.
                numbering.numID = 1;
            }
            m_body += paragraph(QStringLiteral("ListParagraph"), runs, &numbering);
        }
    }
    // Must match the append above; a list left on the stack would push later lists one level
    // deeper and style plain paragraphs as list text.
    context.listStack.removeLast();
}

void DocxWriter::tableBlock(const MarkdownNode &table, Context &context)
{
    // Rows may differ in length, so the widest one sets the grid. Starting from 1 keeps the
    // division below from dividing by zero when the table has no cells.
    int columns = 1;
    for (MarkdownNode row = table.firstChild(); row; row = row.next()) {
        int cells = 0;
        for (MarkdownNode cell = row.firstChild(); cell; cell = cell.next())
            ++cells;
        columns = std::max(columns, cells);
    }
    // Whole units, the remainder dropped: three columns get 3120 each, seven get 1337.
    const QString width = QString::number(9360 / columns);

    m_body += QLatin1String("<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"5000\" w:type=\"pct\"/>"
                            "<w:tblBorders>");
    for (const char *side : {"top", "left", "bottom", "right", "insideH", "insideV"})
        m_body += QLatin1String("<w:") % QLatin1String(side)
                  % QLatin1String(" w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"D2D2D7\"/>");
    m_body += QLatin1String("</w:tblBorders></w:tblPr><w:tblGrid>");
    for (int i = 0; i < columns; ++i)
        m_body += QLatin1String("<w:gridCol w:w=\"") % width % QLatin1String("\"/>");
    m_body += QLatin1String("</w:tblGrid>");

    for (MarkdownNode row = table.firstChild(); row; row = row.next()) {
        const bool head = row.isTableHeaderRow();
        // tblHeader makes Word repeat the row at the top of each page the table runs on to.
        m_body += head ? QLatin1String("<w:tr><w:trPr><w:tblHeader/></w:trPr>") : QLatin1String("<w:tr>");
        MarkdownNode cell = row.firstChild();
        // Runs over the grid and not over the row's cells, so a row of two cells in a table of
        // three columns gets an empty third one.
        for (int i = 0; i < columns; ++i) {
            QString runs;
            if (cell) {
                RunStyle bold;
                bold.bold = true;
                runs = inlinesWith(cell, context, head ? bold : reduced(context.style));
                cell = cell.next();
            }
            m_body += QLatin1String("<w:tc><w:tcPr><w:tcW w:w=\"") % width % QLatin1String("\" w:type=\"dxa\"/>");
            if (head)
                m_body += QLatin1String("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F5F5F7\"/>");
            // The paragraph is written even without runs, because a table cell must contain one.
            m_body += QLatin1String("</w:tcPr><w:p>") % runs % QLatin1String("</w:p></w:tc>");
        }
        m_body += QLatin1String("</w:tr>");
    }
    // Word joins two tables that follow each other directly; the empty paragraph keeps them apart.
    m_body += QLatin1String("</w:tbl><w:p/>");
}

// Returns the runs of the node's children, in order, with context.style as the current style.
// Highlight and underline switch on and off along the way and stay as they are left, beyond this
// call too; inlinesWith() is what puts an end to them.
QString DocxWriter::inlines(const MarkdownNode &node, Context &context)
{
    const Deeper deeper(m_depth);
    if (deeper.tooDeep())
        return run(FactWalker::inlineText(node), context.style);

    QString out;
    for (MarkdownNode child = node.firstChild(); child; child = child.next()) {
        const MarkdownNode::Kind kind = child.kind();
        switch (kind) {
        case MarkdownNode::Kind::text: {
            const QString text = child.literal();
            qsizetype start = 0;
            for (bool first = true;; first = false) {
                // Each "==" flips the highlight: in "a ==b== c" only "b" has it. As the flag lives
                // in the context, a pair may open in one text node and close in another, as in
                // "==a *b* c==".
                const qsizetype end = text.indexOf(QLatin1String("=="), start);
                if (!first)
                    context.style.highlight = !context.style.highlight;
                out += run(QStringView(text).mid(start, end < 0 ? -1 : end - start), context.style);
                if (end < 0)
                    break;
                start = end + 2;
            }
            break;
        }
        case MarkdownNode::Kind::code: {
            // A copy, so the code look ends with this node while the surrounding style carries on.
            RunStyle style = context.style;
            style.code = true;
            out += run(child.literal(), style);
            break;
        }
        case MarkdownNode::Kind::emphasis:
        case MarkdownNode::Kind::strong:
        case MarkdownNode::Kind::strikethrough: {
            // Refers into context.style itself. Only this one flag is put back afterwards, so a
            // highlight opened inside the emphasis goes on after it, and strong inside strong does
            // not switch the outer one off.
            bool &flag = kind == MarkdownNode::Kind::emphasis ? context.style.italic
                         : kind == MarkdownNode::Kind::strong ? context.style.bold
                                                              : context.style.strike;
            const bool saved = flag;
            flag = true;
            out += inlines(child, context);
            flag = saved;
            break;
        }
        // A soft break is kept as a line break, so lines typed separately stay separate.
        case MarkdownNode::Kind::softBreak:
        case MarkdownNode::Kind::lineBreak:
            out += kLineBreak;
            break;
        case MarkdownNode::Kind::htmlInline: {
            const QString html = child.literal();
            const QString tag = html.toLower();
            // Tags set the flag instead of flipping it, so a stray "</u>" changes nothing. The
            // comparison is with the whole tag: one with attributes falls through to the last
            // branch and is written out as text.
            if (tag == QLatin1String("<u>") || tag == QLatin1String("</u>"))
                context.style.underline = tag == QLatin1String("<u>");
            else if (tag == QLatin1String("<mark>") || tag == QLatin1String("</mark>"))
                context.style.highlight = tag == QLatin1String("<mark>");
            else if (tag == QLatin1String("<br>") || tag == QLatin1String("<br/>") || tag == QLatin1String("<br />"))
                out += kLineBreak;
            else
                out += run(html, context.style);
            break;
        }
        case MarkdownNode::Kind::link:
            out += link(child, context);
            break;
        case MarkdownNode::Kind::image:
            out += imageRun(child, context);
            break;
        default:
            out += inlines(child, context);
            break;
        }
    }
    return out;
}

QString DocxWriter::link(const MarkdownNode &node, Context &context)
{
    RunStyle linked = context.style;
    linked.link = true;
    // Going through inlinesWith() also ends at the link whatever its label left open, such as an
    // unmatched "==".
    const QString runs = inlinesWith(node, context, linked);
    const QString destination = node.url();
    const bool web = destination.contains(QLatin1String("://")) || destination.startsWith(QLatin1String("mailto:"));
    if (destination.isEmpty() || !web || isPageLink(destination) || isScriptOrData(destination))
        return runs;
    // Encoding comes first, then escaping: uriTarget() leaves "&" alone, and esc() makes it
    // "&amp;" for the relationships' XML.
    const QString id =
        addRelationship(kRelationshipTypes + QLatin1String("hyperlink"), esc(uriTarget(destination)), true);
    return QLatin1String("<w:hyperlink r:id=\"") % id % QLatin1String("\">") % runs % QLatin1String("</w:hyperlink>");
}

// `target` must already be escaped. The counter runs on across pages, so ids stay unique in the
// document (the first is "rId10"); the same address linked twice gets two relationships.
QString DocxWriter::addRelationship(const QString &type, const QString &target, bool external)
{
    const QString id = QStringLiteral("rId") + QString::number(m_nextRel++);
    m_relationships.append({id, type, target, external});
    return id;
}

QString DocxWriter::imageRun(const MarkdownNode &image, const Context &context)
{
    const QString alt = FactWalker::inlineText(image);
    const QString source = image.url();
    // A picture that is not a relative path, such as one on the web, is not loaded; its
    // alternative text stands in, and without one nothing is written.
    if (source.isEmpty() || !LibraryFiles::isRelative(source))
        return run(alt, {});

    std::optional<Picture> picture;
    if (const auto path = LibraryFiles::resolveInside(m_libraryRoot, context.pageFolder, source))
        picture = loadPicture(*path);
    else
        qCInfo(lcExport) << "picture not embedded, no file inside the library:" << source;
    if (!picture) {
        // With no alternative text the decoded file name is shown: "pics/my%20cat.png" gives "[my
        // cat.png]". If decoding fails, the name is taken from the source as typed.
        const QString name = QFileInfo(LibraryFiles::percentDecoded(source).value_or(source)).fileName();
        return run(QString(QLatin1Char('[') % (alt.isEmpty() ? name : alt) % QLatin1Char(']')), {});
    }

    // Taken only once the picture has loaded, so failures use up no number. It names the media
    // file and serves as the id of the drawing, and a picture used twice is stored twice.
    const int n = m_nextDrawing++;
    const QString name = QStringLiteral("image") % QString::number(n) % QLatin1Char('.') % picture->extension;
    m_media.append({name, picture->bytes});
    const QString id = addRelationship(kRelationshipTypes + QLatin1String("image"), QStringLiteral("media/") + name, false);

    qint64 cx = kEMUPerPixel * std::max(1, picture->pixels.width());
    qint64 cy = kEMUPerPixel * std::max(1, picture->pixels.height());
    // Only wider pictures shrink, keeping their proportions: 1248 by 800 pixels is 11,887,200 by
    // 7,620,000 EMU and becomes 5,943,600 by 3,810,000. The height has no limit of its own.
    if (cx > kTextWidthEMU) {
        cy = qint64(double(cy) * double(kTextWidthEMU) / double(cx));
        cx = kTextWidthEMU;
    }
    const QString number = QString::number(n);
    // Used twice below, for the space the drawing takes in the line and for the shape itself, so
    // the two sizes cannot drift apart.
    const QString extent = QLatin1String("cx=\"") % QString::number(cx) % QLatin1String("\" cy=\"")
                           % QString::number(cy) % QLatin1Char('"');
    // The prefixes wp, a, pic and r are not declared here, so the document's root element has to
    // declare them. The alternative text is escaped because it lands in an attribute.
    return QLatin1String("<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent ")
           % extent % QLatin1String("/><wp:docPr id=\"") % number % QLatin1String("\" name=\"Picture ") % number
           % QLatin1String("\" descr=\"") % esc(alt)
           % QLatin1String("\"/><a:graphic><a:graphicData uri=\"") % kPictureNamespace
           % QLatin1String("\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"") % number % QLatin1String("\" name=\"") % name
           % QLatin1String("\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"") % id
           % QLatin1String("\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm>"
                           "<a:off x=\"0\" y=\"0\"/><a:ext ")
           % extent
           % QLatin1String("/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
                           "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>");
}
