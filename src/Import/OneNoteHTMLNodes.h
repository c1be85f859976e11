#pragma once

// The converter's reading of libxml2's tree: node kinds, names, attributes and text, the walks that must not
// recurse, and the small text rules the block, inline, list and table readers share. Internal to the import.
// Thread: any (pure functions of the tree they are given). Failure: none.

#include <QByteArray>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringDecoder>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <optional>
#include <vector>

namespace OneNoteHTMLNodes {

using Node = xmlNode *;

// Past this many nested elements the walk stops following the structure and keeps the text: the parser
// takes any depth, the stack of a worker thread does not.
constexpr int kMaxDepth = 160;

inline QString fromXml(const xmlChar *text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char *>(text)) : QString();
}

inline bool isElement(Node node) { return node && node->type == XML_ELEMENT_NODE; }
inline bool isText(Node node) { return node && (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE); }

inline QString nameOf(Node node) { return isElement(node) ? fromXml(node->name).toLower() : QString(); }

inline std::optional<QString> attribute(Node node, const char *name)
{
    xmlAttr *attr = xmlHasProp(node, reinterpret_cast<const xmlChar *>(name));
    if (!attr || attr->type != XML_ATTRIBUTE_NODE)
        return std::nullopt;
    xmlChar *value = xmlNodeListGetString(node->doc, attr->children, 1);
    QString result = fromXml(value);
    xmlFree(value);
    return result;
}

// The text of every descendant, joined. libxml2 gathers it without recursion.
inline QString stringValue(Node node)
{
    xmlChar *content = xmlNodeGetContent(node);
    QString result = fromXml(content);
    xmlFree(content);
    return result;
}

inline QString textOf(Node node) { return fromXml(node->content); }

inline std::vector<Node> childNodes(Node node)
{
    std::vector<Node> nodes;
    for (Node child = node->children; child; child = child->next)
        nodes.push_back(child);
    return nodes;
}

inline std::vector<Node> elementsOf(Node node)
{
    std::vector<Node> nodes;
    for (Node child = node->children; child; child = child->next)
        if (isElement(child))
            nodes.push_back(child);
    return nodes;
}

inline Node child(Node node, const QString &name)
{
    for (Node c = node->children; c; c = c->next)
        if (isElement(c) && nameOf(c) == name)
            return c;
    return nullptr;
}

// Whether the element is, or holds at any depth, something that shows without text. A walk without
// recursion: nesting is unbounded.
inline bool hasMedia(Node element)
{
    static const QSet<QString> media = {QStringLiteral("img"), QStringLiteral("object"), QStringLiteral("iframe"),
                                        QStringLiteral("table")};
    Node node = element;
    while (node) {
        if (isElement(node) && media.contains(nameOf(node)))
            return true;
        if (node->children && (node == element || isElement(node))) {
            node = node->children;
            continue;
        }
        while (node && node != element && !node->next)
            node = node->parent;
        if (!node || node == element)
            return false;
        node = node->next;
    }
    return false;
}

inline bool isSpaceTrimmable(QChar c) { return c == u' '; }

inline QString trimSpacesLeft(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && isSpaceTrimmable(text[i]))
        ++i;
    return text.mid(i);
}

inline QString trimSpacesRight(const QString &text)
{
    qsizetype n = text.size();
    while (n > 0 && isSpaceTrimmable(text[n - 1]))
        --n;
    return text.left(n);
}

inline bool isWhite(QChar c) { return c.isSpace() || c == QChar(0x00A0); }

const QSet<QString> &inlineNames()
{
    static const QSet<QString> names = {
        QStringLiteral("span"), QStringLiteral("b"),     QStringLiteral("strong"), QStringLiteral("i"),
        QStringLiteral("em"),   QStringLiteral("u"),     QStringLiteral("ins"),    QStringLiteral("s"),
        QStringLiteral("strike"), QStringLiteral("del"), QStringLiteral("mark"),   QStringLiteral("code"),
        QStringLiteral("a"),    QStringLiteral("sup"),   QStringLiteral("sub"),    QStringLiteral("br"),
        QStringLiteral("font"), QStringLiteral("small"), QStringLiteral("big"),    QStringLiteral("abbr"),
        QStringLiteral("q"),    QStringLiteral("kbd"),   QStringLiteral("var"),    QStringLiteral("tt"),
        QStringLiteral("samp")};
    return names;
}

inline bool isHeading(const QString &name)
{
    return name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6';
}

inline const QHash<QString, QString> &tagSymbols()
{
    static const QHash<QString, QString> symbols = {
        {QStringLiteral("important"), QStringLiteral("\u2B50")},
        {QStringLiteral("question"), QStringLiteral("\u2753")},
        {QStringLiteral("idea"), QStringLiteral("\U0001F4A1")},
        {QStringLiteral("critical"), QStringLiteral("\u2757")},
        {QStringLiteral("remember-for-later"), QStringLiteral("\U0001F4CC")},
        {QStringLiteral("definition"), QStringLiteral("\U0001F4D6")},
        {QStringLiteral("contact"), QStringLiteral("\U0001F464")},
        {QStringLiteral("address"), QStringLiteral("\U0001F3E0")},
        {QStringLiteral("phone-number"), QStringLiteral("\U0001F4DE")},
        {QStringLiteral("website-to-visit"), QStringLiteral("\U0001F310")},
        {QStringLiteral("password"), QStringLiteral("\U0001F511")},
        {QStringLiteral("project-a"), QStringLiteral("\U0001F170\uFE0F")},
        {QStringLiteral("client-request"), QStringLiteral("\U0001F64B")},
        {QStringLiteral("movie-to-see"), QStringLiteral("\U0001F3AC")},
        {QStringLiteral("book-to-read"), QStringLiteral("\U0001F4DA")},
        {QStringLiteral("music-to-listen-to"), QStringLiteral("\U0001F3B5")},
        {QStringLiteral("source-for-article"), QStringLiteral("\U0001F4F0")},
        {QStringLiteral("remember-for-blog"), QStringLiteral("\u270D\uFE0F")},
        {QStringLiteral("discuss-with-person-a"), QStringLiteral("\U0001F4AC")},
        {QStringLiteral("discuss-with-person-b"), QStringLiteral("\U0001F4AC")},
        {QStringLiteral("discuss-with-manager"), QStringLiteral("\U0001F4AC")},
        {QStringLiteral("send-in-email"), QStringLiteral("\u2709\uFE0F")},
        {QStringLiteral("schedule-meeting"), QStringLiteral("\U0001F4C5")},
        {QStringLiteral("call-back"), QStringLiteral("\U0001F4DE")},
        {QStringLiteral("project-b"), QStringLiteral("\U0001F171\uFE0F")},
    };
    return symbols;
}

inline std::optional<bool> todoStateOf(Node element)
{
    const std::optional<QString> tag = attribute(element, "data-tag");
    return tag ? OneNoteHTMLConverter::todoState(*tag) : std::nullopt;
}

// A file extension that stays a plain name: a short run of letters, digits, "+" and "-", or nothing.
inline bool isSafeExtension(const QString &ext)
{
    if (ext.isEmpty() || ext.size() > 10)
        return false;
    return std::all_of(ext.begin(), ext.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+' ||
               c == u'-';
    });
}

inline double leadingNumber(const QString &style, const QString &property)
{
    const qsizetype at = style.indexOf(property);
    if (at < 0)
        return 0;
    qsizetype i = at + property.size();
    QString run;
    while (i < style.size() && (style[i].isDigit() || style[i] == u'.' || style[i] == u'-' ||
                                style[i].category() == QChar::Number_Letter || style[i].category() == QChar::Number_Other)) {
        run += style[i];
        ++i;
    }
    static const QRegularExpression number(QStringLiteral(R"(^-?[0-9]+(\.[0-9]+)?$|^-?\.[0-9]+$)"));
    if (!number.match(run).hasMatch())
        return 0;
    bool ok = false;
    const double value = run.toDouble(&ok);
    return ok ? value : 0;
}

struct Document {
    htmlDocPtr doc = nullptr;
    ~Document()
    {
        if (doc)
            xmlFreeDoc(doc);
    }
};

inline bool isValidUtf8(const QByteArray &data)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(data);
    return !decoder.hasError();
}

inline QString plural(int count, const QString &word) { return QString::number(count) + u' ' + word + (count == 1 ? u"" : u"s"); }

} // namespace OneNoteHTMLNodes
