#pragma once

#include "Platform/Clock.h"
#include "Storage/LibraryModel.h"
#include "Storage/LibrarySnapshot.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class FileWatcher;
class LibraryStore;
class Messages;

// The open library: its store, the snapshot every view shows, loading and reloading it, watching the
// folder for other programs' changes, and telling those apart from the store's own writes. Main thread
// only; scans run on the thread pool and land through a generation token. Never throws: a watcher problem
// goes to the status line.
class LibrarySession : public QObject {
    Q_OBJECT
public:
    // Makes the store for `root` (made absolute and clean) and its data folder when it can.
    LibrarySession(const QString &root, Messages &messages, Clock &clock, QObject *parent = nullptr);
    ~LibrarySession() override;

    LibraryStore &store() const { return *m_store; }
    // The clock the store stamps dates with.
    Clock &clock() const { return m_clock; }

    const LibrarySnapshot &snapshot() const { return m_snapshot; }
    // Every assignment notifies, whether or not the snapshot differs, and raises version().
    void setSnapshot(LibrarySnapshot snapshot);
    int version() const { return m_version; }
    // True once a snapshot of the real folder has been applied; never false again.
    bool isLoaded() const { return m_loaded; }

    // Scans on the main thread and assigns the result, without the reload's followers (tools and tests).
    void loadNow();
    // Scans off the main thread and applies the snapshot unless a newer load replaced this one.
    void reloadInBackground();
    // Scans on the main thread and applies at once.
    void reload();
    // Now when the library is loaded, else once after the next applied snapshot (while `context` lives).
    void whenLibraryLoaded(QObject *context, std::function<void()> action);

    // Replaces the page's entry in the snapshot by a changed copy; nothing for an unknown id.
    void updatePageInfo(const QString &pageID, const std::function<void(PageInfo &)> &change);
    // The least-used colour of the new-notebook order, ties going to the earlier one.
    QString nextNotebookColor() const;

    void startWatching(bool enabled = true);
    bool isWatching() const { return m_watcher != nullptr; }
    // For writers that change many files at once: pauses watching (and so library undo) until bulkWorkDone().
    void stopWatchingDuringBulkWork();
    void bulkWorkDone();
    int bulkWrites() const { return m_bulkWrites; }
    // One batch of changed paths from the watcher.
    void filesChanged(const QStringList &paths);
    // Whether the store wrote the file in the last three seconds (and nobody else since).
    bool isOwnWrite(const QString &path) const;

    // Whether the reload of the outside changes announced with this generation is still the one wanted.
    bool isCurrentLoad(quint64 generation) const { return generation == m_reloadGeneration; }
    // Reloads for the settled outside changes; false when a newer load took their place.
    bool finishOutsideReload(quint64 generation);

Q_SIGNALS:
    // The snapshot was assigned.
    void libraryChanged();
    // A scanned snapshot was applied (loaded, reloaded, or reloaded after outside changes).
    void reloaded();
    // Paths other programs changed, as the watcher reported them (own writes and litter left out).
    void externalPathsChanged(const QStringList &paths);
    // A burst of outside changes is over: the editor session hands over typing, then finishOutsideReload().
    void outsideChangesSettled(quint64 generation);

private:
    struct OwnWriteStamp {
        qint64 mtimeNanoseconds = 0;
        qint64 size = -1; // -1: no file
        bool operator==(const OwnWriteStamp &) const = default;
    };
    static OwnWriteStamp stampOf(const QString &path);
    void recordOwnWrite(const QString &path);
    void applySnapshot(LibrarySnapshot snapshot);
    void cancelReloadTask();

    Messages &m_messages;
    Clock &m_clock;
    std::shared_ptr<LibraryStore> m_store;
    LibrarySnapshot m_snapshot;
    int m_version = 0;
    bool m_loaded = false;
    // The one pending load: a background scan or a debounced reload. Starting either cancels the
    // other by moving the generation on.
    enum class PendingLoad { none, background, debounced };
    PendingLoad m_pendingLoad = PendingLoad::none;
    quint64 m_reloadGeneration = 0;
    ScheduledCall m_reloadSleep;
    std::unique_ptr<FileWatcher> m_watcher;
    bool m_watchEnabled = false;
    int m_bulkWrites = 0;
    // Files the store wrote, when, and what they looked like right after: an event on such a file counts
    // as outside once the file differs from that.
    QHash<QString, QDateTime> m_ownWrites;
    QHash<QString, OwnWriteStamp> m_ownWriteStamps;
};
