#pragma once

#include "Storage/FrontMatter.h"
#include "Storage/LibraryModel.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>

#include <optional>

// What a page file looked like when it was last read: a cache entry stays valid while both match.
struct FileStamp {
    double mtime = 0; // seconds since 1970 UTC, nanoseconds as the fraction
    qint64 size = 0;

    // Follows symbolic links; nothing when the file is gone or cannot be examined.
    static std::optional<FileStamp> of(const QString &path);
    bool operator==(const FileStamp &) const = default;
};

// Reads the library folder into a snapshot, repairing missing keys and duplicate ids on disk, and
// keeps the page cache so that a rescan costs one stat per unchanged page. Thread-safe: scans are
// serialised, and the cache is guarded by its own lock that is never held across file I/O.
class LibraryScanner {
public:
    explicit LibraryScanner(QString root);
    LibraryScanner(const LibraryScanner &) = delete;
    LibraryScanner &operator=(const LibraryScanner &) = delete;

    const QString &root() const { return m_root; }

    // When false, a scan computes the same snapshot but writes nothing (the root's creation excepted).
    bool adoptsUnknownFiles = true;

    LibrarySnapshot scan();
    FolderMeta folderMeta(const QString &folder, FolderKind kind);
    QStringList subfolders(const QString &folder) const;
    QList<PageInfo> pages(const QString &sectionFolder, const QString &sectionID);
    std::optional<PageInfo> pageInfo(const QString &url, const QString &sectionID);
    // The page's front matter, read without reading the whole file; the body is not the page's body.
    static PageDocument readHeader(const QString &url);

    // Cache upkeep for everyone who changes files: paths are standardized by the callee.
    void forgetPage(const QString &path);
    void forgetAllPages();
    QSet<QString> cachedPaths() const;

private:
    struct CacheEntry {
        FileStamp stamp;
        PageInfo page;
    };

    QString m_root;
    mutable QMutex m_lock; // guards m_pageCache only
    QHash<QString, CacheEntry> m_pageCache;
    QMutex m_scanLock; // two overlapping scans could give one file two different new ids
};
