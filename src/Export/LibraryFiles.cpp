#include "Export/LibraryFiles.h"

#include "Platform/FileOps.h"
#include "Platform/TextCoding.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>

#include <sys/stat.h>

namespace LibraryFiles {

bool isRelative(const QString &target)
{
    if (target.contains(QLatin1String("://")))
        return false;
    for (const char *prefix : {"mailto:", "#", "/", "data:"}) {
        if (target.startsWith(QLatin1String(prefix)))
            return false;
    }
    return true;
}

std::optional<QString> percentDecoded(const QString &text)
{
    return TextCoding::percentDecoded(text);
}

std::optional<QString> resolveInside(const QString &realRoot, const QString &pageFolder, const QString &source)
{
    if (realRoot.isEmpty() || source.isEmpty())
        return std::nullopt;
    // The real path follows every link, so ".." and links out of the library both show here.
    const std::optional<QString> real = FileOps::realPath(pageFolder + QLatin1Char('/') + percentDecoded(source).value_or(source));
    if (!real || !FileOps::isWithin(*real, realRoot))
        return std::nullopt;
    // Only regular files: reading a pipe would wait for a writer, a device might never end.
    struct stat st {};
    if (::stat(QFile::encodeName(*real).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return real;
}

} // namespace LibraryFiles
