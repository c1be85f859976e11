#include "Storage/LibraryScanner.h"

#include "Storage/StorageLog.h"

#include <QFileInfo>

namespace {

// The path from a notebook's children down to a section: every group passed on the way, then the section.
struct SectionPlace {
    NotebookInfo *notebook = nullptr;
    QList<GroupInfo *> groups;
    SectionInfo *section = nullptr;
};

bool findSection(QList<ContainerChild> &children, const QString &sectionID, SectionPlace &place)
{
    for (ContainerChild &child : children) {
        if (SectionInfo *section = child.section()) {
            if (section->id == sectionID) {
                place.section = section;
                return true;
            }
        } else if (GroupInfo *group = child.group()) {
            place.groups.append(group);
            if (findSection(group->children, sectionID, place))
                return true;
            place.groups.removeLast();
        }
    }
    return false;
}

} // namespace

std::optional<LibrarySnapshot> LibraryScanner::rescanSections(const LibrarySnapshot &previous,
                                                              const QSet<QString> &sectionFolders)
{
    QMutexLocker scanGuard(&m_scanLock);
    if (previous.root != m_root)
        return std::nullopt;
    QHash<QString, QString> sectionByFolder;
    sectionByFolder.reserve(previous.sectionsByID.size());
    for (const SectionInfo &section : previous.sectionsByID)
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
    for (auto it = read.begin(); it != read.end(); ++it) {
        SectionPlace place;
        for (NotebookInfo &notebook : snapshot.notebooks) {
            if (findSection(notebook.children, it.key(), place)) {
                place.notebook = &notebook;
                break;
            }
        }
        if (!place.section)
            return std::nullopt;
        for (const PageInfo &old : std::as_const(place.section->pages)) {
            const auto entry = snapshot.pagesByID.constFind(old.id);
            if (entry != snapshot.pagesByID.cend() && entry->sectionID == it.key())
                snapshot.pagesByID.erase(entry);
        }
        place.section->pages = std::move(it.value());
        for (const PageInfo &page : std::as_const(place.section->pages))
            snapshot.pagesByID.insert(page.id, page);
        // The lookups hold copies of the containers too: each one above the section shows its new pages.
        snapshot.sectionsByID.insert(place.section->id, *place.section);
        for (const GroupInfo *group : std::as_const(place.groups))
            snapshot.groupsByID.insert(group->id, *group);
        snapshot.notebooksByID.insert(place.notebook->id, *place.notebook);
    }
    m_lastSnapshot = snapshot;
    return snapshot;
}
