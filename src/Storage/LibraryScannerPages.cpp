// The scanner's pages: a section folder's page files, read or handed on from the last scan's memo, one page and
// its header, and new ids for pages that share one.

#include "Storage/LibraryScanner.h"

#include "Platform/FileOps.h"
#include "Storage/DuplicateIDs.h"
#include "Storage/HeaderReading.h"
#include "Storage/LibraryScannerParts.h"
#include "Storage/Naming.h"
#include "Storage/SafeWrite.h"
#include "Storage/StorageLog.h"

#include <QDir>
#include <QFile>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <string_view>

using namespace HeaderReading;
using namespace LibraryScannerParts;

QList<PageInfo> LibraryScanner::pages(const QString &sectionFolder, const QString &sectionID)
{
    return pagesIn(QDir::cleanPath(sectionFolder), sectionID, nullptr);
}

namespace {

// Shared ids are rare: looked for before anything is grouped, by the ids' hashes in order.
bool sharesAnID(const QList<PageInfo> &list)
{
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
    return shared;
}

} // namespace

// One section folder's pages, read in phases: the folder checked against what its parent's listing took it
// for, its page files listed, the last scan's memo tried in the listing's order and then in sorted order,
// and otherwise every page read and stored, shared ids given anew. Lives on the stack of the one call that
// reads the section, as its locals did: the listing's buffers stay on the stack.
class LibraryScanner::SectionPages {
public:
    SectionPages(LibraryScanner &scanner, const QString &folder, const QString &sectionID, SectionScan *scan)
        : m_scanner(scanner), m_folder(folder), m_sectionID(sectionID), m_scan(scan), m_dir(folder)
    {
    }
    SectionPages(const SectionPages &) = delete;
    SectionPages &operator=(const SectionPages &) = delete;

    QList<PageInfo> read();

private:
    // A page file's name, at its place in the listing's buffer.
    struct Name {
        qsizetype at;
        qsizetype size;
        QByteArray key; // the sort key when the name is not plain ASCII; else the name itself is
        bool regular;   // as the listing says; a link or an unknown kind is examined first
    };

    bool openedAsTaken();
    bool listNames();
    bool handsOnMemoAsListed();
    void sortNames();
    bool handsOnMemoAsSorted();
    template <typename PlaceOf>
    bool memoHolds(PlaceOf &&placeOf);
    QList<PageInfo> readPages(QList<PageRead> &reads);
    void remember(const QList<PageInfo> &list, const QList<PageRead> &reads, bool shared);
    void giveSharersNewIDs(QList<PageInfo> &list, const QList<PageRead> &reads);

    QByteArrayView nativeOf(const Name &name) const { return QByteArrayView(m_buffer.constData() + name.at, name.size); }
    std::string_view keyOf(const Name &name) const
    {
        return name.key.isNull() ? std::string_view(m_buffer.constData() + name.at, size_t(name.size))
                                 : std::string_view(name.key.constData(), size_t(name.key.size()));
    }
    // Decoded only when it is not plain ASCII.
    void appendName(QString &to, const Name &name) const
    {
        if (name.key.isNull())
            to.append(QLatin1StringView(nativeOf(name)));
        else
            to.append(QFile::decodeName(nativeOf(name).toByteArray()));
    }
    // Every name in the order the folder listed them, each ended by its NUL.
    QByteArrayView listing() const { return QByteArrayView(m_buffer.constData(), m_buffer.size()); }

    LibraryScanner &m_scanner;
    const QString &m_folder;
    const QString &m_sectionID;
    SectionScan *const m_scan;
    Directory m_dir;
    // The names stand one after another in one buffer (on the stack for all but the largest folders), each
    // ended by a NUL for the system calls.
    QVarLengthArray<char, 4096> m_buffer;
    QVarLengthArray<Name, 64> m_names;
    // A section unchanged since the last scan hands on that scan's list. All the stats come first, then one
    // turn of the cache's lock for the whole section: taken page by page, the lock is what threads reading
    // many small sections wait on. `m_named` tells whether every name was that page's; `m_stamps` and
    // `m_epoch` are what a memo that holds has now.
    const SectionMemo *m_memo = nullptr;
    QList<FileStamp> m_stamps;
    quint64 m_epoch = 0;
    bool m_named = false;
    QList<qsizetype> m_listed;  // for each name as listed, its place in sorted order
    quint64 m_epochBefore = 0;  // the new memo's: any entry replaced from its reads on leaves it to be checked again
};

QList<PageInfo> LibraryScanner::SectionPages::read()
{
    if (!openedAsTaken() || !listNames())
        return {};
    m_memo = m_scan && m_scan->last && m_scan->last->sectionID == m_sectionID &&
                     m_scan->last->pages.size() == m_names.size()
                 ? &*m_scan->last
                 : nullptr;
    m_stamps = QList<FileStamp>(m_names.size());
    if (handsOnMemoAsListed())
        return m_memo->pages;
    sortNames();
    if (handsOnMemoAsSorted())
        return m_memo->pages;

    QList<PageRead> reads;
    QList<PageInfo> list = readPages(reads);
    const bool shared = sharesAnID(list);
    if (shared && m_scanner.adoptsUnknownFiles && m_scan && !m_scan->mayWrite) {
        m_scan->needsWrite = true;
        return {};
    }
    remember(list, reads, shared);
    if (shared && m_scanner.adoptsUnknownFiles)
        giveSharersNewIDs(list, reads);
    return list;
}

// A folder that its parent's listing took by its inode must be that very folder; false when it could not be
// opened or is another (a mount point).
bool LibraryScanner::SectionPages::openedAsTaken()
{
    if (!m_dir.isOpen())
        return false;
    if (!m_scan)
        return true;
    m_scan->listed = true;
    if (m_scan->guessed) {
        const struct stat &st = m_dir.stat();
        if (m_scan->stamp.device != quint64(st.st_dev) || m_scan->stamp.inode != quint64(st.st_ino)) {
            m_scan->misjudged = true;
            return false;
        }
        // Taken before the listing below: a group file that came after it changes these times.
        m_scan->stamp = FolderStamp{quint64(st.st_dev), quint64(st.st_ino), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
    }
    return true;
}

// The page files' names into the buffer; false when a section taken on trust lists a group's file after all.
bool LibraryScanner::SectionPages::listNames()
{
    static const QByteArray groupMeta = QFile::encodeName(metaFileName(FolderKind::group));
    bool groupFileListed = false;
    while (const struct dirent64 *entry = m_dir.next()) {
        const char *n = entry->d_name;
        const size_t length = std::strlen(n);
        if (n[0] == '.' && groupMeta == n)
            groupFileListed = true;
        if (n[0] == '.' || length < 4)
            continue;
        const char *ext = n + length - 3;
        if (ext[0] != '.' || (ext[1] | 0x20) != 'm' || (ext[2] | 0x20) != 'd')
            continue;
        Name name{m_buffer.size(), qsizetype(length), QByteArray(), entry->d_type == DT_REG};
        const QByteArrayView bytes(n, qsizetype(length));
        if (!std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }))
            name.key = Naming::orderKey(QFile::decodeName(bytes.toByteArray()));
        m_buffer.append(n, qsizetype(length) + 1); // with its NUL
        m_names.append(std::move(name));
    }
    if (m_scan) {
        m_scan->groupFileListed = groupFileListed || m_dir.cutShort();
        if (m_scan->trusted && m_scan->groupFileListed) {
            m_scan->misjudged = true;
            return false;
        }
    }
    return true;
}

// Whether the memo holds for the files and the cache as they are now; `placeOf(i)` is the memo's place of
// the i-th name.
template <typename PlaceOf>
bool LibraryScanner::SectionPages::memoHolds(PlaceOf &&placeOf)
{
    const qsizetype nameAt = m_folder.size() + 1;
    for (qsizetype i = 0; i < m_names.size(); ++i) {
        const Name &name = m_names[i];
        const qsizetype at = placeOf(i);
        const QString &key = m_memo->pages[at].url;
        const QStringView tail = QStringView(key).sliced(std::min(nameAt, key.size()));
        m_named = name.key.isNull() ? tail == QLatin1StringView(nativeOf(name))
                                    : tail == QFile::decodeName(nativeOf(name).toByteArray());
        struct stat st;
        if (!m_named || ::fstatat(m_dir.fd(), nativeOf(name).data(), &st, 0) != 0 || !S_ISREG(st.st_mode))
            return false;
        m_stamps[at] = stampOf(st);
    }
    m_named = true;
    QMutexLocker locker(&m_scanner.m_lock);
    m_epoch = m_scanner.m_cacheEpoch.load(std::memory_order_relaxed);
    for (qsizetype i = 0; i < m_names.size(); ++i) {
        const auto it = m_scanner.m_pageCache.constFind(m_memo->pages[i].url);
        if (it == m_scanner.m_pageCache.cend() || !(it->stamp == m_stamps[i]) || it->generation != m_memo->generations[i])
            return false;
    }
    return true;
}

// Listed as the last scan met it: while the cache keeps the memo's epoch its entries are as the memo says,
// and only the files are looked at; else the entries too.
bool LibraryScanner::SectionPages::handsOnMemoAsListed()
{
    if (!m_memo || m_memo->listed.size() != m_names.size() || !(m_memo->names == listing()))
        return false;
    m_named = true;
    if (m_memo->epoch == m_scanner.m_cacheEpoch.load(std::memory_order_acquire)) {
        for (qsizetype i = 0; i < m_names.size(); ++i) {
            struct stat st;
            if (::fstatat(m_dir.fd(), nativeOf(m_names[i]).data(), &st, 0) != 0 || !S_ISREG(st.st_mode) ||
                !(stampOf(st) == m_memo->stamps[m_memo->listed[i]]))
                return false;
        }
        m_scan->keepMemo = true;
        return true;
    }
    if (!memoHolds([this](qsizetype i) { return m_memo->listed[i]; }))
        return false;
    m_scan->memo = SectionMemo{m_memo->sectionID, m_memo->generations, m_memo->pages, m_memo->listed, m_memo->names,
                               m_stamps, m_epoch};
    return true;
}

// Sorted as keys with their places, then put in that order: moving the names themselves about costs
// more than comparing them.
void LibraryScanner::SectionPages::sortNames()
{
    m_listed = QList<qsizetype>(m_names.size());
    QVarLengthArray<std::pair<std::string_view, qsizetype>, 128> order;
    order.reserve(m_names.size());
    for (qsizetype i = 0; i < m_names.size(); ++i)
        order.append({keyOf(m_names[i]), i});
    // One comparison of the keys per step (a pair's own order makes two), the listing's order for equal keys.
    std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) {
        const int byKey = a.first.compare(b.first);
        return byKey < 0 || (byKey == 0 && a.second < b.second);
    });
    QVarLengthArray<Name, 64> sorted;
    sorted.reserve(m_names.size());
    for (qsizetype k = 0; k < order.size(); ++k) {
        sorted.append(std::move(m_names[order[k].second]));
        m_listed[order[k].second] = k;
    }
    m_names = std::move(sorted);
}

// The folder lists its files otherwise now: matched in sorted order, the memo may still hold, and then
// learns the new listing. A memo whose names matched as listed but whose files changed is not looked at again.
bool LibraryScanner::SectionPages::handsOnMemoAsSorted()
{
    if (!m_memo || m_named || !memoHolds([](qsizetype i) { return i; }))
        return false;
    m_scan->memo = SectionMemo{m_memo->sectionID, m_memo->generations, m_memo->pages, m_listed,
                               QByteArray(listing().data(), listing().size()), m_stamps, m_epoch};
    return true;
}

// Every page, from the cache when its file is as cached, else from the file. A scan writes the repairs of
// all sections once the library is listed; anyone else gets them now.
QList<PageInfo> LibraryScanner::SectionPages::readPages(QList<PageRead> &reads)
{
    QList<PageInfo> list;
    QList<PendingRepair> repairs;
    list.reserve(m_names.size());
    reads.reserve(m_names.size());
    QString text;
    QList<QString> paths;
    paths.reserve(m_names.size());
    for (const Name &name : std::as_const(m_names)) {
        QString &path = paths.emplace_back();
        path.reserve(m_folder.size() + 1 + name.size);
        path.append(m_folder).append(u'/');
        appendName(path, name);
    }
    // One turn of the cache's lock for the section rather than one per page: threads reading small
    // sections would else spend their time waiting on each other.
    QVarLengthArray<bool, 128> cached(m_names.size());
    {
        QMutexLocker locker(&m_scanner.m_lock);
        m_epochBefore = m_scanner.m_cacheEpoch.load(std::memory_order_relaxed);
        for (qsizetype i = 0; i < m_names.size(); ++i)
            cached[i] = m_scanner.m_pageCache.contains(paths[i]);
    }
    for (qsizetype i = 0; i < m_names.size(); ++i) {
        const Name &name = m_names[i];
        const QString &path = paths[i];
        PageRead read;
        std::optional<PageInfo> page = m_scanner.readPage(m_dir.fd(), nativeOf(name).data(), path, m_sectionID,
                                                          m_scan ? &m_scan->addedKeys : nullptr, &read, &text,
                                                          name.regular, &cached[i]);
        if (read.repair)
            repairs.append(std::move(*read.repair));
        if (page) {
            list.append(std::move(*page));
            reads.append(read);
        }
    }
    if (m_scan)
        m_scan->repairs = std::move(repairs);
    else if (!repairs.isEmpty())
        m_scanner.writeRepairs(repairs);
    return list;
}

// Stores the pages read in the cache, and keeps the section's memo for the next scan when every page file
// gave a page and no two share an id.
void LibraryScanner::SectionPages::remember(const QList<PageInfo> &list, const QList<PageRead> &reads, bool shared)
{
    QList<PageInfo> previous;
    if (m_scan)
        previous = m_scan->last ? m_scan->last->pages : QList<PageInfo>();
    QList<quint64> generations;
    m_scanner.storeSection(list, reads, generations, previous);
    if (m_scan && !shared && list.size() == m_names.size()) {
        for (qsizetype i = 0; i < reads.size(); ++i)
            m_stamps[i] = reads[i].stamp;
        m_scan->memo = SectionMemo{m_sectionID, generations, list, m_listed,
                                   QByteArray(listing().data(), listing().size()), m_stamps, m_epochBefore};
    }
}

// Every page but the keeper of each shared id gets a new one. It is written over the page as it is on disk:
// the page's header repair goes first, or one of the two writes would find the file changed by the other
// and give up.
void LibraryScanner::SectionPages::giveSharersNewIDs(QList<PageInfo> &list, const QList<PageRead> &reads)
{
    if (m_scan) {
        m_scanner.writeRepairs(m_scan->repairs);
        m_scan->repairs.clear();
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
            if (std::optional<PageInfo> renewed = m_scanner.giveNewID(list[i].url, m_sectionID))
                list[i] = std::move(*renewed);
        }
    }
}

QList<PageInfo> LibraryScanner::pagesIn(const QString &sectionFolder, const QString &sectionID, SectionScan *scan)
{
    SectionPages section(*this, sectionFolder, sectionID, scan);
    return section.read();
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
        const std::optional<PageInfo> former = facts.id.isEmpty() ? formerPage(key) : std::nullopt;
        const PageRepair repair =
            former ? PageRepair{former->id, former->title, former->created, fileTime, former->order, former->parentID}
                   : PageRepair{newID(), baseNameOf(key), FileOps::birthTime(key).value_or(fileTime), fileTime};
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

PageDocument LibraryScanner::readHeader(const QString &url)
{
    const int fd = ::open(native(QDir::cleanPath(url)).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return {};
    PageDocument header = headerOf(fd, -1);
    ::close(fd);
    return header;
}
