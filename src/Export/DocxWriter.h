#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>

class Clock;
class MarkdownNode;

// One Word document (WordprocessingML in a zip package) built page by page: every page starts with its
// title, the pages are split by page breaks, and each page's Markdown becomes paragraphs, runs, tables and
// pictures. The XML is written here as text and every text that reaches it passes through esc() once.
// Pictures are read only from files that resolve, links followed, inside the library, so a page cannot
// pull in a file from elsewhere on the disk.
// Thread: one writer belongs to one thread at a time; writers on different threads are independent.
// Failure: addPage never fails (a picture that can't be read becomes its bracketed name); data() throws
// ZipWriter::TooBig when the package breaks the zip format's limits, never a package with parts left out.
class DocxWriter {
public:
    struct RunStyle {
        bool bold = false;
        bool italic = false;
        bool underline = false;
        bool strike = false;
        bool highlight = false;
        bool code = false;
        bool link = false;
        bool operator==(const RunStyle &) const = default;
    };

    // One part of the package: its name in the zip, its bytes, and whether it is stored uncompressed.
    struct Part {
        QString name;
        QByteArray bytes;
        bool store = false;
    };

    // `libraryRoot` bounds the files pictures may come from; `clock` dates the package.
    explicit DocxWriter(const QString &libraryRoot, const Clock &clock);

    // Written into the document's properties; "Velt Export" until set.
    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }

    // Appends one page. `meta` is the grey line under the title (none when empty); relative picture paths
    // of `markdown` are resolved against `pageFolder`.
    void addPage(const QString &title, const QString &meta, const QString &markdown, const QString &pageFolder);

    // The package's parts in the order the zip holds them, timed by one reading of the clock.
    QList<Part> parts() const;

    // Text as XML character data or attribute value: the four markup characters as entities, and every
    // character XML 1.0 cannot hold (controls other than tab, line feed and carriage return, U+FFFE, U+FFFF,
    // unpaired surrogates) dropped.
    static QString esc(QStringView text);

private:
    struct Relationship {
        QString id;
        QString type;
        QString target; // escaped
        bool external = false;
    };
    struct Media {
        QString name;
        QByteArray data;
    };
    struct NumberingInstance {
        int numID = 0;
        int abstract = 0;
    };
    struct ListLevel {
        int numID = 0;
        bool ordered = false;
    };
    struct Context {
        QString pageFolder;
        QList<ListLevel> listStack;
        int quote = 0;
        RunStyle style;
    };
    struct Numbering {
        int level = 0;
        int numID = 0;
    };

    QList<Part> partsAt(const QDateTime &moment) const;
    QString numberingXML() const;
    QString documentRelationshipsXML() const;
    QString documentXML() const;

    void blocks(const MarkdownNode &node, Context &context);
    void listBlocks(const MarkdownNode &list, bool ordered, int start, Context &context);
    void tableBlock(const MarkdownNode &table, Context &context);
    QString inlines(const MarkdownNode &node, Context &context);
    QString inlinesWith(const MarkdownNode &node, Context &context, const RunStyle &style);
    QString link(const MarkdownNode &node, Context &context);
    QString imageRun(const MarkdownNode &image, const Context &context);
    QString addRelationship(const QString &type, const QString &target, bool external);
    static QString run(QStringView text, const RunStyle &style);
    static QString paragraph(const QString &style, const QString &runs, const Numbering *numbering = nullptr,
                             QStringView extra = {});

    const Clock &m_clock;
    QString m_libraryRoot; // canonical; empty when the library folder does not exist

    QString m_body;
    QList<Relationship> m_relationships;
    QList<Media> m_media;
    int m_nextRel = 10;
    int m_nextDrawing = 1;
    QList<NumberingInstance> m_numberingInstances{{1, 0}};
    int m_pageCount = 0;
    QString m_title = QStringLiteral("Velt Export");
    QMap<int, int> m_restartAt;
    int m_depth = 0; // of the walk's recursion
};
