#include "Storage/LibraryScanner.h"

#include "Storage/StorageLog.h"

#include <QFileInfo>

std::optional<LibrarySnapshot> LibraryScanner::rescanSections(const LibrarySnapshot &previous,
                                                              const QSet<QString> &sectionFolders)
{
    QMutexLocker scanGuard(&m_scanLock);
    if (previous.root != m_root)
        return std::nullopt;
    // Only the folders asked for: a map of every section's folder cost a large library thousands of
    // allocations for each page the user made or renamed.
    QHash<QString, QString> sectionByFolder;
    sectionByFolder.reserve(sectionFolders.size());
    for (const SectionInfo &section : previous.sectionsByID)
        if (sectionFolders.contains(section.url))
            sectionByFolder.insert(section.url, section.id);

    QHash<QString, QList<PageInfo>> read; // by section id
    QHash<QString, QString> readIDs;      // page id -> the section folder it was read in
    for (const QString &folder : sectionFolders) {
        const auto id = sectionByFolder.constFind(folder);
        if (id == sectionByFolder.cend() || !QFileInfo(folder).isDir())
            return std::nullopt;
        QList<PageInfo> pages = pagesIn(folder, *id, nullptr);
        for (const PageInfo &page : std::as_const(pages)) {
            const auto elsewhere = previous.pagesByID.constFind(page.id);
            const bool sharedWithOld = elsewhere != previous.pagesByID.cend() &&
                                       !sectionFolders.contains(QFileInfo(elsewhere->url).path());
            const auto earlier = readIDs.constFind(page.id);
            if (sharedWithOld || (earlier != readIDs.cend() && *earlier != folder)) {
                qCInfo(lcStorage).noquote() << "a page read again shares its id; the whole library is read:"
                                            << page.url;
                return std::nullopt;
            }
            readIDs.insert(page.id, folder);
        }
        read.insert(*id, std::move(pages));
    }
    // A page gone from a section read again may have moved to one nobody named (an event lost, or only the
    // old path reported): only a whole scan finds it there.
    for (auto it = read.cbegin(); it != read.cend(); ++it) {
        for (const PageInfo &old : previous.sectionsByID.value(it.key()).pages) {
            if (!readIDs.contains(old.id)) {
                qCInfo(lcStorage).noquote() << "a page left its section; the whole library is read:" << old.url;
                return std::nullopt;
            }
        }
    }

    LibrarySnapshot snapshot = previous;
    for (auto it = read.begin(); it != read.end(); ++it)
        if (!snapshot.replaceSectionPages(it.key(), std::move(it.value())))
            return std::nullopt;
    m_lastSnapshot = snapshot;
    return snapshot;
}
