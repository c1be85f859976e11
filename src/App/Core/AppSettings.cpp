#include "App/Core/AppSettings.h"

#include "App/Core/KeychainNames.h"
#include "App/Core/SupportFolder.h"
#include "Platform/Prefs.h"

#include <QDir>
#include <QStandardPaths>

namespace {

const QString kOwnID = QStringLiteral("com.tamberfields.velt");
const QString kStoreID = QStringLiteral("com.tamberfields.velt.appstore");

bool isOwnID(const std::optional<QString> &id) { return !id || *id == kOwnID || *id == kStoreID; }

} // namespace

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

namespace SupportFolder {

QString bundleID() { return kOwnID; }

QString dataHome()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

QString url(const std::optional<QString> &id)
{
    return QDir::cleanPath(dataHome() + u'/' + (isOwnID(id) ? QStringLiteral("Velt") : *id));
}

} // namespace SupportFolder

namespace KeychainNames {

QString service(const QString &purpose, bool appStore, const std::optional<QString> &id)
{
    if (isOwnID(id))
        return (appStore ? kStoreID : kOwnID) + u'.' + purpose;
    return *id + u'.' + purpose;
}

} // namespace KeychainNames
