#pragma once

#include "Markdown/MarkdownTree.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// One page's Markdown tree as an HTML fragment, and the export's pages as one self-contained HTML document
// with its own style sheet. Every text from a page is escaped exactly once; raw HTML shows as text except a
// few harmless inline tags; a link whose address would run a script is written as its text alone; a relative
// picture is embedded only when the file it names (links followed) lies inside `embedWithin`, so a page can't
// pull "../../.ssh/id_rsa" into an export. Output is UTF-8.
// Thread: a renderer serves one page on one thread; the statics are safe from any thread. Failure: none; a
// picture that can't be read keeps its address.
class HTMLRenderer {
public:
    struct Page {
        QString id;
        QString title;
        QDateTime created;
        QDateTime modified;
        QStringList tags;
        QByteArray bodyHTML;
    };

    // The folder that holds the page file; relative pictures are read against it.
    QString pageFolder;
    // The folder (the library) that an embedded picture must resolve into; empty embeds nothing.
    QString embedWithin;
    bool embedImages = false;
    // A page id to the address of that page inside the export, or nothing when it is not part of it.
    std::function<std::optional<QString>(const QString &)> pageLink = [](const QString &) {
        return std::optional<QString>();
    };
    // Applied to every relative link target and every relative picture that is not embedded.
    std::function<QString(const QString &)> attachmentLink = [](const QString &target) { return target; };

    // The HTML of a node and everything below it; the document node of a page gives the page body.
    QByteArray render(MarkdownNode node);

    // The whole document: head and style sheet, a table of contents when `toc` is asked for and there is
    // more than one page, then one section per page with its title and a line of dates and tags.
    static QByteArray document(const QString &title, const QList<Page> &pages, bool toc,
                               const QLocale &locale = QLocale());

    // "&", "<", ">" and '"' as entities; nothing else changes.
    static QString escape(const QString &text);
    static QByteArray escapeUtf8(QByteArrayView utf8);
    // Whether a link target or picture source is a path relative to the page: no "://", and not starting
    // with "mailto:", "#", "/" or "data:". The empty text is relative.
    static bool isRelative(const QString &target);
    // Whether following a link would run something instead of opening it ("javascript:", "vbscript:",
    // "data:", however spaced or cased).
    static bool isScriptLink(const QString &target);
    // A list is tight when none of its items holds more than one paragraph directly.
    static bool isTight(MarkdownNode list);

    // The document's style sheet, 21 rules on lines of their own.
    static const QByteArray &styleSheet();

private:
    void enter(MarkdownNode node, class MarkdownWalk &walk);
    void leave(MarkdownNode node);
    void text(QByteArrayView utf8);
    void closeMark();
    bool tightList(MarkdownNode list);
    QByteArray imageSource(const QString &source) const;

    QByteArray m_out;
    bool m_markOpen = false;
    // Where each open task item's children began, for taking out a box written as text.
    QList<qsizetype> m_taskStarts;
    QHash<const void *, bool> m_tightness;
};
