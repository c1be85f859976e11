#pragma once

#include "Platform/Clock.h"
#include "Platform/FileStamp.h"
#include "Storage/FolderKind.h"
#include "Storage/FolderMeta.h"
#include "Storage/LibraryModel.h"
#include "Storage/LibrarySnapshot.h"
#include "Storage/PageDocument.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Reads the library folder into a snapshot, repairing missing keys and duplicate ids on disk, and
// keeps the page cache so that a rescan costs one stat per unchanged page. Thread-safe: scans are
// serialised, and the cache is guarded by its own lock that is never held across file I/O. Failure: nothing
// throws; what can't be read is left out, and a repair that can't be written logs one line and waits for a
// later scan.
class LibraryScanner {
public:
    explicit LibraryScanner(QString root);
    LibraryScanner(const LibraryScanner &) = delete;
    LibraryScanner &operator=(const LibraryScanner &) = delete;

    const QString &root() const { return m_root; }

    // When false, a scan computes the same snapshot but writes nothing (the root's creation excepted).
    bool adoptsUnknownFiles = true;
    // How many threads read the sections' pages during a scan (at most one per processor); 1 reads them
    // all on the scanning thread. The snapshot and the repairs are the same either way: whatever has to be
    // written is read and written on the scanning thread, in the order of the walk.
    int readThreads = 4;
    // Called with a page's path after the scanner has read it for a repair and just before it checks
    // that the file is unchanged and writes it. Tests use it to play another program saving meanwhile.
    std::function<void(const QString &path)> beforeRepairWrite;

    // What a folder meta file's age is told by: one changed within settleTime of being read is read again
    // on the next scan, as a change within the same clock tick would leave its times as they were.
    const Clock *clock = &Clock::system();
    // Coarser than any file system's clock tick: a file changed this long before it was examined can't
    // change again within that tick, so a later change gives it new times.
    static constexpr std::chrono::milliseconds settleTime{3000};

    // Called on the scanning thread with each file a repair has just replaced (a page, or a folder's meta
    // file) and the stamp it now has.
    std::function<void(const QString &path, const FileStamp &stamp)> onWrite;

    // What a scan reports on the way, on the scanning thread: the library as read, as soon as the pages
    // and folders carry the ids their repairs will write (only when there are repairs to write), and the
    // page repairs written so far of all.
    struct Adoption {
        std::function<void(const LibrarySnapshot &)> listed;
        std::function<void(qsizetype written, qsizetype total)> progress;
    };
    LibrarySnapshot scan(const Adoption &adoption = {});
    // Makes a scan under way end without reading further sections, writing or handing out anything (what it
    // returns was read in part), and every later scan likewise: the library's session does this as it ends,
    // so that a quit does not wait for the rest of a large library to be read. Repairs only begin once every
    // page is read, and a scan that began them writes them all. Any thread; not undone.
    void stop() { m_stopping.store(true); }
    // Reads again only the pages of the given section folders (standardized) and puts them into a copy
    // of `previous`, lookups included, at a cost that follows those sections rather than the library.
    // None when a folder is no longer one of its sections or a page read shares its id with a page
    // elsewhere: only a whole scan sorts those out.
    std::optional<LibrarySnapshot> rescanSections(const LibrarySnapshot &previous, const QSet<QString> &sectionFolders);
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

    // The pages at files another program is changing now (one burst of outside changes), as the library
    // showed them before: a file read at such a path without an id is that page written back without its
    // front matter (git restoring a version committed before the library gave it one), not a new page, and
    // keeps its id, title, creation time, order and parent. The first page remembered for a path stands
    // until forgetFormerPages(). A file there with an id of its own is whatever that id says.
    void rememberFormerPages(const QList<PageInfo> &pages);
    void forgetFormerPages();

private:
    // The page sits at `index` in `pages`, a list shared with the section's page list that it was read
    // for, so a large library keeps one copy of each page rather than one more for the cache.
    struct CacheEntry {
        FileStamp stamp;
        QList<PageInfo> pages;
        qsizetype index = 0;
        quint64 generation = 0; // new for every entry stored (from 1), so that a replaced entry never looks the same
    };
    // What one scan remembers between its walks: the cache keys that it added itself, so that pages the
    // cache knew before the scan win duplicate ids without copying the whole key set up front.
    // A folder by device and inode, however it was reached.
    using FolderIdentity = std::pair<quint64, quint64>;
    // A folder as a stat of it found it: any entry added to it, removed or renamed changes its times.
    struct FolderStamp {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 mtimeNanoseconds = 0;
        qint64 changeNanoseconds = 0;
        bool operator==(const FolderStamp &) const = default;
    };
    // A page's header repair, planned while reading and written once the whole library is read.
    struct PendingRepair {
        QString key;
        FileStamp stamp; // the file as read: a file that differs by then is left for the next scan
        YAMLMap meta;
    };
    // A folder's meta file as a scan last read it, known by its inode, times and size: a rescan stats
    // the file instead of reading and parsing it again.
    struct MetaMemo {
        quint64 inode = 0;
        FileStamp stamp;
        qint64 changeNanoseconds = 0;
        FolderMeta meta; // as read, before any id it lacked was given
        // The file was last changed well before it was read: a change within the file system's clock
        // tick of that read could leave the same times and size, so only a settled memo is trusted.
        bool settled = false;
        bool sameFile(const MetaMemo &o) const
        {
            return inode == o.inode && stamp == o.stamp && changeNanoseconds == o.changeNanoseconds;
        }
    };
    // A folder's meta file given the id it lacked (or shared), planned during the walk and written once
    // the library is listed, like the pages' repairs.
    struct PendingMeta {
        QString file;
        FolderMeta meta;
        std::optional<MetaMemo> read; // the file as read; none when there was none
    };
    // What a scan writes into one section folder once the library is listed.
    struct SectionWrites {
        QList<PendingRepair> pages;
        std::optional<PendingMeta> meta;
    };
    struct ScanState {
        QList<SectionWrites> writes;    // by section, in walk order
        QList<PendingMeta> folderMetas; // the notebooks' and groups'
        QHash<QString, MetaMemo> metas;      // by meta file: what this scan read, to replace the old memos
        QList<QString> addedKeys;
        QSet<QString> sectionsSeen;
        QSet<FolderIdentity> visited; // every folder the walk has taken, the root included
        // Folders taken before this walk began, when it is one of several walked apart: looked up there
        // rather than copied into each walk's own set.
        const QSet<FolderIdentity> *takenBefore = nullptr;
        // Every folder is stat-ed for its identity and kind, as after a guess that proved wrong.
        bool exact = false;
        // A folder taken by its listing's word proved other than it was taken for (a section with a
        // group's meta file, or a mount point): the walk is made again, exact.
        bool misjudged = false;
        qint64 startNanoseconds = 0;  // the clock when the scan began, before any folder was examined
        qsizetype metasFresh = 0;     // notebooks' and groups' meta files read from the file, not a memo
    };
    // A section's page list as the last scan built it, with the cache entries it came from (the keys
    // are the pages' urls). While the folder lists the same page files and each still has that very
    // entry with a matching stamp, the list is handed on as it is, shared, instead of being built again.
    struct SectionMemo {
        QString sectionID;
        QList<quint64> generations;
        QList<PageInfo> pages;
        // For each page file in the order the folder listed them, its place in `pages`: an unchanged folder
        // lists them in the same order, so a rescan matches them without sorting the names first.
        QList<qsizetype> listed;
        QByteArray names;        // the page files' names in that order, each ended by a NUL
        QList<FileStamp> stamps; // by place in `pages`, as the cache entries had them at `epoch`
        // The cache's epoch when its entries were last found as the memo says: while the cache keeps that
        // epoch, no entry has been dropped, replaced or restamped, and only the files need a look.
        quint64 epoch = 0;
    };
    // One section's part of a scan, kept apart so that sections can be read on several threads and then
    // recorded in the order of the walk.
    struct SectionScan {
        QString folder;
        QString id;
        bool mayWrite = true;    // false on a helper thread: a section whose pages share an id is left alone...
        bool needsWrite = false; // ... and says so here, to be read again on the scanning thread
        bool listed = false;     // the folder could be listed
        bool keepMemo = false;   // the memo was handed on as it is
        FolderStamp stamp;       // the folder as its parent's listing examined it, or, when guessed, its own listing
        bool guessed = false;    // its identity was taken from its parent's listing
        bool trusted = false;    // it was taken for a plain section because the last scan found it one
        bool misjudged = false;  // ... and wrongly: nothing was read
        bool groupFileListed = true; // its own listing named a group's meta file, or was cut short
        QString metaFile;
        bool metaFound = false;  // the folder has a meta file, read into metaRead
        bool metaFresh = false;  // ... read from the file rather than taken from its memo
        MetaMemo metaRead;
        std::optional<PendingMeta> metaWrite;
        std::optional<SectionMemo> last; // the memo the last scan left, taken before any section is read
        std::optional<SectionMemo> memo; // the memo to keep; none forgets the old one
        QList<QString> addedKeys;
        QList<PageInfo> pages;
        QList<PendingRepair> repairs;
    };
    // How readPage() found a page, for a caller that stores the cache entries of a whole section at once.
    struct PageRead {
        bool wasCached = false;  // the cache knew the path, whatever its stamp
        bool hit = false;        // ... with the same stamp: the page came from there
        quint64 generation = 0;  // of the entry a hit came from
        FileStamp stamp;         // to store with a page that was read; a hit's too
        std::optional<PendingRepair> repair; // its header repair, left to the caller
    };
    struct Subfolder;

    LibrarySnapshot scanOnce(ScanState &state);
    // Drops what the misjudged walk read and planned since `addedBefore` keys were added, and walks again,
    // stat-ing every folder.
    LibrarySnapshot scanAgainExactly(ScanState &state, qsizetype addedBefore);
    // Leaves the sections' pages empty and lists the sections in `sections`, in walk order.
    // The notebooks' walks of containerChildren() on the read threads, put together in walk order, with the
    // sections' meta files read; false, with nothing done, when they have to be walked one after another.
    bool walkNotebooksApart(const QList<Subfolder> &folders, LibrarySnapshot &snapshot, QList<SectionScan> &sections,
                            ScanState &state);
    // Reads the groups' meta files but gives no ids: claimIDs() does, once the sections' meta files are read.
    QList<ContainerChild> containerChildren(const Subfolder &folder, QList<SectionScan> &sections, ScanState &state);
    // True when the walk met the folders of the last scan, in its order and each with the meta file it had:
    // then each section in `sections` is given the id it had, as claiming them again would.
    bool tookLastFolderIDs(const LibrarySnapshot &walked, QList<SectionScan> &sections, const ScanState &state) const;
    // Gives the folders their ids in walk order, the sections theirs from `sections` from `next` on.
    void claimIDs(QList<ContainerChild> &children, const QString &notebookID, QSet<QString> &seen,
                  QList<SectionScan> &sections, qsizetype &next, ScanState &state);
    // Runs `work(i)` for every i below `count` on up to readThreads threads, this one included.
    template <typename Work>
    void onThreads(qsizetype count, Work &&work) const;
    // With `filed`, the sections' pages are also filed there by id, in walk order, by the scanning thread
    // between its reads; false when that could not be done for every section.
    bool readSections(QList<SectionScan> &sections, ScanState &state, PageLookup *filed = nullptr);
    void recordSection(SectionScan &section, ScanState &state);
    // A meta file as it is now, through its memo; false when there is no regular file to read. `fresh` tells
    // whether the file itself was read. Reads no scanner state but the memos, so helper threads may call it
    // while the scanning thread waits.
    bool readMeta(const QString &file, MetaMemo &into, bool *fresh = nullptr) const;
    void readSectionMeta(SectionScan &section) const;
    // A folder's meta file as a scan reads it, without the id repair: withID() gives that.
    FolderMeta scannedMeta(const QString &folder, FolderKind kind, ScanState &state);
    // Gives a meta that has no id one (and a creation time); sets `given` when it did. Writes nothing.
    static FolderMeta withID(FolderMeta meta, const QString &folder, bool *given = nullptr);
    // The folder's id, `id` (the one `meta` holds) or a new one in `meta` (and `given` set) when it has none or
    // one taken before.
    static QString uniqueID(FolderMeta &meta, QString id, QSet<QString> &seen, bool *given);
    // Gives a folder met by the walk its id, and plans the meta file's repair when it needed one.
    QString claimFolder(FolderMeta &meta, const QString &folder, FolderKind kind, QSet<QString> &seen,
                        ScanState &state, std::optional<PendingMeta> *plan = nullptr);
    // Writes what the scan planned, the folders' meta files first and then the sections' files, a few
    // sections to a batch; `progress` counts the pages.
    void writePlanned(ScanState &state, const std::function<void(qsizetype, qsizetype)> &progress);
    // Sorted by name; without `state`, every subfolder; with it (only a scan passes it), those its walk has not
    // met before, which its visited set then holds, and a section folder that was a plain one on the last scan
    // is not asked for a group's meta file. `expected` is the folder as its parent's listing took it: a wrong
    // guess of its identity marks the scan misjudged.
    QList<Subfolder> listSubfolders(const QString &folder, ScanState *state = nullptr,
                                    const Subfolder *expected = nullptr) const;
    // A section's pages, and with `scan`, its memo and planned repairs (SectionPages reads them phase by phase).
    class SectionPages;
    QList<PageInfo> pagesIn(const QString &sectionFolder, const QString &sectionID, SectionScan *scan);
    // `dirFd` is the open section folder and `name` the file's name in it, or AT_FDCWD and the whole path.
    // With `read`, a page read from its file is left for the caller to store (storeSection); without,
    // it is stored at once. `text` is room for the front matter, reused from page to page.
    // `listedRegular`: the folder listing says the name is a regular file; `knownCached`, whether the cache
    // knew the key a moment ago (else it is looked up).
    std::optional<PageInfo> readPage(int dirFd, const char *name, const QString &key, const QString &sectionID,
                                     QList<QString> *added, PageRead *read = nullptr, QString *text = nullptr,
                                     bool listedRegular = false, const bool *knownCached = nullptr);
    // Stores a page read from its file under `key` at once, or leaves that to storeSection (with `read`).
    PageInfo keep(PageInfo page, const QString &key, const FileStamp &stamp, PageRead *read);
    void storeSection(const QList<PageInfo> &pages, const QList<PageRead> &reads, QList<quint64> &generations,
                      const QList<PageInfo> &previous);
    std::optional<PageInfo> giveNewID(const QString &url, const QString &sectionID);
    std::optional<PageInfo> formerPage(const QString &key) const;
    // Writes the repairs of files still as they were read, together; returns the new stamps of those written.
    QHash<QString, FileStamp> writeRepairs(const QList<PendingRepair> &repairs, const QList<PendingMeta> &metas = {});
    // writeRepairs in two halves, so that one batch is put together while the one before reaches the disk:
    // the files read, repaired and staged (on helper threads, reading no scanner state), then checked and
    // committed on the scanning thread.
    struct StagedRepairs;
    static std::unique_ptr<StagedRepairs> stageRepairs(QList<PendingRepair> repairs, QList<PendingMeta> metas);
    QHash<QString, FileStamp> commitRepairs(StagedRepairs &staged);
    // A page rewritten by a repair stays in the cache under its new stamp.
    void restamp(const QString &key, const FileStamp &before, const FileStamp &after);
    void writeMeta(const FolderMeta &meta, const QString &folder, FolderKind kind) const;

    QString m_root;
    mutable QMutex m_lock; // guards m_pageCache and m_formerPages
    QHash<QString, CacheEntry> m_pageCache;
    QHash<QString, PageInfo> m_formerPages; // guarded by m_lock
    std::atomic<bool> m_hasFormerPages = false; // spares a page repair the lock while there are none
    quint64 m_nextGeneration = 1; // guarded by m_lock
    // Moves, under m_lock, whenever a cache entry is dropped, replaced or restamped (see SectionMemo::epoch).
    std::atomic<quint64> m_cacheEpoch = 0;
    // How many sections the scan under way reads (set before its threads start): an empty cache is sized
    // for them once their first is stored, instead of being built again at every doubling under the lock.
    std::atomic<qsizetype> m_sectionsReading = 0;
    std::atomic<bool> m_stopping = false;
    QMutex m_scanLock; // two overlapping scans could give one file two different new ids
    // Guarded by m_scanLock: what the last scan produced, reused while nothing changed.
    QHash<QString, SectionMemo> m_sectionMemos;
    QHash<QString, MetaMemo> m_metaMemos;
    // Section folders whose own listing named no group's meta file, by the stamp they had, taken long
    // after their last change: while a folder keeps that stamp, no such file can have come since.
    QHash<QString, FolderStamp> m_plainSections;
    std::optional<LibrarySnapshot> m_lastSnapshot;
};
