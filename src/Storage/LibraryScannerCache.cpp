// The scanner's page cache: entries point into the section page lists they were read for. Also the pages
// remembered at files another program is changing.

#include "Storage/LibraryScanner.h"

#include "Platform/OffThread.h"

#include <QDir>

#include <algorithm>

PageInfo LibraryScanner::keep(PageInfo page, const QString &key, const FileStamp &stamp, PageRead *read)
{
    if (read) {
        read->stamp = stamp;
        return page;
    }
    QMutexLocker locker(&m_lock);
    CacheEntry &entry = m_pageCache[key];
    if (entry.generation != 0)
        m_cacheEpoch.fetch_add(1, std::memory_order_release);
    entry = CacheEntry{stamp, QList<PageInfo>{page}, 0, m_nextGeneration++};
    return page;
}

void LibraryScanner::storeSection(const QList<PageInfo> &pages, const QList<PageRead> &reads,
                                  QList<quint64> &generations, const QList<PageInfo> &previous)
{
    generations.resize(pages.size());
    // Lists that the section's entries pointed into before: what of them is no longer in this list
    // gets a list of its own, so that an old list is never kept whole for a page or two.
    QList<QList<PageInfo>> superseded;
    if (!previous.isEmpty())
        superseded.append(previous);
    QMutexLocker locker(&m_lock);
    if (const qsizetype sections = m_sectionsReading.load(std::memory_order_relaxed); m_pageCache.isEmpty() && sections > 1)
        m_pageCache.reserve(std::min(pages.size() * sections, qsizetype(1) << 16));
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const PageRead &read = reads[i];
        if (!read.hit) {
            generations[i] = m_nextGeneration++;
            CacheEntry &entry = m_pageCache[pages[i].url];
            if (entry.generation != 0)
                m_cacheEpoch.fetch_add(1, std::memory_order_release); // an entry replaced
            entry = CacheEntry{read.stamp, pages, i, generations[i]};
            continue;
        }
        generations[i] = read.generation;
        const auto it = m_pageCache.find(pages[i].url);
        // Only the entry the page came from: another thread may have replaced or dropped it since.
        if (it == m_pageCache.end() || it->generation != read.generation)
            continue;
        if (it->pages.constData() != pages.constData()) {
            const bool known = std::any_of(superseded.cbegin(), superseded.cend(), [&](const QList<PageInfo> &l) {
                return l.constData() == it->pages.constData();
            });
            if (!known)
                superseded.append(it->pages);
            it->pages = pages;
            it->index = i;
        }
    }
    for (const QList<PageInfo> &old : std::as_const(superseded)) {
        for (qsizetype i = 0; i < old.size(); ++i) {
            const auto it = m_pageCache.find(old[i].url);
            if (it != m_pageCache.end() && it->pages.constData() == old.constData() && it->index == i) {
                it->pages = QList<PageInfo>{old[i]};
                it->index = 0;
            }
        }
    }
}

void LibraryScanner::restamp(const QString &key, const FileStamp &before, const FileStamp &after)
{
    // The entry keeps its generation: the section's memo still holds, and the next scan reuses it.
    QMutexLocker locker(&m_lock);
    const auto it = m_pageCache.find(key);
    if (it != m_pageCache.end() && it->stamp == before) {
        it->stamp = after;
        m_cacheEpoch.fetch_add(1, std::memory_order_release);
    }
}

void LibraryScanner::forgetPage(const QString &path)
{
    const QString key = QDir::cleanPath(path);
    QMutexLocker locker(&m_lock);
    if (m_pageCache.remove(key))
        m_cacheEpoch.fetch_add(1, std::memory_order_release);
}

void LibraryScanner::forgetAllPages()
{
    QMutexLocker locker(&m_lock);
    m_pageCache.clear();
    m_cacheEpoch.fetch_add(1, std::memory_order_release);
}

QSet<QString> LibraryScanner::cachedPaths() const
{
    QMutexLocker locker(&m_lock);
    QSet<QString> keys;
    keys.reserve(m_pageCache.size());
    for (auto it = m_pageCache.cbegin(); it != m_pageCache.cend(); ++it)
        keys.insert(it.key());
    return keys;
}

void LibraryScanner::rememberFormerPages(const QList<PageInfo> &pages)
{
    if (pages.isEmpty())
        return;
    QMutexLocker locker(&m_lock);
    for (const PageInfo &page : pages)
        if (!m_formerPages.contains(page.url))
            m_formerPages.insert(page.url, page);
    m_hasFormerPages.store(true, std::memory_order_release);
}

void LibraryScanner::forgetFormerPages()
{
    if (!m_hasFormerPages.load(std::memory_order_acquire))
        return;
    QHash<QString, PageInfo> gone;
    {
        QMutexLocker locker(&m_lock);
        gone.swap(m_formerPages);
        m_hasFormerPages.store(false, std::memory_order_release);
    }
    // A sync tool's burst may have named every page of the library.
    releaseOffThread(std::move(gone));
}

std::optional<PageInfo> LibraryScanner::formerPage(const QString &key) const
{
    if (!m_hasFormerPages.load(std::memory_order_acquire))
        return std::nullopt;
    QMutexLocker locker(&m_lock);
    const auto it = m_formerPages.constFind(key);
    return it == m_formerPages.cend() ? std::nullopt : std::optional<PageInfo>(*it);
}
