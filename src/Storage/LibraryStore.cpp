#include "Storage/LibraryStore.h"

#include <QDir>
#include <QFileInfo>

QString LibraryStore::dataDirectory(const QString &root)
{
    const QString current = QDir::cleanPath(root + QStringLiteral("/.velt"));
    if (QFileInfo(current).isDir())
        return current;
    const QString older = QDir::cleanPath(root + QStringLiteral("/.brindlow"));
    if (QFileInfo(older).isDir())
        return older;
    return current;
}

FolderKind LibraryStore::kind(const QString &folder)
{
    if (QFileInfo::exists(folder + u'/' + metaFileName(FolderKind::group)))
        return FolderKind::group;
    if (QFileInfo::exists(folder + u'/' + metaFileName(FolderKind::notebook)))
        return FolderKind::notebook;
    return FolderKind::section;
}
