#include "Storage/LibraryLayout.h"

#include <QDir>
#include <QFileInfo>

QString LibraryLayout::dataDirectory(const QString &root)
{
    const QString current = QDir::cleanPath(root + QStringLiteral("/.velt"));
    if (QFileInfo(current).isDir())
        return current;
    const QString older = QDir::cleanPath(root + QStringLiteral("/.brindlow"));
    if (QFileInfo(older).isDir())
        return older;
    return current;
}
