#include "App/Core/AppSettings.h"

#include "Platform/Prefs.h"

#include <QDir>
#include <QStandardPaths>

#include <cmath>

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

double editorFontScale(const Prefs &prefs)
{
    const double stored = storedEditorFontScale.read(prefs);
    return std::isfinite(stored) && stored > 0 ? stored : 1.0;
}

} // namespace AppSettings
