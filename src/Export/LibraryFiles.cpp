#include "Export/LibraryFiles.h"

#include "Platform/FileOps.h"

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
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%')
            continue;
        if (i + 2 >= utf8.size() || !isxdigit(uchar(utf8[i + 1])) || !isxdigit(uchar(utf8[i + 2])))
            return std::nullopt;
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(QByteArray::fromPercentEncoding(utf8));
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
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
