#pragma once

#include "Platform/Error.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <sys/types.h>

// Our thin layer over the Linux file calls that the library's safety rests on: moves that never
// replace, syncs of files and folders, birth times, and a seam through which tests make the
// low-level calls fail (a root user cannot be kept from writing by chmod, and a full disk is hard
// to arrange).
// Thread: any thread (tests install their calls before any file work starts). Failure: nothing here throws;
// a call answers an error number, nothing or false, and FileError below is for its callers to throw.
namespace FileOps {

// The low-level calls that the atomic write and the moves go through. Each returns what the POSIX
// call returns and leaves errno set on failure, exactly like the call it stands for.
class Calls {
public:
    virtual ~Calls() = default;
    virtual int access(const char *path, int mode);
    virtual int open(const char *path, int flags, mode_t mode);
    virtual ssize_t write(int fd, const void *buffer, size_t count);
    virtual int fsync(int fd);
    // Replaces `to` when it exists; only the atomic write's final step uses it.
    virtual int rename(const char *from, const char *to);
    // Fails with EEXIST when `to` exists.
    virtual int renameNoReplace(const char *from, const char *to);
    // Swaps the two names in one step (both must exist); EINVAL where the file system can't.
    virtual int exchange(const char *first, const char *second);
};

// The calls in force: the real ones unless a test installed its own.
Calls &calls();

// Installs replacement calls for the lifetime of the guard (tests only; not thread-safe against
// concurrent file work, which tests do not do).
class ScopedCalls {
public:
    explicit ScopedCalls(Calls &replacement);
    ~ScopedCalls();
    ScopedCalls(const ScopedCalls &) = delete;
    ScopedCalls &operator=(const ScopedCalls &) = delete;

private:
    Calls *m_previous;
};

// The platform's text for an error number ("No space left on device").
QString errorText(int errorNumber);

// The standardized form of a path: absolute (against the current folder) and clean ("/a/./b/../c" is
// "/a/c"); symbolic links are not resolved. The one form in which paths are compared and kept as keys.
QString standardized(const QString &path);

// Moves or renames a file or folder without ever replacing what is at `to`. Returns 0 or the error
// number (EEXIST when `to` is taken). Where the file system refuses the no-replace flag, a file is
// moved by link and unlink and a folder by a rename checked just before.
int moveNoReplace(const QString &from, const QString &to);

// Creates the folder and all missing parents; an existing folder is fine. Returns 0 or an errno.
int makePath(const QString &folder);

// Flushes a file's content to the medium. Returns 0 or an errno.
int syncFile(const QString &path);
// Flushes a folder's entries, so that a rename or a new name in it survives a power cut.
int syncFolder(const QString &folder);

// Follows a chain of symbolic links to the path it finally names (which may not exist yet).
// A path that is not a link comes back unchanged; a loop gives the path where it was noticed.
QString resolveLinks(const QString &path);

// The path with every link on the way resolved (realpath), or nothing when some part of it doesn't exist.
std::optional<QString> realPath(const QString &path);
// `path` is `folder` or lies below it; both already resolved.
bool isWithin(const QString &path, const QString &folder);

// When the item was created, where the file system records it; absent elsewhere.
std::optional<QDateTime> birthTime(const QString &path);
// The item's content modification time (links followed), absent when it cannot be read.
std::optional<QDateTime> modificationTime(const QString &path);
// Sets it to the nanosecond (links followed), leaving the access time alone. Returns 0 or an errno.
int setModificationTime(const QString &path, qint64 nanosecondsSince1970);

// True when some other open file description holds the file, in this process or another: a program
// that truncated a page and is still writing it, say. Replacing the file then would leave that
// program writing into the old one and its text would be lost. False where the file system can't
// tell (no leases there) or the file can't be opened. The first call sets SIGIO, which the kernel
// sends when the brief lease is broken, to be ignored unless something already handles it.
bool isOpenElsewhere(const QString &path);

} // namespace FileOps

// A failed folder creation or move, with the error number so that callers can tell a full disk,
// a read-only volume or a missing permission apart.
class FileError : public VeltError {
public:
    enum class Operation { createFolder, move };

    FileError(Operation operation, QString path, int errorNumber, QString destination = {});

    Operation operation() const { return m_operation; }
    const QString &path() const { return m_path; }
    const QString &destination() const { return m_destination; }
    int errorNumber() const { return m_errorNumber; }

private:
    Operation m_operation;
    QString m_path;
    QString m_destination;
    int m_errorNumber;
};
