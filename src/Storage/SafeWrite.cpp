#include "Storage/SafeWrite.h"

#include "Platform/Clock.h"
#include "Platform/FileOps.h"
#include "Storage/Naming.h"
#include "Storage/StorageLog.h"
#include "Storage/WorkOnThreads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <optional>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

QString failureSentence(SafeWrite::Failure::Kind kind, const QString &path, qint32 errorNumber)
{
    const QString name = QFileInfo(path).fileName();
    if (kind == SafeWrite::Failure::Kind::readOnly) {
        if (name.endsWith(QLatin1String(".md")))
            return QStringLiteral("This page is read-only, so your changes weren't saved. Copy your text before closing.");
        return u'\u201C' + name + QStringLiteral("\u201D is read-only, so it wasn't changed.");
    }
    return QStringLiteral("Velt couldn't save \u201C") + name + QStringLiteral("\u201D: ") + errnoReason(errorNumber) +
           u'.';
}

QString failureDetails(SafeWrite::Failure::Kind kind, const char *call, const QString &path, qint32 errorNumber)
{
    if (kind == SafeWrite::Failure::Kind::readOnly)
        return QStringLiteral("access W_OK ") + path + QStringLiteral(": not writable");
    return errnoDetails(call, path, errorNumber);
}

// A folder's entries that may not have reached the disk are worth a log line, not a failed write:
// the write itself is complete and visible.
void syncFolderOrLog(const QString &folder)
{
    if (const int error = FileOps::syncFolder(folder))
        qCWarning(lcStorage).noquote() << errnoDetails("fsync (folder)", folder, error);
}

// Syncs waiting side by side share the file system's journal commits, and files are staged side by side.
template <typename Work>
void onSyncThreads(size_t count, Work &&work)
{
    workOnThreads(qsizetype(count), kSyncThreads, "sync", [&](qsizetype i) { work(size_t(i)); });
}

QString shortUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8); }

QString joined(const QString &folder, const QString &name)
{
    return folder == u"/" ? QString(folder + name) : QString(folder + u'/' + name);
}

} // namespace

SafeWrite::Failure::Failure(Kind kind, QString path, qint32 errorNumber, const char *call)
    : VeltError(failureSentence(kind, path, errorNumber), failureDetails(kind, call, path, errorNumber)),
      m_kind(kind),
      m_path(std::move(path)),
      m_errorNumber(errorNumber)
{
}

void SafeWrite::write(const QString &text, const QString &url) { write(text.toUtf8(), url); }

// A temporary file beside the target, filled but neither synced nor renamed yet.
struct SafeWrite::Staged {
    QString target;
    QString folder;
    QByteArray temporaryNative;
    QByteArray realNative;
    int fd = -1;
    FileStamp stamp; // of the temporary file once filled, which the rename carries over

    // Drops the temporary file; the target stays as it was.
    void abandon()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        ::unlink(temporaryNative.constData());
    }
};

SafeWrite::Staged SafeWrite::stage(const QByteArray &data, const QString &url, std::optional<qint64> modified)
{
    using Kind = Failure::Kind;
    FileOps::Calls &calls = FileOps::calls();
    Staged staged;
    staged.target = QDir::cleanPath(url);
    // A page kept as a link to a file elsewhere stays a link: the new content goes to the file
    // it names, and the temporary file must sit beside that file for the rename to stay atomic.
    const QString real = FileOps::resolveLinks(staged.target);
    staged.realNative = QFile::encodeName(real);

    struct stat existing;
    const bool exists = ::stat(staged.realNative.constData(), &existing) == 0;
    if (exists && calls.access(staged.realNative.constData(), W_OK) != 0)
        throw Failure(Kind::readOnly, staged.target);

    const QFileInfo realInfo(real);
    staged.folder = realInfo.path();
    if (const int error = FileOps::makePath(staged.folder))
        throw FileError(FileError::Operation::createFolder, staged.folder, error);

    const QString temporary = joined(staged.folder, u'.' + realInfo.fileName() + u'.' + shortUuid() + u".tmp");
    staged.temporaryNative = QFile::encodeName(temporary);
    staged.fd = calls.open(staged.temporaryNative.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (staged.fd < 0)
        throw Failure(Kind::open, staged.target, errno, "open (temporary file beside)");

    auto abandon = [&](const char *call, int error) {
        staged.abandon();
        throw Failure(Kind::write, staged.target, error, call);
    };

    if (exists) {
        // Keep the file's owner when we are allowed to (a root process saving a user's page),
        // before the mode, because a change of owner clears the set-id bits.
        if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())
            (void)::fchown(staged.fd, existing.st_uid, existing.st_gid);
        ::fchmod(staged.fd, existing.st_mode & 07777);
    }

    const char *cursor = data.constData();
    qsizetype remaining = data.size();
    while (remaining > 0) {
        const ssize_t written = calls.write(staged.fd, cursor, size_t(remaining));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            abandon("write", errno);
        }
        if (written == 0)
            abandon("write (no progress)", EIO);
        cursor += written;
        remaining -= written;
    }
    if (modified) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {*modified / 1000000000, long(*modified % 1000000000)}};
        if (::futimens(staged.fd, times) != 0)
            abandon("futimens", errno);
    }
    struct stat filled;
    if (::fstat(staged.fd, &filled) == 0)
        staged.stamp = FileStamp::of(filled);
    return staged;
}

void SafeWrite::syncStaged(Staged &staged)
{
    // A failed sync on Linux means the data may never reach the disk, so it is a failed write;
    // only a file system that cannot sync at all (EINVAL, ENOTSUP) is let through.
    if (FileOps::calls().fsync(staged.fd) != 0) {
        const int error = errno;
        if (error != EINVAL && error != ENOTSUP && error != EROFS) {
            staged.abandon();
            throw Failure(Failure::Kind::write, staged.target, error, "fsync");
        }
    }
    ::close(staged.fd);
    staged.fd = -1;
}

void SafeWrite::renameStaged(Staged &staged)
{
    if (FileOps::calls().rename(staged.temporaryNative.constData(), staged.realNative.constData()) != 0) {
        const int error = errno;
        staged.abandon();
        throw Failure(Failure::Kind::rename, staged.target, error, "rename (temporary file over)");
    }
}

void SafeWrite::write(const QByteArray &data, const QString &url)
{
    Staged staged = stage(data, url);
    syncStaged(staged);
    renameStaged(staged);
    // The rename is in the folder's entries; without this a power cut could bring back the old name.
    syncFolderOrLog(staged.folder);
}

// What the file holds now; nothing when it can't be read (gone, say).
static std::optional<QByteArray> contentAt(const QByteArray &nativePath)
{
    QFile file(QFile::decodeName(nativePath));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return content;
}

bool SafeWrite::replaceIfUnchanged(const QByteArray &data, const QString &url, const QByteArray &expected)
{
    Staged staged = stage(data, url);
    syncStaged(staged);
    FileOps::Calls &calls = FileOps::calls();
    if (calls.exchange(staged.temporaryNative.constData(), staged.realNative.constData()) != 0) {
        const int error = errno;
        if (error == ENOENT) {
            staged.abandon();
            return false;
        }
        if (error != EINVAL && error != ENOSYS && error != ENOTSUP && error != EOPNOTSUPP) {
            staged.abandon();
            throw Failure(Failure::Kind::rename, staged.target, error, "renameat2 (exchange with the temporary file)");
        }
        // No swap on this file system: the narrowest check left is one just before the rename.
        if (contentAt(staged.realNative) != expected) {
            staged.abandon();
            return false;
        }
        renameStaged(staged);
        syncFolderOrLog(staged.folder);
        return true;
    }
    // The temporary name now holds exactly what the target held at the moment of the swap.
    if (contentAt(staged.temporaryNative) == expected) {
        ::unlink(staged.temporaryNative.constData());
        syncFolderOrLog(staged.folder);
        return true;
    }
    // Another program's file came in after the caller's read: it goes back under its name, and only then
    // is the temporary name (holding our data again) dropped.
    if (calls.exchange(staged.temporaryNative.constData(), staged.realNative.constData()) == 0 ||
        FileOps::moveNoReplace(QFile::decodeName(staged.temporaryNative), QFile::decodeName(staged.realNative)) == 0) {
        if (::access(staged.temporaryNative.constData(), F_OK) == 0)
            ::unlink(staged.temporaryNative.constData());
        return false;
    }
    // Neither way back worked (the folder became read-only, say): the other program's file stays under the
    // hidden name, told in the log, rather than be dropped, and our data stays under the page's name.
    qCWarning(lcStorage).noquote() << "another program's version left beside the page:"
                                   << QFile::decodeName(staged.temporaryNative);
    return true;
}

// ---- Batch

SafeWrite::Batch::Batch() = default;

SafeWrite::Batch::~Batch()
{
    for (Staged &staged : m_staged)
        staged.abandon();
}

namespace {
// Writeback of each file starts as soon as it is staged, while the next ones are still being put together, so
// that by the commit's syncs the file system has allocated most of them in its running journal transaction
// and the syncs after the first mostly find their file already committed. A hint only: the syncs are what the
// promise rests on.
void startWriteback(int fd) { (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }
} // namespace

void SafeWrite::Batch::add(const QByteArray &data, const QString &url, std::optional<qint64> modified)
{
    m_staged.push_back(stage(data, url, modified));
    startWriteback(m_staged.back().fd);
}

void SafeWrite::Batch::addOnThreads(qsizetype count, const std::function<std::optional<File>(qsizetype)> &make,
                                    const std::function<void(qsizetype, const VeltError &)> &failed)
{
    std::vector<std::optional<Staged>> staged(size_t(std::max<qsizetype>(count, 0)));
    onSyncThreads(staged.size(), [&](size_t i) {
        try {
            if (std::optional<File> file = make(qsizetype(i))) {
                staged[i] = stage(file->data, file->url, file->modified);
                startWriteback(staged[i]->fd);
            }
        } catch (const VeltError &error) {
            failed(qsizetype(i), error);
        }
    });
    for (std::optional<Staged> &file : staged)
        if (file)
            m_staged.push_back(std::move(*file));
}

QStringList SafeWrite::Batch::commit(const std::function<bool(const QString &url)> &stillWanted,
                                     QHash<QString, FileStamp> *stamps)
{
    // Every file's data reaches the disk before any rename, so a crash at any point leaves each target
    // either as it was or wholly replaced. Each sync waits for a journal commit; syncs waiting side by side
    // share one, so a few threads sync the batch together.
    std::vector<std::optional<QString>> failures(m_staged.size());
    onSyncThreads(m_staged.size(), [&](size_t i) {
        try {
            syncStaged(m_staged[i]);
        } catch (const Failure &failure) {
            failures[i] = failure.sentence() + u' ' + failure.details();
        }
    });
    std::vector<Staged> synced;
    for (size_t i = 0; i < m_staged.size(); ++i) {
        if (failures[i])
            qCWarning(lcStorage).noquote() << "not replaced:" << *failures[i];
        else
            synced.push_back(std::move(m_staged[i]));
    }
    m_staged.clear();
    // The renames (each checked just before it) run side by side too: one after another, freeing the files
    // they replace took as long as the syncs. The order of the renames is free, as a folder's entries only
    // reach the disk with its sync below; the answer keeps the order of the files.
    std::vector<char> renamed(synced.size());
    std::vector<std::optional<QString>> renameFailures(synced.size());
    onSyncThreads(synced.size(), [&](size_t i) {
        Staged &staged = synced[i];
        try {
            if (stillWanted && !stillWanted(staged.target)) {
                staged.abandon();
                return;
            }
            renameStaged(staged);
            renamed[i] = 1;
        } catch (const Failure &failure) {
            renameFailures[i] = failure.sentence() + u' ' + failure.details();
        } catch (...) {
            // A check that could not answer keeps the target as it was.
            staged.abandon();
            renameFailures[i] = QStringLiteral("the check before replacing %1 failed").arg(staged.target);
        }
    });
    QStringList done;
    QSet<QString> folders;
    for (size_t i = 0; i < synced.size(); ++i) {
        if (renameFailures[i])
            qCWarning(lcStorage).noquote() << "not replaced:" << *renameFailures[i];
        if (!renamed[i])
            continue;
        const Staged &staged = synced[i];
        done.append(staged.target);
        if (stamps)
            stamps->insert(staged.target, staged.stamp);
        folders.insert(staged.folder);
    }
    const QList<QString> renamedIn = folders.values();
    onSyncThreads(size_t(renamedIn.size()), [&](size_t i) { syncFolderOrLog(renamedIn[qsizetype(i)]); });
    return done;
}

// ---- Unsynced

namespace {

// Through the calls in force, like the syncs of write().
int syncFile(const QString &file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno;
    const int error = FileOps::calls().fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

} // namespace

void SafeWrite::Unsynced::write(const QByteArray &data, const QString &url)
{
    // No writeback is started here: the writes queued behind it would hold up the folder reads of the files
    // that follow, while sync() later has a few threads write them side by side.
    Staged staged = stage(data, url);
    ::close(staged.fd);
    staged.fd = -1;
    renameStaged(staged);
    add(staged.target);
}

void SafeWrite::Unsynced::add(const QString &file)
{
    const QString path = QDir::cleanPath(file);
    if (!m_listed.contains(path)) {
        m_listed.insert(path);
        m_files.append(path);
    }
}

void SafeWrite::Unsynced::sync(const QString &top, const std::function<void(qsizetype, qsizetype)> &progress)
{
    // Every file, and every folder below the top that holds one; nothing is seen before all are synced, so
    // their order is free.
    QStringList items = m_files;
    QSet<QString> folders;
    const QString below = QDir::cleanPath(top) + u'/';
    for (const QString &file : std::as_const(m_files))
        for (QString folder = QFileInfo(file).path(); folder.startsWith(below) && !folders.contains(folder);
             folder = QFileInfo(folder).path())
            folders.insert(folder);
    const qsizetype fileCount = items.size();
    for (const QString &folder : std::as_const(folders))
        items.append(folder);
    m_files.clear();
    m_listed.clear();
    // A few threads sync item after item while this one reports each that is done: a file whose bytes take
    // long to write holds up only its own thread, never the progress.
    const qsizetype total = items.size();
    if (total == 0)
        return;
    std::atomic<qsizetype> next = 0;
    std::atomic<qsizetype> done = 0;
    std::atomic<bool> stopping = false;
    std::optional<Failure> failure;
    std::mutex lock;
    std::condition_variable changed;
    auto drain = [&] {
        for (qsizetype at; !stopping && (at = next.fetch_add(1)) < total;) {
            const int error = at < fileCount ? syncFile(items[at]) : FileOps::syncFolder(items[at]);
            std::lock_guard<std::mutex> locked(lock);
            if (error != 0 && error != EINVAL && error != ENOTSUP && error != EROFS && !failure) {
                failure = Failure(Failure::Kind::write, items[at], error, at < fileCount ? "fsync" : "fsync (folder)");
                stopping = true;
            }
            ++done;
            changed.notify_one();
        }
    };
    std::vector<std::thread> helpers;
    const auto joining = qScopeGuard([&] {
        stopping = true;
        for (std::thread &helper : helpers)
            helper.join();
    });
    for (size_t t = 0; t < std::min<size_t>(size_t(kSyncThreads), size_t(total)); ++t) {
        try {
            helpers.emplace_back(drain);
        } catch (const std::system_error &error) {
            qCWarning(lcStorage) << "sync helper thread not started:" << error.what();
            break;
        }
    }
    if (helpers.empty())
        drain();
    qsizetype told = 0;
    for (;;) {
        qsizetype now;
        {
            std::unique_lock<std::mutex> locked(lock);
            changed.wait_for(locked, std::chrono::milliseconds(100), [&] { return done != told || failure; });
            if (failure)
                throw *failure;
            now = done;
        }
        if (now != told && progress)
            progress(now, total);
        told = now;
        if (now == total)
            return;
    }
}

// Leftovers of interrupted writes, folder creations and renames.

namespace {

struct Leftover {
    QString path;
    enum Kind { rename, creating, temporary } kind;
};

bool olderThan(int dirFd, const char *name, qint64 cutoffMs)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return true; // an unreadable date counts as the distant past
    const qint64 ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return ms < cutoffMs;
}

// Collects the old leftovers under `folder`, without following links to folders and without
// descending into a leftover folder.
void collectLeftovers(const QByteArray &folder, qint64 cutoffMs, std::vector<Leftover> &out)
{
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    std::vector<QByteArray> subfolders;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            isFolder = ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        const QByteArray path = folder.endsWith('/') ? QByteArray(folder + name) : QByteArray(folder + '/' + name);
        if (name.startsWith(".rename-")) {
            if (olderThan(dirFd, entry->d_name, cutoffMs))
                out.push_back({QFile::decodeName(path), Leftover::rename});
        } else if (name.startsWith(".creating-")) {
            if (olderThan(dirFd, entry->d_name, cutoffMs))
                out.push_back({QFile::decodeName(path), Leftover::creating});
        } else if (name.startsWith('.') && name.endsWith(".tmp") && !isFolder) {
            // Only files: the atomic write never leaves a folder, and a folder of that name is
            // someone else's.
            if (olderThan(dirFd, entry->d_name, cutoffMs))
                out.push_back({QFile::decodeName(path), Leftover::temporary});
        } else if (isFolder) {
            subfolders.push_back(path);
        }
    }
    ::closedir(dir);
    for (const QByteArray &sub : subfolders)
        collectLeftovers(sub, cutoffMs, out);
}

} // namespace

int SafeWrite::sweepTemporaries(const QString &root) { return sweepTemporaries(root, Clock::system()); }

int SafeWrite::sweepTemporaries(const QString &root, const Clock &clock)
{
    const qint64 cutoffMs = clock.now().toMSecsSinceEpoch() - 60 * 1000;
    std::vector<Leftover> leftovers;
    // Gathered first, handled after: restoring renames while a folder is being read could make
    // the listing show an item twice or not at all.
    collectLeftovers(QFile::encodeName(QDir::cleanPath(root)), cutoffMs, leftovers);
    int count = 0;
    for (const Leftover &item : leftovers) {
        switch (item.kind) {
        case Leftover::rename:
            if (restoreRename(item.path))
                ++count;
            else
                qCWarning(lcStorage).noquote() << "leftover of a rename stays:" << item.path;
            break;
        case Leftover::creating: {
            const QFileInfo info(item.path);
            const bool removed = info.isDir() && !info.isSymLink() ? QDir(item.path).removeRecursively()
                                                                   : QFile::remove(item.path);
            if (removed)
                ++count;
            else
                qCWarning(lcStorage).noquote() << "leftover of a folder creation stays:" << item.path;
            break;
        }
        case Leftover::temporary:
            if (::unlink(QFile::encodeName(item.path).constData()) == 0)
                ++count;
            else
                qCWarning(lcStorage).noquote() << errnoDetails("unlink (old temporary file)", item.path, errno);
            break;
        }
    }
    return count;
}

bool SafeWrite::restoreRename(const QString &url)
{
    const QString path = QDir::cleanPath(url);
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    const bool isFolder = S_ISDIR(st.st_mode);

    const QFileInfo info(path);
    const QString remains = info.fileName().mid(8); // after ".rename-"
    QString name;
    if (remains.size() > 9 && remains[8] == u'.')
        name = remains.mid(9);
    if (name.isEmpty() || name.startsWith(u'.'))
        name = isFolder ? QStringLiteral("Recovered folder") : QStringLiteral("Recovered page.md");

    const auto [stem, ext] = Naming::splitExtension(name);
    const QString target = Naming::unique(stem, ext, info.path());
    if (const int error = FileOps::moveNoReplace(path, target)) {
        qCWarning(lcStorage).noquote() << errnoDetails("rename", path + QStringLiteral(" \u2192 ") + target, error);
        return false;
    }
    syncFolderOrLog(info.path());
    return true;
}

QString SafeWrite::renameTempName(const QString &finalName)
{
    const QString temporary = u".rename-" + shortUuid();
    if (temporary.toUtf8().size() + 1 + finalName.toUtf8().size() > 255)
        return temporary;
    return temporary + u'.' + finalName;
}

void SafeWrite::moveItemUnrecorded(const QString &source, const QString &destination)
{
    const QString from = QDir::cleanPath(source);
    const QString to = QDir::cleanPath(destination);
    const QString fromFolder = QFileInfo(from).path();
    const QString toFolder = QFileInfo(to).path();

    if (from != to && from.toLower() == to.toLower()) {
        const QString temporary = joined(fromFolder, renameTempName(QFileInfo(to).fileName()));
        if (const int error = FileOps::moveNoReplace(from, temporary))
            throw FileError(FileError::Operation::move, from, error, to);
        if (const int error = FileOps::moveNoReplace(temporary, to)) {
            // Best effort; what stays under the temporary name is restored by the next sweep.
            if (const int back = FileOps::moveNoReplace(temporary, from))
                qCWarning(lcStorage).noquote()
                    << errnoDetails("rename (back)", temporary + QStringLiteral(" \u2192 ") + from, back);
            throw FileError(FileError::Operation::move, from, error, to);
        }
    } else if (const int error = FileOps::moveNoReplace(from, to)) {
        throw FileError(FileError::Operation::move, from, error, to);
    }
    syncFolderOrLog(toFolder);
    if (toFolder != fromFolder)
        syncFolderOrLog(fromFolder);
}
