/*
 * Carries out changes to the library's folder tree on disk: making, renaming, moving, ordering and
 * trashing folders, and rewriting their meta files. Moves, trashings and writes that can be undone
 * pass through moveItem(), trashItem() and recordedWrite(), which check the path, do the disk
 * work, record it while a journal is set and then report it through onWrite. Meta edits read the
 * whole map, change a few keys and write it all back. Operations that change where pages lie also
 * tell the scanner to forget what it holds of them. In a store writing out of sight, m_unsynced
 * gathers the writes until syncWritten() is called.
 */
#include "Storage/LibraryStore.h"

#include "Platform/Clock.h"
#include "Platform/FileOps.h"
#include "Platform/Trash.h"
#include "Storage/DateCoding.h"
#include "Storage/FileJournal.h"
#include "Storage/LibraryLayout.h"
#include "Storage/LibraryScanner.h"
#include "Storage/Naming.h"
#include "Storage/SafeWrite.h"
#include "Storage/StorageLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Serves both as the id stored in meta files and as the part of working names that keeps two of
// them from colliding.
QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// The leading dot makes these folders hidden, so ensureLibrary() has to list hidden entries to
// find leftovers.
const QString kBuildingPrefix = QStringLiteral(".building-");

// Both work on the text of the path alone. With a trailing slash, "/lib/A/" would give the parent
// "/lib/A" and an empty name, so callers clean their paths first.
QString parentOf(const QString &path) { return QFileInfo(path).path(); }
QString nameOf(const QString &path) { return QFileInfo(path).fileName(); }

// Leniently decoded, so that an update keeps every key it can read; empty when absent or not a regular file
// (a pipe under the name would block the read).
QString readText(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

// ---- Errors

LibraryStore::StoreError::StoreError(Kind kind, QString value, QString sentence)
    : VeltError(std::move(sentence)), m_kind(kind), m_value(std::move(value))
{
}

LibraryStore::StoreError LibraryStore::StoreError::notFound(const QString &name)
{
    return StoreError(Kind::notFound, name, name + QStringLiteral(" no longer exists on disk."));
}

LibraryStore::StoreError LibraryStore::StoreError::invalid(const QString &sentence)
{
    return StoreError(Kind::invalid, sentence, sentence);
}

// ---- The store itself

LibraryStore::LibraryStore(const QString &root) : LibraryStore(root, Clock::system()) {}

// Members are initialised in the order the class declares them, so m_root must stay declared
// before the scanner and the data folder that are built from it. A null m_unsynced is what marks a
// synced store in the rest of the code. The clock is only pointed to and must outlive the store.
LibraryStore::LibraryStore(const QString &root, Clock &clock, Writing writing)
    : m_root(QDir::cleanPath(root)),
      m_scanner(std::make_unique<LibraryScanner>(m_root)),
      m_dataDirectory(LibraryLayout::dataDirectory(m_root)),
      m_clock(&clock),
      m_unsynced(writing == Writing::outOfSight ? std::make_unique<SafeWrite::Unsynced>() : nullptr)
{
}

void LibraryStore::syncWritten(const QString &top, const std::function<void(qsizetype, qsizetype)> &progress)
{
    if (m_unsynced)
        m_unsynced->sync(top, progress);
}

// Defined here because the header only forward-declares LibraryScanner, and destroying the
// unique_ptr needs the complete type.
LibraryStore::~LibraryStore() = default;

FolderKind LibraryStore::kind(const QString &folder)
{
    // The group file is tested first, so it decides when a folder holds both. A folder with
    // neither file, even one that doesn't exist, counts as a section.
    if (QFileInfo::exists(folder + u'/' + metaFileName(FolderKind::group)))
        return FolderKind::group;
    if (QFileInfo::exists(folder + u'/' + metaFileName(FolderKind::notebook)))
        return FolderKind::notebook;
    return FolderKind::section;
}

bool LibraryStore::itemExists(const QString &path)
{
    struct stat st;
    // lstat() looks at a link itself, where stat() would follow it and report a dangling one as
    // missing. A failure of any sort reads as absent.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool LibraryStore::setModificationDate(const QString &path, const QDateTime &date)
{
    // Milliseconds become nanoseconds: 1,500 ms is passed as 1,500,000,000.
    return FileOps::setModificationTime(path, date.toMSecsSinceEpoch() * 1000000) == 0;
}

QString LibraryStore::now() const { return DateCoding::internet(m_clock->now()); }

void LibraryStore::moveItemUnrecorded(const QString &source, const QString &destination)
{
    SafeWrite::moveItemUnrecorded(source, destination);
}

// Judges the folder above the path, not the item at the path, so a link lying in the library can
// itself be moved or trashed. To have a folder itself judged, callers append a made-up child such
// as "/x".
void LibraryStore::checkInside(const QString &path) const
{
    // The nearest folder on the way that exists, with every link in it resolved.
    QString folder = QFileInfo(QDir::cleanPath(path)).path();
    std::optional<QString> real = FileOps::realPath(folder);
    // Climbs past folders that don't exist yet: with root "/lib" and path "/lib/a/b/c.md", it
    // tries "/lib/a/b", then "/lib/a", then "/lib". The length test ends the climb at the root.
    while (!real && folder.size() > m_root.size()) {
        folder = QFileInfo(folder).path();
        real = FileOps::realPath(folder);
    }
    const std::optional<QString> root = FileOps::realPath(m_root);
    if (!real || !root || FileOps::isWithin(*real, *root))
        return;
    throw VeltError(u'\u201C' + nameOf(path) +
                        QStringLiteral("\u201D lies outside the library (its folder is a link to elsewhere), so Velt "
                                       "didn't change it."),
                    QStringLiteral("realpath ") + folder + QStringLiteral(" = ") + *real + QStringLiteral(", outside ") +
                        *root);
}

// stat() follows links, so a link to a regular file passes while a folder or a pipe is refused. A
// path with nothing at it passes too, which lets new files be written.
void LibraryStore::checkWritable(const QString &url) const
{
    checkInside(url);
    struct stat st;
    if (::stat(QFile::encodeName(url).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        throw VeltError(u'\u201C' + nameOf(url) +
                            QStringLiteral("\u201D isn't a plain file, so Velt didn't write over it."),
                        QStringLiteral("stat ") + url + QStringLiteral(": mode ") + QString::number(st.st_mode, 8));
}

void LibraryStore::moveItem(const QString &source, const QString &destination)
{
    // Both ends are checked before anything moves, and the journal hears of the move only once it
    // has succeeded, so a failed move leaves no record to undo.
    checkInside(source);
    checkInside(destination);
    moveItemUnrecorded(source, destination);
    if (journal)
        journal->recordMove(source, destination);
    wrote(source);
    wrote(destination);
}

QString LibraryStore::trashItem(const QString &url)
{
    checkInside(url);
    // Must be taken before the move: afterwards nothing is left at this path to identify.
    const std::optional<FileJournal::Identity> identity = FileJournal::Identity::of(url);
    const QString landed = moveToTrash(url);
    if (journal)
        journal->recordTrash(url, landed, identity);
    wrote(url);
    return landed;
}

void LibraryStore::recordedWrite(const QString &url, const QByteArray &data, const std::optional<QDateTime> &modified)
{
    checkWritable(url);
    // The date is set inside the recorded write so that a redo brings back the same date.
    auto write = [&] {
        // Out of sight, the data goes to the disk without a wait and is synced later by
        // syncWritten().
        if (m_unsynced)
            m_unsynced->write(data, url);
        else
            SafeWrite::write(data, url);
        // The result is ignored on purpose of the flow here: a file system that refuses the date
        // doesn't fail a write that has already happened.
        if (modified)
            setModificationDate(url, *modified);
    };
    // The journal is handed the write as a function instead of finding it already done. The
    // function captures this call's arguments by reference, so it is valid only until
    // recordedWrite() returns.
    if (journal)
        journal->recordWrite(url, write);
    else
        write();
    wrote(url);
}

void LibraryStore::writeFolderMeta(const QString &folder, FolderKind kind, const YAMLMap &map)
{
    recordedWrite(folder + u'/' + metaFileName(kind), FolderMeta{map}.fileText().toUtf8());
}

// ---- Opening a library

void LibraryStore::ensureLibrary()
{
    if (const int error = FileOps::makePath(m_dataDirectory))
        throw FileError(FileError::Operation::createFolder, m_dataDirectory, error);
    SafeWrite::sweepTemporaries(m_root, *m_clock);
    // A notebook whose build was cut short (a crash, a power cut) goes to the Trash rather than away: it
    // holds copies of the user's notes, and a build of this session would be younger than a minute.
    const qint64 cutoff = m_clock->now().toMSecsSinceEpoch() - 60 * 1000;
    const QFileInfoList entries = QDir(m_root).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // A link is skipped even when its name matches. With the one-minute cutoff, a folder last
        // changed 30 seconds ago stays and one changed 90 seconds ago goes.
        if (!isBuildingFolder(entry.fileName()) || entry.isSymLink() ||
            entry.lastModified().toMSecsSinceEpoch() >= cutoff)
            continue;
        // A leftover that can't be trashed is only logged, so it keeps neither the other leftovers
        // from being handled nor the library from opening. moveToTrash() is called directly, so
        // nothing enters the journal.
        try {
            moveToTrash(entry.filePath());
        } catch (const VeltError &error) {
            qCWarning(lcStorage).noquote() << "leftover of a notebook build stays:" << entry.filePath()
                                           << error.sentence() << error.details();
        }
    }
}

// ---- Folders

qint64 LibraryStore::nextOrder(const QString &folder) const
{
    // Stays empty until a child with an order turns up, so a folder without one starts at 0.
    // Orders 0, 2 and 5 give 6: gaps aren't filled. Starting from the first order found rather
    // than from 0 keeps negative ones right, as -3 alone gives -2.
    std::optional<qint64> largest;
    for (const QString &child : m_scanner->subfolders(folder)) {
        // Tries the names in the same sequence as kind(). A child with none of the three files
        // reads as empty text.
        QString metaFile = child + u'/' + metaFileName(FolderKind::group);
        if (!QFileInfo::exists(metaFile)) {
            metaFile = child + u'/' + metaFileName(FolderKind::notebook);
            if (!QFileInfo::exists(metaFile))
                metaFile = child + u'/' + metaFileName(FolderKind::section);
        }
        if (const auto order = FolderMeta::parse(readText(metaFile)).order())
            largest = std::max(largest.value_or(*order), *order);
    }
    return largest ? *largest + 1 : 0;
}

// The folder is made under a hidden working name beside its target and then moved there. In a
// synced store the meta file is written before that move, so the real name appears complete.
// Losing the name to someone else is retried once; any other failure removes the working folder
// and is thrown.
QString LibraryStore::createFolder(const QString &title, const QString &parent, FolderKind kind,
                                   const std::optional<QString> &color, const std::optional<QString> &id,
                                   const std::optional<QDateTime> &created)
{
    const QString name = title.trimmed();
    if (name.isEmpty())
        throw StoreError::invalid(QStringLiteral("A name can't be empty."));
    const QString folder = QDir::cleanPath(parent);
    checkInside(folder + QStringLiteral("/x"));
    // The name is only free at this moment; the move in place() refuses to replace, which is how a
    // name taken since is noticed.
    QString target = Naming::unique(Naming::fileName(name), std::nullopt, folder);

    const QString work = folder + QStringLiteral("/.creating-") + newUuid();
    if (const int error = FileOps::makePath(work))
        throw FileError(FileError::Operation::createFolder, work, error);
    auto abandon = [&] { QDir(work).removeRecursively(); };

    YAMLMap map;
    map.setRaw(QStringLiteral("id"), YAMLMap::quoteIfNeeded(id.value_or(newUuid())));
    // A title is stored only when the folder's name can't say it, for instance when it holds a "/"
    // or when the plain name was already taken.
    if (nameOf(target) != name)
        map.setRaw(QStringLiteral("title"), YAMLMap::quoteIfNeeded(name));
    const QString date = created ? DateCoding::internet(*created) : now();
    map.setRaw(QStringLiteral("created"), date);
    map.setRaw(QStringLiteral("modified"), date);
    if (color)
        map.setRaw(QStringLiteral("color"), YAMLMap::quoteIfNeeded(*color));
    // The working folder already lies in the parent but has no meta file yet, so it can't affect
    // the number.
    map.setRaw(QStringLiteral("order"), QString::number(nextOrder(folder)));

    const QString metaFile = work + u'/' + metaFileName(kind);
    // Captures target and map by reference: the second call below uses the new name and the title
    // added to the map.
    const auto place = [&] {
        if (!m_unsynced) {
            SafeWrite::write(FolderMeta{map}.fileText(), metaFile);
            SafeWrite::moveItemUnrecorded(work, target);
        } else {
            // Out of sight no one looks for the file before the notebook is revealed, so the folder and its
            // file wait for the disk with the pages: a sync or two for each folder made held a large import
            // for seconds before its first page. syncWritten() syncs every file and the folders holding them.
            if (const int error = FileOps::moveNoReplace(work, target))
                throw FileError(FileError::Operation::move, work, error, target);
            try {
                m_unsynced->write(FolderMeta{map}.fileText().toUtf8(), target + u'/' + metaFileName(kind));
            } catch (...) {
                // The folder has already left its working name, so abandon() would find nothing to
                // remove; the half-made folder has to be cleared at its target.
                QDir(target).removeRecursively();
                throw;
            }
        }
        wrote(target);
        return target;
    };
    try {
        return place();
    } catch (const FileError &error) {
        // Only a move that found its target taken goes on to the second try. The operation is
        // compared as well because the same error number could come from another step.
        if (error.operation() != FileError::Operation::move ||
            (error.errorNumber() != EEXIST && error.errorNumber() != ENOTEMPTY)) {
            abandon();
            throw;
        }
    } catch (...) {
        abandon();
        throw;
    }

    // Someone took the name while the folder was being made: take the next free one, and keep the
    // title as typed since the name no longer says it.
    try {
        target = Naming::unique(Naming::fileName(name), std::nullopt, folder);
        map.setRaw(QStringLiteral("title"), YAMLMap::quoteIfNeeded(name));
        return place();
    } catch (...) {
        abandon();
        throw;
    }
}

QString LibraryStore::renameFolder(const QString &folderPath, FolderKind kind, const QString &title)
{
    const QString name = title.trimmed();
    if (name.isEmpty())
        throw StoreError::invalid(QStringLiteral("A name can't be empty."));
    const QString folder = QDir::cleanPath(folderPath);
    const QString target = Naming::unique(Naming::fileName(name), std::nullopt, parentOf(folder), folder);
    // When the new name says the title exactly, an empty value is set in place of the title key,
    // so a title left from an earlier name doesn't linger.
    const bool nameIsTitle = nameOf(target) == name;

    // Done while the folder still has its old path; a folder that has vanished throws here, before
    // anything is moved.
    updateFolderMeta(folder, kind, true, [&](YAMLMap &map) {
        map.setRaw(QStringLiteral("title"),
                   nameIsTitle ? std::nullopt : std::optional<QString>(YAMLMap::quoteIfNeeded(name)));
    });

    if (nameOf(target) != nameOf(folder)) {
        moveItem(folder, target);
        // Every page below has a new path.
        m_scanner->forgetAllPages();
    }
    return target;
}

QString LibraryStore::moveFolder(const QString &folderPath, const QString &destinationPath)
{
    const QString folder = QDir::cleanPath(folderPath);
    const QString destination = QDir::cleanPath(destinationPath);
    if (!itemExists(folder))
        throw StoreError::notFound(nameOf(folder));
    // The slash matters: without it, moving "/lib/A" into "/lib/AB" would be refused as a move
    // into itself.
    if (destination == folder || destination.startsWith(folder + u'/'))
        throw StoreError::invalid(QStringLiteral("Can't move a folder into itself."));
    // Without this return, the search for a free name would meet the folder's own name and the
    // folder would be renamed for nothing.
    if (parentOf(folder) == destination)
        return folder;

    const QString target = Naming::unique(nameOf(folder), std::nullopt, destination);
    moveItem(folder, target);
    // Emptied before the meta edit, which may fail, because the pages below have moved either way.
    m_scanner->forgetAllPages();
    // Counted after the move, so the folder's own old order takes part. With 0 and 1 in the
    // destination and an old order of 7 it gets 8, which still puts it last.
    const qint64 order = nextOrder(destination);
    updateFolderMeta(target, kind(target), false,
                     [&](YAMLMap &map) { map.setRaw(QStringLiteral("order"), QString::number(order)); });
    return target;
}

void LibraryStore::updateFolderMeta(const QString &folderPath, FolderKind kind, bool touch,
                                    const std::function<void(YAMLMap &)> &edit)
{
    const QString folder = QDir::cleanPath(folderPath);
    if (!itemExists(folder))
        throw StoreError::notFound(nameOf(folder));
    // The whole map is read and written back, so keys the edit doesn't touch survive.
    FolderMeta meta = m_scanner->folderMeta(folder, kind);
    edit(meta.map);
    // Stamped after the edit, so it wins over a "modified" the edit may have set.
    if (touch)
        meta.map.setRaw(QStringLiteral("modified"), now());
    writeFolderMeta(folder, kind, meta.map);
}

void LibraryStore::updateLibraryMeta(const std::function<void(YAMLMap &)> &edit)
{
    const QString file = m_dataDirectory + QStringLiteral("/library.yml");
    FolderMeta meta = FolderMeta::parse(readText(file));
    // An absent file reads as empty text, so the first edit creates it.
    edit(meta.map);
    recordedWrite(file, meta.fileText().toUtf8());
}

void LibraryStore::setFolderOrder(const QStringList &folders)
{
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QString folder = QDir::cleanPath(folders[i]);
        const FolderKind folderKind = kind(folder);
        // A folder without an order never equals a position and so is written. Orders 0, 2, 1 in
        // the given list leave the first folder alone and rewrite the others as 1 and 2.
        if (m_scanner->folderMeta(folder, folderKind).order() == i)
            continue;
        updateFolderMeta(folder, folderKind, false,
                         [&](YAMLMap &map) { map.setRaw(QStringLiteral("order"), QString::number(i)); });
    }
}

bool LibraryStore::isBuildingFolder(const QString &name) { return name.startsWith(kBuildingPrefix); }

QString LibraryStore::createBuildingFolder()
{
    // Made directly in the root, the one place where ensureLibrary() looks for leftovers.
    const QString folder = m_root + u'/' + kBuildingPrefix + newUuid();
    if (const int error = FileOps::makePath(folder))
        throw FileError(FileError::Operation::createFolder, folder, error);
    return folder;
}

QString LibraryStore::revealFolder(const QString &builtPath, const QString &parentPath, FolderKind kind,
                                   const QString &title)
{
    const QString built = QDir::cleanPath(builtPath);
    const QString parent = QDir::cleanPath(parentPath);
    const QString name = title.trimmed();
    checkInside(parent + QStringLiteral("/x"));
    // Another folder may take the chosen name between the choice and the rename: then the next free one.
    for (int attempt = 0;; ++attempt) {
        const QString target = Naming::unique(Naming::fileName(name), std::nullopt, parent);
        // Read and filled in anew on each try, since the title key depends on the name chosen and
        // the order on the siblings present by then.
        FolderMeta meta = m_scanner->folderMeta(built, kind);
        meta.map.setRaw(QStringLiteral("title"), nameOf(target) == name
                                                     ? std::nullopt
                                                     : std::optional<QString>(YAMLMap::quoteIfNeeded(name)));
        meta.map.setRaw(QStringLiteral("order"), QString::number(nextOrder(parent)));
        SafeWrite::write(meta.fileText(), built + u'/' + metaFileName(kind));
        const int error = FileOps::moveNoReplace(built, target);
        // The folder is in the library from here on, so a failed removal of the building folder or
        // a failed sync no longer throws.
        if (error == 0) {
            const QString building = parentOf(built);
            // The name is checked so that no ordinary parent is removed, and rmdir() takes only an
            // empty folder, so other things built beside this one stay.
            if (isBuildingFolder(nameOf(building)))
                QDir().rmdir(building);
            // The new name is the notebook's only way into the library: it must outlast a power cut.
            if (const int syncError = FileOps::syncFolder(parent))
                qCWarning(lcStorage).noquote() << errnoDetails("fsync (folder)", parent, syncError);
            m_scanner->forgetAllPages();
            wrote(target);
            return target;
        }
        // Only a taken name is worth another try. Attempts run from 0 to 8, so the ninth collision
        // is thrown.
        if ((error != EEXIST && error != ENOTEMPTY) || attempt >= 8)
            throw FileError(FileError::Operation::move, built, error, target);
    }
}

// ---- The Trash

QString LibraryStore::moveToTrash(const QString &urlPath)
{
    const QString url = QDir::cleanPath(urlPath);
    if (trashOverride) {
        const QString folder = QDir::cleanPath(*trashOverride);
        if (const int error = FileOps::makePath(folder))
            throw FileError(FileError::Operation::createFolder, folder, error);
        // The id in front lets items of the same name lie side by side in the override folder.
        const QString target = folder + u'/' + newUuid() + u'-' + nameOf(url);
        moveItemUnrecorded(url, target);
        return target;
    }

    // Only a missing item ends the call here. Any other refusal by the system Trash is logged and
    // falls through to the library's own folder.
    try {
        return Trash::moveToTrash(url);
    } catch (const Trash::Failure &failure) {
        if (failure.kind() == Trash::Failure::Kind::missing)
            throw StoreError::notFound(nameOf(url));
        qCInfo(lcStorage).noquote() << "system Trash refused, using the library's own:" << failure.details();
    }

    // No Trash on this disk (or none we may use): the library keeps its own.
    const QString folder = m_dataDirectory + QStringLiteral("/Trash");
    if (const int error = FileOps::makePath(folder))
        throw FileError(FileError::Operation::createFolder, folder, error);
    const auto [stem, ext] = Naming::splitExtension(nameOf(url));
    const QString target = Naming::unique(stem, ext, folder);
    moveItemUnrecorded(url, target);
    return target;
}

void LibraryStore::putBackFromTrash(const QString &inTrash, const QString &original)
{
    // An info record marks an item of the system Trash, which must be put back through it so the
    // record goes too. Without one, a plain move that never replaces is enough.
    if (Trash::infoFile(inTrash))
        Trash::putBack(inTrash, original);
    else
        moveItemUnrecorded(inTrash, original);
    wrote(original);
}

void LibraryStore::trash(const QString &urlPath)
{
    const QString url = QDir::cleanPath(urlPath);
    if (!itemExists(url))
        throw StoreError::notFound(nameOf(url));
    const QFileInfo info(url);
    if (info.suffix() == u"md") {
        // completeBaseName() drops only the last suffix: "My.Notes.md" leads to "My.Notes.assets",
        // where baseName() would stop at "My".
        const QString assets = info.path() + u'/' + info.completeBaseName() + QStringLiteral(".assets");
        // The attachments go first, so if that throws, the page is still in its place. With a
        // journal set, the two make separate records.
        if (itemExists(assets))
            trashItem(assets);
    }
    trashItem(url);
    m_scanner->forgetPage(url);
}
