#include "Storage/FileJournal.h"

#include "Platform/FileOps.h"

#include <QDir>
#include <QFile>

FileJournal::State FileJournal::State::of(const QString &url)
{
    State state;
    QFile file(url);
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray content = file.readAll();
        if (file.error() == QFileDevice::NoError)
            state.data = std::move(content);
    }
    state.modified = FileOps::modificationTime(url);
    return state;
}

void FileJournal::recordMove(const QString &from, const QString &to)
{
    m_entries.emplace_back(Move{QDir::cleanPath(from), QDir::cleanPath(to)});
}

void FileJournal::recordTrash(const QString &from, const QString &to)
{
    m_entries.emplace_back(Trash{QDir::cleanPath(from), QDir::cleanPath(to)});
}

void FileJournal::recordWrite(const QString &url, const std::function<void()> &write)
{
    const QString path = QDir::cleanPath(url);
    State before = State::of(path);
    write();
    m_entries.emplace_back(Write{path, std::move(before), State::of(path)});
}
