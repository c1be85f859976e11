#include "App/Core/AppSettings.h"

#include "Platform/Prefs.h"

#include <QDir>
#include <QStandardPaths>

namespace AppSettings {

QString defaultLibraryRoot()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                           QStringLiteral("/Notes Library"));
}

QString libraryRoot(const Prefs &prefs)
{
    const QString stored = storedLibraryRoot.read(prefs);
    return stored.isEmpty() ? defaultLibraryRoot() : stored;
}

} // namespace AppSettings
