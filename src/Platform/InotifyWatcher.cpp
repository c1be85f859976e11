#include "Platform/InotifyWatcher.h"

#include "Platform/Error.h"
#include "Platform/FileOps.h"
#include "Platform/PlatformLog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// Enough for hundreds of events per read; a rename pair is almost always read in one go.
constexpr size_t kBufferSize = 64 * 1024;
// Under a flood of events, hand over what was gathered after this many reads instead of waiting for a lull.
constexpr int kReadsPerBatch = 16;
// One save is several events (a truncation, a write, the close) microseconds apart. Woken by the first,
// the reader waits this long for the rest, so that they make one batch: split, the rest would reach the
// owner a batch interval later and hold back whatever waits for the changes to settle by as much.
constexpr int kGatherMilliseconds = 2;

QString quotedPath(const QString &path)
{
    return u'\u201C' + QFileInfo(path).fileName() + u'\u201D';
}

QString limitSentence()
{
    return QStringLiteral("Velt can't follow outside changes in every folder of the library because the system's "
                          "limit on watched folders (fs.inotify.max_user_watches) is reached; raise the limit and "
                          "reopen the library to follow them all.");
}

bool isLater(const timespec &a, const timespec &b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The moment from which the first walk counts a change as new. Change times are stamped from a clock that
// moves once a tick, so a change just after start() may carry the same time as one just before; waiting for
// the next tick (a few ms) makes every later change carry a time after the one returned, every earlier one
// not. A wall clock set back meanwhile would hold the wait up, so it ends after a few ticks' time whatever.
timespec changeHorizon()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        timespec coarse{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
        if (isLater(coarse, now) || waited.elapsed() > 20)
            return now;
        const timespec nap{0, 500'000};
        ::nanosleep(&nap, nullptr);
    }
}

} // namespace

// Owns the inotify descriptor and the map of watched folders. Before the thread starts and after it is joined
// only the owner touches it; in between only the thread does.
struct InotifyWatcher::Reader {
    InotifyWatcher *owner = nullptr;
    LatestRequest::Ticket generation;
    QString root;
    timespec horizon{};
    int maxWatches = 0;
    int fd = -1;
    int wakeFd = -1;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> paused{false};

    QHash<int, QString> wdToPath;
    QMap<QString, int> pathToWd; // sorted, so a folder's subtree is a range of keys
    std::atomic<int> watchCount{0};
    bool limitReached = false;
    bool rootGone = false;

    // The batch being gathered on the thread.
    QStringList out;
    QSet<QString> outSet;
    QHash<uint32_t, QString> movedFromFolders; // cookie → old path, waiting for their MOVED_TO
    bool needResync = false;

    ~Reader()
    {
        if (fd >= 0)
            ::close(fd); // drops every watch with it
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    void report(const QString &path)
    {
        if (!outSet.contains(path)) {
            outSet.insert(path);
            out.append(path);
        }
    }

    void postProblem(const QString &sentence)
    {
        QMetaObject::invokeMethod(
            owner, [o = owner, g = generation, sentence] { o->receiveProblem(g, sentence); }, Qt::QueuedConnection);
    }

    // Blocks the thread while reading is paused for a test; returns false once it is to stop.
    bool holdWhilePaused()
    {
        while (paused.load() && !stopping.load()) {
            pollfd wakeOnly{wakeFd, POLLIN, 0};
            if (::poll(&wakeOnly, 1, -1) > 0) {
                uint64_t value;
                if (::read(wakeFd, &value, sizeof value) < 0) {
                    // Nothing to clear: another wake-up got there first.
                }
            }
        }
        return !stopping.load();
    }

    enum class Added { ok, gone, limit };

    Added addWatch(const QString &dir)
    {
        if (maxWatches > 0 && wdToPath.size() >= maxWatches && !pathToWd.contains(dir)) {
            limitReached = true;
            return Added::limit;
        }
        const uint32_t mask = kWatchMask | (dir == root ? 0 : IN_DONT_FOLLOW);
        const int wd = ::inotify_add_watch(fd, QFile::encodeName(dir).constData(), mask);
        if (wd < 0) {
            if (errno == ENOSPC) {
                limitReached = true;
                return Added::limit;
            }
            return Added::gone; // vanished, not a folder, or unreadable: nothing to follow there
        }
        // The same folder seen again (a move we lost track of) keeps its watch under its new path.
        const auto known = wdToPath.constFind(wd);
        if (known != wdToPath.cend() && *known != dir) {
            const auto it = pathToWd.constFind(*known);
            if (it != pathToWd.cend() && *it == wd)
                pathToWd.erase(it);
        }
        wdToPath.insert(wd, dir);
        pathToWd.insert(dir, wd);
        watchCount.store(int(wdToPath.size()), std::memory_order_relaxed);
        return Added::ok;
    }

    enum class Report {
        nothing,
        everything,
        // What changed after the horizon: start() returned before the walk reached it, so no event told of it.
        // A folder whose entries changed is reported too, since an entry deleted meanwhile can't be named.
        changedSinceStart,
    };

    // Watches dir and every folder below it, reporting what `report` asks for. Ends early when stopping.
    void watchTree(const QString &top, Report report)
    {
        const bool wasLimited = limitReached;
        QStringList stack{top};
        while (!stack.isEmpty()) {
            if (!holdWhilePaused())
                return;
            const QString dir = stack.takeLast();
            if (addWatch(dir) == Added::gone)
                continue;
            DIR *d = ::opendir(QFile::encodeName(dir).constData());
            if (!d)
                continue;
            if (report == Report::changedSinceStart && dir != root) {
                struct stat st;
                if (::fstat(::dirfd(d), &st) == 0 && isLater(st.st_ctim, horizon))
                    this->report(dir);
            }
            while (const dirent *e = ::readdir(d)) {
                const char *n = e->d_name;
                if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
                    continue;
                const QString path = dir + u'/' + QFile::decodeName(n);
                bool isDir = e->d_type == DT_DIR;
                if (report == Report::changedSinceStart || e->d_type == DT_UNKNOWN) {
                    struct stat st;
                    const bool known = ::fstatat(::dirfd(d), n, &st, AT_SYMLINK_NOFOLLOW) == 0;
                    isDir = known ? S_ISDIR(st.st_mode) : isDir;
                    if (report == Report::changedSinceStart && known && isLater(st.st_ctim, horizon))
                        this->report(path);
                }
                if (report == Report::everything)
                    this->report(path);
                if (isDir)
                    stack.append(path);
            }
            ::closedir(d);
        }
        if (limitReached && !wasLimited)
            postProblem(limitSentence());
    }

    template<typename F>
    void forSubtree(const QString &dir, F &&f)
    {
        QList<QPair<QString, int>> found;
        if (const auto it = pathToWd.constFind(dir); it != pathToWd.cend())
            found.append({it.key(), it.value()});
        const QString prefix = dir + u'/';
        for (auto it = pathToWd.lowerBound(prefix); it != pathToWd.end() && it.key().startsWith(prefix); ++it)
            found.append({it.key(), it.value()});
        for (const auto &[path, wd] : found)
            f(path, wd);
    }

    void forget(const QString &path, int wd)
    {
        pathToWd.remove(path);
        wdToPath.remove(wd);
    }

    // A folder moved out of the tree: its watches would report under paths that no longer exist.
    void unwatchTree(const QString &dir)
    {
        forSubtree(dir, [this](const QString &path, int wd) {
            ::inotify_rm_watch(fd, wd);
            forget(path, wd);
        });
        watchCount.store(int(wdToPath.size()), std::memory_order_relaxed);
    }

    // A folder moved within the tree keeps its watches; only the paths they stand for change.
    void renameTree(const QString &from, const QString &to)
    {
        QList<QPair<QString, int>> moved;
        forSubtree(from, [&](const QString &path, int wd) {
            moved.append({to + path.mid(from.size()), wd});
            pathToWd.remove(path);
        });
        for (const auto &[path, wd] : moved) {
            pathToWd.insert(path, wd);
            wdToPath.insert(wd, path);
        }
    }

    void handle(const inotify_event *ev)
    {
        if (ev->mask & IN_Q_OVERFLOW) {
            report(root);
            needResync = true;
            return;
        }
        const auto known = wdToPath.constFind(ev->wd);
        if (known == wdToPath.cend())
            return; // a watch already given up
        const QString dir = *known;
        if (ev->mask & IN_IGNORED) {
            if (pathToWd.value(dir, -1) == ev->wd)
                pathToWd.remove(dir);
            wdToPath.remove(ev->wd);
            watchCount.store(int(wdToPath.size()), std::memory_order_relaxed);
            return;
        }
        const bool named = ev->len > 0 && ev->name[0] != 0;
        if (!named) {
            // Events about a watched folder itself; its parent reports the same change by name, except for the root.
            if (dir == root && (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF))) {
                report(root);
                rootGone = true;
            }
            return;
        }
        const QString path = dir + u'/' + QFile::decodeName(ev->name);
        report(path);
        const bool isDir = ev->mask & IN_ISDIR;
        if (!isDir)
            return;
        if (ev->mask & IN_MOVED_FROM) {
            movedFromFolders.insert(ev->cookie, path);
        } else if (ev->mask & IN_MOVED_TO) {
            const auto from = movedFromFolders.constFind(ev->cookie);
            if (from != movedFromFolders.cend()) {
                renameTree(*from, path);
                movedFromFolders.erase(from);
                // Made under a temporary name and renamed before we could watch it: it is new to us after all.
                if (!pathToWd.contains(path))
                    watchTree(path, Report::everything);
            } else {
                watchTree(path, Report::everything); // moved in from outside: new to us, contents and all
            }
        } else if (ev->mask & IN_CREATE) {
            // Seen by the first walk as well when made while it ran: a folder watched twice keeps its one watch.
            watchTree(path, Report::everything);
        }
    }

    // Settles what a batch leaves open and hands it over.
    void finishBatch()
    {
        for (const QString &gone : std::as_const(movedFromFolders))
            unwatchTree(gone);
        movedFromFolders.clear();
        if (rootGone) {
            // Everything below now lives elsewhere; the root is reported and nothing more can be followed.
            const QList<int> wds = wdToPath.keys();
            for (int wd : wds)
                ::inotify_rm_watch(fd, wd);
            wdToPath.clear();
            pathToWd.clear();
            watchCount.store(0, std::memory_order_relaxed);
            postProblem(QStringLiteral("Velt stopped following outside changes because the library folder ") +
                        quotedPath(root) + QStringLiteral(" was moved or deleted."));
            rootGone = false;
            needResync = false;
        }
        if (needResync) {
            // Events were lost, so folders may have appeared unseen; the root is already reported.
            watchTree(root, Report::nothing);
            needResync = false;
        }
        if (out.isEmpty())
            return;
        QMetaObject::invokeMethod(
            owner, [o = owner, g = generation, paths = std::move(out)]() mutable { o->receive(g, std::move(paths)); },
            Qt::QueuedConnection);
        out = {};
        outSet.clear();
    }

    // Returns false when no more events can come.
    bool drain(char *buffer)
    {
        for (int reads = 0; reads < kReadsPerBatch; ++reads) {
            const ssize_t n = ::read(fd, buffer, kBufferSize);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN)
                    break;
                qCWarning(lcPlatform).noquote() << errnoDetails("read (inotify)", root, errno);
                finishBatch();
                return false;
            }
            for (ssize_t at = 0; at < n;) {
                const auto *ev = reinterpret_cast<const inotify_event *>(buffer + at);
                handle(ev);
                at += ssize_t(sizeof(inotify_event) + ev->len);
            }
        }
        finishBatch();
        return true;
    }

    void wake()
    {
        const uint64_t one = 1;
        if (::write(wakeFd, &one, sizeof one) < 0) {
            // An eventfd write fails only on counter overflow, which a handful of writes can't cause.
        }
    }

    void run()
    {
        // Off the owner's thread: a library of thousands of folders takes a noticeable time to walk. Events
        // of the folders already watched wait in the kernel's queue meanwhile.
        watchTree(root, Report::changedSinceStart);
        if (stopping.load())
            return;
        finishBatch();
        QMetaObject::invokeMethod(
            owner, [o = owner, g = generation] { o->receiveWalked(g); }, Qt::QueuedConnection);

        std::unique_ptr<char[]> buffer(new char[kBufferSize]);
        for (;;) {
            pollfd fds[2] = {{wakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
            const nfds_t count = paused.load() ? 1 : 2;
            if (::poll(fds, count, -1) < 0) {
                if (errno == EINTR)
                    continue;
                qCWarning(lcPlatform).noquote() << errnoDetails("poll (inotify)", root, errno);
                return;
            }
            if (fds[0].revents) {
                uint64_t value;
                if (::read(wakeFd, &value, sizeof value) < 0) {
                    // Nothing to clear: another wake-up got there first.
                }
                if (stopping.load())
                    return;
                continue;
            }
            if (fds[1].revents & POLLIN) {
                pollfd wakeOnly{wakeFd, POLLIN, 0};
                if (::poll(&wakeOnly, 1, kGatherMilliseconds) > 0)
                    continue; // a wake-up first; the events stay queued for the next turn
                if (!drain(buffer.get()))
                    return;
            } else if (fds[1].revents) {
                return;
            }
        }
    }
};

InotifyWatcher::InotifyWatcher(QString root, std::chrono::milliseconds latency, Handler handler, Clock &clock)
    : m_root(FileOps::standardized(root)), m_latency(latency), m_handler(std::move(handler)),
      m_clock(clock)
{
}

InotifyWatcher::~InotifyWatcher()
{
    stop();
}

bool InotifyWatcher::start()
{
    if (m_reader)
        return true;
    auto reader = std::make_unique<Reader>();
    reader->owner = this;
    reader->generation = m_readers.issue();
    reader->root = m_root;
    reader->maxWatches = m_maxWatches;
    reader->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    reader->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

    std::optional<QString> failure;
    if (reader->fd < 0 || reader->wakeFd < 0) {
        failure = QStringLiteral("Velt can't follow outside changes to the library because the system allows no "
                                 "more file watchers (fs.inotify.max_user_instances); close other programs that "
                                 "watch files, or raise the limit, and reopen the library.");
    } else if (!QFileInfo(m_root).isDir()) {
        failure = QStringLiteral("Velt can't follow outside changes to the library because the folder ") +
                  quotedPath(m_root) + QStringLiteral(" no longer exists.");
    } else {
        // Only the root here, so that a library that can't be watched at all fails start(); the rest of the
        // tree is walked on the reader's thread.
        reader->horizon = changeHorizon();
        if (reader->addWatch(m_root) != Reader::Added::ok) {
            failure = reader->limitReached
                          ? limitSentence()
                          : QStringLiteral("Velt can't follow outside changes to the library because the folder ") +
                                quotedPath(m_root) + QStringLiteral(" can't be watched.");
        }
    }
    if (failure) {
        m_problem = failure;
        if (m_problemHandler) {
            QMetaObject::invokeMethod(
                this, [this, g = reader->generation, s = *failure] { receiveProblem(g, s); }, Qt::QueuedConnection);
        }
        return false;
    }
    m_walked = false;
    reader->paused = m_pausedForTesting;
    Reader *r = reader.get();
    r->thread = std::thread([r] { r->run(); });
    m_reader = std::move(reader);
    return true;
}

void InotifyWatcher::stop()
{
    if (!m_reader)
        return;
    m_reader->stopping = true;
    m_reader->wake();
    m_reader->thread.join();
    m_reader.reset();
    m_walked = false;
    m_readers.invalidate(); // batches already on their way are dropped on arrival
    m_flush.cancel();
    m_pending.clear();
    m_pendingSet.clear();
}

void InotifyWatcher::setReadingPausedForTesting(bool paused)
{
    m_pausedForTesting = paused;
    if (!m_reader)
        return;
    m_reader->paused = paused;
    m_reader->wake();
}

int InotifyWatcher::watchCount() const
{
    return m_reader ? m_reader->watchCount.load(std::memory_order_relaxed) : 0;
}

void InotifyWatcher::receive(LatestRequest::Ticket generation, QStringList paths)
{
    if (!m_readers.isLatest(generation) || !m_reader)
        return;
    for (QString &path : paths) {
        if (!m_pendingSet.contains(path)) {
            m_pendingSet.insert(path);
            m_pending.append(std::move(path));
        }
    }
    if (m_flush.isPending() || m_pending.isEmpty())
        return;
    const qint64 sinceLast = m_lastDelivery ? m_lastDelivery->msecsTo(m_clock.now()) : m_latency.count();
    // A wall clock set back would otherwise hold the batch for as long as it was set back.
    if (sinceLast >= m_latency.count() || sinceLast < 0) {
        deliver();
        return;
    }
    m_flush = m_clock.schedule(std::chrono::milliseconds(m_latency.count() - sinceLast), this, [this] { deliver(); });
}

void InotifyWatcher::receiveProblem(LatestRequest::Ticket generation, const QString &sentence)
{
    if (!m_readers.isLatest(generation))
        return;
    m_problem = sentence;
    if (m_problemHandler) {
        const ProblemHandler handler = m_problemHandler; // the handler may destroy this watcher
        handler(sentence);
    }
}

void InotifyWatcher::receiveWalked(LatestRequest::Ticket generation)
{
    if (m_readers.isLatest(generation) && m_reader)
        m_walked = true;
}

void InotifyWatcher::deliver()
{
    if (m_pending.isEmpty())
        return;
    QStringList batch = std::move(m_pending);
    m_pending = {};
    m_pendingSet.clear();
    m_lastDelivery = m_clock.now();
    // Copied first: the handler may stop or destroy this watcher, so nothing of it is touched afterwards.
    const Handler handler = m_handler;
    if (handler)
        handler(batch);
}
