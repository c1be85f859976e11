#pragma once

#include "Platform/Clock.h"
#include "Platform/FileStamp.h"
#include "Platform/LatestRequest.h"
#include "Storage/LibraryModel.h"
#include "Storage/LibrarySnapshot.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSet>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class FileWatcher;
class LibraryStore;
class Messages;

// The open library: its store, the snapshot every view shows, loading and reloading it, watching the folder
// for other programs' changes, and telling those apart from the store's own writes.
// Thread: main thread; scans run on the thread pool and land only while their request is the latest (a
// LatestRequest). Failure: never throws; a watcher problem goes to the status line.
class LibrarySession : public QObject {
    Q_OBJECT
public:
    // Makes the store for `root` (made absolute and clean) and its data folder when it can.
    LibrarySession(const QString &root, Messages &messages, Clock &clock, QObject *parent = nullptr);
    ~LibrarySession() override;

    LibraryStore &store() const { return *m_store; }
    // The clock the store stamps dates with.
    Clock &clock() const { return m_clock; }

    // A reference taken here stays whole and reads as it did until control returns to the event loop,
    // whatever write or reload replaces the snapshot meanwhile: a loop over it that writes the library
    // walks the library as it was when the loop began, never freed memory.
    const LibrarySnapshot &snapshot() const { return *m_snapshot; }
    // The same snapshot held, for work that reads it elsewhere without a copy of it.
    std::shared_ptr<const LibrarySnapshot> sharedSnapshot() const { return m_snapshot; }
    // Every assignment notifies, whether or not the snapshot differs, and raises version().
    void setSnapshot(LibrarySnapshot snapshot);
    int version() const { return m_version; }
    // While libraryChanged() is delivered: the sections whose pages alone changed since the snapshot before,
    // so a view may update just their rows; none when anything may have changed.
    const std::optional<QSet<QString>> &changedSections() const { return m_changedSections; }
    // True once a snapshot of the real folder has been applied; never false again.
    bool isLoaded() const { return m_loaded; }
    // While a background load writes the header repairs of a library it has applied: the snapshot names the
    // ids those repairs give, but many files still lack them, so whatever reads the files waits for
    // adoptionFinished() rather than reading each page twice.
    bool isAdopting() const { return m_loadsAdopting > 0; }

    // Scans on the main thread and assigns the result, without the reload's followers (tools and tests).
    void loadNow();
    // Scans off the main thread and applies the snapshot unless a newer load replaced this one. A library
    // whose pages need their headers repaired is applied as soon as it is read (listed()), and the status
    // line counts the repairs up while they are written.
    void reloadInBackground();
    // Scans on the main thread and applies at once.
    void reload();
    // After the store changed pages of these section folders (standardized) and nothing else: reads just
    // those sections again into the current snapshot and applies it at once, naming them in
    // changedSections(), so the change shows before the call returns at a cost that follows the sections
    // rather than the library. `goneIDs`: pages the change took out of the library. A change the sections
    // can't account for (a folder gone, a page met twice), or one made while outside changes are pending,
    // reads the whole library instead.
    void reloadSections(const QSet<QString> &sectionFolders, const QSet<QString> &goneIDs = {});
    // Now when the library is loaded, else once after the next applied snapshot (while `context` lives).
    void whenLibraryLoaded(QObject *context, std::function<void()> action);

    // A page whose file is still being written on another thread (a new page, a renamed one) shows as it
    // will be at once, and every snapshot applied meanwhile shows it so too (not twice once its file is read),
    // until pageWrittenAhead() has been called as often. `isNew`: the page is added when a snapshot lacks it
    // until its first write lands; a renamed page missing from one is gone. A page whose section left the
    // library is left out.
    void showPageAhead(const PageInfo &page, bool isNew);
    void pageWrittenAhead(const QString &pageID);
    // The pages ahead in a section folder: their file names are taken meanwhile, their orders given out.
    QList<PageInfo> pagesAhead(const QString &sectionFolder) const;

    // Replaces the page's entry in the snapshot by a changed copy; nothing for an unknown id.
    void updatePageInfo(const QString &pageID, const std::function<void(PageInfo &)> &change);
    // The least-used colour of the new-notebook order, ties going to the earlier one.
    QString nextNotebookColor() const;

    void startWatching(bool enabled = true);
    bool isWatching() const { return m_watcher != nullptr; }
    // For writers that change many files at once: pauses watching (and so library undo) until bulkWorkDone()
    // has been called as often, each of which reads the whole library: at once, or off the main thread for
    // work that may have added thousands of pages (an import), so the window never waits for the scan.
    enum class Reload { now, inBackground };
    void stopWatchingDuringBulkWork();
    void bulkWorkDone(Reload reload = Reload::now);
    // bulkWorkDone() without the reading: for a writer that has the library read in the background itself.
    void releaseBulkWork();
    int bulkWrites() const { return m_bulkWrites; }
    // One batch of changed paths from the watcher. While a background load writes its repairs the paths
    // wait, and are judged once all of those are known as own writes.
    void filesChanged(const QStringList &paths);
    // A file (or folder) written or deleted beside the store, such as a page's side files: recorded by its path
    // and its stamp now, so that the watcher's echo of it is no outside change.
    void recordOwnWrite(const QString &path);
    // Whether the store wrote the file in the last three seconds (and nobody else since).
    bool isOwnWrite(const QString &path) const;
    // The `onWrite` of a store of this library working off the main thread: each file it tells is stamped
    // there and counts as an own write before the watcher's next batch is judged, as the scanner's repairs do.
    std::function<void(const QString &path)> offThreadWriteRecorder() const;
    // Around a write such a store makes while the main thread goes on: the watcher's paths wait from
    // holdWatcherPaths() until as many releaseWatcherPaths(), so the echo of a write that lands before it
    // is recorded is judged once it is, never as another program's change.
    void holdWatcherPaths() { ++m_loadsWriting; }
    void releaseWatcherPaths();
    // Before the library is changed on the main thread: writes of its files still under way elsewhere (the
    // editor's timed save) are waited for (writesSettling()), so the change reads and writes over them.
    void settleWritesUnderWay() { Q_EMIT writesSettling(); }

    // Whether the reload of the outside changes announced with this ticket is still the one wanted.
    bool isCurrentLoad(LatestRequest::Ticket burst) const { return m_outsideReload.isLatest(burst); }
    // Reloads for the settled outside changes, then calls `then` (while `context` lives) once the new
    // snapshot is applied; false when a newer load took their place. The scan runs off the main thread
    // unless scanOutsideChangesInline() was called.
    bool finishOutsideReload(LatestRequest::Ticket burst, QObject *context = nullptr, std::function<void()> then = {});
    // Tools and tests that load synchronously follow outside changes synchronously as well.
    void scanOutsideChangesInline() { m_outsideScansInline = true; }

Q_SIGNALS:
    // The snapshot was assigned.
    void libraryChanged();
    // A scanned snapshot was applied (loaded, reloaded, or reloaded after outside changes).
    void reloaded();
    // Paths other programs changed, as the watcher reported them (own writes and litter left out).
    void externalPathsChanged(const QStringList &paths);
    // A burst of outside changes is over: the editor session hands over typing, then finishOutsideReload().
    void outsideChangesSettled(LatestRequest::Ticket burst);
    // The first load's snapshot is applied: the library is listed (its header repairs may still be running).
    void listed(int pageCount);
    // The header repairs of a background load are on disk (also when there were none).
    void adoptionFinished(int repairedPages);
    // The snapshot for a burst of outside changes is applied.
    void outsideChangeApplied();
    // Whoever writes library files off the main thread finishes them before this returns.
    void writesSettling();

private:
    // The first event of a burst is handed over at once; later ones are gathered for this long, so that a
    // sync tool's stream arrives in batches.
    static constexpr std::chrono::milliseconds kWatcherLatency{100};
    // A burst is over once it has been quiet this long: long enough that a sync tool's stream ends in one
    // reload, short enough that the list follows an edit within a blink.
    static constexpr std::chrono::milliseconds kSettleWait{150};
    static constexpr std::chrono::milliseconds kOwnWriteWindow{3000};
    struct OwnWriteStamp {
        qint64 mtimeNanoseconds = 0;
        qint64 size = -1; // -1: no file
        bool operator==(const OwnWriteStamp &) const = default;
    };
    static OwnWriteStamp stampOf(const QString &path);
    // `key`: a standardized path.
    void recordOwnWrite(const QString &key, const OwnWriteStamp &stamp);
    void recordOwnWrite(const QString &key, const OwnWriteStamp &stamp, const QDateTime &when);
    // Own writes older than the window no longer hide a change; oldest first, so this costs what it drops,
    // up to a couple of thousand a call.
    void forgetOldOwnWrites();
    // Counts up to `most` of the writes the scanner (or a store off the main thread) told as own writes;
    // true when none are left waiting.
    bool recordScannerWrites(qsizetype most);
    // Judges the watcher's paths, held while a load wrote its repairs or while earlier ones wait, a slice per
    // turn of the event loop once every write told has been recorded.
    void releaseHeldPaths();
    void judgeChangedPaths(const QStringList &paths);
    struct ScannerWrites;
    void applySnapshot(LibrarySnapshot snapshot, std::optional<QSet<QString>> changedSections = std::nullopt);
    void assignSnapshot(LibrarySnapshot snapshot, std::optional<QSet<QString>> changedSections);
    void cancelReloadTask();
    struct PageAhead {
        PageInfo page;
        bool isNew = false;
        int writes = 0; // under way, of which a new page's own is the first
    };
    // Puts the pages ahead into a snapshot about to be applied, naming their sections among the changed ones.
    void overlayPagesAhead(LibrarySnapshot &snapshot, std::optional<QSet<QString>> &changedSections) const;
    QHash<QString, PageAhead> m_pagesAhead;
    // Who waits for an outside change to be applied.
    struct OutsideFollower {
        QPointer<QObject> context;
        bool hadContext = false;
        std::function<void()> then;
    };
    void rescanOutside(LatestRequest::Ticket burst, LatestRequest::Ticket load, OutsideFollower follower, bool whole);

    Messages &m_messages;
    Clock &m_clock;
    std::shared_ptr<LibraryStore> m_store;
    std::shared_ptr<const LibrarySnapshot> m_snapshot;
    int m_version = 0;
    std::optional<QSet<QString>> m_changedSections;
    bool m_loaded = false;
    bool m_outsideScansInline = false;
    // The burst of outside changes being waited for or scanned: a newer burst moves it on.
    LatestRequest m_outsideReload;
    // The snapshot that may land: every load moves it on, so that one started earlier never lands after.
    LatestRequest m_loads;
    ScheduledCall m_reloadSleep;
    std::unique_ptr<FileWatcher> m_watcher;
    bool m_watchEnabled = false;
    int m_bulkWrites = 0;
    // Files the store wrote, when, and what they looked like right after: an event on such a file counts
    // as outside once the file differs from that.
    QHash<QString, QDateTime> m_ownWrites;
    QHash<QString, OwnWriteStamp> m_ownWriteStamps;
    std::deque<std::pair<QDateTime, QString>> m_ownWriteOrder;
    std::shared_ptr<ScannerWrites> m_scannerWrites;
    // Background loads writing their repairs, and other writes held (holdWatcherPaths). The scanner reports
    // a batch's files once the whole batch is on disk, so the watcher's echo of a file may come first: while
    // any load writes, the watcher's paths wait here and are judged once every repair has been reported.
    int m_loadsWriting = 0;
    // Background loads whose applied snapshot is still having its repairs written.
    int m_loadsAdopting = 0;
    std::deque<QStringList> m_heldPaths;
    qsizetype m_heldJudged = 0; // of the first batch
    bool m_releaseQueued = false;
    bool m_judgingBacklog = false;
    // Writes taken from the scanner's list, recorded as own writes from the front a slice at a time.
    QList<std::pair<QString, FileStamp>> m_writesToRecord;
    qsizetype m_writesRecorded = 0;
    // The burst of outside changes being followed: since when, and the folders it touched.
    QElapsedTimer m_outsideSince;
    QSet<QString> m_outsideFolders;
    // Whether the burst touched page files only, so that reading their sections again is enough.
    bool m_outsideOnlyPages = true;
};
