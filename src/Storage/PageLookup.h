#pragma once

#include "Storage/LibraryModel.h"

#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <iterator>

// The library's pages by id, kept in shards that are shared apart: a copy of a snapshot that changes a
// few pages copies only their shards, so a library of tens of thousands of pages is patched at a cost
// that follows the change rather than the library (a whole copy took tens of milliseconds on the main
// thread for every page the user made or renamed). Reads like the QHash it replaces; iteration order is
// unspecified, as a hash's is. A value type: safe to copy across threads, not to share one for writing.
// Nothing fails; an unknown id finds nothing.
class PageLookup {
public:
    // A page as a place in a list shared with whoever filed it (a section's pages): filing a library copies
    // no page, and a shard's table holds a small handle rather than a whole page (a table of whole pages
    // took megabytes that every first scan allocated, touched and moved as the tables grew).
    struct Entry {
        QList<PageInfo> pages;
        qsizetype index = 0;
        const PageInfo &page() const { return pages.at(index); }
        bool operator==(const Entry &o) const { return page() == o.page(); }
    };
    using Shard = QHash<QString, Entry>;
    // Some forty pages a shard at 38,000 pages: a new page or a rename copies a few hundred pages, not
    // thousands (64 shards held the main thread for milliseconds at every change of a large library).
    static constexpr int shardCount = 1024;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = PageInfo;
        using difference_type = qsizetype;
        using pointer = const PageInfo *;
        using reference = const PageInfo &;

        const_iterator() = default;
        const PageInfo &operator*() const { return m_at->page(); }
        const PageInfo *operator->() const { return &m_at->page(); }
        const QString &key() const { return m_at.key(); }
        const PageInfo &value() const { return m_at->page(); }
        const_iterator &operator++()
        {
            ++m_at;
            settle();
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator &o) const
        {
            return m_shard == o.m_shard && (m_shard == shardCount || m_at == o.m_at);
        }

    private:
        friend class PageLookup;
        const_iterator(const PageLookup *lookup, int shard, Shard::const_iterator at)
            : m_lookup(lookup), m_shard(shard), m_at(at)
        {
        }
        // Moves past the ends of shards to the next page, or to the end of the whole lookup.
        void settle()
        {
            while (m_shard < shardCount && m_at == m_lookup->m_shards[size_t(m_shard)].cend()) {
                if (++m_shard < shardCount)
                    m_at = m_lookup->m_shards[size_t(m_shard)].cbegin();
            }
            if (m_shard == shardCount)
                m_at = {};
        }

        const PageLookup *m_lookup = nullptr;
        int m_shard = shardCount;
        Shard::const_iterator m_at;
    };
    using iterator = const_iterator;

    const_iterator begin() const;
    const_iterator end() const { return {this, shardCount, {}}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }

    const_iterator constFind(const QString &id) const;
    bool contains(const QString &id) const { return shard(id).contains(id); }
    PageInfo value(const QString &id) const;
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    QList<QString> keys() const;

    // Replaces the page under `id`, if any.
    void insert(const QString &id, const PageInfo &page);
    // The same with the page at `index` in `pages`, which the lookup then shares rather than copies.
    void insert(const QString &id, const QList<PageInfo> &pages, qsizetype index);
    // False when there was no such page.
    bool remove(const QString &id);
    void erase(const_iterator at);
    void clear();
    // Room for `pages` in all, shared out evenly.
    void reserve(qsizetype pages);

    bool operator==(const PageLookup &o) const { return m_size == o.m_size && m_shards == o.m_shards; }

private:
    static int shardOf(const QString &id) { return int(qHash(id, size_t(0)) % shardCount); }
    const Shard &shard(const QString &id) const { return m_shards[size_t(shardOf(id))]; }

    std::array<Shard, shardCount> m_shards;
    qsizetype m_size = 0;
};
