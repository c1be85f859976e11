
/*
 * Keeps the current library snapshot, replaces it with what the store's scanner reads, and
 * separates the store's own writes from other programs' changes. A scan's result passes through
 * applySnapshot(), which sends libraryChanged() and then reloaded(). Watcher paths enter
 * filesChanged(), which filters them and starts a quiet wait; its end is announced with a
 * generation number, and the receiver hands that number to finishOutsideReload() to get the scan.
 * cancelReloadTask() raises this number, which makes earlier waits and background scans stale.
 */
#include "App/LibrarySession.h"

#include "App/AppLog.h"
#include "App/Messages.h"
#include "Platform/FileOps.h"
#include "Storage/FileWatcher.h"
#include "Storage/LibraryScanner.h"
#include "Storage/LibraryStore.h"
#include "Storage/YAMLMap.h"
#include "Storage/LibrarySnapshot.h"
#include "App/NamedColors.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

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

// Of the data folder only what the user may edit by hand counts: saved searches, templates, modes.
bool isIgnoredDataFile(const QString &path, const QString &dataMarker)
{
    // The three exceptions are matched as prefixes right after the marker. With the marker
    // "/data/", "/lib/data/templates/a" counts as a change while "/lib/data/cache" is ignored.
    return path.contains(dataMarker) && !path.contains(dataMarker + QLatin1String("saved-searches")) &&
           !path.contains(dataMarker + QLatin1String("templates")) && !path.contains(dataMarker + QLatin1String("modes"));
}

} // namespace

LibrarySession::LibrarySession(const QString &root, Messages &messages, Clock &clock, QObject *parent)
    : QObject(parent), m_messages(messages), m_clock(clock)
{
    const QString libraryRoot = FileOps::standardized(root);
    m_store = std::make_shared<LibraryStore>(libraryRoot, m_clock);
    m_snapshot = emptySnapshot(libraryRoot);
    // The store may outlive the session in a scan still running; the guard keeps it from calling back.
    QPointer<LibrarySession> self(this);
    // Set before ensureLibrary(), so that a write reported during that call is already recorded as
    // the store's own.
    m_store->onWrite = [self](const QString &path) {
        if (self)
            self->recordOwnWrite(path);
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
    cancelReloadTask();
    m_store->onWrite = nullptr;
}

// ---------------------------------------------------------------- The snapshot and loading

void LibrarySession::setSnapshot(LibrarySnapshot snapshot)
{
    // The snapshot and version are both in place before the signal, so receivers read the new
    // state.
    m_snapshot = std::move(snapshot);
    ++m_version;
    Q_EMIT libraryChanged();
}

// A running scan is not stopped: it finishes and its result is dropped. One started at generation
// 4 finds 5 after this call and returns without applying anything.
void LibrarySession::cancelReloadTask()
{
    ++m_reloadGeneration;
    m_reloadSleep.cancel();
    m_pendingLoad = PendingLoad::none;
}

void LibrarySession::applySnapshot(LibrarySnapshot snapshot)
{
    setSnapshot(std::move(snapshot));
    // Set between the two signals: during the first load, receivers of libraryChanged() still see
    // isLoaded() false, and those of reloaded() see it true.
    m_loaded = true;
    Q_EMIT reloaded();
}

void LibrarySession::loadNow()
{
    setSnapshot(m_store->scanner().scan());
    m_loaded = true;
}

void LibrarySession::reloadInBackground()
{
    cancelReloadTask();
    // Read after cancelReloadTask() has raised it, so it belongs to this load alone.
    const quint64 generation = m_reloadGeneration;
    m_pendingLoad = PendingLoad::background;
    // The scan keeps the store (and so its scanner) alive should the session go first.
    std::shared_ptr<LibraryStore> store = m_store;
    // The scan runs on the thread pool. Passing `this` as context brings the continuation back to
    // the session's thread, and drops it if the session is destroyed first.
    QtConcurrent::run([store] { return store->scanner().scan(); })
        .then(this, [this, generation](LibrarySnapshot snapshot) {
            if (generation != m_reloadGeneration)
                return;
            m_pendingLoad = PendingLoad::none;
            applySnapshot(std::move(snapshot));
        });
}

// A pending quiet wait is left running, so outside changes still settle and are announced after
// this scan.
void LibrarySession::reload()
{
    // A background scan still running started before whatever made this reload necessary; letting it
    // land afterwards would put an older library back in place.
    if (m_pendingLoad == PendingLoad::background)
        cancelReloadTask();
    applySnapshot(m_store->scanner().scan());
}

void LibrarySession::whenLibraryLoaded(QObject *context, std::function<void()> action)
{
    if (m_loaded) {
        action();
        return;
    }
    // The connection ends after one delivery, or earlier with its receiver. Without a context the
    // session is the receiver, so whatever the action captures must live as long as the session.
    connect(this, &LibrarySession::reloaded, context ? context : this, std::move(action), Qt::SingleShotConnection);
}

// `change` must leave the page's id and sectionID alone: the entry is searched for by the changed
// copy's values, and with others it would not be found.
void LibrarySession::updatePageInfo(const QString &pageID, const std::function<void(PageInfo &)> &change)
{
    const auto it = m_snapshot.pagesByID.constFind(pageID);
    if (it == m_snapshot.pagesByID.constEnd())
        return;
    PageInfo changed = *it;
    change(changed);

    LibrarySnapshot snapshot = m_snapshot;
    // A std::function because it calls itself for nested groups. True means the page was replaced,
    // which ends the search at every level.
    std::function<bool(QList<ContainerChild> &)> replaceIn = [&](QList<ContainerChild> &children) {
        for (ContainerChild &child : children) {
            if (SectionInfo *section = child.section()) {
                if (section->id != changed.sectionID)
                    continue;
                for (PageInfo &page : section->pages)
                    if (page.id == changed.id) {
                        page = changed;
                        return true;
                    }
            } else if (GroupInfo *group = child.group()) {
                if (replaceIn(group->children))
                    return true;
            }
        }
        return false;
    };
    for (NotebookInfo &notebook : snapshot.notebooks)
        if (replaceIn(notebook.children))
            break;
    // The lookups are derived from the tree, so they are rebuilt before anyone sees the edited
    // copy.
    snapshot.rebuildLookups();
    setSnapshot(std::move(snapshot));
    m_store->scanner().forgetPage(changed.url);
}

QString LibrarySession::nextNotebookColor() const
{
    QHash<QString, int> used;
    for (const NotebookInfo &notebook : m_snapshot.notebooks) {
        // Quotes, outer spaces and case are removed so that different spellings of a colour share
        // one count. Notebooks without a colour are not counted.
        const QString colour =
            YAMLMap::unquote(notebook.meta.map.raw(u"color").value_or(QString()).trimmed()).toLower();
        if (!colour.isEmpty())
            ++used[colour];
    }
    const QStringList &order = NamedColors::notebookOrder();
    // The order must hold at least one colour. With red, blue, green used 2, 1 and 1 times, blue
    // replaces red, and green, being no less used than blue, does not replace it.
    QString best = order.first();
    for (const QString &candidate : order)
        if (used.value(candidate) < used.value(best))
            best = candidate;
    return best;
}

// ---------------------------------------------------------------- Watching and bulk work

void LibrarySession::startWatching(bool enabled)
{
    // Remembered so that bulkWorkDone() knows whether to start a watcher again.
    m_watchEnabled = enabled;
    if (!enabled)
        return;
    QPointer<LibrarySession> self(this);
    auto watcher = std::make_unique<FileWatcher>(
        m_store->root(), 300ms,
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

void LibrarySession::bulkWorkDone()
{
    // A call without a matching stop leaves the count at zero.
    m_bulkWrites = std::max(0, m_bulkWrites - 1);
    if (!m_watcher && m_watchEnabled)
        startWatching();
    // Scanned after the watcher is back, so a change made while the scan reads is reported rather
    // than falling between the two.
    reload();
}

// ---------------------------------------------------------------- Own writes and outside changes

void LibrarySession::recordOwnWrite(const QString &path)
{
    const QString key = FileOps::standardized(path);
    m_ownWrites.insert(key, m_clock.now());
    m_ownWriteStamps.insert(key, stampOf(key));
}

bool LibrarySession::isOwnWrite(const QString &path) const { return m_ownWrites.contains(FileOps::standardized(path)); }

LibrarySession::OwnWriteStamp LibrarySession::stampOf(const QString &path)
{
    const std::optional<FileStamp> stamp = FileStamp::of(path);
    // A missing file gets size -1, so the store's own deletion matches for as long as the file
    // stays away, and stops matching once another program creates it again.
    if (!stamp)
        return {};
    return {stamp->mtimeNanoseconds, stamp->size};
}

// Paths are looked up among the own writes exactly as given, so they must arrive in the
// standardized form of the keys.
void LibrarySession::filesChanged(const QStringList &paths)
{
    const QDateTime now = m_clock.now();
    // Expired entries leave both maps together. A write recorded at 10.000 s is dropped by a batch
    // at 13.000 s and still counts at 12.999 s.
    for (auto it = m_ownWrites.begin(); it != m_ownWrites.end();) {
        if (it.value().msecsTo(now) >= 3000) {
            m_ownWriteStamps.remove(it.key());
            it = m_ownWrites.erase(it);
        } else {
            ++it;
        }
    }

    // The slashes on both sides make the marker match a whole folder name, not part of a longer
    // one.
    const QString dataMarker = u'/' + QFileInfo(m_store->dataDirectory()).fileName() + u'/';
    QStringList relevant;
    for (const QString &path : paths) {
        if (isLitter(path) || isIgnoredDataFile(path, dataMarker))
            continue;
        if (m_ownWrites.contains(path)) {
            // The echo of the store's own write, unless the file no longer looks the way the store left
            // it: then another program wrote it since, and that must not hide behind the time window.
            const auto stamp = m_ownWriteStamps.constFind(path);
            if (stamp == m_ownWriteStamps.constEnd() || *stamp == stampOf(path))
                continue;
            // Once the file differs, its record goes, so further events on it count as outside
            // until the store writes it again.
            m_ownWrites.remove(path);
            m_ownWriteStamps.remove(path);
        }
        relevant << path;
    }
    // Leaving here keeps the generation unchanged, so a batch of mere echoes disturbs neither a
    // running scan nor a pending wait.
    if (relevant.isEmpty())
        return;

    for (const QString &path : relevant)
        m_store->scanner().forgetPage(QDir::cleanPath(path));
    // Sent before the wait, while the snapshot still shows the library as it was.
    Q_EMIT externalPathsChanged(relevant);

    // Each relevant batch restarts the wait and outdates a background scan, which may have read
    // the files before they changed. Batches at 0, 100 and 200 ms lead to one announcement at
    // about 350 ms.
    cancelReloadTask();
    m_pendingLoad = PendingLoad::debounced;
    const quint64 generation = m_reloadGeneration;
    m_reloadSleep = m_clock.schedule(150ms, this, [this, generation] {
        // Only announces the end of the burst; nothing is read until a receiver calls
        // finishOutsideReload() with this number.
        if (generation == m_reloadGeneration)
            Q_EMIT outsideChangesSettled(generation);
    });
}

bool LibrarySession::finishOutsideReload(quint64 generation)
{
    // If the burst was announced as 7 and another batch has since raised the number to 8, nothing
    // is scanned here, and the later batch makes its own announcement.
    if (generation != m_reloadGeneration)
        return false;
    m_pendingLoad = PendingLoad::none;
    reload();
    return true;
}
