#include "Storage/LibraryScanner.h"

#include "Platform/Clock.h"
#include "Platform/FileOps.h"
#include "Platform/FilePackage.h"
#include "Storage/DuplicateIDs.h"
#include "Storage/DateCoding.h"
#include "Storage/HeaderReading.h"
#include "Storage/LibraryStore.h"
#include "Storage/Naming.h"
#include "Storage/SafeWrite.h"
#include "Storage/StorageLog.h"
#include "Storage/WorkOnThreads.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QUuid>
#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

// A rescan of a large library must cost little more than one stat per page, so the walk talks to the
// file system directly: directory streams, stats relative to the open section folder, and reads of
// just the front matter. Qt's file classes would cost several allocations and extra stats per file.

namespace {

using namespace HeaderReading;

QByteArray native(const QString &path) { return QFile::encodeName(path); }

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? QString(folder + name) : QString(folder + u'/' + name);
}

FileStamp stampOf(const struct stat &st) { return FileStamp::of(st); }

QDateTime timeOf(const struct timespec &ts)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000, Qt::UTC);
}

QString newID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// A folder's listing, read with getdents64 into a buffer on the stack, and the folder as the open
// descriptor found it: the stat comes with the open, as opendir() makes one anyway and throws it away.
class Directory {
public:
    explicit Directory(const QString &path)
        : m_fd(::open(NativePath(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK))
    {
        if (m_fd >= 0 && ::fstat(m_fd, &m_stat) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Directory()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Directory(const Directory &) = delete;
    Directory &operator=(const Directory &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // The folder itself, as its descriptor was opened.
    const struct stat &stat() const { return m_stat; }
    // Next entry, or null at the end (or on a read error, which ends the listing as well).
    const struct dirent64 *next()
    {
        if (m_at >= m_filled) {
            if (m_done)
                return nullptr;
            ssize_t got;
            do
                got = ::getdents64(m_fd, m_buffer, sizeof m_buffer);
            while (got < 0 && errno == EINTR);
            m_cutShort = got < 0;
            m_done = got <= 0;
            m_at = 0;
            m_filled = m_done ? 0 : got;
            if (m_done)
                return nullptr;
        }
        const auto *entry = reinterpret_cast<const struct dirent64 *>(m_buffer + m_at);
        m_at += entry->d_reclen;
        return entry;
    }
    // A read error ended the listing: some entries may be missing from it.
    bool cutShort() const { return m_cutShort; }

private:
    int m_fd;
    struct stat m_stat {};
    bool m_cutShort = false;
    bool m_done = false;
    ssize_t m_at = 0;
    ssize_t m_filled = 0;
    alignas(struct dirent64) char m_buffer[16384];
};

// Only a regular file is a meta file: a pipe or a folder under the name marks nothing. `file` starts with
// the slash; the path is put together on the stack, as this runs for every folder of every scan.
bool fileAt(int dirFd, QByteArrayView folder, QByteArrayView file)
{
    QVarLengthArray<char, 512> path;
    path.append(folder.data(), folder.size());
    path.append(file.data(), file.size());
    path.append('\0');
    struct stat st;
    return ::fstatat(dirFd, path.constData(), &st, 0) == 0 && S_ISREG(st.st_mode);
}

// The names, made once: a scan asks for them for every folder.
const QString &metaName(FolderKind kind)
{
    static const QString notebook = metaFileName(FolderKind::notebook);
    static const QString group = metaFileName(FolderKind::group);
    static const QString section = metaFileName(FolderKind::section);
    return kind == FolderKind::notebook ? notebook : kind == FolderKind::group ? group : section;
}

QString nameOf(const QString &path) { return path.sliced(path.lastIndexOf(u'/') + 1); }

constexpr qint64 settleNanoseconds = std::chrono::nanoseconds(LibraryScanner::settleTime).count();

qint64 nanoseconds(const struct timespec &ts) { return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec; }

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

// ---- LibraryScanner

struct LibraryScanner::Subfolder {
    QString path;
    bool isGroup; // left unset among the library's own subfolders: those are notebooks
    FolderStamp stamp; // with no times when `guessed`
    bool guessed = false; // its identity is the listing's inode, not yet the folder's own
    bool trusted = false; // taken for a plain section on the last scan's word
};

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

void LibraryScanner::writePlanned(ScanState &state, const std::function<void(qsizetype, qsizetype)> &progress)
{
    if (!state.folderMetas.isEmpty())
        writeRepairs({}, state.folderMetas);
    qsizetype total = 0;
    for (const SectionWrites &section : std::as_const(state.writes))
        total += section.pages.size();
    // A few sections to a batch: their files' syncs share the disk's commits, and each folder is still
    // synced once. Bounded, as every file staged holds a descriptor until it is synced (a descriptor
    // opened again later would not be told of a failed write-back).
    constexpr qsizetype filesPerBatch = 512;
    qsizetype done = 0;
    QList<PendingRepair> pages;
    QList<PendingMeta> metas;
    for (qsizetype i = 0; i < state.writes.size(); ++i) {
        SectionWrites &section = state.writes[i];
        pages.append(std::move(section.pages));
        if (section.meta)
            metas.append(std::move(*section.meta));
        if (pages.size() + metas.size() < filesPerBatch && i + 1 < state.writes.size())
            continue;
        writeRepairs(pages, metas);
        done += pages.size();
        if (progress && !pages.isEmpty())
            progress(done, total);
        pages.clear();
        metas.clear();
    }
    state.writes.clear();
    state.folderMetas.clear();
}

LibrarySnapshot LibraryScanner::scanOnce(ScanState &state)
{
    FileOps::makePath(m_root);

    LibrarySnapshot snapshot;
    snapshot.root = m_root;
    const QString libraryFile = LibraryStore::dataDirectory(m_root) + QStringLiteral("/library.yml");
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
                    for (const PageInfo &page : std::as_const(all[next].pages))
                        filed->insert(page.id, page);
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

void LibraryScanner::writeMeta(const FolderMeta &meta, const QString &folder, FolderKind kind) const
{
    const QString file = joined(folder, metaFileName(kind));
    // A meta file that exists but can't be read as text was parsed as empty: writing the repair over
    // it would throw away every key it holds. The repair then lives in memory only.
    if (::access(native(file).constData(), F_OK) == 0 && !readTextFile(file))
        return;
    try {
        SafeWrite::write(meta.fileText(), file);
    } catch (const VeltError &error) {
        // A read-only library keeps the repair in memory for this scan.
        qCWarning(lcStorage).noquote() << "meta file repair not written:" << error.sentence() << error.details();
    }
}

FolderMeta LibraryScanner::folderMeta(const QString &folder, FolderKind kind)
{
    const QString clean = QDir::cleanPath(folder);
    bool given = false;
    FolderMeta meta =
        withID(FolderMeta::parse(readTextFile(joined(clean, metaFileName(kind))).value_or(QString())), clean, &given);
    if (given && adoptsUnknownFiles)
        writeMeta(meta, clean, kind);
    return meta;
}

void LibraryScanner::readSectionMeta(SectionScan &section) const
{
    section.metaFile = joined(section.folder, metaName(FolderKind::section));
    section.metaFound = readMeta(section.metaFile, section.metaRead, &section.metaFresh);
}

bool LibraryScanner::readMeta(const QString &file, MetaMemo &into, bool *fresh) const
{
    auto stamped = [&into](const struct stat &st) {
        into = MetaMemo{quint64(st.st_ino), stampOf(st), qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec, {}};
    };
    struct stat st;
    // A file with a memo is looked at first, as it is most likely unchanged; any other is read at once,
    // and examined through its descriptor.
    const auto memo = m_metaMemos.constFind(file);
    if (memo != m_metaMemos.cend() && memo->settled) {
        // Only a regular file is read at all: anything else under the name reads as no meta file.
        if (::stat(NativePath(file).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        stamped(st);
        // A file replaced by a save has a new inode; one written over in place, a new change time.
        if (memo->sameFile(into)) {
            into.meta = memo->meta;
            into.settled = true;
            return true;
        }
    }
    const std::optional<QString> text = readTextFile(file, st);
    if (!S_ISREG(st.st_mode))
        return false;
    if (fresh)
        *fresh = true;
    stamped(st);
    const qint64 changed = std::max(into.stamp.mtimeNanoseconds, into.changeNanoseconds);
    into.settled = clock->now().toMSecsSinceEpoch() * 1'000'000 - changed > settleNanoseconds;
    into.meta = FolderMeta::parse(text.value_or(QString()));
    return true;
}

FolderMeta LibraryScanner::scannedMeta(const QString &folder, FolderKind kind, ScanState &state)
{
    const QString file = joined(folder, metaName(kind));
    MetaMemo read;
    bool fresh = false;
    const bool found = readMeta(file, read, &fresh);
    state.metasFresh += fresh;
    if (!found)
        return {};
    FolderMeta meta = read.meta;
    state.metas.insert(file, std::move(read));
    return meta;
}

FolderMeta LibraryScanner::withID(FolderMeta meta, const QString &clean, bool *given)
{
    if (meta.id())
        return meta;
    meta.map.setRaw(QStringLiteral("id"), YAMLMap::quoteIfNeeded(newID()));
    if (!meta.created()) {
        const QDateTime created = FileOps::birthTime(clean).value_or(Clock::system().now());
        meta.map.setRaw(QStringLiteral("created"), DateCoding::internet(created));
    }
    if (given)
        *given = true;
    return meta;
}

QStringList LibraryScanner::subfolders(const QString &folder) const
{
    QStringList out;
    for (const Subfolder &sub : listSubfolders(QDir::cleanPath(folder)))
        out.append(sub.path);
    return out;
}

QList<LibraryScanner::Subfolder> LibraryScanner::listSubfolders(const QString &folder, ScanState *state,
                                                                const Subfolder *expected) const
{
    struct Candidate {
        QByteArray key;
        Subfolder sub;
        FolderIdentity identity;
    };
    QSet<FolderIdentity> *const visited = state ? &state->visited : nullptr;
    const QSet<FolderIdentity> *const takenBefore = state ? state->takenBefore : nullptr;
    const bool exact = state && state->exact;
    std::optional<QString> realRoot; // resolved only when a link is met
    const bool atRoot = folder == m_root;
    QList<Candidate> taken;
    Directory dir(folder);
    if (!dir.isOpen())
        return {};
    const quint64 device = quint64(dir.stat().st_dev);
    if (state && expected && expected->guessed &&
        !(expected->stamp.device == device && expected->stamp.inode == quint64(dir.stat().st_ino)))
        state->misjudged = true; // another file system is mounted there: only a stat tells its identity
    static const QByteArray notebookMeta = '/' + QFile::encodeName(metaFileName(FolderKind::notebook));
    static const QByteArray groupMeta = '/' + QFile::encodeName(metaFileName(FolderKind::group));
    static const QByteArray sectionMeta = '/' + QFile::encodeName(metaFileName(FolderKind::section));

    while (const struct dirent64 *entry = dir.next()) {
        const QByteArrayView name(entry->d_name);
        if (name.startsWith('.'))
            continue;
        if (entry->d_type != DT_DIR && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
            continue;
        struct stat st;
        bool isLink = entry->d_type == DT_LNK;
        // A folder the listing names as one is taken by the listing's inode on this folder's device, with no
        // stat of its own: its own listing, which opens it anyway, tells whether that was right.
        const bool guessed = entry->d_type == DT_DIR && !exact;
        if (entry->d_type == DT_UNKNOWN) {
            if (::fstatat(dir.fd(), name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            isLink = S_ISLNK(st.st_mode);
        }
        if (!guessed && (::fstatat(dir.fd(), name.data(), &st, 0) != 0 || !S_ISDIR(st.st_mode)))
            continue;
        if (isLink) {
            // A link to a folder elsewhere would let the scan write meta files and page repairs outside the
            // library; only links that stay inside it are followed.
            const QString linkPath = joined(folder, QFile::decodeName(name.toByteArray()));
            if (!realRoot)
                realRoot = FileOps::realPath(m_root).value_or(m_root);
            const std::optional<QString> target = FileOps::realPath(linkPath);
            if (!target || !FileOps::isWithin(*target, *realRoot)) {
                qCDebug(lcStorage).noquote() << "not followed, leads outside the library:" << linkPath;
                continue;
            }
        }
        const QString decoded = decodedName(name);
        const QString path = joined(folder, decoded);
        const FolderStamp stamp = guessed ? FolderStamp{device, quint64(entry->d_ino), 0, 0}
                                          : FolderStamp{quint64(st.st_dev), quint64(st.st_ino), nanoseconds(st.st_mtim),
                                                        nanoseconds(st.st_ctim)};
        // Only a scan reads the memos (they are its own); a rescan spares a stat per section that way. The
        // library's own subfolders are notebooks whatever they hold. A folder taken on trust as the plain
        // section it was is one as long as its own listing names no group file.
        const auto plain = visited ? m_plainSections.constFind(path) : m_plainSections.cend();
        const bool trusted = guessed && plain != m_plainSections.cend() && plain->device == stamp.device &&
                             plain->inode == stamp.inode;
        const bool isGroup = !atRoot && !trusted && !(plain != m_plainSections.cend() && *plain == stamp) &&
                             fileAt(dir.fd(), name, groupMeta);
        // A meta file matters only to a folder that would be skipped without one.
        if (!isGroup && (decoded.endsWith(u".assets") || (decoded.contains(u'.') && FilePackage::isPackage(path))) &&
            !(atRoot && fileAt(dir.fd(), name, groupMeta)) && !fileAt(dir.fd(), name, notebookMeta) &&
            !fileAt(dir.fd(), name, sectionMeta))
            continue;
        taken.append({Naming::orderKey(decoded), Subfolder{path, isGroup, stamp, guessed, trusted},
                      FolderIdentity{stamp.device, stamp.inode}});
    }
    std::sort(taken.begin(), taken.end(), [](const Candidate &a, const Candidate &b) { return a.key < b.key; });
    QList<Subfolder> out;
    out.reserve(taken.size());
    for (Candidate &c : taken) {
        // A folder met again through a link (a loop, or a second way to the same folder) is skipped: seen
        // twice, its id would count as a duplicate and be replaced.
        if (visited && !(takenBefore && takenBefore->contains(c.identity)) && !visited->contains(c.identity) &&
            (visited->insert(c.identity), true))
            out.append(std::move(c.sub));
        else if (!visited)
            out.append(std::move(c.sub));
        else
            qCDebug(lcStorage).noquote() << "seen before in this scan, skipped:" << c.sub.path;
    }
    return out;
}

QList<PageInfo> LibraryScanner::pages(const QString &sectionFolder, const QString &sectionID)
{
    return pagesIn(QDir::cleanPath(sectionFolder), sectionID, nullptr);
}

QList<PageInfo> LibraryScanner::pagesIn(const QString &sectionFolder, const QString &sectionID, SectionScan *scan)
{
    Directory dir(sectionFolder);
    if (!dir.isOpen())
        return {};
    if (scan)
        scan->listed = true;
    if (scan && scan->guessed) {
        const struct stat &st = dir.stat();
        if (scan->stamp.device != quint64(st.st_dev) || scan->stamp.inode != quint64(st.st_ino)) {
            scan->misjudged = true;
            return {};
        }
        // Taken before the listing below: a group file that came after it changes these times.
        scan->stamp = FolderStamp{quint64(st.st_dev), quint64(st.st_ino), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
    }
    // The names stand one after another in one buffer (on the stack for all but the largest folders), each
    // ended by a NUL for the system calls.
    struct Name {
        qsizetype at;
        qsizetype size;
        QByteArray key; // the sort key when the name is not plain ASCII; else the name itself is
        bool regular;   // as the listing says; a link or an unknown kind is examined first
    };
    QVarLengthArray<char, 4096> buffer;
    QVarLengthArray<Name, 64> names;
    static const QByteArray groupMeta = QFile::encodeName(metaFileName(FolderKind::group));
    bool groupFileListed = false;
    while (const struct dirent64 *entry = dir.next()) {
        const char *n = entry->d_name;
        const size_t length = std::strlen(n);
        if (n[0] == '.' && groupMeta == n)
            groupFileListed = true;
        if (n[0] == '.' || length < 4)
            continue;
        const char *ext = n + length - 3;
        if (ext[0] != '.' || (ext[1] | 0x20) != 'm' || (ext[2] | 0x20) != 'd')
            continue;
        Name name{buffer.size(), qsizetype(length), QByteArray(), entry->d_type == DT_REG};
        const QByteArrayView bytes(n, qsizetype(length));
        if (!std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }))
            name.key = Naming::orderKey(QFile::decodeName(bytes.toByteArray()));
        buffer.append(n, qsizetype(length) + 1); // with its NUL
        names.append(std::move(name));
    }
    if (scan) {
        scan->groupFileListed = groupFileListed || dir.cutShort();
        if (scan->trusted && scan->groupFileListed) {
            scan->misjudged = true;
            return {};
        }
    }
    auto nativeOf = [&buffer](const Name &name) { return QByteArrayView(buffer.constData() + name.at, name.size); };
    auto keyOf = [&](const Name &name) {
        return name.key.isNull() ? std::string_view(buffer.constData() + name.at, size_t(name.size))
                                 : std::string_view(name.key.constData(), size_t(name.key.size()));
    };
    // Decoded only when it is not plain ASCII.
    auto appendName = [&](QString &to, const Name &name) {
        if (name.key.isNull())
            to.append(QLatin1StringView(nativeOf(name)));
        else
            to.append(QFile::decodeName(nativeOf(name).toByteArray()));
    };
    // A section unchanged since the last scan hands on that scan's list. All the stats come first, then one
    // turn of the cache's lock for the whole section: taken page by page, the lock is what threads reading
    // many small sections wait on. `placeOf(i)` is the memo's place of the i-th name; `named` tells whether
    // every name was that page's; `stamps` and `epoch` are what a memo that holds has now.
    const SectionMemo *const memo =
        scan && scan->last && scan->last->sectionID == sectionID && scan->last->pages.size() == names.size()
            ? &*scan->last
            : nullptr;
    QList<FileStamp> stamps(names.size());
    quint64 epoch = 0;
    auto memoHolds = [&](auto &&placeOf, bool &named) {
        const qsizetype nameAt = sectionFolder.size() + 1;
        for (qsizetype i = 0; i < names.size(); ++i) {
            const Name &name = names[i];
            const qsizetype at = placeOf(i);
            const QString &key = memo->pages[at].url;
            const QStringView tail = QStringView(key).sliced(std::min(nameAt, key.size()));
            named = name.key.isNull() ? tail == QLatin1StringView(nativeOf(name))
                                      : tail == QFile::decodeName(nativeOf(name).toByteArray());
            struct stat st;
            if (!named || ::fstatat(dir.fd(), nativeOf(name).data(), &st, 0) != 0 || !S_ISREG(st.st_mode))
                return false;
            stamps[at] = stampOf(st);
        }
        named = true;
        QMutexLocker locker(&m_lock);
        epoch = m_cacheEpoch.load(std::memory_order_relaxed);
        for (qsizetype i = 0; i < names.size(); ++i) {
            const auto it = m_pageCache.constFind(memo->pages[i].url);
            if (it == m_pageCache.cend() || !(it->stamp == stamps[i]) || it->generation != memo->generations[i])
                return false;
        }
        return true;
    };
    const QByteArrayView listing(buffer.constData(), buffer.size());
    bool named = false;
    if (memo && memo->listed.size() == names.size() && memo->names == listing) {
        // Listed as the last scan met it: while the cache keeps the memo's epoch its entries are as the memo
        // says, and only the files are looked at; else the entries too.
        named = true;
        if (memo->epoch == m_cacheEpoch.load(std::memory_order_acquire)) {
            bool same = true;
            for (qsizetype i = 0; same && i < names.size(); ++i) {
                struct stat st;
                same = ::fstatat(dir.fd(), nativeOf(names[i]).data(), &st, 0) == 0 && S_ISREG(st.st_mode) &&
                       stampOf(st) == memo->stamps[memo->listed[i]];
            }
            if (same) {
                scan->keepMemo = true;
                return memo->pages;
            }
        } else if (memoHolds([&](qsizetype i) { return memo->listed[i]; }, named)) {
            scan->memo = SectionMemo{memo->sectionID, memo->generations, memo->pages, memo->listed, memo->names,
                                     stamps, epoch};
            return memo->pages;
        }
    }

    // Sorted as keys with their places, then put in that order: moving the names themselves about costs
    // more than comparing them.
    QList<qsizetype> listed(names.size());
    {
        QVarLengthArray<std::pair<std::string_view, qsizetype>, 128> order;
        order.reserve(names.size());
        for (qsizetype i = 0; i < names.size(); ++i)
            order.append({keyOf(names[i]), i});
        // One comparison of the keys per step (a pair's own order makes two), the listing's order for equal keys.
        std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) {
            const int byKey = a.first.compare(b.first);
            return byKey < 0 || (byKey == 0 && a.second < b.second);
        });
        QVarLengthArray<Name, 64> sorted;
        sorted.reserve(names.size());
        for (qsizetype k = 0; k < order.size(); ++k) {
            sorted.append(std::move(names[order[k].second]));
            listed[order[k].second] = k;
        }
        names = std::move(sorted);
    }
    // The folder lists its files otherwise now: matched in sorted order, the memo may still hold, and then
    // learns the new listing. A memo whose names matched above but whose files changed is not looked at again.
    if (memo && !named && memoHolds([](qsizetype i) { return i; }, named)) {
        scan->memo = SectionMemo{memo->sectionID, memo->generations, memo->pages, listed,
                                 QByteArray(listing.data(), listing.size()), stamps, epoch};
        return memo->pages;
    }

    QList<PageInfo> list;
    QList<PageRead> reads;
    QList<PendingRepair> repairs;
    list.reserve(names.size());
    reads.reserve(names.size());
    QString text;
    QList<QString> paths;
    paths.reserve(names.size());
    for (const Name &name : std::as_const(names)) {
        QString &path = paths.emplace_back();
        path.reserve(sectionFolder.size() + 1 + name.size);
        path.append(sectionFolder).append(u'/');
        appendName(path, name);
    }
    // One turn of the cache's lock for the section rather than one per page: threads reading small
    // sections would else spend their time waiting on each other.
    QVarLengthArray<bool, 128> cached(names.size());
    quint64 epochBefore; // the new memo's: any entry replaced from here on leaves it to be checked again
    {
        QMutexLocker locker(&m_lock);
        epochBefore = m_cacheEpoch.load(std::memory_order_relaxed);
        for (qsizetype i = 0; i < names.size(); ++i)
            cached[i] = m_pageCache.contains(paths[i]);
    }
    for (qsizetype i = 0; i < names.size(); ++i) {
        const Name &name = names[i];
        const QString &path = paths[i];
        PageRead read;
        std::optional<PageInfo> page = readPage(dir.fd(), nativeOf(name).data(), path, sectionID,
                                                scan ? &scan->addedKeys : nullptr, &read, &text,
                                                name.regular, &cached[i]);
        if (read.repair)
            repairs.append(std::move(*read.repair));
        if (page) {
            list.append(std::move(*page));
            reads.append(read);
        }
    }
    // A scan writes the repairs of all sections once the library is listed; anyone else gets them now.
    if (scan)
        scan->repairs = std::move(repairs);
    else if (!repairs.isEmpty())
        writeRepairs(repairs);

    // Shared ids are rare: look for one before grouping anything, by the ids' hashes in order.
    bool shared = false;
    if (list.size() > 1) {
        QVarLengthArray<std::pair<size_t, qsizetype>, 256> hashes;
        hashes.reserve(list.size());
        for (qsizetype i = 0; i < list.size(); ++i)
            hashes.append({qHash(list[i].id), i});
        std::sort(hashes.begin(), hashes.end());
        for (qsizetype i = 1; i < hashes.size() && !shared; ++i)
            for (qsizetype j = i - 1; j >= 0 && hashes[j].first == hashes[i].first && !shared; --j)
                shared = list[hashes[j].second].id == list[hashes[i].second].id;
    }
    if (shared && adoptsUnknownFiles && scan && !scan->mayWrite) {
        scan->needsWrite = true;
        return {};
    }
    QList<PageInfo> previous;
    if (scan)
        previous = scan->last ? scan->last->pages : QList<PageInfo>();
    QList<quint64> generations;
    storeSection(list, reads, generations, previous);
    if (scan && !shared && list.size() == names.size()) {
        for (qsizetype i = 0; i < reads.size(); ++i)
            stamps[i] = reads[i].stamp;
        scan->memo = SectionMemo{sectionID, generations, list, listed, QByteArray(listing.data(), listing.size()),
                                 stamps, epochBefore};
    }
    if (!shared || !adoptsUnknownFiles)
        return list;
    // A new id is written over the page as it is on disk: its header repair goes first, or one of the
    // two writes would find the file changed by the other and give up.
    if (scan) {
        writeRepairs(scan->repairs);
        scan->repairs.clear();
    }

    QHash<QString, QList<qsizetype>> positions;
    for (qsizetype i = 0; i < list.size(); ++i)
        positions[list[i].id].append(i);

    for (auto it = positions.cbegin(); it != positions.cend(); ++it) {
        if (it->size() < 2)
            continue;
        QList<PageInfo> members;
        for (qsizetype i : *it)
            members.append(list[i]);
        if (DuplicateIDs::anyHeldOpen(members))
            continue;
        QList<DuplicateIDs::Sharer> sharers;
        for (qsizetype i : *it)
            sharers.append({list[i].url, reads[i].wasCached});
        const QList<qsizetype> order = DuplicateIDs::keeperOrder(sharers);
        for (qsizetype r = 1; r < order.size(); ++r) {
            const qsizetype i = (*it)[order[r]];
            if (std::optional<PageInfo> renewed = giveNewID(list[i].url, sectionID))
                list[i] = std::move(*renewed);
        }
    }
    return list;
}

std::optional<PageInfo> LibraryScanner::pageInfo(const QString &url, const QString &sectionID)
{
    const QString key = QDir::cleanPath(url);
    return readPage(AT_FDCWD, native(key).constData(), key, sectionID, nullptr);
}

std::optional<PageInfo> LibraryScanner::readPage(int dirFd, const char *name, const QString &key,
                                                 const QString &sectionID, QList<QString> *added, PageRead *read,
                                                 QString *text, bool listedRegular, const bool *knownCached)
{
    constexpr int openFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    struct stat st;
    int fd = -1;
    bool cached = false;
    // A file that the folder listing calls regular and that the cache doesn't know has to be read anyway:
    // it is opened at once and examined through its descriptor, which spares a second path lookup.
    bool examined = false;
    if (listedRegular) {
        if (knownCached) {
            cached = *knownCached;
        } else {
            QMutexLocker locker(&m_lock);
            cached = m_pageCache.contains(key);
        }
        if (!cached && (fd = ::openat(dirFd, name, openFlags)) >= 0) {
            examined = ::fstat(fd, &st) == 0;
            if (!examined || !S_ISREG(st.st_mode)) {
                ::close(fd);
                fd = -1;
                if (examined)
                    return std::nullopt; // replaced by something else since it was listed
            }
        }
    }
    if (examined) {
        if (read)
            read->wasCached = false;
    } else {
        // Only regular files are pages: a folder or a pipe named like a page has no front matter to read,
        // and opening a pipe would block the scan.
        if (::fstatat(dirFd, name, &st, 0) != 0 || !S_ISREG(st.st_mode))
            return std::nullopt;
        const FileStamp stamp = stampOf(st);
        QMutexLocker locker(&m_lock);
        const auto it = m_pageCache.constFind(key);
        cached = it != m_pageCache.cend();
        if (read)
            read->wasCached = cached;
        if (cached && it->stamp == stamp) {
            PageInfo page = it->pages.at(it->index);
            if (read) {
                read->hit = true;
                read->generation = it->generation;
                read->stamp = stamp;
            }
            locker.unlock();
            page.url = key;
            page.sectionID = sectionID;
            return page;
        }
    }
    const FileStamp stamp = stampOf(st);
    if (added && !cached)
        added->append(key);

    const QDateTime fileTime = timeOf(st.st_mtim);
    FirstRead first;
    QString ownText;
    QString &frontText = text ? *text : ownText;
    if (!examined)
        fd = ::openat(dirFd, name, openFlags);
    if (fd >= 0) {
        first.header = headerOf(fd, qint64(st.st_size), &first, &frontText);
        ::close(fd);
    }
    if (first.flat && first.facts.complete())
        return keep(pageFrom(std::move(first.facts), key, sectionID, fileTime), key, stamp, read);
    PageDocument &header = first.header;
    if (first.flat)
        header.meta = YAMLMap::parse(frontText); // a repair works on the whole map

    YAMLMap meta = header.meta;
    FileStamp stored = stamp;
    PageFacts facts = PageFacts::of(meta);
    if (!facts.complete()) {
        const PageRepair repair{newID(), baseNameOf(key), FileOps::birthTime(key).value_or(fileTime), fileTime};
        repair.apply(meta);
        if (adoptsUnknownFiles) {
            if (std::optional<QString> text = readTextFile(key, true)) {
                PageDocument whole = PageDocument::parse(std::move(*text));
                if (whole.meta != header.meta) {
                    // The header read stopped before the front matter closed (or the file changed since):
                    // the repair must start from the front matter that is really there, or its keys are lost.
                    meta = whole.meta;
                    if (!PageFacts::of(meta).complete())
                        repair.apply(meta);
                }
                if (whole.meta != meta) {
                    PendingRepair repair{key, stamp, meta};
                    if (read) {
                        read->repair = std::move(repair);
                    } else if (const std::optional<FileStamp> after = writeRepairs({repair}).value(key)) {
                        stored = *after;
                    }
                }
            }
        }
        facts = PageFacts::of(meta);
    }

    return keep(pageFrom(std::move(facts), key, sectionID, fileTime), key, stored, read);
}

std::optional<PageInfo> LibraryScanner::giveNewID(const QString &url, const QString &sectionID)
{
    const QString key = QDir::cleanPath(url);
    const QByteArray path = native(key);
    struct stat before;
    if (::stat(path.constData(), &before) != 0)
        return std::nullopt;
    std::optional<QString> text = readTextFile(key, true);
    if (!text)
        return std::nullopt;
    PageDocument doc = PageDocument::parse(std::move(*text));
    doc.meta.setRaw(QStringLiteral("id"), YAMLMap::quoteIfNeeded(newID()));
    if (beforeRepairWrite)
        beforeRepairWrite(key);
    // A page saved by another program in the meantime is not overwritten; the next scan deals with it.
    struct stat now;
    if (::stat(path.constData(), &now) != 0 || !(stampOf(now) == stampOf(before)) || FileOps::isOpenElsewhere(key))
        return std::nullopt;
    try {
        SafeWrite::write(doc.serialized(), key);
    } catch (const VeltError &error) {
        // The page keeps its shared id until a later scan can write.
        qCWarning(lcStorage).noquote() << "new page id not written:" << error.sentence() << error.details();
    }
    forgetPage(key);
    return readPage(AT_FDCWD, path.constData(), key, sectionID, nullptr);
}

QHash<QString, FileStamp> LibraryScanner::writeRepairs(const QList<PendingRepair> &repairs,
                                                       const QList<PendingMeta> &metas)
{
    // Repairs go to the disk together: a page-by-page sync of file and folder writes many times the
    // pages' own size.
    SafeWrite::Batch batch;
    // Read, put together and staged on a few threads, in the order given: the folders' files first.
    std::vector<char> staged(size_t(metas.size() + repairs.size()));
    batch.addOnThreads(
        qsizetype(staged.size()),
        [&](qsizetype i) -> std::optional<SafeWrite::Batch::File> {
            if (i < metas.size()) {
                const PendingMeta &meta = metas[i];
                // A meta file that exists but can't be read as text was parsed as empty: writing the repair
                // over it would throw away every key it holds. The repair then lives in memory only.
                if (meta.read && !readTextFile(meta.file))
                    return std::nullopt;
                staged[size_t(i)] = 1;
                return SafeWrite::Batch::File{meta.file, meta.meta.fileText().toUtf8(), std::nullopt};
            }
            const PendingRepair &repair = repairs[i - metas.size()];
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
            qCWarning(lcStorage).noquote() << (i < metas.size() ? "meta file repair not written:" : "page header repair not written:")
                                           << error.sentence() << error.details();
        });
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
    QHash<QString, FileStamp> stamps;
    const QStringList written = batch.commit([&](const QString &key) {
        if (const PendingMeta *meta = metaFiles.value(key))
            return metaAsRead(*meta);
        if (beforeRepairWrite)
            beforeRepairWrite(key);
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

PageDocument LibraryScanner::readHeader(const QString &url)
{
    const int fd = ::open(native(QDir::cleanPath(url)).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return {};
    PageDocument header = headerOf(fd, -1);
    ::close(fd);
    return header;
}
