#include "Storage/LibraryScanner.h"

#include "Platform/FileOps.h"
#include "Storage/DuplicateIDs.h"
#include "Storage/HeaderReading.h"
#include "Storage/LibraryLayout.h"
#include "Storage/LibraryScannerParts.h"
#include "Storage/SafeWrite.h"
#include "Storage/StorageLog.h"
#include "Storage/WorkOnThreads.h"

#include <QDir>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// The walk of the library: its folders first, then their ids in walk order, then the sections' pages on a few
// threads, and last the repairs it planned, written together.

using namespace HeaderReading;
using namespace LibraryScannerParts;

namespace {

// Hands the sections their pages, read in the same walk order as they were listed.
template <typename Sections>
void fillPages(QList<ContainerChild> &children, Sections &sections, qsizetype &next)
{
    for (ContainerChild &child : children) {
        if (GroupInfo *group = child.group())
            fillPages(group->children, sections, next);
        else if (SectionInfo *section = child.section())
            section->pages = std::move(sections[next++].pages);
    }
}

// Whether the sections below `children` have the pages read for them, taken in walk order from `next` on.
template <typename Sections>
bool samePages(const QList<ContainerChild> &children, const Sections &sections, qsizetype &next)
{
    for (const ContainerChild &child : children) {
        if (const GroupInfo *group = child.group()) {
            if (!samePages(group->children, sections, next))
                return false;
        } else if (next >= sections.size() || !(child.section()->pages == sections[next++].pages)) {
            return false;
        }
    }
    return true;
}

} // namespace

LibraryScanner::LibraryScanner(QString root) : m_root(QDir::cleanPath(root)) {}

LibrarySnapshot LibraryScanner::scan(const Adoption &adoption)
{
    QMutexLocker scanGuard(&m_scanLock);
    ScanState state;
    LibrarySnapshot first = scanOnce(state);
    if (m_stopping.load())
        return first; // read in part, and asked for by nobody now
    // Sections that are gone take their memos with them.
    m_sectionMemos.removeIf([&](const auto &entry) { return !state.sectionsSeen.contains(entry.key()); });
    m_plainSections.removeIf([&](const auto &entry) { return !state.sectionsSeen.contains(entry.key()); });

    // The lookup by id holds one page per id, so a shortfall means some id is shared.
    qsizetype pageCount = 0;
    for (const SectionInfo &section : std::as_const(first.sectionsByID))
        pageCount += section.pages.size();
    const bool shared = first.pagesByID.size() != pageCount;
    if (!state.writes.isEmpty() || !state.folderMetas.isEmpty()) {
        // The pages and folders already carry the ids their repairs will write, so the library can be
        // shown before those reach the disk; with a shared id the snapshot changes once more, so it waits.
        if (!shared && adoption.listed)
            adoption.listed(first);
        writePlanned(state, adoption.progress);
    }
    if (!shared)
        return first;

    const QSet<QString> added(state.addedKeys.cbegin(), state.addedKeys.cend());
    QHash<QString, QList<PageInfo>> byID;
    const QList<PageInfo> all = first.allPages();
    for (const PageInfo &page : all)
        byID[page.id].append(page);

    int changes = 0;
    for (auto it = byID.begin(); it != byID.end(); ++it) {
        QList<PageInfo> &group = it.value();
        if (group.size() < 2 || !adoptsUnknownFiles || DuplicateIDs::anyHeldOpen(group))
            continue;
        QList<DuplicateIDs::Sharer> sharers;
        for (const PageInfo &page : std::as_const(group))
            sharers.append({page.url, !added.contains(page.url)});
        const QList<qsizetype> order = DuplicateIDs::keeperOrder(sharers);
        for (qsizetype i = 1; i < order.size(); ++i)
            if (giveNewID(group[order[i]].url, group[order[i]].sectionID))
                ++changes;
    }
    if (changes == 0)
        return first;
    LibrarySnapshot second = scanOnce(state);
    writePlanned(state, {});
    return second;
}

struct LibraryScanner::StagedRepairs {
    QList<PendingRepair> repairs;
    QList<PendingMeta> metas;
    SafeWrite::Batch batch;
    std::vector<char> staged; // for each meta file and then each page, whether it is in the batch
};

void LibraryScanner::writePlanned(ScanState &state, const std::function<void(qsizetype, qsizetype)> &progress)
{
    if (!state.folderMetas.isEmpty())
        writeRepairs({}, state.folderMetas);
    qsizetype total = 0;
    for (const SectionWrites &section : std::as_const(state.writes))
        total += section.pages.size();
    // A few sections to a batch: their files' syncs share the disk's commits, and each folder is still
    // synced once. Bounded, as every file staged holds a descriptor until it is synced (a descriptor
    // opened again later would not be told of a failed write-back), and two batches are staged at once.
    constexpr qsizetype filesPerBatch = 256;
    struct Group {
        QList<PendingRepair> pages;
        QList<PendingMeta> metas;
    };
    QList<Group> groups;
    Group gathering;
    for (qsizetype i = 0; i < state.writes.size(); ++i) {
        SectionWrites &section = state.writes[i];
        gathering.pages.append(std::move(section.pages));
        if (section.meta)
            gathering.metas.append(std::move(*section.meta));
        if (gathering.pages.size() + gathering.metas.size() < filesPerBatch && i + 1 < state.writes.size())
            continue;
        groups.append(std::exchange(gathering, Group{}));
    }
    state.writes.clear();
    // Each batch is read, repaired and staged on helper threads while the one before is synced and renamed:
    // the one waits on the processors, the other on the disk.
    auto stageAhead = [&groups](qsizetype i) {
        auto stage = [group = std::move(groups[i])]() mutable {
            return stageRepairs(std::move(group.pages), std::move(group.metas));
        };
        try {
            return std::async(std::launch::async, stage);
        } catch (const std::system_error &error) {
            qCWarning(lcStorage) << "repair staging thread not started:" << error.what();
            return std::async(std::launch::deferred, std::move(stage));
        }
    };
    qsizetype done = 0;
    std::future<std::unique_ptr<StagedRepairs>> ahead;
    if (!groups.isEmpty())
        ahead = stageAhead(0);
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const std::unique_ptr<StagedRepairs> current = ahead.get();
        if (i + 1 < groups.size())
            ahead = stageAhead(i + 1);
        commitRepairs(*current);
        done += current->repairs.size();
        if (progress && !current->repairs.isEmpty())
            progress(done, total);
    }
    state.folderMetas.clear();
}

LibrarySnapshot LibraryScanner::scanOnce(ScanState &state)
{
    FileOps::makePath(m_root);

    LibrarySnapshot snapshot;
    snapshot.root = m_root;
    const QString libraryFile = LibraryLayout::dataDirectory(m_root) + QStringLiteral("/library.yml");
    snapshot.meta = FolderMeta::parse(readTextFile(libraryFile).value_or(QString()));

    // The folders first; then the sections' meta files, which may be read on several threads; then the
    // ids, claimed (and repaired) in walk order on this thread; then the sections' pages, again on
    // several threads.
    QSet<QString> seen;
    QList<SectionScan> sections;
    const qsizetype addedBefore = state.addedKeys.size();
    state.visited.clear();
    state.startNanoseconds = clock->now().toMSecsSinceEpoch() * 1'000'000;
    struct stat rootStat;
    if (::stat(native(m_root).constData(), &rootStat) == 0)
        state.visited.insert(FolderIdentity{quint64(rootStat.st_dev), quint64(rootStat.st_ino)});
    const QList<Subfolder> notebookFolders = listSubfolders(m_root, &state);
    if (!walkNotebooksApart(notebookFolders, snapshot, sections, state)) {
        for (const Subfolder &folder : notebookFolders) {
            NotebookInfo notebook;
            notebook.meta = scannedMeta(folder.path, FolderKind::notebook, state);
            notebook.children = containerChildren(folder, sections, state);
            notebook.url = folder.path;
            snapshot.notebooks.append(std::move(notebook));
        }
        SectionScan *const all = sections.data(); // no detaching on the helper threads
        onThreads(sections.size(), [this, all](qsizetype i) { readSectionMeta(all[i]); });
    }
    qsizetype next = 0;
    // A rescan of a library whose folders are as they were (the usual case: another program changed a page)
    // hands on their ids, titles and memos rather than claiming each again.
    const bool sameFolders = m_lastSnapshot && tookLastFolderIDs(snapshot, sections, state);
    if (!sameFolders) {
        // Sized once for the folders met: grown as they come, both would be built again and again.
        state.metas.reserve(state.metas.size() + sections.size());
        seen.reserve(state.metas.size() + sections.size() + snapshot.notebooks.size());
        for (NotebookInfo &notebook : snapshot.notebooks) {
            notebook.id = claimFolder(notebook.meta, notebook.url, FolderKind::notebook, seen, state);
            notebook.title = notebook.meta.title().value_or(nameOf(notebook.url));
            claimIDs(notebook.children, notebook.id, seen, sections, next, state);
        }
        m_metaMemos = std::move(state.metas); // folders gone take their memos with them
    }
    state.metas.clear();
    // Only a first scan files the pages on the way: later ones mostly hand on the last snapshot.
    PageLookup filed;
    const bool allFiled = readSections(sections, state, m_lastSnapshot ? nullptr : &filed);
    if (state.misjudged)
        return scanAgainExactly(state, addedBefore);
    if (sameFolders) {
        // The last snapshot holds the folders as claimed then; it is this one unless some pages changed.
        next = 0;
        bool unchanged = true;
        for (const NotebookInfo &notebook : m_lastSnapshot->notebooks)
            unchanged = unchanged && samePages(notebook.children, sections, next);
        if (unchanged && next == sections.size())
            return *m_lastSnapshot;
        snapshot.notebooks = m_lastSnapshot->notebooks;
    }
    next = 0;
    for (NotebookInfo &notebook : snapshot.notebooks)
        fillPages(notebook.children, sections, next);
    // Nothing changed since the last scan: hand on its snapshot, lookups and all, rather than build
    // the same tables again.
    if (m_lastSnapshot && m_lastSnapshot->root == snapshot.root && m_lastSnapshot->meta == snapshot.meta &&
        m_lastSnapshot->notebooks == snapshot.notebooks)
        return *m_lastSnapshot;
    if (allFiled)
        snapshot.rebuildLookups(std::move(filed));
    else
        snapshot.rebuildLookups();
    m_lastSnapshot = snapshot;
    return snapshot;
}

LibrarySnapshot LibraryScanner::scanAgainExactly(ScanState &state, qsizetype addedBefore)
{
    qCInfo(lcStorage) << "a folder was not what its listing made it seem; the library is walked again";
    // Nothing planned has been written: the pages read for it go from the cache, so that the walk made again
    // reads them as new again and plans the same repairs.
    {
        QMutexLocker locker(&m_lock);
        m_cacheEpoch.fetch_add(1, std::memory_order_release);
        for (qsizetype i = addedBefore; i < state.addedKeys.size(); ++i)
            m_pageCache.remove(state.addedKeys[i]);
        for (const SectionWrites &section : std::as_const(state.writes))
            for (const PendingRepair &repair : section.pages)
                m_pageCache.remove(repair.key);
    }
    state.addedKeys.resize(addedBefore);
    state.writes.clear();
    state.folderMetas.clear();
    state.misjudged = false;
    state.exact = true;
    LibrarySnapshot again = scanOnce(state);
    state.exact = false;
    return again;
}

bool LibraryScanner::walkNotebooksApart(const QList<Subfolder> &folders, LibrarySnapshot &snapshot,
                                        QList<SectionScan> &sections, ScanState &state)
{
    if (folders.size() < 2 ||
        std::min<qsizetype>(qsizetype(readThreads), qsizetype(std::thread::hardware_concurrency())) < 2)
        return false;
    // Each notebook is walked on its own, knowing only the folders met before any notebook was entered.
    struct Walk {
        NotebookInfo notebook;
        QList<SectionScan> sections;
        ScanState state;
    };
    std::vector<Walk> walks(size_t(folders.size()));
    onThreads(folders.size(), [&](qsizetype i) {
        Walk &walk = walks[size_t(i)];
        walk.state.takenBefore = &state.visited;
        walk.notebook.meta = scannedMeta(folders[i].path, FolderKind::notebook, walk.state);
        walk.notebook.children = containerChildren(folders[i], walk.sections, walk.state);
        walk.notebook.url = folders[i].path;
        // On the same thread, while the folders are fresh in the file system's caches, and with no
        // second round of threads to wait for.
        for (SectionScan &section : walk.sections)
            readSectionMeta(section);
    });
    // The walk in order would have skipped a folder that one notebook meets again after another: then
    // two walks share a folder, and only the walk in order decides which of them keeps it.
    QSet<FolderIdentity> visited = state.visited;
    qsizetype expected = visited.size();
    for (const Walk &walk : walks)
        expected += walk.state.visited.size();
    visited.reserve(expected);
    for (const Walk &walk : walks)
        visited.unite(walk.state.visited);
    if (visited.size() != expected)
        return false;
    state.visited = std::move(visited);
    // Sized once: grown walk by walk, the list would move every section it holds again and again.
    qsizetype total = sections.size();
    for (const Walk &walk : walks)
        total += walk.sections.size();
    sections.reserve(total);
    for (Walk &walk : walks) {
        state.misjudged = state.misjudged || walk.state.misjudged;
        state.metasFresh += walk.state.metasFresh;
        snapshot.notebooks.append(std::move(walk.notebook));
        sections.append(std::move(walk.sections));
        state.metas.insert(walk.state.metas);
    }
    return true;
}

QList<ContainerChild> LibraryScanner::containerChildren(const Subfolder &folder, QList<SectionScan> &sections,
                                                        ScanState &state)
{
    QList<ContainerChild> children;
    const QList<Subfolder> subfolders = listSubfolders(folder.path, &state, &folder);
    // Sized once: a notebook's sections grown one by one would move every section read so far again and
    // again. Only a list still empty (a notebook's own, walked apart): reserving copies what a list holds.
    children.reserve(subfolders.size());
    if (sections.isEmpty())
        sections.reserve(subfolders.size());
    for (const Subfolder &sub : subfolders) {
        if (sub.isGroup) {
            GroupInfo group;
            group.meta = scannedMeta(sub.path, FolderKind::group, state);
            group.children = containerChildren(sub, sections, state);
            group.url = sub.path;
            children.append(ContainerChild(std::move(group)));
        } else {
            SectionScan pending;
            pending.folder = sub.path;
            pending.stamp = sub.stamp;
            pending.guessed = sub.guessed;
            pending.trusted = sub.trusted;
            sections.append(std::move(pending));
            SectionInfo section;
            section.url = sub.path;
            children.append(ContainerChild(std::move(section)));
        }
    }
    return children;
}

bool LibraryScanner::tookLastFolderIDs(const LibrarySnapshot &walked, QList<SectionScan> &sections,
                                       const ScanState &state) const
{
    const LibrarySnapshot &last = *m_lastSnapshot;
    // A meta file read again (changed, or too recently written to trust its memo) may bring another id.
    if (state.metasFresh > 0 || last.root != walked.root || !(last.meta == walked.meta) ||
        last.notebooks.size() != walked.notebooks.size())
        return false;
    qsizetype next = 0;
    // The walk's metas are as read; the last scan's, as claimed: a folder given an id then differs here.
    std::function<bool(const QList<ContainerChild> &, const QList<ContainerChild> &)> same =
        [&](const QList<ContainerChild> &before, const QList<ContainerChild> &now) {
            if (before.size() != now.size())
                return false;
            for (qsizetype i = 0; i < now.size(); ++i) {
                if (const GroupInfo *group = now[i].group()) {
                    const GroupInfo *was = before[i].group();
                    if (!was || was->url != group->url || !(was->meta == group->meta) ||
                        !same(was->children, group->children))
                        return false;
                    continue;
                }
                const SectionInfo *was = before[i].section();
                if (!was || next >= sections.size())
                    return false;
                SectionScan &scan = sections[next++];
                const FolderMeta read = scan.metaFound ? scan.metaRead.meta : FolderMeta();
                if (scan.metaFresh || was->url != scan.folder || !(was->meta == read))
                    return false;
                scan.id = was->id;
            }
            return true;
        };
    for (qsizetype i = 0; i < walked.notebooks.size(); ++i) {
        const NotebookInfo &was = last.notebooks[i];
        const NotebookInfo &now = walked.notebooks[i];
        if (was.url != now.url || !(was.meta == now.meta) || !same(was.children, now.children))
            return false;
    }
    return next == sections.size();
}

void LibraryScanner::claimIDs(QList<ContainerChild> &children, const QString &notebookID, QSet<QString> &seen,
                              QList<SectionScan> &sections, qsizetype &next, ScanState &state)
{
    for (ContainerChild &child : children) {
        if (GroupInfo *group = child.group()) {
            group->id = claimFolder(group->meta, group->url, FolderKind::group, seen, state);
            group->title = group->meta.title().value_or(nameOf(group->url));
            group->notebookID = notebookID;
            claimIDs(group->children, notebookID, seen, sections, next, state);
        } else if (SectionInfo *section = child.section()) {
            SectionScan &scan = sections[next++];
            FolderMeta meta;
            if (scan.metaFound) {
                meta = scan.metaRead.meta;
                state.metas.insert(scan.metaFile, std::move(scan.metaRead));
            }
            section->meta = std::move(meta);
            section->id = claimFolder(section->meta, section->url, FolderKind::section, seen, state, &scan.metaWrite);
            section->title = section->meta.title().value_or(nameOf(section->url));
            section->notebookID = notebookID;
            scan.id = section->id;
        }
    }
}

template <typename Work>
void LibraryScanner::onThreads(qsizetype count, Work &&work) const
{
    workOnThreads(count, std::min(qsizetype(readThreads), qsizetype(std::thread::hardware_concurrency())), "scan",
                  std::forward<Work>(work));
}

bool LibraryScanner::readSections(QList<SectionScan> &sections, ScanState &state, PageLookup *filed)
{
    const bool parallel =
        std::min<qsizetype>({qsizetype(readThreads), qsizetype(std::thread::hardware_concurrency()), sections.size()}) > 1;
    bool allFiled = false;
    m_sectionsReading = sections.size();
    // Sized once for the sections met: grown as they come, these would be built again and again.
    m_sectionMemos.reserve(sections.size());
    m_plainSections.reserve(sections.size());
    state.sectionsSeen.reserve(sections.size());
    // Each section takes its last memo along, so that the memos can be replaced while others are read.
    for (SectionScan &section : sections)
        if (const auto memo = m_sectionMemos.constFind(section.folder); memo != m_sectionMemos.cend())
            section.last = *memo;
    qsizetype recorded = 0;
    if (parallel) {
        // A section that needs a write is left for below.
        SectionScan *const all = sections.data(); // no detaching on the helper threads
        const qsizetype count = sections.size();
        // The lookup by id would else be built by this thread alone once every section is read, while the
        // others wait: it is built between this thread's reads instead, of the sections read so far, and
        // they are recorded, in walk order, up to the first that has to be read again below.
        std::unique_ptr<std::atomic<bool>[]> read(new std::atomic<bool>[size_t(count)]);
        for (qsizetype i = 0; i < count; ++i)
            read[i].store(false, std::memory_order_relaxed);
        const std::thread::id scanning = std::this_thread::get_id();
        qsizetype next = 0;
        bool recording = true;
        auto file = [&] {
            for (; next < count && read[next].load(std::memory_order_acquire); ++next) {
                if (filed) {
                    if (next == 0)
                        filed->reserve(std::min(all[0].pages.size() * count, qsizetype(1) << 16));
                    const QList<PageInfo> &pages = all[next].pages;
                    for (qsizetype i = 0; i < pages.size(); ++i)
                        filed->insert(pages.at(i).id, pages, i);
                }
                recording = recording && !all[next].needsWrite;
                if (recording) {
                    recordSection(all[next], state);
                    recorded = next + 1;
                }
            }
        };
        onThreads(count, [&](qsizetype i) {
            SectionScan &section = all[i];
            section.mayWrite = false;
            if (!m_stopping.load(std::memory_order_relaxed))
                section.pages = pagesIn(section.folder, section.id, &section);
            read[i].store(true, std::memory_order_release);
            if (std::this_thread::get_id() == scanning)
                file();
        });
        file();
        allFiled = filed && std::none_of(sections.cbegin(), sections.cend(), [](const SectionScan &s) { return s.needsWrite; });
    }
    for (qsizetype i = recorded; i < sections.size() && !m_stopping.load(std::memory_order_relaxed); ++i) {
        SectionScan &section = sections[i];
        if (!parallel || section.needsWrite) {
            SectionScan again;
            again.folder = section.folder;
            again.id = section.id;
            again.stamp = section.stamp;
            again.guessed = section.guessed;
            again.trusted = section.trusted;
            again.last = std::move(section.last);
            again.metaWrite = std::move(section.metaWrite);
            section = std::move(again);
            section.pages = pagesIn(section.folder, section.id, &section);
        }
        recordSection(section, state);
    }
    m_sectionsReading = 0;
    return allFiled;
}

void LibraryScanner::recordSection(SectionScan &section, ScanState &state)
{
    state.misjudged = state.misjudged || section.misjudged;
    if (!section.repairs.isEmpty() || section.metaWrite)
        state.writes.append(SectionWrites{std::move(section.repairs), std::move(section.metaWrite)});
    const FolderStamp &stamp = section.stamp;
    const auto plain = m_plainSections.find(section.folder);
    if (!section.groupFileListed &&
        state.startNanoseconds - std::max(stamp.mtimeNanoseconds, stamp.changeNanoseconds) > settleNanoseconds) {
        if (plain == m_plainSections.end())
            m_plainSections.insert(section.folder, stamp);
        else
            *plain = stamp;
    } else if (plain != m_plainSections.end()) {
        m_plainSections.erase(plain);
    }
    if (!section.listed)
        return;
    state.sectionsSeen.insert(section.folder);
    state.addedKeys.append(section.addedKeys);
    if (section.keepMemo)
        return;
    if (section.memo)
        m_sectionMemos.insert(section.folder, std::move(*section.memo));
    else
        m_sectionMemos.remove(section.folder);
}

QString LibraryScanner::uniqueID(FolderMeta &meta, QString id, QSet<QString> &seen, bool *given)
{
    if (!id.isEmpty() && !seen.contains(id)) {
        seen.insert(id);
        return id;
    }
    id = newID();
    meta.map.setRaw(QStringLiteral("id"), YAMLMap::quoteIfNeeded(id));
    *given = true;
    seen.insert(id);
    return id;
}

QString LibraryScanner::claimFolder(FolderMeta &meta, const QString &folder, FolderKind kind, QSet<QString> &seen,
                                    ScanState &state, std::optional<PendingMeta> *plan)
{
    bool given = false;
    std::optional<QString> known = meta.id();
    if (!known) {
        meta = withID(std::move(meta), folder, &given);
        known = meta.id();
    }
    const QString id = uniqueID(meta, std::move(*known), seen, &given);
    if (!given || !adoptsUnknownFiles)
        return id;
    PendingMeta pending{joined(folder, metaName(kind)), meta, std::nullopt};
    if (const auto read = state.metas.constFind(pending.file); read != state.metas.cend())
        pending.read = *read;
    if (plan)
        *plan = std::move(pending);
    else
        state.folderMetas.append(std::move(pending));
    return id;
}

QHash<QString, FileStamp> LibraryScanner::writeRepairs(const QList<PendingRepair> &repairs,
                                                       const QList<PendingMeta> &metas)
{
    return commitRepairs(*stageRepairs(repairs, metas));
}

std::unique_ptr<LibraryScanner::StagedRepairs> LibraryScanner::stageRepairs(QList<PendingRepair> repairs,
                                                                            QList<PendingMeta> metas)
{
    // Repairs go to the disk together: a page-by-page sync of file and folder writes many times the
    // pages' own size.
    auto into = std::make_unique<StagedRepairs>();
    into->repairs = std::move(repairs);
    into->metas = std::move(metas);
    const QList<PendingRepair> &pending = into->repairs;
    const QList<PendingMeta> &metaFiles = into->metas;
    std::vector<char> &staged = into->staged;
    // Read, put together and staged on a few threads, in the order given: the folders' files first.
    staged.resize(size_t(metaFiles.size() + pending.size()));
    into->batch.addOnThreads(
        qsizetype(staged.size()),
        [&](qsizetype i) -> std::optional<SafeWrite::Batch::File> {
            if (i < metaFiles.size()) {
                const PendingMeta &meta = metaFiles[i];
                // A meta file that exists but can't be read as text was parsed as empty: writing the repair
                // over it would throw away every key it holds. The repair then lives in memory only.
                if (meta.read && !readTextFile(meta.file))
                    return std::nullopt;
                staged[size_t(i)] = 1;
                return SafeWrite::Batch::File{meta.file, meta.meta.fileText().toUtf8(), std::nullopt};
            }
            const PendingRepair &repair = pending[i - metaFiles.size()];
            std::optional<QString> text = readTextFile(repair.key, true);
            if (!text)
                return std::nullopt;
            PageDocument whole = PageDocument::parse(std::move(*text));
            whole.meta = repair.meta;
            staged[size_t(i)] = 1;
            // The page keeps its modification time: the repair changed none of its text.
            return SafeWrite::Batch::File{repair.key, whole.serialized().toUtf8(), repair.stamp.mtimeNanoseconds};
        },
        [&](qsizetype i, const VeltError &error) {
            staged[size_t(i)] = 0;
            // A read-only library keeps the repair in memory for this scan.
            qCWarning(lcStorage).noquote() << (i < metaFiles.size() ? "meta file repair not written:" : "page header repair not written:")
                                           << error.sentence() << error.details();
        });
    return into;
}

QHash<QString, FileStamp> LibraryScanner::commitRepairs(StagedRepairs &into)
{
    const QList<PendingRepair> &repairs = into.repairs;
    const QList<PendingMeta> &metas = into.metas;
    const std::vector<char> &staged = into.staged;
    SafeWrite::Batch &batch = into.batch;
    QHash<QString, const PendingMeta *> metaFiles;
    for (qsizetype i = 0; i < metas.size(); ++i)
        if (staged[size_t(i)])
            metaFiles.insert(metas[i].file, &metas[i]);
    // A meta file changed since the walk read it (or made since it found none) is left to the next scan.
    auto metaAsRead = [](const PendingMeta &meta) {
        struct stat now;
        if (::stat(native(meta.file).constData(), &now) != 0)
            return !meta.read && errno == ENOENT;
        const qint64 changed = qint64(now.st_ctim.tv_sec) * 1000000000 + now.st_ctim.tv_nsec;
        return meta.read && S_ISREG(now.st_mode) && quint64(now.st_ino) == meta.read->inode &&
               stampOf(now) == meta.read->stamp && changed == meta.read->changeNanoseconds;
    };
    QHash<QString, FileStamp> before;
    for (qsizetype i = 0; i < repairs.size(); ++i)
        if (staged[size_t(metas.size() + i)])
            before.insert(repairs[i].key, repairs[i].stamp);
    // The hook sees the pages on this thread in the order given, before their checks, which run on the
    // batch's threads.
    if (beforeRepairWrite)
        for (const PendingRepair &repair : repairs)
            if (before.contains(repair.key))
                beforeRepairWrite(repair.key);
    QHash<QString, FileStamp> stamps;
    const QStringList written = batch.commit([&](const QString &key) {
        if (const PendingMeta *meta = metaFiles.value(key))
            return metaAsRead(*meta);
        // Another program may have saved the page since it was examined; its new text wins, and the next
        // scan repairs that instead. A program still holding the file (one that truncated it and is
        // writing it again) would go on writing into the replaced file and lose its text: the repair
        // waits for a later scan.
        struct stat now;
        return ::stat(native(key).constData(), &now) == 0 && stampOf(now) == before.value(key) &&
               !FileOps::isOpenElsewhere(key);
    }, &stamps);
    QHash<QString, FileStamp> after;
    for (const QString &key : written) {
        const FileStamp stamp = stamps.value(key);
        if (metaFiles.contains(key)) {
            if (onWrite)
                onWrite(key, stamp);
            continue;
        }
        after.insert(key, stamp);
        restamp(key, before.value(key), stamp);
        if (onWrite)
            onWrite(key, stamp);
    }
    return after;
}
