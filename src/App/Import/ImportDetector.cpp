/*
 * Works out from the file system what could be imported: installed applications, Obsidian vaults
 * and exports in the downloads folder. The constructor fills the places to search from the
 * environment, and the lookups only read those fields, going to the disk afresh on each call with
 * nothing cached. Application lookups share one scan of desktop entries that settles precedence,
 * vaults are merged from several settings files, and downloads are matched by file-name pattern.
 * The combined search runs these in turn, either directly or on a worker pool over copies of the
 * detector and catalog.
 */
#include "App/Import/ImportDetector.h"

#include "App/Core/AppLog.h"
#include "App/Import/ImportCatalog.h"
#include "Platform/WorkPool.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// A desktop entry is a few hundred bytes; anything far larger is not one worth reading.
constexpr qint64 kLargestEntry = 1 << 20;
constexpr qint64 kLargestSettings = 16 << 20;

QString environmentFolder(const char *name, const QString &fallback)
{
    // An unset variable reads as an empty string, which fails the same test as a relative path, so
    // both end at the fallback.
    const QString value = qEnvironmentVariable(name);
    // A relative value in these variables is meant to be ignored: only an absolute folder counts.
    return value.startsWith(u'/') ? value : fallback;
}

void appendOnce(QStringList &folders, const QString &folder)
{
    // Cleaning before comparing makes "/usr/share/" and "/usr/share" one folder. A repeated folder
    // keeps its first place, which matters because list order is precedence.
    const QString clean = QDir::cleanPath(folder);
    if (!clean.isEmpty() && !folders.contains(clean))
        folders.append(clean);
}

struct DesktopEntry {
    QString name;
    bool hidden = false;
};

// The unlocalised Name= and Hidden= of the [Desktop Entry] group; nothing else of the file matters here.
std::optional<DesktopEntry> readDesktopEntry(const QString &path)
{
    QFile file(path);
    // The checks run before the open: a folder or a pipe is refused, and an oversized file is
    // never read into memory.
    if (!QFileInfo(path).isFile() || file.size() > kLargestEntry || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    DesktopEntry entry;
    bool inGroup = false;
    bool sawGroup = false;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            // The next header after the wanted group ends the reading, so a Name= in a later group
            // such as "[Desktop Action new]" can't replace the application's own.
            if (sawGroup && inGroup)
                break;
            inGroup = line == "[Desktop Entry]";
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup || line.startsWith('#'))
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        // The whole key must match, so a translated "Name[de]" is passed over. If a key is
        // repeated, its last value stands.
        if (key == "Name")
            entry.name = QString::fromUtf8(value);
        else if (key == "Hidden")
            entry.hidden = value == "true";
    }
    if (!sawGroup)
        return std::nullopt;
    return entry;
}

// Every visible desktop entry, by name, in precedence order: the first folder to hold a desktop id wins,
// and an entry it marks Hidden hides that id everywhere.
QList<std::pair<QString, QString>> installedEntries(const QStringList &folders)
{
    QSet<QString> seenIDs;
    QList<std::pair<QString, QString>> entries;
    for (const QString &folder : folders) {
        QStringList paths;
        QDirIterator it(folder, {u"*.desktop"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            paths.append(it.next());
        // Directory iteration has no promised order. Sorting makes the result repeatable,
        // including which file wins when two in one folder give the same id.
        std::sort(paths.begin(), paths.end());
        for (const QString &path : paths) {
            // Subfolders become part of the id: "kde/notes.desktop" under the folder gives
            // "kde-notes.desktop", the same id as a file of that name at the top.
            const QString id = QDir(folder).relativeFilePath(path).replace(u'/', u'-');
            if (seenIDs.contains(id))
                continue;
            // The id is taken before the entry is read, so a hidden, nameless or unreadable entry
            // still blocks the same id in later folders.
            seenIDs.insert(id);
            const auto entry = readDesktopEntry(path);
            if (entry && !entry->hidden && !entry->name.isEmpty())
                entries.append({entry->name, path});
        }
    }
    return entries;
}

QString entryName(const QString &appName)
{
    // "Obsidian.app" becomes "Obsidian"; a name without the suffix is returned unchanged.
    return appName.endsWith(u".app"_s, Qt::CaseInsensitive) ? appName.chopped(4) : appName;
}

struct Vault {
    // Stays 0 when the file gives no number, which places the vault after those with a positive
    // time.
    double ts = 0;
    QString path;
};

// Obsidian's list of vaults, or nothing at all when the file is not of the shape Obsidian writes.
QList<Vault> vaultsIn(const QString &settings)
{
    QFile file(settings);
    if (!QFileInfo(settings).isFile() || file.size() > kLargestSettings || !file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QJsonValue vaults = document.object().value(u"vaults"_s);
    if (!document.isObject() || !vaults.isObject()) {
        qCInfo(lcApp).noquote() << "Obsidian's vault list isn't of the expected shape:" << settings;
        return {};
    }
    QList<Vault> out;
    for (const QJsonValue &value : vaults.toObject()) {
        if (!value.isObject()) {
            qCInfo(lcApp).noquote() << "Obsidian's vault list holds an entry that isn't an object:" << settings;
            // One malformed entry discards this file's whole list, including entries already
            // gathered; the other settings files are still used.
            return {};
        }
        const QJsonObject vault = value.toObject();
        Vault v;
        v.ts = vault.value(u"ts"_s).toDouble(0);
        // A path that is missing or not a string stays empty, and obsidianVaults skips it later.
        if (vault.value(u"path"_s).isString())
            v.path = vault.value(u"path"_s).toString();
        out.append(v);
    }
    return out;
}

} // namespace

ImportDetector::ImportDetector()
{
    // Must be set first, since the fallbacks and fixed places below are built from it.
    home = QDir::homePath();
    const QString dataHome = environmentFolder("XDG_DATA_HOME", home + u"/.local/share"_s);
    QStringList dataDirs;
    for (const QString &dir : qEnvironmentVariable("XDG_DATA_DIRS").split(u':', Qt::SkipEmptyParts)) {
        if (dir.startsWith(u'/'))
            dataDirs.append(dir);
    }
    // Also reached when the variable is set but holds only relative folders.
    if (dataDirs.isEmpty())
        dataDirs = {u"/usr/local/share"_s, u"/usr/share"_s};
    // The order of these calls decides precedence: the user's own folders come before the
    // system's. A Flatpak or Snap folder already listed in XDG_DATA_DIRS keeps that earlier place.
    appendOnce(applications, dataHome + u"/applications"_s);
    appendOnce(applications, home + u"/.local/share/flatpak/exports/share/applications"_s);
    for (const QString &dir : dataDirs)
        appendOnce(applications, dir + u"/applications"_s);
    appendOnce(applications, u"/var/lib/flatpak/exports/share/applications"_s);
    appendOnce(applications, u"/var/lib/snapd/desktop/applications"_s);

    const QString configHome = environmentFolder("XDG_CONFIG_HOME", home + u"/.config"_s);
    obsidianSettings = {configHome + u"/obsidian/obsidian.json"_s,
                        home + u"/.var/app/md.obsidian.Obsidian/config/obsidian/obsidian.json"_s,
                        home + u"/snap/obsidian/current/.config/obsidian/obsidian.json"_s};

    downloadsFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloadsFolder.isEmpty())
        downloadsFolder = home + u"/Downloads"_s;
}

QStringList ImportDetector::installedApps(const ImportCatalog &catalog) const
{
    QSet<QString> names;
    for (const auto &[name, path] : installedEntries(applications))
        names.insert(name);
    QStringList ids;
    for (const ImportCatalog::Tile &tile : catalog.tiles) {
        // Only ids already found are skipped, so a second tile with the same id can still supply
        // it when the first had no installed application.
        if (ids.contains(tile.id))
            continue;
        // One installed application out of the tile's list is enough. Names are compared exactly,
        // including case; only the ".app" suffix is matched in either case.
        const bool installed = std::any_of(tile.detection.apps.begin(), tile.detection.apps.end(),
                                           [&](const QString &app) { return names.contains(entryName(app)); });
        if (installed)
            ids.append(tile.id);
    }
    return ids;
}

std::optional<QString> ImportDetector::desktopEntry(const QString &appName) const
{
    const QString wanted = entryName(appName);
    for (const auto &[name, path] : installedEntries(applications)) {
        if (name == wanted)
            return path;
    }
    return std::nullopt;
}

bool ImportDetector::openApp(const QString &appName) const
{
    const auto entry = desktopEntry(appName);
    if (!entry)
        return false;
    // Success means only that the launcher process started; it runs detached, so its own exit
    // status is not seen here.
    if (!QProcess::startDetached(gio, {u"launch"_s, *entry})) {
        qCInfo(lcApp).noquote() << "couldn't start" << gio << "launch" << *entry;
        return false;
    }
    return true;
}

QStringList ImportDetector::obsidianVaults() const
{
    QList<Vault> vaults;
    for (const QString &settings : obsidianSettings)
        vaults += vaultsIn(settings);
    // Sorting after all files are merged ranks vaults across them. Equal times keep the order of
    // the settings files.
    std::stable_sort(vaults.begin(), vaults.end(), [](const Vault &a, const Vault &b) { return a.ts > b.ts; });
    QStringList paths;
    for (const Vault &vault : vaults) {
        if (vault.path.isEmpty())
            continue;
        // Duplicates are dropped after sorting, so a vault listed in two files keeps the place of
        // its most recent time. Folders that no longer exist are left out.
        const QString path = QDir::cleanPath(vault.path);
        if (!paths.contains(path) && QFileInfo::exists(path))
            paths.append(path);
    }
    return paths;
}

bool ImportDetector::patternMatches(const QString &pattern, const QString &name)
{
    // Splitting at "*" leaves the literal pieces: the first must begin the name, the last must end
    // it, and the others must appear between in order. "Export-*.zip" gives "export-" and ".zip";
    // for "export-12.zip", matching continues at 7 and "12.zip" ends with ".zip".
    const QStringList parts = pattern.toLower().split(u'*');
    const QString lower = name.toLower();
    if (parts.size() == 1)
        return lower == parts.first();
    if (!lower.startsWith(parts.first()))
        return false;
    // Everything before this position is used up, so pieces can't overlap: "ab*ba" doesn't match
    // "aba", because only "a" remains after "ab".
    qsizetype at = parts.first().size();
    for (qsizetype i = 1; i + 1 < parts.size(); ++i) {
        // Taking the earliest occurrence leaves the most text for later pieces, so no backtracking
        // is needed. An empty piece from "**" matches on the spot.
        const qsizetype found = lower.indexOf(parts.at(i), at);
        if (found < 0)
            return false;
        at = found + parts.at(i).size();
    }
    return QStringView(lower).mid(at).endsWith(parts.last());
}

QMap<QString, QStringList> ImportDetector::downloads(const ImportCatalog &catalog) const
{
    QMap<QString, QStringList> found;
    const QDir folder(downloadsFolder);
    if (!folder.exists())
        return found;
    // Read once and shared by the tiles. Folders count as well as files, since an export may be
    // unpacked, and the System flag is what lets dangling links through.
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const ImportCatalog::Tile &tile : catalog.tiles) {
        if (tile.detection.downloads.isEmpty() || found.contains(tile.id))
            continue;
        QList<std::pair<qint64, QString>> matches;
        for (const QFileInfo &entry : entries) {
            const auto fits = [&](const QString &pattern) { return patternMatches(pattern, entry.fileName()); };
            if (std::any_of(tile.detection.downloads.begin(), tile.detection.downloads.end(), fits)) {
                // An entry whose date can't be read (a dangling link) sorts as the most distant past.
                const QDateTime modified = entry.lastModified();
                matches.append({modified.isValid() ? modified.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(),
                                entry.filePath()});
            }
        }
        // Newest first; entries with equal times keep the name order of the listing.
        std::stable_sort(matches.begin(), matches.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        QStringList paths;
        for (const auto &match : matches)
            paths.append(match.second);
        if (!paths.isEmpty())
            found.insert(tile.id, paths);
    }
    return found;
}

ImportDetector::Findings ImportDetector::find(const ImportCatalog &catalog, bool withDownloads) const
{
    // Downloads start as not asked for, which callers can tell apart from an empty map, meaning
    // searched with no match.
    Findings findings{installedApps(catalog), obsidianVaults(), std::nullopt};
    if (withDownloads)
        findings.downloads = downloads(catalog);
    return findings;
}

QFuture<ImportDetector::Findings> ImportDetector::findLater(const ImportCatalog &catalog, bool withDownloads) const
{
    // The task holds its own copies of the detector and catalog, so it doesn't depend on the
    // caller keeping either alive until the future finishes.
    return QtConcurrent::run(&workPool(), [detector = *this, catalog, withDownloads] { return detector.find(catalog, withDownloads); });
}
