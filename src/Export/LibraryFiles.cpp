#include "Export/LibraryFiles.h"

#include <QByteArray>
#include <QFileInfo>
#include <QStringDecoder>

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

std::optional<QString> resolveInside(const QString &canonicalRoot, const QString &pageFolder, const QString &source)
{
    if (canonicalRoot.isEmpty() || source.isEmpty())
        return std::nullopt;
    const QString path = pageFolder + QLatin1Char('/') + percentDecoded(source).value_or(source);
    const QFileInfo info(path);
    // The canonical path follows every link, so ".." and links out of the library both show here.
    const QString canonical = info.canonicalFilePath();
    const QString inside = canonicalRoot.endsWith(QLatin1Char('/')) ? canonicalRoot : canonicalRoot + QLatin1Char('/');
    if (canonical.isEmpty() || !canonical.startsWith(inside))
        return std::nullopt;
    // Only regular files: reading a pipe would wait for a writer, a device would never end.
    const QFileInfo target(canonical);
    if (!target.isFile() || target.isSymLink())
        return std::nullopt;
    return canonical;
}

} // namespace LibraryFiles
