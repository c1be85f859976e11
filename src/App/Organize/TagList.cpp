#include "App/Organize/TagList.h"

#include "Platform/OffThread.h"

#include "App/Library/LibrarySession.h"
#include "App/Library/Selection.h"
#include "Index/SearchIndex.h"
#include "Storage/Tagging.h"

#include <algorithm>

namespace {

QList<PageInfo> pagesTaggedIn(const LibrarySnapshot &library, const QString &tag)
{
    const QString normal = Tagging::normalize(tag);
    QList<PageInfo> out;
    for (const PageInfo &page : library.allPages())
        if (page.tags.contains(normal))
            out << page;
    std::stable_sort(out.begin(), out.end(), [](const PageInfo &a, const PageInfo &b) { return a.modified > b.modified; });
    return out;
}

} // namespace

TagList::TagList(LibrarySession &library, Selection &selection, QObject *parent)
    : QObject(parent), m_library(library), m_selection(selection)
{
    connect(&m_library, &LibrarySession::libraryChanged, this, &TagList::readChosenPages);
    connect(&m_selection, &Selection::sidebarSelectionChanged, this, &TagList::readChosenPages);
    readChosenPages();
}

void TagList::setIndex(SearchIndex *index)
{
    m_index = index;
    refresh();
}

void TagList::setIndexRevision(quint64)
{
    refresh();
}

void TagList::refresh()
{
    const LatestRequest::Ticket ticket = m_countsRead.issue();
    if (!m_index) {
        m_counts.clear();
        Q_EMIT countsChanged();
        return;
    }
    OffThread::then(this, m_index->tagCountsAsync(), [this, ticket](QList<std::pair<QString, qint64>> counts) {
        if (!m_countsRead.isLatest(ticket))
            return;
        m_counts = std::move(counts);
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
    return pagesTaggedIn(m_library.snapshot(), tag);
}

// A library of many thousand pages takes a while to walk: the walk runs on the pool, and only the newest
// request lands.
void TagList::readChosenPages()
{
    const LatestRequest::Ticket ticket = m_chosenRead.issue();
    const std::optional<QString> tag = chosenTag();
    if (!tag) {
        if (!m_chosenPages.isEmpty()) {
            m_chosenPages.clear();
            Q_EMIT chosenPagesChanged();
        }
        return;
    }
    OffThread::run(
        this,
        [library = m_library.snapshot(), tag = *tag] {
            QList<TaggedPage> pages;
            for (PageInfo &page : pagesTaggedIn(library, tag)) {
                QString place = library.path(page.sectionID);
                pages.append({std::move(page), std::move(place)});
            }
            return pages;
        },
        [this, ticket](QList<TaggedPage> pages) {
            // A common tag's pages are thousands of allocations: a list dropped or replaced is freed on the pool.
            if (!m_chosenRead.isLatest(ticket)) {
                releaseOffThread(std::move(pages));
                return;
            }
            releaseOffThread(std::exchange(m_chosenPages, std::move(pages)));
            Q_EMIT chosenPagesChanged();
        });
}

QString TagList::heading(qsizetype pages, const QString &tag)
{
    return QStringLiteral("%1 page%2 tagged #%3").arg(pages).arg(pages == 1 ? QString() : QStringLiteral("s"), tag);
}
