/*
 * Carries settings, secrets and the library of two earlier products over to the current one at
 * launch. The forLaunch overloads decide whether a migration happens at all, and runAtLaunch then
 * takes the steps in a fixed order. The settings step remembers its work with a flag in the
 * preferences, while the secret and folder steps judge by what they find in place. Folder moves go
 * through migrateFolder, and migrateLibrary folds their outcomes into one LaunchResult whose root
 * is the library to open.
 */
#include "App/Shell/VeltMigration.h"
#include "Platform/FileOps.h"

#include "App/Core/AppLog.h"
#include "App/Shell/LaunchOptions.h"
#include "Platform/KeychainStore.h"
#include "Platform/Prefs.h"
#include "App/Core/BuildFlavor.h"
#include "App/Core/KeychainNames.h"
#include "App/Core/SupportFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace VeltMigration {

namespace {

const QString kMigratedFlag = QStringLiteral("migratedSettingsToVelt");
// Earlier settings that mean nothing here and are never copied.
const QStringList kLegacyOnlyKeys = {QStringLiteral("migratedSettingsFromBrindlow")};
// The order sets precedence: the first product's settings win, and its Documents folder is the
// first candidate for the library source.
const QStringList kProducts = {QStringLiteral("Fennic"), QStringLiteral("Brindlow")};
const QStringList kOldServices = {QStringLiteral("com.tamberfields.fennic.onenote"),
                                  QStringLiteral("com.tamberfields.brindlow.onenote")};


} // namespace

Places Places::standard()
{
    return {QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)};
}

std::optional<QVariantMap> readSettings(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    // Valid JSON with an array at the top level is turned away here too, since only an object has
    // keys to copy.
    if (!doc.isObject()) {
        qCWarning(lcMigration).noquote() << "Velt migration: skipped the unreadable settings file" << file << ":"
                                         << error.errorString();
        return std::nullopt;
    }
    return doc.object().toVariantMap();
}

int migrateSettings(const QList<std::optional<QVariantMap>> &domains, Prefs &target)
{
    if (target.boolean(kMigratedFlag).value_or(false))
        return 0;
    int copied = 0;
    for (const std::optional<QVariantMap> &domain : domains) {
        if (!domain)
            continue;
        for (auto it = domain->cbegin(); it != domain->cend(); ++it) {
            // The check against the target also covers keys set by an earlier domain in this same
            // loop. If both files hold "x", Fennic's value is set first and Brindlow's is then
            // skipped and not counted.
            if (kLegacyOnlyKeys.contains(it.key()) || target.contains(it.key()) || it.value().isNull())
                continue;
            target.set(it.key(), it.value());
            ++copied;
        }
    }
    // Set even when no key was copied, so later launches return at the top of the function.
    target.set(kMigratedFlag, true);
    return copied;
}

QStringList migrateKeychain(const KeychainStore &from, const KeychainStore &to)
{
    QStringList moved;
    for (const QString &account : from.accounts()) {
        const std::optional<QByteArray> old = from.read(account);
        if (!old)
            continue;
        const std::optional<QByteArray> existing = to.read(account);
        // Two different secrets for one account can't be merged, so the new service keeps its own
        // and the old item stays where it is.
        if (existing && *existing != *old) {
            qCWarning(lcMigration).noquote() << "Velt migration: kept the secret" << account << "of" << from.service
                                             << "because" << to.service << "holds another one";
            continue;
        }
        // When the new service already holds the same bytes, as after an earlier run that could
        // not delete the old item, the write is skipped and only the check and the delete remain.
        if (!existing)
            to.write(*old, account);
        // Delete the old item only once the same bytes come back from the new place.
        if (to.read(account) == old) {
            if (from.deleteItem(account))
                moved << account;
            else
                qCWarning(lcMigration).noquote() << "Velt migration: the old secret" << account << "of" << from.service
                                                 << "could not be deleted";
        } else {
            qCWarning(lcMigration).noquote() << "Velt migration: the secret" << account << "did not read back from"
                                             << to.service << "; the old one stays";
        }
    }
    return moved;
}

LaunchResult migrateLibrary(const QString &documents, Prefs &prefs, const FolderOps &ops)
{
    const QString dest = FileOps::standardized(documents + QStringLiteral("/Notes Library"));
    QStringList olds;
    for (const QString &product : kProducts)
        olds << FileOps::standardized(documents + u'/' + product);

    std::optional<QString> saved;
    // An empty stored path counts as no choice, the same as a missing one.
    if (const auto stored = prefs.string(QStringLiteral("libraryRoot")); stored && !stored->isEmpty())
        saved = FileOps::standardized(*stored);

    LaunchResult result;
    if (saved && !olds.contains(*saved)) {
        // The user keeps the library elsewhere: only its data folder may need moving.
        result.root = *saved;
    } else {
        // The source is the saved folder if it still exists, otherwise the first old folder that
        // does. With "Brindlow" saved but gone and "Fennic" present, Fennic is moved. If neither
        // exists the first name stands, and migrateFolder then finds no source and returns the
        // destination as root.
        QString source = olds.first();
        if (saved && QFileInfo(*saved).isDir()) {
            source = *saved;
        } else {
            const auto existing = std::find_if(olds.cbegin(), olds.cend(), [](const QString &p) { return QFileInfo(p).isDir(); });
            if (existing != olds.cend())
                source = *existing;
        }
        const FolderResult r = migrateFolder(source, dest, QStringLiteral("your notes"), ops);
        result.root = r.root;
        if (r.message)
            result.messages << *r.message;
        result.failed = r.outcome == FolderOutcome::failed;
        result.migratedFolder = r.outcome == FolderOutcome::migrated;
        // The root equals the destination unless the move failed. After a failure it is the old
        // folder, so the saved path must stay for the next launch to find it again.
        if (saved && FileOps::standardized(r.root) == dest)
            prefs.remove(QStringLiteral("libraryRoot"));
    }

    // Works inside whichever root came out above. After a failed library move that is the old
    // folder, whose data folder is then still brought to its new name.
    const FolderResult d = migrateFolder(result.root + QStringLiteral("/.brindlow"), result.root + QStringLiteral("/.velt"),
                                         QStringLiteral("Velt's data folder"), ops);
    if (d.outcome == FolderOutcome::migrated) {
        result.migratedFolder = true;
        // A library message already tells the user about the move, so the data folder's success is
        // reported only when nothing else is. Its failure, below, is always added.
        if (result.messages.isEmpty() && d.message)
            result.messages << *d.message;
    } else if (d.outcome == FolderOutcome::failed) {
        result.failed = true;
        result.messages << d.message.value_or(QString());
    }
    return result;
}

LaunchResult runAtLaunch(Prefs &prefs, SecretStore &secrets, const Places &places, const FolderOps &ops)
{
    QList<std::optional<QVariantMap>> domains;
    for (const QString &product : kProducts)
        domains << readSettings(places.configHome + u'/' + product + QStringLiteral("/settings.json"));
    // Must come before migrateLibrary, which reads "libraryRoot": that key may only just have been
    // copied from an old settings file.
    migrateSettings(domains, prefs);

    const KeychainStore current(keychainService(), secrets);
    // The services are taken in order, so if both hold different secrets for an account the new
    // service lacks, the first is moved and the second stays behind.
    for (const QString &service : kOldServices)
        migrateKeychain(KeychainStore(service, secrets), current);

    return migrateLibrary(places.documents, prefs, ops);
}

LaunchResult runAtLaunch(Prefs &prefs, SecretStore &secrets)
{
    return runAtLaunch(prefs, secrets, Places::standard(), FolderOps::standard());
}

std::optional<LaunchResult> forLaunch(const LaunchOptions &options, Prefs &prefs, SecretStore &secrets,
                                      const Places &places, const FolderOps &ops)
{
    if (options.library)
        return std::nullopt;
    return runAtLaunch(prefs, secrets, places, ops);
}

std::optional<LaunchResult> forLaunch(const LaunchOptions &options, Prefs &prefs, SecretStore &secrets)
{
    return forLaunch(options, prefs, secrets, Places::standard(), FolderOps::standard());
}

QString currentLink(const QString &link)
{
    if (link.startsWith(QLatin1String("brindlow:")))
        return QStringLiteral("velt") + link.mid(int(qstrlen("brindlow")));
    return link;
}

QString keychainService()
{
    static const QString service =
        KeychainNames::service(QStringLiteral("onenote"), BuildFlavor::appStore(), SupportFolder::bundleID());
    return service;
}

} // namespace VeltMigration
