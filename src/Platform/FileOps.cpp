/*
 * Wraps Linux file calls so that failures come back as values, and builds the user's sentence for
 * a FileError. The moves go through calls(), which picks the installed replacement or the real
 * calls, while the other functions call the system directly. Helpers that answer an error number
 * read errno straight after the failing call, before a later call can overwrite it. The macro has
 * to stand before the first system header, since renameat2, statx, the leases and the GNU
 * strerror_r are declared under it.
 */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif

#include "Platform/FileOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileOps {

int Calls::access(const char *path, int mode) { return ::access(path, mode); }
int Calls::open(const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t Calls::write(int fd, const void *buffer, size_t count) { return ::write(fd, buffer, count); }
int Calls::fsync(int fd) { return ::fsync(fd); }
int Calls::rename(const char *from, const char *to) { return ::rename(from, to); }
int Calls::renameNoReplace(const char *from, const char *to)
{
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
int Calls::exchange(const char *first, const char *second)
{
    return ::renameat2(AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE);
}

namespace {
Calls &realCalls()
{
    static Calls real;
    return real;
}
// Null means that no replacement is installed and calls() falls back to the real ones.
std::atomic<Calls *> installed{nullptr};

QByteArray native(const QString &path) { return QFile::encodeName(path); }

// lstat looks at the name itself, so a symbolic link whose target is missing still counts as
// taken.
bool exists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

std::optional<QDateTime> fromTimespec(qint64 seconds, qint64 nanoseconds)
{
    // Whole milliseconds are kept and the rest is cut off: 5 s and 123456789 ns become 5123 ms.
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + nanoseconds / 1000000, Qt::UTC);
}
} // namespace

Calls &calls()
{
    Calls *c = installed.load();
    return c ? *c : realCalls();
}

// The exchange hands back what was installed before, and the destructor restores it. Nested guards
// must therefore end in reverse order, and the replacement must outlive its guard.
ScopedCalls::ScopedCalls(Calls &replacement) : m_previous(installed.exchange(&replacement)) {}
ScopedCalls::~ScopedCalls() { installed.store(m_previous); }

QString errorText(int errorNumber)
{
    char buffer[256];
    // The GNU form returns a pointer that may or may not be the buffer.
    const char *text = ::strerror_r(errorNumber, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text);
}

QString standardized(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Tries up to three ways, from strongest to weakest: the kernel's no-replace rename, then link and
// unlink for anything but a folder, then a checked plain rename. An error such as EEXIST ends the
// attempt at once; just the errors that can mean "not supported here" lead on to the next way.
int moveNoReplace(const QString &from, const QString &to)
{
    const QByteArray src = native(from);
    const QByteArray dst = native(to);
    if (calls().renameNoReplace(src.constData(), dst.constData()) == 0)
        return 0;
    const int error = errno;
    // EINVAL also means "into its own subfolder"; the fallbacks below then fail the same way.
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP)
        return error;

    struct stat st;
    if (::lstat(src.constData(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode)) {
        // A hard link cannot replace anything, so it gives the same guarantee as the flag.
        if (::link(src.constData(), dst.constData()) == 0) {
            // For a moment the item has both names. If the old one can't be removed, the new one
            // is taken away again, so that a failed move leaves the item where it was.
            if (::unlink(src.constData()) != 0) {
                const int unlinkError = errno;
                ::unlink(dst.constData());
                return unlinkError;
            }
            return 0;
        }
        const int linkError = errno;
        // These errors say that no hard link can be made here, so the rename below gets its turn.
        // Others, EEXIST among them, are the answer.
        if (linkError != EPERM && linkError != ENOTSUP && linkError != EMLINK)
            return linkError;
    }
    // Last resort on file systems without either: a rename checked just before, which only a
    // racing writer in that same instant could defeat.
    if (exists(dst))
        return EEXIST;
    if (calls().rename(src.constData(), dst.constData()) != 0)
        return errno;
    return 0;
}

// Works upwards by recursion until a folder exists, then creates on the way back. With just /a
// present, /a/b/c first calls itself for /a/b, which finds /a and makes b; then c is made. Since
// stat follows links, a link to a folder counts as a folder.
int makePath(const QString &folder)
{
    const QString clean = QDir::cleanPath(folder);
    const QByteArray path = native(clean);
    struct stat st;
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const int slash = clean.lastIndexOf(u'/');
    // At 0 the parent is the root, and at -1 a relative name has no parent part; neither needs
    // creating.
    if (slash > 0) {
        if (const int error = makePath(clean.left(slash)))
            return error;
    }
    if (::mkdir(path.constData(), 0777) == 0)
        return 0;
    const int error = errno;
    // Someone else made it in the meantime.
    if (error == EEXIST && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return 0;
    return error;
}

namespace {
int syncPath(const QString &path, int flags)
{
    const int fd = ::open(native(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // The errno is taken before close, which could change it.
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}
} // namespace

int syncFile(const QString &path) { return syncPath(path, O_RDONLY); }
int syncFolder(const QString &folder) { return syncPath(folder, O_RDONLY | O_DIRECTORY); }

// Follows links in the last part of the path only; realPath resolves those in the folders above as
// well.
QString resolveLinks(const QString &path)
{
    QString current = QDir::cleanPath(path);
    // The kernel gives up after 40 links as well.
    for (int hops = 0; hops < 40; ++hops) {
        const QByteArray n = native(current);
        struct stat st;
        if (::lstat(n.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        char buffer[4096];
        const ssize_t length = ::readlink(n.constData(), buffer, sizeof buffer - 1);
        if (length <= 0)
            return current;
        // readlink writes no terminating zero, so the length has to be passed on.
        const QString target = QFile::decodeName(QByteArray(buffer, int(length)));
        // A relative target counts from the folder holding the link: /a/b pointing to ../c leads
        // to /a/../c, cleaned to /c.
        current = QDir::cleanPath(QDir::isAbsolutePath(target)
                                      ? target
                                      : QFileInfo(current).path() + u'/' + target);
    }
    return current;
}

std::optional<QString> realPath(const QString &path)
{
    // Given a null buffer, realpath allocates the result, which is ours to free.
    char *resolved = ::realpath(native(path).constData(), nullptr);
    if (!resolved)
        return std::nullopt;
    const QString result = QFile::decodeName(resolved);
    ::free(resolved);
    return result;
}

bool isWithin(const QString &path, const QString &folder)
{
    // A bare prefix is not enough: /a/bc starts with /a/b, but the character after the prefix is c
    // and not a slash. A folder that ends in a slash, such as the root, already carries its
    // separator.
    return path == folder || (path.startsWith(folder) &&
                              (folder.endsWith(u'/') || (path.size() > folder.size() && path[folder.size()] == u'/')));
}

std::optional<QDateTime> birthTime(const QString &path)
{
    struct statx stx;
    if (::statx(AT_FDCWD, native(path).constData(), 0, STATX_BTIME, &stx) != 0)
        return std::nullopt;
    // statx can succeed without supplying the birth time; the returned mask tells whether the
    // field was filled.
    if (!(stx.stx_mask & STATX_BTIME))
        return std::nullopt;
    return fromTimespec(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec);
}

std::optional<QDateTime> modificationTime(const QString &path)
{
    struct stat st;
    if (::stat(native(path).constData(), &st) != 0)
        return std::nullopt;
    return fromTimespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

int setModificationTime(const QString &path, qint64 nanosecondsSince1970)
{
    constexpr qint64 second = 1000000000;
    // Floor division: a time before 1970 still has a nanosecond part in [0, 1e9).
    const qint64 seconds = nanosecondsSince1970 / second - (nanosecondsSince1970 % second < 0 ? 1 : 0);
    // For -1 ns the seconds come to -1 and the rest to 999999999, within the range utimensat
    // accepts.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), long(nanosecondsSince1970 - seconds * second)}};
    return ::utimensat(AT_FDCWD, native(path).constData(), times, 0) == 0 ? 0 : errno;
}

namespace {
// Someone opening the file while our lease is held makes the kernel send the holder SIGIO, whose
// default action ends the process. The lease is let go at once anyway, so the signal says nothing
// we need; a disposition someone else installed is left alone.
void keepLeaseBreaksHarmless()
{
    // A static's initialiser runs once even when several threads arrive together, so the
    // disposition is examined a single time per process.
    static const bool done = [] {
        struct sigaction current {};
        if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
            !(current.sa_flags & SA_SIGINFO)) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGIO, &ignore, nullptr);
        }
        return true;
    }();
    Q_UNUSED(done);
}
} // namespace

bool isOpenElsewhere(const QString &path)
{
    keepLeaseBreaksHarmless();
    // O_NONBLOCK keeps the open from waiting, for instance on a pipe without a writer, and
    // O_NOCTTY keeps a terminal from becoming ours.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    // The kernel grants a write lease only while no other descriptor of the file is open anywhere.
    const bool granted = ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    // Read before the unlock and close below can change it. Just EAGAIN and EBUSY count as "open
    // elsewhere"; a refusal for another reason, such as missing lease support, answers false.
    const int error = errno;
    if (granted)
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::close(fd);
    return !granted && (error == EAGAIN || error == EBUSY);
}

} // namespace FileOps

namespace {
QString quoted(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    // A path ending in a slash has an empty file name, so the whole path is shown instead.
    return u'\u201C' + (name.isEmpty() ? path : name) + u'\u201D';
}

QString fileErrorSentence(FileError::Operation operation, const QString &path, int errorNumber,
                          const QString &destination)
{
    const QString reason = errnoReason(errorNumber);
    switch (operation) {
    case FileError::Operation::createFolder:
        return u"Velt could not create the folder " + quoted(path) + u": " + reason + u'.';
    case FileError::Operation::move:
        if (errorNumber == EEXIST || errorNumber == ENOTEMPTY)
            return u"Velt could not move " + quoted(path) + u" because " + quoted(destination)
                + u" already exists there. Choose another name and try again.";
        // The same parent folder on both sides means that only the name changes, so the sentence
        // speaks of renaming.
        if (QFileInfo(path).path() == QFileInfo(destination).path())
            return u"Velt could not rename " + quoted(path) + u" to " + quoted(destination) + u": "
                + reason + u'.';
        return u"Velt could not move " + quoted(path) + u" into " + quoted(QFileInfo(destination).path())
            + u": " + reason + u'.';
    }
    return reason;
}
} // namespace

// The base is built before the members, so the sentence and details still read the intact path and
// destination; only then are the two moved into their fields.
FileError::FileError(Operation operation, QString path, int errorNumber, QString destination)
    : VeltError(fileErrorSentence(operation, path, errorNumber, destination),
                operation == Operation::createFolder
                    ? errnoDetails("mkdir", path, errorNumber)
                    : errnoDetails("rename", path + QStringLiteral(" → ") + destination, errorNumber)),
      m_operation(operation),
      m_path(std::move(path)),
      m_destination(std::move(destination)),
      m_errorNumber(errorNumber)
{
}
