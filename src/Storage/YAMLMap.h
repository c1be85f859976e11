#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <type_traits>

// The small, line-oriented YAML of page front matter and folder meta files. Values are kept as the raw
// text that stands in the file, so keys and values this dialect does not understand pass through a
// rewrite unchanged; typed readers interpret the raw text only when asked. A value; any thread. Failure:
// none; any text parses, and a line that is no entry and continues none is dropped.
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
