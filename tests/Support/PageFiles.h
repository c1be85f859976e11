#pragma once

// Small file helpers for tests that build library folders by hand.

#include "Platform/FileOps.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QString>
#include <QTest>

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

namespace PageFiles {

inline bool put(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content) == content.size();
}

inline QByteArray get(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline struct timespec mtime(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

inline bool setMtime(const QString &path, qint64 seconds, long nanoseconds = 0)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// A file of `content` last modified at `date` (to the second), as another program might have left it.
inline bool putDated(const QString &path, const QByteArray &content, const QDateTime &date)
{
    return put(path, content) && setMtime(path, date.toSecsSinceEpoch());
}

// Creation times come from the kernel's coarse clock, which may stand still for several milliseconds,
// and duplicates are ranked by them to the millisecond; a test that ranks files by creation waits until
// a file made now would be born after `path` as the scanner tells them apart.
inline bool waitPastCreationOf(const QString &path)
{
    const std::optional<QDateTime> earlier = FileOps::birthTime(path);
    if (!earlier)
        return true; // nothing to rank by
    const QString probe = QFileInfo(path).path() + QStringLiteral("/.creation-probe");
    return QTest::qWaitFor(
        [&] {
            put(probe, {});
            const std::optional<QDateTime> now = FileOps::birthTime(probe);
            QFile::remove(probe);
            return now && *now > *earlier;
        },
        5000);
}

// What identifies one version of a file on disk: any write, replacement or attribute change moves it.
struct Version {
    quint64 inode = 0;
    qint64 ctimeSec = 0;
    long ctimeNsec = 0;
    qint64 mtimeSec = 0;
    long mtimeNsec = 0;
    bool operator==(const Version &) const = default;
};

// Every file and folder under root (hidden ones included) with its version.
inline QHash<QString, Version> versions(const QString &root)
{
    QHash<QString, Version> out;
    QList<QString> pending{root};
    while (!pending.isEmpty()) {
        const QString folder = pending.takeLast();
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &info : entries) {
            struct stat st {};
            ::lstat(QFile::encodeName(info.filePath()).constData(), &st);
            out.insert(info.filePath(), Version{quint64(st.st_ino), st.st_ctim.tv_sec, st.st_ctim.tv_nsec,
                                                st.st_mtim.tv_sec, st.st_mtim.tv_nsec});
            if (info.isDir() && !info.isSymLink())
                pending.append(info.filePath());
        }
    }
    return out;
}

} // namespace PageFiles
