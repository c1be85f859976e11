
#include "App/Library/LibrarySession.h"

#include "App/Core/AppLog.h"
#include "App/Core/Messages.h"
#include "Platform/FileOps.h"
#include "Platform/OffThread.h"
#include "Platform/ThreadPriority.h"
#include "Storage/FileWatcher.h"
#include "Storage/LibraryScanner.h"
#include "Storage/LibraryStore.h"
#include "Storage/YAMLMap.h"
#include "Storage/LibrarySnapshot.h"
#include "Storage/StorageLog.h"
#include "App/Core/NamedColors.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFuture>
#include <QFutureWatcher>
#include <QLocale>
#include <QMutex>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <functional>

#include <utility>

using namespace std::chrono_literals;

namespace {

LibrarySnapshot emptySnapshot(const QString &root)
{
    LibrarySnapshot snapshot;
    snapshot.root = root;
    snapshot.rebuildLookups();
    return snapshot;
}

bool isLitter(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return name.endsWith(QLatin1String(".tmp")) || name == QLatin1String(".DS_Store");
}

// Of the data folder only what the user may edit by hand counts: saved searches, templates, modes. The folder
// itself is no part of the library either: its making on a first start was taken for a change to the library's
// shape, which read the whole library again as soon as the first scan was over.
bool isIgnoredDataFile(const QString &path, const QString &dataFolder, const QString &dataMarker)
{
    if (QDir::cleanPath(path) == dataFolder)
        return true;
    return path.contains(dataMarker) && !path.contains(dataMarker + QLatin1String("saved-searches")) &&
           !path.contains(dataMarker + QLatin1String("templates")) && !path.contains(dataMarker + QLatin1String("modes"));
}

// A scan with its start and end in the timing log.
LibrarySnapshot timedScan(LibraryScanner &scanner, const LibraryScanner::Adoption &adoption = {})
{
    qCInfo(lcTiming) << "scan started";
    QElapsedTimer timer;
    timer.start();
    LibrarySnapshot snapshot = scanner.scan(adoption);
    qCInfo(lcTiming).noquote() << QStringLiteral("scan ended: %1 pages in %2 ms")
                                      .arg(snapshot.pagesByID.size())
                                      .arg(timer.elapsed());
    return snapshot;
}

bool isPageFile(const QString &path) { return path.endsWith(QLatin1String(".md"), Qt::CaseInsensitive); }

// The pages `snapshot` shows at these files (clean paths), found through their sections' folders.
QList<PageInfo> pagesAt(const LibrarySnapshot &snapshot, const QSet<QString> &paths)
{
    QSet<QString> folders;
    for (const QString &path : paths)
        folders.insert(QFileInfo(path).path());
    QList<PageInfo> pages;
    for (const SectionInfo &section : snapshot.sectionsByID) {
        if (!folders.contains(section.url))
            continue;
        for (const PageInfo &page : section.pages)
            if (paths.contains(page.url))
                pages.append(page);
    }
    return pages;
}

struct Rescan {
    LibrarySnapshot snapshot;
    std::optional<QSet<QString>> sectionIDs; // the sections read again, when nothing else changed
};

// Reads the pages of `sectionFolders` again into a copy of `previous`, with the ids of those sections;
// none when only a whole scan can sort the change out.
std::optional<Rescan> rescanSectionsOf(LibraryScanner &scanner, const LibrarySnapshot &previous,
                                       const QSet<QString> &sectionFolders)
{
    QElapsedTimer timer;
    timer.start();
    std::optional<LibrarySnapshot> partial = scanner.rescanSections(previous, sectionFolders);
    if (!partial)
        return std::nullopt;
    QSet<QString> ids;
    for (const SectionInfo &section : std::as_const(partial->sectionsByID))
        if (sectionFolders.contains(section.url))
            ids.insert(section.id);
    qCInfo(lcTiming).noquote()
        << QStringLiteral("sections read again: %1 in %2 ms").arg(sectionFolders.size()).arg(timer.elapsed());
    return Rescan{std::move(*partial), std::move(ids)};
}

// An outside change to pages only needs their sections read again; anything else (a folder, a folder's
// own file, the root for a lost event queue) may have changed the library's shape and reads it all.

Rescan rescanAfterOutsideChange(LibraryScanner &scanner, const LibrarySnapshot &previous,
                                const std::optional<QSet<QString>> &sectionFolders)
{
    if (sectionFolders)
        if (std::optional<Rescan> partial = rescanSectionsOf(scanner, previous, *sectionFolders))
            return std::move(*partial);
    return {timedScan(scanner), std::nullopt};
}

// `snapshot` without the pages of `ids`, in the tree and the lookups that hold them, so that a rescan of
// their sections finds them gone on purpose rather than moved somewhere unread.
LibrarySnapshot withoutPages(LibrarySnapshot snapshot, const QSet<QString> &ids)
{
    QSet<QString> sections;
    for (const QString &id : ids)
        if (const auto page = snapshot.pagesByID.constFind(id); page != snapshot.pagesByID.cend())
            sections.insert(page->sectionID);
    if (sections.isEmpty())
        return snapshot;
    auto drop = [&ids](QList<PageInfo> &pages) { pages.removeIf([&ids](const PageInfo &p) { return ids.contains(p.id); }); };
    std::function<void(QList<ContainerChild> &)> dropIn = [&](QList<ContainerChild> &children) {
        for (ContainerChild &child : children) {
            if (SectionInfo *section = child.section()) {
                if (sections.contains(section->id))
                    drop(section->pages);
            } else if (GroupInfo *group = child.group()) {
                dropIn(group->children);
            }
        }
    };
    for (NotebookInfo &notebook : snapshot.notebooks)
        dropIn(notebook.children);
    for (const QString &section : std::as_const(sections))
        if (const auto it = snapshot.sectionsByID.find(section); it != snapshot.sectionsByID.end())
            drop(it->pages);
    for (const QString &id : ids)
        snapshot.pagesByID.remove(id);
    return snapshot;
}

// A replaced snapshot, kept whole until control returns to the event loop the replacement happened in:
// a caller may still be walking it (a loop over the notebooks that writes each), and a write inside the
// loop must not free what the loop stands on. Then it is let go on the pool, as a large library's lists
// must be. Deleted with the session at the latest.
class ReplacedSnapshot : public QObject {
public:
    ReplacedSnapshot(std::shared_ptr<const LibrarySnapshot> snapshot, QObject *session)
        : QObject(session), m_snapshot(std::move(snapshot))
    {
        deleteLater();
    }
    ~ReplacedSnapshot() override { releaseOffThread(std::move(m_snapshot)); }

private:
    std::shared_ptr<const LibrarySnapshot> m_snapshot;
};

} // namespace

// What the scanner (or another store off the main thread) wrote on its own thread, waiting for the main thread to count it as the store's own
// write before the watcher's echo of it is judged.
struct LibrarySession::ScannerWrites {
    QMutex lock;
    QList<std::pair<QString, FileStamp>> written;
};

LibrarySession::LibrarySession(const QString &root, Messages &messages, Clock &clock, QObject *parent)
    : QObject(parent), m_messages(messages), m_clock(clock)
{
    const QString libraryRoot = FileOps::standardized(root);
    m_store = std::make_shared<LibraryStore>(libraryRoot, m_clock);
    m_snapshot = std::make_shared<const LibrarySnapshot>(emptySnapshot(libraryRoot));
    // The store may outlive the session in a scan still running; the guard keeps it from calling back.
    QPointer<LibrarySession> self(this);
    m_store->onWrite = [self](const QString &path) {
        if (self)
            self->recordOwnWrite(path);
    };
    m_scannerWrites = std::make_shared<ScannerWrites>();
    m_store->scanner().onWrite = [writes = m_scannerWrites](const QString &path, const FileStamp &stamp) {
        QMutexLocker locker(&writes->lock);
        writes->written.append({path, stamp});
    };
    try {
        m_store->ensureLibrary();
    } catch (const VeltError &error) {
        // The scan creates the root itself; a data folder that can't be made shows up at the first write.
        qCWarning(lcApp).noquote() << "Library folder not prepared:" << error.sentence() << error.details();
    }
}

LibrarySession::~LibrarySession()
{
    // A scan still reading a large library would hold up the application's end (its pool is waited for).
    m_store->scanner().stop();
    cancelReloadTask();
    m_store->onWrite = nullptr;
}

bool LibrarySession::recordScannerWrites(qsizetype most)
{
    {
        QMutexLocker locker(&m_scannerWrites->lock);
        if (m_writesToRecord.isEmpty())
            m_writesToRecord.swap(m_scannerWrites->written);
        else
            m_writesToRecord += std::exchange(m_scannerWrites->written, {});
    }
    // The scanner's paths are already standardized: they grow from the store's root by file names.
    const QDateTime now = m_clock.now();
    // Room for the whole backlog at its first slice, while the tables are small: growing them slice by slice
    // would now and then move every entry already in, a stall of its own.
    const qsizetype waiting = m_writesToRecord.size() - m_writesRecorded;
    m_ownWrites.reserve(m_ownWrites.size() + waiting);
    m_ownWriteStamps.reserve(m_ownWriteStamps.size() + waiting);
    const qsizetype end = std::min(m_writesToRecord.size(), m_writesRecorded + most);
    for (; m_writesRecorded < end; ++m_writesRecorded) {
        const auto &[path, stamp] = m_writesToRecord.at(m_writesRecorded);
        recordOwnWrite(path, {stamp.mtimeNanoseconds, stamp.size}, now);
    }
    if (m_writesRecorded < m_writesToRecord.size())
        return false;
    releaseOffThread(std::exchange(m_writesToRecord, {}));
    m_writesRecorded = 0;
    return true;
}

// ---------------------------------------------------------------- The snapshot and loading

void LibrarySession::setSnapshot(LibrarySnapshot snapshot)
{
    assignSnapshot(std::move(snapshot), std::nullopt);
}

void LibrarySession::assignSnapshot(LibrarySnapshot snapshot, std::optional<QSet<QString>> changedSections)
{
    m_changedSections = std::move(changedSections);
    new ReplacedSnapshot(std::exchange(m_snapshot, std::make_shared<const LibrarySnapshot>(std::move(snapshot))), this);
    ++m_version;
    Q_EMIT libraryChanged();
}

void LibrarySession::cancelReloadTask()
{
    m_outsideReload.invalidate();
    m_reloadSleep.cancel();
}

void LibrarySession::applySnapshot(LibrarySnapshot snapshot, std::optional<QSet<QString>> changedSections)
{
    overlayPagesAhead(snapshot, changedSections);
    const qsizetype pages = snapshot.pagesByID.size();
    assignSnapshot(std::move(snapshot), std::move(changedSections));
    qCInfo(lcTiming).noquote() << QStringLiteral("snapshot applied: %1 pages").arg(pages);
    m_loaded = true;
    Q_EMIT reloaded();
}

void LibrarySession::loadNow()
{
    m_loads.invalidate();
    LibrarySnapshot scanned = m_store->scanner().scan();
    std::optional<QSet<QString>> changed;
    overlayPagesAhead(scanned, changed);
    setSnapshot(std::move(scanned));
    m_loaded = true;
}

void LibrarySession::reloadInBackground()
{
    cancelReloadTask();
    const LatestRequest::Ticket load = m_loads.issue();
    // The scan keeps the store (and so its scanner) alive should the session go first. Its first result
    // is the library as read when header repairs follow, its last the library as scanned; progress counts
    // the repairs written.
    std::shared_ptr<LibraryStore> store = m_store;
    QThreadPool *const pool = &lowPriorityPool(); // the scan lowers its thread
    // Set before the listed result is added, so it is seen with that result.
    auto repairsFollow = std::make_shared<std::atomic<bool>>(false);
    QFuture<LibrarySnapshot> future = QtConcurrent::run(pool, [store, repairsFollow](QPromise<LibrarySnapshot> &promise) {
        // The window comes first: the scan's reading and writing threads inherit this.
        lowerThisThreadTo(QThread::LowPriority);
        QElapsedTimer timer;
        timer.start();
        qsizetype repaired = 0;
        bool listed = false;
        LibraryScanner::Adoption adoption;
        adoption.listed = [&promise, &listed, &repairsFollow](const LibrarySnapshot &snapshot) {
            listed = true;
            repairsFollow->store(true);
            promise.addResult(snapshot);
        };
        adoption.progress = [&promise, &repaired](qsizetype written, qsizetype total) {
            repaired = total;
            promise.setProgressRange(0, int(total));
            promise.setProgressValue(int(written));
        };
        LibrarySnapshot snapshot = timedScan(store->scanner(), adoption);
        qCInfo(lcTiming).noquote() << QStringLiteral("adoption ended: %1 pages in %2 s")
                                          .arg(repaired)
                                          .arg(double(timer.elapsed()) / 1000.0, 0, 'f', 1);
        // A listed library is already the scan's result: applying it again would rebuild every view.
        if (!listed)
            promise.addResult(std::move(snapshot));
    });

    // Repairs may go on after a newer load took over; they still count up and end, but what they read
    // no longer lands.
    auto *watcher = new QFutureWatcher<LibrarySnapshot>(this);
    auto repairsLine = std::make_shared<std::optional<QString>>();
    connect(watcher, &QFutureWatcherBase::progressValueChanged, this, [this, watcher, repairsLine](int written) {
        const QLocale locale;
        *repairsLine = QStringLiteral("Preparing %1 of %2 pages\u2026")
                           .arg(locale.toString(written), locale.toString(watcher->progressMaximum()));
        m_messages.setStatusMessage(*repairsLine);
    });
    auto writing = std::make_shared<bool>(false);
    auto adopting = std::make_shared<bool>(false);
    connect(watcher, &QFutureWatcherBase::resultReadyAt, this, [this, watcher, load, writing, adopting, repairsFollow](int index) {
        // The first result comes before the repairs (if any) are written: the echoes of those may follow.
        if (!std::exchange(*writing, true))
            ++m_loadsWriting;
        if (!m_loads.isLatest(load))
            return;
        if (repairsFollow->load() && !std::exchange(*adopting, true))
            ++m_loadsAdopting;
        const bool first = !m_loaded;
        applySnapshot(watcher->resultAt(index));
        if (first)
            Q_EMIT listed(int(m_snapshot->pagesByID.size()));
    });
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, repairsLine, writing, adopting] {
        if (*repairsLine && m_messages.statusMessage() == *repairsLine)
            m_messages.setStatusMessage(std::nullopt);
        if (*writing && --m_loadsWriting == 0)
            releaseHeldPaths();
        if (*adopting)
            --m_loadsAdopting;
        Q_EMIT adoptionFinished(watcher->progressMaximum());
        watcher->deleteLater();
    });
    watcher->setFuture(future);
}

void LibrarySession::reload()
{
    // A background scan still running started before whatever made this reload necessary; letting it
    // land afterwards would put an older library back in place.
    m_loads.invalidate();
    applySnapshot(m_store->scanner().scan());
}

void LibrarySession::reloadSections(const QSet<QString> &sectionFolders, const QSet<QString> &goneIDs)
{
    // The sections the gone pages left are read again too, whether or not the caller named them.
    QSet<QString> folders = sectionFolders;
    for (const QString &id : goneIDs)
        if (const auto page = m_snapshot->pagesByID.constFind(id); page != m_snapshot->pagesByID.cend())
            folders.insert(QFileInfo(page->url).path());
    // Outside changes waiting or being read may lie in other sections, and this apply stops their
    // snapshot from landing: the whole library is read then, as it holds them.
    if (!m_loaded || folders.isEmpty() || m_outsideSince.isValid()) {
        reload();
        return;
    }
    // As reload(): nothing started earlier may land after this.
    m_loads.invalidate();
    const LibrarySnapshot previous = goneIDs.isEmpty() ? *m_snapshot : withoutPages(*m_snapshot, goneIDs);
    if (std::optional<Rescan> partial = rescanSectionsOf(m_store->scanner(), previous, folders))
        applySnapshot(std::move(partial->snapshot), std::move(partial->sectionIDs));
    else
        applySnapshot(timedScan(m_store->scanner()));
}

void LibrarySession::whenLibraryLoaded(QObject *context, std::function<void()> action)
{
    if (m_loaded) {
        action();
        return;
    }
    connect(this, &LibrarySession::reloaded, context ? context : this, std::move(action), Qt::SingleShotConnection);
}

void LibrarySession::showPageAhead(const PageInfo &page, bool isNew)
{
    PageAhead &ahead = m_pagesAhead[page.id];
    ahead.page = page;
    // A new page renamed before its file is written is still new.
    ahead.isNew = ahead.isNew || isNew;
    ++ahead.writes;
    LibrarySnapshot snapshot = *m_snapshot;
    std::optional<QSet<QString>> changed = QSet<QString>{};
    overlayPagesAhead(snapshot, changed);
    assignSnapshot(std::move(snapshot), std::move(changed));
}

void LibrarySession::pageWrittenAhead(const QString &pageID)
{
    const auto ahead = m_pagesAhead.find(pageID);
    if (ahead == m_pagesAhead.end())
        return;
    // Written or failed, the file is as the disk says from now on.
    ahead->isNew = false;
    if (--ahead->writes <= 0)
        m_pagesAhead.erase(ahead);
}

QList<PageInfo> LibrarySession::pagesAhead(const QString &sectionFolder) const
{
    const QString folder = QDir::cleanPath(sectionFolder);
    QList<PageInfo> pages;
    for (const PageAhead &ahead : m_pagesAhead)
        if (QFileInfo(ahead.page.url).path() == folder)
            pages << ahead.page;
    return pages;
}

void LibrarySession::overlayPagesAhead(LibrarySnapshot &snapshot, std::optional<QSet<QString>> &changedSections) const
{
    for (const PageAhead &ahead : m_pagesAhead) {
        const auto section = snapshot.sectionsByID.constFind(ahead.page.sectionID);
        if (section == snapshot.sectionsByID.cend())
            continue;
        QList<PageInfo> pages = section->pages;
        const auto at = std::find_if(pages.begin(), pages.end(), [&](const PageInfo &p) { return p.id == ahead.page.id; });
        if (at != pages.end()) {
            // Read from its file before or after the write: either way it shows as written.
            if (at->title == ahead.page.title && at->url == ahead.page.url)
                continue;
            at->title = ahead.page.title;
            at->url = ahead.page.url;
        } else if (ahead.isNew && !snapshot.pagesByID.contains(ahead.page.id)) {
            pages.append(ahead.page);
        } else {
            continue;
        }
        if (snapshot.replaceSectionPages(ahead.page.sectionID, std::move(pages)) && changedSections)
            changedSections->insert(ahead.page.sectionID);
    }
}

void LibrarySession::updatePageInfo(const QString &pageID, const std::function<void(PageInfo &)> &change)
{
    const auto it = m_snapshot->pagesByID.constFind(pageID);
    if (it == m_snapshot->pagesByID.constEnd())
        return;
    PageInfo changed = *it;
    change(changed);
    // Every save of the open page comes here: the lookups are patched, not rebuilt for the whole library.
    LibrarySnapshot snapshot = *m_snapshot;
    if (snapshot.replacePage(changed))
        setSnapshot(std::move(snapshot));
    else
        qCWarning(lcApp).noquote() << "A page's entry was not updated; it is not in the section it names:" << changed.url;
    m_store->scanner().forgetPage(changed.url);
}

QString LibrarySession::nextNotebookColor() const
{
    QHash<QString, int> used;
    for (const NotebookInfo &notebook : m_snapshot->notebooks) {
        const QString colour =
            YAMLMap::unquote(notebook.meta.map.raw(u"color").value_or(QString()).trimmed()).toLower();
        if (!colour.isEmpty())
            ++used[colour];
    }
    const QStringList &order = NamedColors::notebookOrder();
    QString best = order.first();
    for (const QString &candidate : order)
        if (used.value(candidate) < used.value(best))
            best = candidate;
    return best;
}

// ---------------------------------------------------------------- Watching and bulk work

void LibrarySession::startWatching(bool enabled)
{
    m_watchEnabled = enabled;
    if (!enabled)
        return;
    QPointer<LibrarySession> self(this);
    auto watcher = std::make_unique<FileWatcher>(
        m_store->root(), kWatcherLatency,
        [self](const QStringList &paths) {
            if (self)
                self->filesChanged(paths);
        },
        m_clock);
    watcher->setProblemHandler([self](const QString &sentence) {
        if (self)
            self->m_messages.setStatusMessage(sentence);
    });
    watcher->start();
    if (watcher->problem())
        m_messages.setStatusMessage(*watcher->problem());
    m_watcher = std::move(watcher);
}

void LibrarySession::stopWatchingDuringBulkWork()
{
    ++m_bulkWrites;
    if (m_watcher)
        m_watcher->stop();
    m_watcher.reset();
}

void LibrarySession::bulkWorkDone(Reload reload)
{
    releaseBulkWork();
    if (reload == Reload::inBackground)
        reloadInBackground();
    else
        this->reload();
}

void LibrarySession::releaseBulkWork()
{
    m_bulkWrites = std::max(0, m_bulkWrites - 1);
    // Bulk works may overlap (a batch written in the background, a large change on the main thread, an
    // import superseded by the next): the folder is watched again once the last one is done.
    if (m_bulkWrites == 0 && !m_watcher && m_watchEnabled)
        startWatching();
}

// ---------------------------------------------------------------- Own writes and outside changes

void LibrarySession::recordOwnWrite(const QString &path)
{
    const QString key = FileOps::standardized(path);
    recordOwnWrite(key, stampOf(key));
}

void LibrarySession::recordOwnWrite(const QString &key, const OwnWriteStamp &stamp)
{
    recordOwnWrite(key, stamp, m_clock.now());
}

void LibrarySession::recordOwnWrite(const QString &key, const OwnWriteStamp &stamp, const QDateTime &when)
{
    m_ownWrites.insert(key, when);
    m_ownWriteStamps.insert(key, stamp);
    m_ownWriteOrder.push_back({when, key});
}

void LibrarySession::forgetOldOwnWrites()
{
    const QDateTime now = m_clock.now();
    // A first start records every page it repaired at once, so they all expire together: tens of thousands
    // of entries, which are let go whole on the pool rather than erased one by one here.
    if (!m_ownWriteOrder.empty() && m_ownWriteOrder.back().first.msecsTo(now) >= kOwnWriteWindow.count()) {
        releaseOffThread(std::exchange(m_ownWrites, {}));
        releaseOffThread(std::exchange(m_ownWriteStamps, {}));
        releaseOffThread(std::exchange(m_ownWriteOrder, {}));
        return;
    }
    // Otherwise a slice at a time: an entry kept a little longer only hides a file still as the store left it.
    constexpr int mostPerCall = 2000;
    for (int n = 0; n < mostPerCall && !m_ownWriteOrder.empty() &&
                    m_ownWriteOrder.front().first.msecsTo(now) >= kOwnWriteWindow.count();
         ++n) {
        const auto &[when, key] = m_ownWriteOrder.front();
        // A file written again since has a later entry further on, which keeps it.
        const auto it = m_ownWrites.constFind(key);
        if (it != m_ownWrites.cend() && *it == when) {
            m_ownWrites.erase(it);
            m_ownWriteStamps.remove(key);
        }
        m_ownWriteOrder.pop_front();
    }
}

bool LibrarySession::isOwnWrite(const QString &path) const { return m_ownWrites.contains(FileOps::standardized(path)); }

std::function<void(const QString &)> LibrarySession::offThreadWriteRecorder() const
{
    return [writes = m_scannerWrites](const QString &path) {
        const QString key = FileOps::standardized(path);
        // A file moved away or trashed is recorded as gone, as recordOwnWrite() does.
        const FileStamp stamp = FileStamp::of(key).value_or(FileStamp{0, -1});
        QMutexLocker locker(&writes->lock);
        writes->written.append({key, stamp});
    };
}

void LibrarySession::releaseWatcherPaths()
{
    if (--m_loadsWriting == 0)
        releaseHeldPaths();
}

LibrarySession::OwnWriteStamp LibrarySession::stampOf(const QString &path)
{
    const std::optional<FileStamp> stamp = FileStamp::of(path);
    if (!stamp)
        return {};
    return {stamp->mtimeNanoseconds, stamp->size};
}

void LibrarySession::filesChanged(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    // Kept as the batches came: a first start's echoes are tens of thousands of paths, which one growing
    // list would copy over and over.
    m_heldPaths.push_back(paths);
    if (m_heldPaths.size() == 1)
        releaseHeldPaths();
}

void LibrarySession::releaseHeldPaths()
{
    // Recording an own write and judging a path (which may stat it) are cheap one by one, but a first start
    // repairs and echoes every page: they are spread over turns of the event loop, each well under a frame,
    // rather than stalling the window once. Every write told so far is recorded before any path is judged,
    // so that no echo of one is taken for another program's change.
    constexpr qsizetype writesPerTurn = 1000;
    constexpr qsizetype pathsPerTurn = 500;
    m_releaseQueued = false;
    if (m_loadsWriting > 0 || m_heldPaths.empty())
        return;
    if (recordScannerWrites(writesPerTurn)) {
        QStringList slice;
        while (!m_heldPaths.empty() && slice.size() < pathsPerTurn) {
            QStringList &batch = m_heldPaths.front();
            const qsizetype count = std::min(pathsPerTurn - slice.size(), batch.size() - m_heldJudged);
            slice += batch.mid(m_heldJudged, count);
            m_heldJudged += count;
            if (m_heldJudged == batch.size()) {
                releaseOffThread(std::move(batch));
                m_heldPaths.pop_front();
                m_heldJudged = 0;
            }
        }
        judgeChangedPaths(slice);
    }
    if (m_heldPaths.empty()) {
        m_judgingBacklog = false;
    } else if (!std::exchange(m_releaseQueued, true)) {
        m_judgingBacklog = true;
        QMetaObject::invokeMethod(this, &LibrarySession::releaseHeldPaths, Qt::QueuedConnection);
    }
}

void LibrarySession::judgeChangedPaths(const QStringList &paths)
{
    // A backlog judged over many turns may take longer than the window: its echoes are judged against
    // the writes recorded for them.
    if (!m_judgingBacklog)
        forgetOldOwnWrites();

    const QString dataFolder = QDir::cleanPath(m_store->dataDirectory());
    const QString dataMarker = u'/' + QFileInfo(dataFolder).fileName() + u'/';
    QStringList relevant;
    for (const QString &path : paths) {
        if (isLitter(path) || isIgnoredDataFile(path, dataFolder, dataMarker))
            continue;
        if (m_ownWrites.contains(path)) {
            // The echo of the store's own write, unless the file no longer looks the way the store left
            // it: then another program wrote it since, and that must not hide behind the time window.
            const auto stamp = m_ownWriteStamps.constFind(path);
            if (stamp == m_ownWriteStamps.constEnd() || *stamp == stampOf(path))
                continue;
            m_ownWrites.remove(path);
            m_ownWriteStamps.remove(path);
        }
        relevant << path;
    }
    if (relevant.isEmpty())
        return;
    qCInfo(lcTiming).noquote() << QStringLiteral("outside change seen: %1 paths, the first %2")
                                      .arg(relevant.size())
                                      .arg(QStringList(relevant.mid(0, 3)).join(QStringLiteral(", ")));
    // The data folder's files that are kept (saved searches, templates, modes) are no part of the library's
    // snapshot: their readers follow externalPathsChanged, and the library is not read again for them. A
    // first start writes the built-in templates there, which read the whole library twice more.
    QStringList libraryPaths;
    for (const QString &path : std::as_const(relevant))
        if (!path.contains(dataMarker))
            libraryPaths << path;
    Q_EMIT externalPathsChanged(relevant);
    if (libraryPaths.isEmpty())
        return;

    if (!m_outsideSince.isValid())
        m_outsideSince.start();
    QSet<QString> pageFiles;
    for (const QString &path : std::as_const(libraryPaths)) {
        const QString clean = QDir::cleanPath(path);
        m_store->scanner().forgetPage(clean);
        m_outsideFolders.insert(QFileInfo(path).path());
        if (isPageFile(path))
            pageFiles.insert(clean);
        else
            m_outsideOnlyPages = false;
    }
    // Git puts back a file by removing it and writing it anew, maybe as committed before the page had an id:
    // the page that was there keeps its identity when the file comes back within this burst.
    if (!pageFiles.isEmpty())
        m_store->scanner().rememberFormerPages(pagesAt(*m_snapshot, pageFiles));

    // A first load still running is left to land: the reload for these changes scans after it.
    cancelReloadTask();
    const LatestRequest::Ticket burst = m_outsideReload.current();
    m_reloadSleep = m_clock.schedule(kSettleWait, this, [this, burst] {
        if (m_outsideReload.isLatest(burst))
            Q_EMIT outsideChangesSettled(burst);
    });
}

bool LibrarySession::finishOutsideReload(LatestRequest::Ticket burst, QObject *context, std::function<void()> then)
{
    if (!m_outsideReload.isLatest(burst))
        return false;
    // Until a library is loaded there is nothing to read the changed sections into.
    rescanOutside(burst, m_loads.current(), {context, context != nullptr, std::move(then)},
                  !(m_loaded && m_outsideOnlyPages));
    return true;
}

// `load`: a first load still running may land before this; once this has landed, nothing started earlier
// may. A load started meanwhile already shows these changes, so its snapshot stays.
void LibrarySession::rescanOutside(LatestRequest::Ticket burst, LatestRequest::Ticket load, OutsideFollower follower,
                                   bool whole)
{
    std::optional<QSet<QString>> sections;
    if (!whole)
        sections = m_outsideFolders;
    const int base = m_version;
    auto applied = [this, burst, load, base, follower = std::move(follower)](Rescan rescan) mutable {
        if (m_loads.isLatest(load)) {
            // The sections were read into the snapshot of then; one assigned since (a save, a load) may
            // hold what that one lacked, so the whole library is read instead.
            if (rescan.sectionIDs && base != m_version) {
                rescanOutside(burst, load, std::move(follower), true);
                return;
            }
            m_loads.invalidate();
            applySnapshot(std::move(rescan.snapshot), std::move(rescan.sectionIDs));
        }
        qCInfo(lcTiming).noquote() << QStringLiteral("outside change applied: %1 folders in %2 ms")
                                          .arg(m_outsideFolders.size())
                                          .arg(m_outsideSince.isValid() ? m_outsideSince.elapsed() : 0);
        m_outsideFolders.clear();
        m_outsideOnlyPages = true;
        m_outsideSince.invalidate();
        m_store->scanner().forgetFormerPages();
        Q_EMIT outsideChangeApplied();
        if (follower.then && (follower.context || !follower.hadContext))
            follower.then();
    };
    if (m_outsideScansInline) {
        applied(rescanAfterOutsideChange(m_store->scanner(), *m_snapshot, sections));
        return;
    }
    std::shared_ptr<LibraryStore> store = m_store;
    OffThread::run(
        this,
        [store, previous = *m_snapshot, sections = std::move(sections)] {
            lowerThisThreadTo(QThread::LowPriority);
            return rescanAfterOutsideChange(store->scanner(), previous, sections);
        },
        [this, burst, applied = std::move(applied)](Rescan rescan) mutable {
            if (m_outsideReload.isLatest(burst))
                applied(std::move(rescan));
            else
                releaseOffThread(std::move(rescan.snapshot));
        },
        lowPriorityPool());
}
