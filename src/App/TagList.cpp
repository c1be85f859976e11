/*
 * Caches the tag counts and answers which tag is chosen and which pages carry it. The counts come
 * from the search index asynchronously: setIndex and setIndexRevision both lead to refresh, which
 * replaces m_counts and then emits countsChanged. The chosen tag and the tagged pages are read
 * from the selection and the library snapshot at each call, so they don't wait for the index.
 */
#include "App/TagList.h"

#include "App/LibrarySession.h"
#include "App/Selection.h"
#include "Index/SearchIndex.h"
#include "Storage/Tagging.h"

#include <algorithm>

TagList::TagList(LibrarySession &library, Selection &selection, QObject *parent)
    : QObject(parent), m_library(library), m_selection(selection)
{
}

void TagList::setIndex(SearchIndex *index)
{
    m_index = index;
    refresh();
}

// The number isn't used: being called is signal enough to count again.
void TagList::setIndexRevision(quint64)
{
    refresh();
}

void TagList::refresh()
{
    // Numbers each request so that a slow, older reply can't overwrite a newer one. Losing the
    // index takes a number too, so counts still on their way don't refill the cleared list.
    const quint64 generation = ++m_generation;
    if (!m_index) {
        m_counts.clear();
        Q_EMIT countsChanged();
        return;
    }
    m_index->tagCountsAsync().then(this, [this, generation](const QList<std::pair<QString, qint64>> &counts) {
        if (generation != m_generation)
            return;
        m_counts = counts;
        Q_EMIT countsChanged();
    });
}

std::optional<QString> TagList::chosenTag() const
{
    const auto &shown = m_selection.sidebarSelection();
    return shown ? shown->tagName() : std::nullopt;
}

QString TagList::title() const
{
    const auto tag = chosenTag();
    return tag ? u'#' + *tag : QStringLiteral("Tags");
}

QList<PageInfo> TagList::pagesTagged(const QString &tag) const
{
    const QString normal = Tagging::normalize(tag);
    QList<PageInfo> out;
    for (const PageInfo &page : m_library.snapshot().allPages())
        if (page.tags.contains(normal))
            out << page;
    // Newest first; pages with equal times keep the snapshot's order.
    std::stable_sort(out.begin(), out.end(), [](const PageInfo &a, const PageInfo &b) { return a.modified > b.modified; });
    return out;
}

QString TagList::heading(qsizetype pages, const QString &tag)
{
    return QStringLiteral("%1 page%2 tagged #%3").arg(pages).arg(pages == 1 ? QString() : QStringLiteral("s"), tag);
}
