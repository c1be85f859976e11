/*
 * Builds the page's address for a library file: both paths are cleaned, the root is cut off, and
 * the remaining pieces are encoded one by one so that the slashes between them survive.
 */
#include "Editor/Core/EditorAddress.h"

#include <QDir>
#include <QStringList>
#include <QUrl>

QString EditorAddress::libraryURL(const QString &path, const QString &root, bool isDirectory)
{
    const QString file = QDir::cleanPath(path);
    const QString base = QDir::cleanPath(root);
    QString rest = file;
    // Only a whole folder prefix counts: "/Notes2/x" is not inside "/Notes".
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    if (file == base || file.startsWith(prefix))
        rest = file.mid(base.size());

    QStringList pieces;
    const QStringList parts = rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &piece : parts)
        pieces << QString::fromLatin1(QUrl::toPercentEncoding(piece, QByteArrayLiteral(":")));
    QString url = QStringLiteral("velt://lib/") + pieces.join(QLatin1Char('/'));
    if (isDirectory && !pieces.isEmpty())
        url += QLatin1Char('/');
    return url;
}
