/*
 * Stamps a path through stat, turning failure into an absent value.
 */
#include "Platform/FileStamp.h"

#include <QFile>

std::optional<FileStamp> FileStamp::of(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return of(st);
}
