/*
 * Files each page in one of a fixed array of hashes, picked by its id's hash, so an insert or
 * removal touches a single shard. Iteration walks the shards in turn. Every change must keep
 * m_size the sum of the shard sizes.
 */
#include "Storage/PageLookup.h"

PageLookup::const_iterator PageLookup::begin() const
{
    const_iterator at(this, 0, m_shards[0].cbegin());
    // Shard 0 may be empty.
    at.settle();
    return at;
}

PageLookup::const_iterator PageLookup::constFind(const QString &id) const
{
    const int index = shardOf(id);
    const Shard &in = m_shards[size_t(index)];
    const auto found = in.constFind(id);
    // A miss yields the shard's own end, which would not compare equal to the end of the whole
    // lookup.
    return found == in.cend() ? end() : const_iterator(this, index, found);
}

QList<QString> PageLookup::keys() const
{
    QList<QString> out;
    out.reserve(m_size);
    for (const Shard &in : m_shards)
        for (auto it = in.cbegin(); it != in.cend(); ++it)
            out.append(it.key());
    return out;
}

PageInfo PageLookup::value(const QString &id) const
{
    const Shard &in = shard(id);
    const auto found = in.constFind(id);
    return found == in.cend() ? PageInfo() : found->page();
}

void PageLookup::insert(const QString &id, const PageInfo &page)
{
    insert(id, QList<PageInfo>{page}, 0);
}

void PageLookup::insert(const QString &id, const QList<PageInfo> &pages, qsizetype index)
{
    Shard &in = m_shards[size_t(shardOf(id))];
    const qsizetype before = in.size();
    in.insert(id, Entry{pages, index});
    // Adds 1 for a new id, 0 for a replaced page.
    m_size += in.size() - before;
}

bool PageLookup::remove(const QString &id)
{
    if (!m_shards[size_t(shardOf(id))].remove(id))
        return false;
    --m_size;
    return true;
}

void PageLookup::erase(const_iterator at)
{
    // The end has no key to read.
    if (at.m_shard == shardCount)
        return;
    const QString id = at.key(); // the shard is changed under the iterator
    remove(id);
}

void PageLookup::clear()
{
    for (Shard &in : m_shards)
        in.clear();
    m_size = 0;
}

void PageLookup::reserve(qsizetype pages)
{
    // 38,000 pages give 37 + 1 = 38; below 15,360 the result stays under 16.
    const qsizetype each = pages / shardCount + 1;
    // A small library's shards grow as they fill: reserving would give each a table of its own.
    if (each < 16)
        return;
    for (Shard &in : m_shards)
        if (in.capacity() < each)
            in.reserve(each);
}
