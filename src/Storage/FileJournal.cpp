/*
 * Builds the entries that undo and redo work from. recordMove() and recordTrash() only note what
 * the caller reports, while recordWrite() carries out the change itself between two snapshots of
 * the file. Paths are cleaned first, so "a//b" and "a/b" are stored alike.
 */
#include "Storage/FileJournal.h"

#include "Platform/FileStamp.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

FileJournal::State FileJournal::State::of(const QString &url)
{
    State state;
    QFile file(url);
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray content = file.readAll();
        // After a read error readAll() may hold just part of the file, which must not pass for its
        // whole content. An empty file still gets data, of length zero, unlike a missing one.
        if (file.error() == QFileDevice::NoError)
            state.data = std::move(content);
    }
    if (const std::optional<FileStamp> stamp = FileStamp::of(url))
        state.modifiedNanoseconds = stamp->mtimeNanoseconds;
    return state;
}

void FileJournal::recordMove(const QString &from, const QString &to)
{
    m_entries.emplace_back(Move{QDir::cleanPath(from), QDir::cleanPath(to)});
}

std::optional<FileJournal::Identity> FileJournal::Identity::of(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    Identity identity{quint64(st.st_dev), quint64(st.st_ino), std::nullopt};
    // A folder's time changes with every page saved in it; only its identity counts.
    if (!S_ISDIR(st.st_mode))
        identity.stamp = FileStamp::of(st);
    return identity;
}

void FileJournal::recordTrash(const QString &from, const QString &to, const std::optional<Identity> &identity)
{
    m_entries.emplace_back(Trash{QDir::cleanPath(from), QDir::cleanPath(to), identity});
}

void FileJournal::recordWrite(const QString &url, const std::function<void()> &write)
{
    const QString path = QDir::cleanPath(url);
    State before = State::of(path);
    write();
    // The second snapshot is taken as soon as write() returns, so write() must have finished the
    // file by then.
    m_entries.emplace_back(Write{path, std::move(before), State::of(path)});
}
