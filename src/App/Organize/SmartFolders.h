#pragma once

#include "Index/SearchQuery.h"
#include "Storage/JsonEncoder.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A saved search: a name and an icon over the text and filters of a query. The start of the modification
// range is kept as a number of days before the moment the folder is opened, so it moves with time; the
// query's limit is not kept.
// Thread: any (a plain value). Failure: none; the store's file work says its own.
struct SmartFolder {
    QString id;
    QString name;
    QString text;
    QStringList tags;
    QStringList notebookIDs;
    bool hasOpenTodos = false;
    bool hasAttachments = false;
    std::optional<qint64> modifiedWithinDays;
    std::optional<QDateTime> modifiedTo;
    std::optional<QDateTime> createdFrom;
    std::optional<QDateTime> createdTo;
    std::optional<QString> scope;
    std::optional<QString> scopeID;
    QString sort;
    QString icon;

    static inline const QString defaultIcon = QStringLiteral("folder.badge.gearshape");

    // A new folder with a fresh id; `now` turns the query's modification start into a day count.
    static SmartFolder fromQuery(const QString &name, const SearchQuery &query, const QDateTime &now);
    // The query the folder stands for at `now`, with the default limit.
    SearchQuery query(const QDateTime &now) const;
    // What the folder looks for in words: “text” · #tag · open to-dos · attachments · changed in the
    // last N days. Empty when it looks for nothing it can describe.
    QString describe() const;

    bool operator==(const SmartFolder &) const = default;
};

// The library's "saved-searches.json". Loading never fails: a missing file is an empty list. A file
// that is there but does not read is set aside (its bytes kept) before a save would replace it.
// Synchronous file work on the calling thread.
class SmartFolderStore {
public:
    explicit SmartFolderStore(QString url) : m_url(std::move(url)) {}
    static QString fileName() { return QStringLiteral("saved-searches.json"); }

    const QString &url() const { return m_url; }

    struct Loaded {
        QList<SmartFolder> folders;
        // The file is there but could not be read as a list of smart folders.
        bool unreadable = false;
    };
    Loaded load() const;

    // Replaces the file with `folders`. When the file on disk does not read, it is first renamed to a
    // free "saved-searches (unreadable).json" beside it, whose path is returned so the caller can say
    // so. Throws FileError, VeltError or SafeWrite::Failure; the old file is then untouched.
    std::optional<QString> save(const QList<SmartFolder> &folders) const;

    static JsonValue toJson(const QList<SmartFolder> &folders);
    static std::optional<QList<SmartFolder>> decode(const QByteArray &bytes);

private:
    QString m_url;
};
