/*
 * Keeps the saved searches in memory, writes them out after each edit, and runs the shown one
 * against the search index. An edit changes the list first, then announces it, then saves, so
 * listeners read the new list and a failed save leaves it in place. A new index, index revision,
 * shown folder or changed file goes through search(), which takes a ticket, lets the index finish
 * its queued writes and then queries it. An answer is kept only while its ticket is still the
 * latest.
 */
#include "App/Organize/SmartFolderList.h"

#include "App/Core/AppLog.h"
#include "App/Library/LibrarySession.h"
#include "App/Core/Messages.h"
#include "App/Library/Selection.h"
#include "Index/SearchIndex.h"
#include "Platform/Clock.h"
#include "Platform/OffThread.h"
#include "Storage/LibraryStore.h"

#include <QDir>

SmartFolderList::SmartFolderList(LibrarySession &library, Selection &selection, Messages &messages, Clock &clock,
                                 QObject *parent)
    : QObject(parent), m_library(library), m_selection(selection), m_messages(messages), m_clock(clock)
{
    connect(&m_library, &LibrarySession::externalPathsChanged, this, [this](const QStringList &paths) {
        for (const QString &path : paths)
            if (path.endsWith(SmartFolderStore::fileName())) {
                // One reload covers the whole batch of paths, so the first match ends the loop.
                load();
                return;
            }
    });
    load();
}

namespace {
// Built anew for each load and save, so the path follows the library's current data directory.
SmartFolderStore storeOf(const LibrarySession &library)
{
    return SmartFolderStore(QDir(library.store().dataDirectory()).filePath(SmartFolderStore::fileName()));
}
} // namespace

const SmartFolder *SmartFolderList::find(const QString &id) const
{
    for (const SmartFolder &folder : m_folders)
        if (folder.id == id)
            return &folder;
    return nullptr;
}

void SmartFolderList::load()
{
    const SmartFolderStore::Loaded loaded = storeOf(m_library).load();
    if (loaded.unreadable)
        qCWarning(lcApp) << "smart folders file does not read; it is kept until the next save sets it aside";
    // An unreadable file loads as an empty list and so empties m_folders below. An equal list
    // emits nothing and leaves the current results and any running search alone.
    if (loaded.folders == m_folders)
        return;
    m_folders = loaded.folders;
    Q_EMIT foldersChanged();
    search();
}

void SmartFolderList::save()
{
    try {
        if (const auto aside = storeOf(m_library).save(m_folders))
            m_messages.setStatusMessage(QStringLiteral("The smart folders file could not be read, so it was kept as “%1”.")
                                            .arg(QDir::toNativeSeparators(*aside)));
    } catch (const VeltError &error) {
        m_messages.report(error);
    }
}

SmartFolder SmartFolderList::add(const QString &name, const SearchQuery &query)
{
    const bool blank = ParsedQuery::trimHorizontal(name).isEmpty();
    SmartFolder folder = SmartFolder::fromQuery(blank ? QStringLiteral("Smart Folder") : name, query, m_clock.now());
    m_folders << folder;
    Q_EMIT foldersChanged();
    save();
    return folder;
}

QString SmartFolderList::addFromSearch(const SearchQuery &query)
{
    QString name = ParsedQuery::trimHorizontal(query.text);
    if (name.isEmpty() && !query.tags.isEmpty())
        name = u'#' + query.tags.first();
    const QString id = add(name, query).id;
    // add() has already listed and announced the folder, so listeners can find this id when the
    // selection and the rename request reach them.
    m_selection.setSidebarSelection(SidebarItem::smartFolder(id));
    Q_EMIT renamingRequested(id);
    return id;
}

void SmartFolderList::rename(const QString &id, const QString &name)
{
    if (ParsedQuery::trimHorizontal(name).isEmpty())
        return;
    for (SmartFolder &folder : m_folders)
        if (folder.id == id) {
            // The name is no part of the query, so the results still hold and no search follows.
            folder.name = name;
            Q_EMIT foldersChanged();
            save();
            return;
        }
}

void SmartFolderList::remove(const QString &id)
{
    m_folders.removeIf([&](const SmartFolder &folder) { return folder.id == id; });
    Q_EMIT foldersChanged();
    save();
    const auto &shown = m_selection.sidebarSelection();
    if (shown && shown->smartFolderID() == id)
        m_selection.setSidebarSelection(std::nullopt);
}

void SmartFolderList::setIndex(SearchIndex *index)
{
    m_index = index;
    search();
}

void SmartFolderList::setIndexRevision(quint64)
{
    search();
}

void SmartFolderList::setShownFolder(const std::optional<QString> &id)
{
    m_shown = id;
    search();
}

void SmartFolderList::search()
{
    // Taken before the early return, so that clearing the results also makes a search still under
    // way stale; otherwise its answer would fill the list again.
    const LatestRequest::Ticket ticket = m_searches.issue();
    const SmartFolder *folder = m_shown ? find(*m_shown) : nullptr;
    if (!m_index || !folder) {
        if (!m_results.isEmpty()) {
            m_results.clear();
            Q_EMIT resultsChanged();
        }
        return;
    }
    // Writes queued before the search are what the user just did; the results must show them.
    const SearchQuery query = folder->query(m_clock.now());
    // The query is captured by value because `folder` points into m_folders, which may change
    // before the continuation runs.
    OffThread::then(this, m_index->flushAsync(), [this, ticket, query] {
        // The index may have been replaced while its writes drained.
        if (!m_searches.isLatest(ticket) || !m_index)
            return;
        OffThread::then(this, m_index->searchAsync(query), [this, ticket](const SearchOutcome &outcome) {
            if (!m_searches.isLatest(ticket))
                return;
            m_results = outcome.results;
            Q_EMIT resultsChanged();
        });
    });
}
