#pragma once

#include "Markdown/MarkdownWriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct _xmlNode;

// Turns one HTML page (a OneNote page as Graph returns it, an Evernote note, a saved web page) into a
// Markdown body, the images and files it refers to, and plain sentences for whatever did not carry over.
// It downloads nothing: the caller fetches or decodes each resource and stores it under its file name.
// One instance converts one page: make it, set `assetsPrefix`, call one entry point once, drop it.
// Thread: any thread, one instance on one thread. Failure: none; unreadable bytes give an issue line and an
// empty body, and nothing in the page, however deep or large, exhausts the stack.
class OneNoteHTMLConverter {
public:
    struct Resource {
        enum class Kind { image, file };
        QString url;      // a Graph or web address, a whole "data:" URI, or an attachment's "data"
        QString fileName; // unique within the conversion, ignoring letter case; never a path
        Kind kind = Kind::image;
        std::optional<QString> mime; // as the page declared it
        bool operator==(const Resource &) const = default;
    };

    struct Result {
        std::optional<QString> title;
        std::optional<QDateTime> created;
        QString markdown; // ends in one line feed, or is empty
        QList<Resource> resources;
        QStringList issues;
    };

    // Put before a resource's percent-encoded file name in image sources and attachment links.
    QString assetsPrefix;
    // Asked for each picture and file as the page is read, before it is named: one it turns down keeps its
    // own address in the Markdown and is left out of the resources. Unset, every one is taken.
    std::function<bool(const Resource &)> takes;

    // The content of one OneNote page: plain HTML, or a multipart body of the HTML beside its ink.
    Result convert(const QByteArray &data, const std::optional<QString> &contentType);
    // One HTML document, in UTF-8 or in the encoding it declares.
    Result convertHTML(const QByteArray &data);

    // ---- The element-free helpers, pure, for anyone to use and to pin in tests
    // The to-do state a "data-tag" value names: none, open (false) or completed (true).
    static std::optional<bool> todoState(const QString &dataTag);
    // Spaces (U+0020 only) trimmed at the run's ends, around hard breaks and doubled across mark changes.
    static MD::Inlines trim(const MD::Inlines &inlines);
    // Every run of white space, no-break spaces included, becomes one space; nothing is trimmed.
    static QString collapse(QStringView text);
    // A short file extension from a declared media type, else from the address's last path segment.
    static QString ext(const std::optional<QString> &mime, const QString &url, const QString &fallback);
    static MD::Marks marksFromStyle(const QString &style);
    struct Position {
        double top = 0;
        double left = 0;
        bool operator==(const Position &) const = default;
    };
    static Position position(const QString &style);
    // OneNote's dates, with seven fraction digits or none, with a zone or taken as UTC.
    static std::optional<QDateTime> parseOneNoteDate(const QString &text);
    // The name itself, or "stem 2.ext", "stem 3.ext", … when the name (ignoring case) was given out.
    QString uniqueName(const QString &proposed);

private:
    using Node = _xmlNode *;
    using Nodes = std::vector<Node>;

    QList<Resource> m_resources;
    QSet<QString> m_usedNames;
    QStringList m_issues;
    int m_imageCount = 0;
    QMap<QString, int> m_otherTags;
    QMap<QString, int> m_unknownElements;
    int m_mixedTodoLists = 0;
    int m_tooDeep = 0;
    QSet<MD::Marks> m_markSets;
    int m_depth = 0;

    struct Deeper;
    bool tooDeep() const;

    MD::Blocks convertBlocks(const Nodes &nodes);
    MD::Inlines inlines(Node element, const MD::Marks &marks);
    MD::Inlines inlineFor(Node element, const MD::Marks &marks);
    MD::Inlines prefixTags(Node element);
    MD::Blocks list(Node element);
    std::optional<MD::Block> table(Node element);
    void collectRows(Node element, QList<QList<MD::Inlines>> &rows);
    MD::Inlines cellInlines(Node cell);
    MD::Inlines image(Node element, const MD::Marks &marks);
    MD::Inlines attachment(Node element, const MD::Marks &marks);
    QString linkTo(const QString &fileName) const;
    MD::Inlines flattened(Node element, const MD::Marks &marks);
    MD::Marks interned(const MD::Marks &marks);
    // The child nodes of a list item or a cell: text joins the run, so does an element past the depth the walk
    // follows; every other element goes to `element` with its lower-cased name.
    void eachChild(Node parent, MD::Inlines &run, const std::function<void(Node, const QString &)> &element);
    Result finish(std::optional<QString> title, std::optional<QDateTime> created, const MD::Blocks &blocks);
};
