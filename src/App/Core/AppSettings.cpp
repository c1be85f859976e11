#include "App/Core/AppSettings.h"

#include "App/Core/KeychainNames.h"
#include "App/Core/SupportFolder.h"
#include "Platform/Prefs.h"
#include "Storage/Proactivity.h"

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
    const auto stored = prefs.string(QStringLiteral("libraryRoot"));
    if (stored && !stored->isEmpty())
        return *stored;
    return defaultLibraryRoot();
}
QString libraryRoot() { return libraryRoot(Prefs::defaults()); }

Proactivity globalProactivity(const Prefs &prefs)
{
    const auto stored = prefs.string(QStringLiteral("proactivity"));
    const auto level = stored ? proactivityFromRaw(*stored) : std::nullopt;
    if (!level || *level == Proactivity::inherit)
        return Proactivity::quiet;
    return *level;
}
Proactivity globalProactivity() { return globalProactivity(Prefs::defaults()); }

bool semanticSearchEnabled(const Prefs &prefs) { return prefs.boolean(QStringLiteral("semanticSearch")).value_or(true); }
bool semanticSearchEnabled() { return semanticSearchEnabled(Prefs::defaults()); }

bool ocrEnabled(const Prefs &prefs) { return prefs.boolean(QStringLiteral("ocrEnabled")).value_or(true); }
bool ocrEnabled() { return ocrEnabled(Prefs::defaults()); }

QString builtInOneNoteClientID()
{
    // Registered with the Microsoft identity platform by whoever ships the build; replace on registration.
    return QStringLiteral("3f1c6d2e-9a4b-4c7e-8d5f-0b2a6e9c4d71");
}

OneNoteSignIn oneNoteSignIn(const Prefs &prefs)
{
    const QString clientID = prefs.string(QStringLiteral("oneNoteClientID")).value_or(QString()).trimmed();
    if (clientID.isEmpty())
        return {builtInOneNoteClientID(), QStringLiteral("common")};
    return {clientID, prefs.string(QStringLiteral("oneNoteTenant")).value_or(QStringLiteral("consumers"))};
}
OneNoteSignIn oneNoteSignIn() { return oneNoteSignIn(Prefs::defaults()); }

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
