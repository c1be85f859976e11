// A Word document's parts are small XML trees read whole; the pictures go straight from the archive to the
// work folder, so only the parts themselves are ever held in memory.
#include "Import/WordReader.h"

#include "Import/ImportLog.h"
#include "Import/ImportText.h"
#include "Markdown/MarkdownWriter.h"
#include "Storage/LibraryStore.h"
#include "Platform/FileOps.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUuid>
#include <QXmlStreamReader>

#include <functional>
#include <memory>
#include <vector>

namespace {

const QString documentPart = QStringLiteral("word/document.xml");
const QString relationshipsPart = QStringLiteral("word/_rels/document.xml.rels");
const QString corePart = QStringLiteral("docProps/core.xml");

// Transitional and strict documents name their elements' namespaces differently, always with these prefixes.
const QStringList wordSpaces{QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main"),
                             QStringLiteral("http://purl.oclc.org/ooxml/wordprocessingml/main")};
const QStringList relationSpaces{QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships"),
                                 QStringLiteral("http://purl.oclc.org/ooxml/officeDocument/relationships")};

// The walks below recurse along the tree; a document nested deeper than any real one is taken as broken
// before it can exhaust the stack.
constexpr int deepest = 256;

struct Node {
    QString name; // the local name; empty for a run of text
    QString space;
    QString qualified;
    QXmlStreamAttributes attributes;
    QString text;
    std::vector<std::unique_ptr<Node>> children;

    bool isElement() const { return !name.isEmpty(); }
};

// The document's root element, or nothing when it isn't well-formed XML. Every piece of text is kept as
// written, whitespace too: Word puts the space between two words in a run of its own.
std::unique_ptr<Node> parse(const QByteArray &bytes)
{
    QXmlStreamReader xml(bytes);
    std::unique_ptr<Node> root;
    std::vector<Node *> open;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (open.size() >= size_t(deepest))
                return nullptr;
            auto node = std::make_unique<Node>();
            node->name = xml.name().toString();
            node->space = xml.namespaceUri().toString();
            node->qualified = xml.qualifiedName().toString();
            node->attributes = xml.attributes();
            Node *raw = node.get();
            if (open.empty())
                root = std::move(node);
            else
                open.back()->children.push_back(std::move(node));
            open.push_back(raw);
            break;
        }
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            if (!open.empty()) {
                auto text = std::make_unique<Node>();
                text->text = xml.text().toString();
                open.back()->children.push_back(std::move(text));
            }
            break;
        default:
            break;
        }
    }
    if (xml.hasError()) {
        qCInfo(lcImport).noquote() << "a Word part isn't well-formed XML:" << xml.errorString() << "at line"
                                   << xml.lineNumber();
        return nullptr;
    }
    return root;
}

// The first child element with the local name.
const Node *child(const Node *node, QStringView name)
{
    if (!node)
        return nullptr;
    for (const auto &c : node->children)
        if (c->name == name)
            return c.get();
    return nullptr;
}

QList<const Node *> children(const Node *node, QStringView name)
{
    QList<const Node *> found;
    if (node)
        for (const auto &c : node->children)
            if (c->name == name)
                found << c.get();
    return found;
}

// Every element below, children first, then child by child what lies below each.
void descendants(const Node *node, QList<const Node *> &into)
{
    if (!node)
        return;
    for (const auto &c : node->children)
        if (c->isElement())
            into << c.get();
    for (const auto &c : node->children)
        if (c->isElement())
            descendants(c.get(), into);
}

QList<const Node *> descendants(const Node *node)
{
    QList<const Node *> all;
    descendants(node, all);
    return all;
}

// All the text below, in order.
QString stringValue(const Node *node)
{
    if (!node->isElement())
        return node->text;
    QString text;
    for (const auto &c : node->children)
        text += stringValue(c.get());
    return text;
}

// The attribute by the name the document's own prefixes give it, or by its namespace under another prefix.
std::optional<QString> attribute(const Node *node, const QString &qualified, QStringView local = {},
                                 const QStringList &spaces = {})
{
    if (node->attributes.hasAttribute(qualified))
        return node->attributes.value(qualified).toString();
    for (const QXmlStreamAttribute &a : node->attributes)
        if (a.name() == local && spaces.contains(a.namespaceUri()))
            return a.value().toString();
    return std::nullopt;
}

// An on-off property such as bold: present unless its value turns it off.
bool switchedOn(const Node *properties, QStringView name)
{
    const Node *flag = child(properties, name);
    if (!flag)
        return false;
    const QString value = attribute(flag, QStringLiteral("w:val"), u"val", wordSpaces).value_or(QString());
    return value != u"0" && value != u"false" && value != u"off";
}

// Only a full internet date-time with its zone: Qt's reader would also take a bare date or a local time.
std::optional<QDateTime> internetDateTime(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"));
    const QString value = text.trimmed();
    if (!form.match(value).hasMatch())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(value, Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

struct Relationship {
    QString target;
    bool external = false;
    QString type;
};

QHash<QString, Relationship> relationships(const std::optional<QByteArray> &bytes)
{
    QHash<QString, Relationship> table;
    if (!bytes)
        return table;
    const std::unique_ptr<Node> root = parse(*bytes);
    if (!root)
        return table;
    for (const auto &c : root->children) {
        if (!c->isElement())
            continue;
        const std::optional<QString> id = attribute(c.get(), QStringLiteral("Id"));
        const std::optional<QString> target = attribute(c.get(), QStringLiteral("Target"));
        if (id && target)
            table.insert(*id, {*target, attribute(c.get(), QStringLiteral("TargetMode")) == u"External",
                               attribute(c.get(), QStringLiteral("Type")).value_or(QString())});
    }
    return table;
}

// The package entry of a picture's relationship, when it names a picture inside the package.
std::optional<QString> entryOf(const Relationship &relationship)
{
    // A chart or a diagram is named the same way as a picture but is no picture anyone could show.
    if (relationship.external || (!relationship.type.isEmpty() && !relationship.type.endsWith(QStringLiteral("/image"))))
        return std::nullopt;
    QString target = NoteImporter::percentDecoded(relationship.target).value_or(relationship.target);
    target.replace(u'\\', u'/');
    const QString path =
        QDir::cleanPath(target.startsWith(u'/') ? target.mid(1) : QStringLiteral("word/") + target);
    if (path.isEmpty() || path == u"." || path == u".." || path.startsWith(QStringLiteral("../")) ||
        path.startsWith(u'/'))
        return std::nullopt;
    return path;
}

// The relationship id of a picture: the first element below it that names one.
std::optional<QString> pictureId(const Node *picture)
{
    for (const Node *node : descendants(picture)) {
        for (const QString &name : {QStringLiteral("r:embed"), QStringLiteral("embed"), QStringLiteral("r:id")}) {
            const QStringView local = QStringView(name).mid(name.indexOf(u':') + 1);
            if (auto id = attribute(node, name, name.contains(u':') ? local : QStringView(), relationSpaces))
                return id;
        }
    }
    return std::nullopt;
}

bool isPicture(const Node *node) { return node->name == u"drawing" || node->name == u"pict"; }

void visit(const Node *node, const std::function<void(const Node *)> &see)
{
    see(node);
    for (const auto &c : node->children)
        if (c->isElement())
            visit(c.get(), see);
}

class Converter {
public:
    Converter(const QHash<QString, Relationship> &relationships, const QHash<QString, QString> &pictureFiles,
              WordReader::Result &result)
        : m_relationships(relationships), m_pictureFiles(pictureFiles), m_result(result)
    {
    }

    void body(const Node *body)
    {
        QStringList blocks;
        for (const auto &c : body->children) {
            if (c->name == u"p") {
                if (std::optional<QString> block = paragraph(c.get()))
                    blocks << *block;
            } else if (c->name == u"tbl") {
                if (std::optional<QString> block = table(c.get()))
                    blocks << *block;
            }
        }
        QString markdown;
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            if (i > 0)
                markdown += blocks[i - 1].startsWith(QStringLiteral("- ")) && blocks[i].startsWith(QStringLiteral("- "))
                                ? QStringLiteral("\n")
                                : QStringLiteral("\n\n");
            markdown += blocks[i];
        }
        m_result.markdown = markdown;
    }

private:
    std::optional<QString> paragraph(const Node *p)
    {
        const Node *properties = child(p, u"pPr");
        const Node *styleNode = child(properties, u"pStyle");
        const QString style = styleNode ? attribute(styleNode, QStringLiteral("w:val"), u"val", wordSpaces).value_or(QString())
                                        : QString();
        const bool listItem = child(properties, u"numPr") != nullptr;
        const QString text = trimSpacesAndTabs(runs(p));
        if (text.isEmpty())
            return std::nullopt;
        // A title is plain text: escapes and marks would show in it as they are.
        if (style == u"Title" && !m_result.title) {
            m_result.title = trimSpacesAndTabs(plainText(p));
            return std::nullopt;
        }
        if (const std::optional<int> level = headingLevel(style))
            return QString(std::min(*level + 1, 6), u'#') + u' ' + text;
        if (listItem)
            return QStringLiteral("- ") + text;
        // Text that a Markdown reader would take for a heading, list or rule stays text.
        QStringList lines = text.split(u'\n');
        for (QString &line : lines)
            line = MD::escapeLineStart(line);
        return lines.join(u'\n');
    }

    static std::optional<int> headingLevel(const QString &style)
    {
        static const QRegularExpression heading(QStringLiteral("^Heading([0-9]+)$"));
        const QRegularExpressionMatch match = heading.match(style);
        if (!match.hasMatch())
            return std::nullopt;
        bool ok = false;
        const int level = match.captured(1).toInt(&ok);
        if (!ok || level < 1 || level > 6)
            return std::nullopt;
        return level;
    }

    std::optional<QString> table(const Node *table)
    {
        QList<QStringList> rows;
        for (const Node *row : children(table, u"tr")) {
            QStringList cells;
            for (const Node *cell : children(row, u"tc")) {
                QStringList paragraphs;
                for (const Node *p : children(cell, u"p"))
                    if (const QString text = trimSpacesAndTabs(runs(p)); !text.isEmpty())
                        paragraphs << text;
                // A line break would end the table's row.
                cells << paragraphs.join(u' ').replace(u'|', QStringLiteral("\\|")).replace(u'\n', QStringLiteral("<br>"));
            }
            rows << cells;
        }
        if (rows.isEmpty() || rows.first().isEmpty())
            return std::nullopt;
        const qsizetype columns = rows.first().size();
        QString block = QStringLiteral("| ") + rows.first().join(QStringLiteral(" | ")) + QStringLiteral(" |\n|") +
                        QStringLiteral(" --- |").repeated(columns);
        for (qsizetype r = 1; r < rows.size(); ++r) {
            QStringList cells = rows[r].mid(0, columns);
            while (cells.size() < columns)
                cells << QString();
            block += QStringLiteral("\n| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |");
        }
        return block;
    }

    // One stretch of a paragraph: text with its marks, or Markdown already made (a link, a picture).
    struct Piece {
        QString text;
        bool bold = false;
        bool italic = false;
        bool made = false;
    };

    // A paragraph's (or a link's) runs as inline Markdown. Word splits a word into several runs freely, so
    // runs with the same marks are joined before the marks are written: "**Hel****lo**" would not read back.
    QString runs(const Node *parent)
    {
        QList<Piece> pieces;
        const auto add = [&pieces](Piece piece) {
            if (piece.text.isEmpty())
                return;
            if (!pieces.isEmpty() && !piece.made && !pieces.last().made && pieces.last().bold == piece.bold &&
                pieces.last().italic == piece.italic)
                pieces.last().text += piece.text;
            else
                pieces << piece;
        };
        for (const auto &c : parent->children) {
            if (c->name == u"r") {
                const Node *properties = child(c.get(), u"rPr");
                const bool bold = switchedOn(properties, u"b");
                const bool italic = switchedOn(properties, u"i");
                QString text;
                for (const auto &part : c->children) {
                    if (part->name == u"t")
                        text += stringValue(part.get());
                    else if (part->name == u"tab")
                        text += u' ';
                    else if (part->name == u"br")
                        text += u'\n';
                    else if (isPicture(part.get()))
                        add({picture(part.get()), false, false, true});
                }
                add({text, bold, italic, false});
            } else if (c->name == u"hyperlink") {
                const QString content = runs(c.get());
                const std::optional<QString> id =
                    attribute(c.get(), QStringLiteral("r:id"), u"id", relationSpaces);
                if (id && m_relationships.contains(*id))
                    add({u'[' + content + QStringLiteral("](") + linkTarget(m_relationships.value(*id).target) + u')',
                         false, false, true});
                else
                    add({content, false, false, true});
            }
        }
        QString out;
        for (const Piece &piece : pieces)
            out += piece.made ? piece.text : marked(piece);
        return out;
    }

    static QString plainText(const Node *parent)
    {
        QString text;
        for (const auto &c : parent->children) {
            if (c->name == u"hyperlink")
                text += plainText(c.get());
            else if (c->name == u"r")
                for (const auto &part : c->children)
                    text += part->name == u"t" ? stringValue(part.get())
                            : part->name == u"tab" ? QStringLiteral(" ")
                            : part->name == u"br"  ? QStringLiteral("\n")
                                                   : QString();
        }
        return text;
    }

    // Blanks at either end go outside the marks: "**word **" is no emphasis to a Markdown reader.
    static QString marked(const Piece &piece)
    {
        const QString escaped = MD::escapeInline(piece.text, false);
        if (!piece.bold && !piece.italic)
            return escaped;
        qsizetype start = 0;
        qsizetype end = escaped.size();
        while (start < end && escaped[start].isSpace())
            ++start;
        while (end > start && escaped[end - 1].isSpace())
            --end;
        if (start == end)
            return escaped;
        QString core = escaped.mid(start, end - start);
        if (piece.bold)
            core = QStringLiteral("**") + core + QStringLiteral("**");
        if (piece.italic)
            core = u'_' + core + u'_';
        return escaped.left(start) + core + escaped.mid(end);
    }

    // Blanks and parentheses would end a Markdown link's target early.
    static QString linkTarget(QString target)
    {
        return target.replace(u' ', QStringLiteral("%20"))
            .replace(u'(', QStringLiteral("%28"))
            .replace(u')', QStringLiteral("%29"));
    }

    QString picture(const Node *picture)
    {
        const std::optional<QString> id = pictureId(picture);
        const auto relationship = id ? m_relationships.constFind(*id) : m_relationships.cend();
        const std::optional<QString> entry =
            relationship != m_relationships.cend() ? entryOf(*relationship) : std::nullopt;
        const QString dataFile = entry ? m_pictureFiles.value(entry->toCaseFolded()) : QString();
        if (dataFile.isEmpty()) {
            m_result.issues << QStringLiteral("an image couldn't be read");
            return {};
        }
        QString name = m_names.value(entry->toCaseFolded());
        if (name.isEmpty()) {
            name = NoteImporter::attachmentName(entry->section(u'/', -1), m_result.images);
            m_names.insert(entry->toCaseFolded(), name);
            m_result.images << StagedNote::Attachment{name, dataFile, {}};
        }
        return QStringLiteral("![](") + NoteImporter::attachScheme + AssetLinks::encode(name) + u')';
    }

    const QHash<QString, Relationship> &m_relationships;
    const QHash<QString, QString> &m_pictureFiles; // an entry, case-folded → where its bytes wait
    WordReader::Result &m_result;
    QHash<QString, QString> m_names; // an entry, case-folded → its attachment's name
};

// The pictures the document names, read from the archive into a folder of the work folder at once.
QHash<QString, QString> unpackPictures(const QString &file, const QString &work, const Node *body,
                                       const QHash<QString, Relationship> &relationships,
                                       const NoteImporter::ZipLimits &limits)
{
    QStringList entries;
    visit(body, [&](const Node *node) {
        if (!isPicture(node))
            return;
        const std::optional<QString> id = pictureId(node);
        if (!id || !relationships.contains(*id))
            return;
        if (const std::optional<QString> entry = entryOf(relationships.value(*id));
            entry && !entries.contains(*entry, Qt::CaseInsensitive))
            entries << *entry;
    });
    QHash<QString, QString> files;
    if (entries.isEmpty())
        return files;
    const QString folder = FileOps::standardized(work + QStringLiteral("/word-") +
                                                 QUuid::createUuid().toString(QUuid::WithoutBraces).left(8));
    if (const int error = FileOps::makePath(folder))
        throw FileError(FileError::Operation::createFolder, folder, error);
    QHash<QString, QString> targets;
    for (qsizetype i = 0; i < entries.size(); ++i)
        targets.insert(entries[i], folder + u'/' + QString::number(i + 1));
    const std::optional<QHash<QString, QByteArray>> read = NoteImporter::zipEntries(file, entries, targets, limits);
    if (!read)
        return files;
    for (auto it = read->cbegin(); it != read->cend(); ++it)
        files.insert(it.key().toCaseFolded(), targets.value(it.key()));
    return files;
}

void readCore(const std::optional<QByteArray> &bytes, WordReader::Result &result)
{
    if (!bytes)
        return;
    const std::unique_ptr<Node> root = parse(*bytes);
    if (!root)
        return;
    for (const Node *node : descendants(root.get())) {
        if (node->name == u"created")
            result.created = internetDateTime(stringValue(node));
        else if (node->name == u"modified")
            result.modified = internetDateTime(stringValue(node));
        else if (node->name == u"title" && !result.title) {
            if (const QString title = stringValue(node).trimmed(); !title.isEmpty())
                result.title = title;
        }
    }
}

NoteImporter::ImportError notWordDocument(const QString &file, const QString &why)
{
    return NoteImporter::ImportError::unreadable(WordReader::notWord, file + QStringLiteral(": ") + why);
}

} // namespace

NoteImporter::ZipLimits WordReader::defaultLimits()
{
    NoteImporter::ZipLimits limits;
    limits.bytes = qint64(1) << 30;
    limits.entries = 100000;
    return limits;
}

WordReader::Result WordReader::read(const QString &file, const QString &work, const NoteImporter::ZipLimits &limits)
{
    const std::optional<QHash<QString, QByteArray>> parts =
        NoteImporter::zipEntries(file, {documentPart, relationshipsPart, corePart}, {}, limits);
    if (!parts)
        throw notWordDocument(file, QStringLiteral("not a zip"));
    if (!parts->contains(documentPart))
        throw notWordDocument(file, QStringLiteral("no ") + documentPart);
    const std::unique_ptr<Node> document = parse(parts->value(documentPart));
    const Node *body = child(document.get(), u"body");
    if (!body)
        throw notWordDocument(file, documentPart + QStringLiteral(" isn't XML with a body"));

    const auto part = [&](const QString &name) -> std::optional<QByteArray> {
        if (!parts->contains(name))
            return std::nullopt;
        return parts->value(name);
    };
    const QHash<QString, Relationship> table = relationships(part(relationshipsPart));
    const QHash<QString, QString> pictureFiles = unpackPictures(file, work, body, table, limits);

    Result result;
    Converter(table, pictureFiles, result).body(body);
    readCore(part(corePart), result);
    return result;
}
