#pragma once

#include "Storage/HeaderReading.h"
#include "Storage/LibraryScanner.h"

#include <QDateTime>
#include <QFile>
#include <QUuid>
#include <QVarLengthArray>

#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// What the scanner's sources share. A rescan of a large library must cost little more than one stat per
// page, so the walk talks to the file system directly: directory streams, stats relative to the open
// section folder, and reads of just the front matter. Qt's file classes would cost several allocations and
// extra stats per file. Thread: any thread; a Directory belongs to the thread that opened it. Failure: none
// throws; a folder that can't be opened or listed reads as empty, a file that can't be examined as absent.
namespace LibraryScannerParts {

inline QByteArray native(const QString &path) { return QFile::encodeName(path); }

inline QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? QString(folder + name) : QString(folder + u'/' + name);
}

inline FileStamp stampOf(const struct stat &st) { return FileStamp::of(st); }

inline QDateTime timeOf(const struct timespec &ts)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000, Qt::UTC);
}

inline QString newID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// A folder's listing, read with getdents64 into a buffer on the stack, and the folder as the open
// descriptor found it: the stat comes with the open, as opendir() makes one anyway and throws it away.
class Directory {
public:
    explicit Directory(const QString &path)
        : m_fd(::open(HeaderReading::NativePath(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK))
    {
        if (m_fd >= 0 && ::fstat(m_fd, &m_stat) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Directory()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Directory(const Directory &) = delete;
    Directory &operator=(const Directory &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // The folder itself, as its descriptor was opened.
    const struct stat &stat() const { return m_stat; }
    // Next entry, or null at the end (or on a read error, which ends the listing as well).
    const struct dirent64 *next()
    {
        if (m_at >= m_filled) {
            if (m_done)
                return nullptr;
            ssize_t got;
            do
                got = ::getdents64(m_fd, m_buffer, sizeof m_buffer);
            while (got < 0 && errno == EINTR);
            m_cutShort = got < 0;
            m_done = got <= 0;
            m_at = 0;
            m_filled = m_done ? 0 : got;
            if (m_done)
                return nullptr;
        }
        const auto *entry = reinterpret_cast<const struct dirent64 *>(m_buffer + m_at);
        m_at += entry->d_reclen;
        return entry;
    }
    // A read error ended the listing: some entries may be missing from it.
    bool cutShort() const { return m_cutShort; }

private:
    int m_fd;
    struct stat m_stat {};
    bool m_cutShort = false;
    bool m_done = false;
    ssize_t m_at = 0;
    ssize_t m_filled = 0;
    alignas(struct dirent64) char m_buffer[16384];
};

// Only a regular file is a meta file: a pipe or a folder under the name marks nothing. `file` starts with
// the slash; the path is put together on the stack, as this runs for every folder of every scan.
inline bool fileAt(int dirFd, QByteArrayView folder, QByteArrayView file)
{
    QVarLengthArray<char, 512> path;
    path.append(folder.data(), folder.size());
    path.append(file.data(), file.size());
    path.append('\0');
    struct stat st;
    return ::fstatat(dirFd, path.constData(), &st, 0) == 0 && S_ISREG(st.st_mode);
}

// The names, made once: a scan asks for them for every folder.
inline const QString &metaName(FolderKind kind)
{
    static const QString notebook = metaFileName(FolderKind::notebook);
    static const QString group = metaFileName(FolderKind::group);
    static const QString section = metaFileName(FolderKind::section);
    return kind == FolderKind::notebook ? notebook : kind == FolderKind::group ? group : section;
}

inline QString nameOf(const QString &path) { return path.sliced(path.lastIndexOf(u'/') + 1); }

inline constexpr qint64 settleNanoseconds = std::chrono::nanoseconds(LibraryScanner::settleTime).count();

inline qint64 nanoseconds(const struct timespec &ts) { return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec; }

} // namespace LibraryScannerParts

struct LibraryScanner::Subfolder {
    QString path;
    bool isGroup; // left unset among the library's own subfolders: those are notebooks
    FolderStamp stamp; // with no times when `guessed`
    bool guessed = false; // its identity is the listing's inode, not yet the folder's own
    bool trusted = false; // taken for a plain section on the last scan's word
};
