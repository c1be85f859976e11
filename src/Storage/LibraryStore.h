#pragma once

#include "Platform/Error.h"
#include "Storage/FolderKind.h"
#include "Storage/LibraryModel.h"
#include "Storage/Naming.h"
#include "Storage/PageDocument.h"
#include "Storage/SafeWrite.h"
#include "Storage/YAMLMap.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

class Clock;
class FileJournal;
class LibraryScanner;

// Links from a page into its attachment folder. Link targets are percent-encoded with the URL path
// characters less "(" and ")", which would end a Markdown link target early.
namespace AssetLinks {
// "My%20Notes.assets/photo%201.png" for the folder "My Notes.assets" and the file "photo 1.png".
QString relativePath(const QString &assetsFolder, const QString &file);
// Points the body's link and image targets (and HTML src attributes) from "<old stem>.assets/" to
// "<new stem>.assets/". Other mentions stay as they are.
QString rewrite(const QString &body, const QString &fromStem, const QString &toStem);
// The percent-encoding used for link targets.
QString encode(const QString &text);
} // namespace AssetLinks

// Every change to the library on disk goes through the store. One store per open library; its
// operations are synchronous and must not run at the same time as each other. While `journal` is
// set, each operation records what it did so that the step can be undone and redone. Failure: an operation
// that fails throws a VeltError (StoreError, FileError, SafeWrite::Failure, Trash::Failure) with its sentence.
class LibraryStore {
public:
    // The store's own failure.
    class StoreError : public VeltError {
    public:
        enum class Kind { notFound, invalid };
        // name + " no longer exists on disk."
        static StoreError notFound(const QString &name);
        static StoreError invalid(const QString &sentence);

        Kind kind() const { return m_kind; }
        // The missing item's name, or the sentence.
        const QString &value() const { return m_value; }

    private:
        StoreError(Kind kind, QString value, QString sentence);
        Kind m_kind;
        QString m_value;
    };

    // What a new page is made of.
    struct NewPage {
        QString title;
        QString body;
        std::optional<QString> id;
        std::optional<QString> parentID;
        QStringList tags;
        std::optional<QDateTime> created;
        std::optional<QDateTime> modified;
        std::optional<QString> mode;
        std::optional<qint64> order;
        // Further front-matter keys, written as text values after all others in key order.
        QMap<QString, QString> extra;
    };

    // What a page move does to the page's parent.
    struct KeepParent {};
    struct RemoveParent {};
    struct SetParent {
        QString id;
    };
    using ParentChange = std::variant<KeepParent, RemoveParent, SetParent>;

    // How the store's writes reach the disk, fixed when it is made, so no caller can leave a shared store
    // halfway between the two.
    enum class Writing {
        // Every file is on the disk before its call returns.
        synced,
        // For a notebook built out of sight (createBuildingFolder): pages and attachments are written whole
        // without waiting for the disk, and syncWritten() syncs them all before a synced store reveals it.
        outOfSight,
    };

    // Touches no file.
    explicit LibraryStore(const QString &root);
    LibraryStore(const QString &root, Clock &clock, Writing writing = Writing::synced);
    ~LibraryStore();
    LibraryStore(const LibraryStore &) = delete;
    LibraryStore &operator=(const LibraryStore &) = delete;

    const QString &root() const { return m_root; }
    // What the store stamps dates with.
    Clock &clock() const { return *m_clock; }
    LibraryScanner &scanner() const { return *m_scanner; }
    // The data folder chosen when the store was created (LibraryLayout::dataDirectory).
    const QString &dataDirectory() const { return m_dataDirectory; }

    // A folder that takes the place of the Trash (tests keep out of the user's Trash with it).
    std::optional<QString> trashOverride;
    // Set for the duration of one undoable step; every operation then records into it.
    std::shared_ptr<FileJournal> journal;
    // Told of every file or folder the store has just written, created, moved (both places) or trashed, on
    // the calling thread; the application keeps the watcher's echo of its own writes from counting as outside.
    std::function<void(const QString &path)> onWrite;

    // For callers that hold only a folder's path: a group when it holds ".group.yml", else a notebook
    // when it holds ".notebook.yml", else a section. Any thread may call this.
    static FolderKind kind(const QString &folder);

    // Something is at the path, a dangling symbolic link included.
    static bool itemExists(const QString &path);
    // Sets a file's modification date; false when the file system refuses.
    static bool setModificationDate(const QString &path, const QDateTime &date);

    // ---- The library and its folders

    // Creates the data folder (thrown when that fails) and clears away leftovers of interrupted work.
    void ensureLibrary();
    // A new notebook, group or section folder, never visible under its name without its meta file.
    QString createFolder(const QString &title, const QString &parent, FolderKind kind,
                         const std::optional<QString> &color = std::nullopt,
                         const std::optional<QString> &id = std::nullopt,
                         const std::optional<QDateTime> &created = std::nullopt);
    // Returns the folder's path afterwards.
    QString renameFolder(const QString &folder, FolderKind kind, const QString &title);
    QString moveFolder(const QString &folder, const QString &destination);
    // Reads the folder's meta, applies the edit and writes it back; `touch` stamps "modified".
    void updateFolderMeta(const QString &folder, FolderKind kind, bool touch,
                          const std::function<void(YAMLMap &)> &edit);
    // The same for the data folder's "library.yml"; never stamps "modified".
    void updateLibraryMeta(const std::function<void(YAMLMap &)> &edit);
    // Numbers the folders 0, 1, 2 … in the given order, writing only those whose position changed.
    void setFolderOrder(const QStringList &folders);

    // A hidden folder of the library root in which a whole notebook is built unseen (an import): nothing in
    // it is part of the library until revealFolder() moves it out. A leftover of an interrupted build is
    // trashed by the next ensureLibrary().
    QString createBuildingFolder();
    // Moves a folder built in a building folder into `parent` by one rename, under the name and with the
    // order a folder created there now would get, and removes the building folder when it is left empty.
    // Returns the folder's path afterwards.
    QString revealFolder(const QString &built, const QString &parent, FolderKind kind, const QString &title);
    static bool isBuildingFolder(const QString &name);
    // What a store writing out of sight wrote since the last call, synced as SafeWrite::Unsynced::sync()
    // does (throwing like it); nothing for a synced store.
    void syncWritten(const QString &top, const std::function<void(qsizetype done, qsizetype total)> &progress);

    // Moves the item to the Trash (or the override, or the data folder's "Trash" when the system
    // Trash refuses) and returns where it lies now. Records nothing.
    QString moveToTrash(const QString &url);
    // Brings an item back out of the Trash to where it was, never replacing anything there; the
    // Trash's record of the item goes too. Records nothing.
    void putBackFromTrash(const QString &inTrash, const QString &original);
    // A move that never replaces and records nothing (case-only changes go through a temporary name).
    static void moveItemUnrecorded(const QString &source, const QString &destination);

    // ---- Pages and attachments

    struct CreatedPage {
        QString url;
        QString id;
    };
    // `names`, when given, is the section's names as its only writer keeps them (see Naming::Folder).
    CreatedPage createPage(const NewPage &page, const QString &section, Naming::Folder *names = nullptr);
    // A new page made whole but not written, for a writer on another thread. `pagesAhead`: pages of the
    // section whose files are still to be written, whose names are taken and whose orders count. Throws like
    // createPage() when the section is gone.
    struct PreparedPage {
        QString url;
        QString id;
        PageDocument document;
        std::optional<QDateTime> modified;
    };
    PreparedPage preparePage(const NewPage &page, const QString &section, const QList<PageInfo> &pagesAhead = {},
                             Naming::Folder *names = nullptr) const;
    // Writes a prepared page at its name, or at the next free one when another program took that name
    // since; returns where it is.
    QString writeNewPage(const PreparedPage &page);
    // A name and an ID for a page its caller writes whole later (writePage), in a section whose names only
    // that caller gives out. Nothing is written: a page written once is never replaced while it is new.
    CreatedPage namePage(const QString &title, const QString &section, Naming::Folder &names);
    // The page as it is on disk, for opening it. Only a plain file of at most `largestPage` bytes is read
    // (checked before reading, so a huge file costs nothing and stays untouched); throws VeltError otherwise,
    // StoreError::notFound when it is gone.
    // `bytesRead`, when given, receives the file's bytes as read, for writePageOver().
    PageDocument readPage(const QString &url, QByteArray *bytesRead = nullptr) const;
    // Larger pages are refused: the editor can't usefully edit them.
    static constexpr qint64 largestPage = 20 * 1024 * 1024;
    // Writes the document exactly as given: no key is stamped or changed.
    void writePage(const PageDocument &document, const QString &url);
    // Writes it only while the file still holds `onDisk`, the bytes read before deciding what to write, and
    // answers whether it did: false, with nothing written, when another program changed or removed the file
    // since, however close to the write its change came.
    bool writePageOver(const PageDocument &document, const QString &url, const QByteArray &onDisk);
    // Reads the page, lets `edit` change it (false: nothing to write) and writes it back by writePageOver(),
    // so that another program's change landing in between is read again and edited too, never written over.
    // Answers whether it wrote. Throws like readPage() and writePage(), and a VeltError when the file changed
    // again on every try.
    bool rewritePage(const QString &url, const std::function<bool(PageDocument &)> &edit);
    // Writes the page file's bytes as given, for an edit made on the bytes themselves (a to-do ticked in
    // place), so that nothing else of the page is written afresh.
    void writePageBytes(const QByteArray &data, const QString &url);
    // New title, file name, attachment folder and links into it. Returns the page's path afterwards.
    QString renamePage(const QString &url, const QString &title);
    // A page (with its attachment folder) or a folder, whole.
    void trash(const QString &url);
    QString movePage(const QString &url, const QString &section, const ParentChange &parent = KeepParent{});
    // Numbers the pages 0, 1, 2 … in the given order, writing only those whose position changed.
    void setPageOrder(const QStringList &pages);
    // Stores the bytes beside the page and returns the link to put into the page.
    QString addAttachment(const QString &page, const QByteArray &data, const QString &preferredName);
    QString addAttachmentCopying(const QString &page, const QString &source);
    // The same for a file no one changes again (an import's scratch): a second name for it where the disk
    // allows, so its bytes are not written twice; a copy otherwise.
    QString addAttachmentLinking(const QString &page, const QString &source);

private:
    // Throw VeltError when the path's folder is reached through a link to a folder outside the library,
    // or (checkWritable) when something other than a regular file stands at the path.
    void checkInside(const QString &path) const;
    void checkWritable(const QString &url) const;
    QString now() const;
    void wrote(const QString &path) const
    {
        if (onWrite)
            onWrite(path);
    }
    qint64 nextOrder(const QString &folder) const;
    qint64 nextPageOrder(const QString &section) const;
    void moveItem(const QString &source, const QString &destination);
    QString trashItem(const QString &url);
    void recordedWrite(const QString &url, const QByteArray &data,
                       const std::optional<QDateTime> &modified = std::nullopt);
    void writeFolderMeta(const QString &folder, FolderKind kind, const YAMLMap &map);
    // A free name in the page's attachment folder, which is made when missing.
    QString attachmentTarget(const QString &page, const QString &stem, const std::optional<QString> &ext);
    QString storeAttachment(const QString &page, const QString &stem, const std::optional<QString> &ext,
                            const QByteArray &data);

    QString m_root;
    std::unique_ptr<LibraryScanner> m_scanner;
    QString m_dataDirectory;
    Clock *m_clock;
    // Only in a store writing out of sight.
    std::unique_ptr<SafeWrite::Unsynced> m_unsynced;
};
