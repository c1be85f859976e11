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

PageDocument LibraryScanner::readHeader(const QString &url)
{
    const int fd = ::open(native(QDir::cleanPath(url)).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return {};
    PageDocument header = headerOf(fd, -1);
    ::close(fd);
    return header;
}
