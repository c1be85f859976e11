#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <type_traits>
#include <utility>

// The small, line-oriented YAML of page front matter and folder meta files. Values are kept as the raw
// text that stands in the file, so keys and values this dialect does not understand pass through a
// rewrite unchanged; typed readers interpret the raw text only when asked.
class YAMLMap {
public:
    struct Entry {
        QString key;
        QString raw; // value text as in the file: continuation lines joined with "\n", never ending in one
        bool operator==(const Entry &) const = default;
    };

    QList<Entry> entries;

    static YAMLMap parse(QStringView text);

    bool isEmpty() const { return entries.isEmpty(); }
    bool contains(QStringView key) const { return indexOf(key) >= 0; }

    // Every lookup sees the first entry with the key.
    std::optional<QString> raw(QStringView key) const;
    // The raw text trimmed and unquoted; present (maybe empty) whenever the key is.
    std::optional<QString> value(QStringView key) const;
    // Absent removes every entry with the key; else replaces the first entry's raw text or appends one.
    void setRaw(const QString &key, const std::optional<QString> &raw);

    std::optional<QStringList> list(QStringView key) const;
    // Written inline, each item quoted where needed; absent removes the key.
    void setList(const QString &key, const std::optional<QStringList> &items);
    std::optional<bool> boolValue(QStringView key) const;
    std::optional<qint64> intValue(QStringView key) const;

    // Puts the listed keys first in the given order (first occurrence only, later repeats dropped);
    // every other entry follows in its existing order.
    void order(const QStringList &keys);
    // Without delimiter lines and without a final line break.
    QString serialized() const;

    static QString unquote(QStringView text);
    static QString quoteIfNeeded(QStringView text);
    static QStringList splitInlineList(QStringView text);
    // What boolValue() and intValue() make of an entry's raw text.
    static std::optional<bool> boolFromRaw(QStringView raw);
    static std::optional<qint64> intFromRaw(QStringView raw);

    // Calls visit(key, raw) for each entry that parse() would make of `text`, in order, with views into
    // `text` and no copies, as long as every value stands on its key's line. Returns false, possibly
    // after some calls, when a value goes on over further lines (a block list, a folded text, a carriage
    // return): such text needs parse().
    template <typename Visit>
    static bool visitFlat(QStringView text, Visit &&visit)
    {
        using V = std::remove_reference_t<Visit>;
        return visitFlatWith(text, [](void *f, QStringView key, QStringView raw) { (*static_cast<V *>(f))(key, raw); },
                             const_cast<void *>(static_cast<const void *>(&visit)));
    }

    bool operator==(const YAMLMap &) const = default;

private:
    qsizetype indexOf(QStringView key) const;
    static bool visitFlatWith(QStringView text, void (*call)(void *, QStringView, QStringView), void *context);
};

// A page file split into its front matter and its Markdown body.
class PageDocument {
public:
    YAMLMap meta;
    QString body;
    // Another program left a byte-order mark at the start of the front matter's first line; a write keeps it.
    bool byteOrderMark = false;

    // Drops the byte-order marks that open the text, turns CRLF into LF and splits off the front matter, if any.
    static PageDocument parse(QString text);
    // The front-matter text and the body, or nothing when the text has no front-matter block.
    static std::optional<std::pair<QString, QString>> split(QString text);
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

// The date forms of the library. Every date written into front matter or a meta file uses internet(),
// in UTC with "Z", bare. The converters are stateless, so any thread may use them at once.
namespace DateCoding {
// yyyy-MM-ddTHH:mm:ss with "Z" or an offset such as +02:00.
std::optional<QDateTime> parseInternet(QStringView text);
// The same with fractional seconds.
std::optional<QDateTime> parseFractional(QStringView text);
// yyyy-MM-dd HH:mm:ss in the system's time zone.
std::optional<QDateTime> parseSpaced(QStringView text);
// yyyy-MM-dd, midnight UTC.
std::optional<QDateTime> parseDayOnly(QStringView text);
// Tries every form above, then a space in place of the "T" of the internet forms.
std::optional<QDateTime> parse(QStringView text);

QString internet(const QDateTime &date);
QString fractional(const QDateTime &date);
QString spaced(const QDateTime &date);
QString dayOnly(const QDateTime &date);
} // namespace DateCoding

namespace Tagging {
// Trimmed, leading "#"s removed, lower case.
QString normalize(QStringView tag);
} // namespace Tagging
