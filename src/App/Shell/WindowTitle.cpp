/*
 * Joins up to three parts with a dash: a page with a blank title shows as "Untitled", and no open
 * page adds no part.
 */
#include "App/Shell/WindowTitle.h"

#include <QDir>
#include <QFileInfo>

QString WindowTitle::text(const std::optional<QString> &pageTitle, const QString &libraryRoot)
{
    const QString dash = QStringLiteral(" \u2014 ");
    QStringList parts;
    if (pageTitle)
        parts << (pageTitle->trimmed().isEmpty() ? QStringLiteral("Untitled") : pageTitle->trimmed());
    // cleanPath drops a trailing slash, which would leave fileName() empty; a root of "/" still
    // gives no name and is left out.
    const QString library = QFileInfo(QDir::cleanPath(libraryRoot)).fileName();
    if (!library.isEmpty())
        parts << library;
    parts << QStringLiteral("Velt");
    return parts.join(dash);
}
