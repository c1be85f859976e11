#pragma once

#include "Storage/YAMLMap.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// A page file split into its front matter and its Markdown body. A value; any thread. Failure: none; any
// text parses, and text without front matter is all body.
class PageDocument {
public:
    YAMLMap meta;
    QString body;
    // Another program left a byte-order mark at the start of the front matter's first line; a write keeps it.
    bool byteOrderMark = false;
    // The file opened with a byte-order mark; a write puts one back.
    bool leadingByteOrderMark = false;
    // Line feeds between the front matter's closing rule and the body: 2 as the application writes pages,
    // fewer in pages other programs wrote, which a write keeps.
    int lineFeedsAfterFrontMatter = 2;
    // The text as read, byte-order marks aside, when any of its lines ended in CR LF (else empty: every line
    // ended in a line feed). A write gives each line it did not change the ending that line had, and new or
    // changed lines the ending most of the file's lines had, so a one-line change rewrites one line.
    QString lineEndSource = {};
    // Lines of lineEndSource before the body: the front matter, its rules and the blank line after them.
    qsizetype lineEndSourceHeaderLines = 0;

    // Drops the byte-order marks that open the text, turns CRLF into LF and splits off the front matter, if any;
    // what a write needs to give the file its line endings and marks back is kept beside.
    static PageDocument parse(QString text);
    // The front-matter text and the body, or nothing when the text has no front-matter block.
    struct Parts {
        QString frontMatter;
        QString body;
        bool operator==(const Parts &) const = default;
    };
    static std::optional<Parts> split(QString text);
    // Tells front matter from a Markdown passage that happens to stand between two rules.
    static bool looksLikeFrontMatter(QStringView text);
    static const QStringList &keyOrder();

    std::optional<QString> id() const { return nonEmptyValue(u"id"); }
    std::optional<QString> color() const { return nonEmptyValue(u"color"); }
    std::optional<QString> parent() const { return nonEmptyValue(u"parent"); }
    // The note-mode word, passed through uninterpreted.
    std::optional<QString> mode() const { return nonEmptyValue(u"mode"); }
    std::optional<QDateTime> created() const;
    std::optional<QDateTime> modified() const;
    // Normalised, empty tags dropped; order and repeats as in the file.
    QStringList tags() const;

    QString serialized() const;

    bool operator==(const PageDocument &) const = default;

private:
    std::optional<QString> nonEmptyValue(QStringView key) const;
};
