/*
 * Turns the sidebar's query into hits when they are read: the setters only store and signal, and
 * results() does the work. entries() flattens the current snapshot into prepared titles and keeps
 * them for that library version; results() matches the query against them and keeps the groups for
 * that version and trimmed query. hits() joins the groups into one list, and the highlight is an
 * index into that list, which move() and openHighlighted() rely on.
 */
#include "App/Organize/SidebarFilter.h"

#include "App/Operations/LibraryOperations.h"
#include "App/Library/LibrarySession.h"
#include "App/Core/Observed.h"
#include "App/Library/Selection.h"
#include "App/Core/SidebarItem.h"
#include "App/Core/SortList.h"
#include "Storage/LibrarySnapshot.h"
#include "Storage/Sorting.h"

SidebarFilter::SidebarFilter(LibrarySession &library, LibraryOperations &operations, Selection &selection, QObject *parent)
    : QObject(parent), m_library(library), m_operations(operations), m_selection(selection)
{
}

void SidebarFilter::setText(const QString &text)
{
    if (!assignChanged(m_text, text))
        return;
    Q_EMIT textChanged();
    // textChanged goes out before this, so a directly connected listener still reads the old
    // highlight.
    setHighlighted(0);
}

// The index is not checked against the hits here; move() clamps it and openHighlighted() tests it
// before use.
void SidebarFilter::setHighlighted(int index)
{
    if (assignChanged(m_highlighted, index))
        Q_EMIT highlightedChanged();
}

void SidebarFilter::setFocusRequested(bool requested)
{
    if (assignChanged(m_focusRequested, requested))
        Q_EMIT focusRequestedChanged();
}

bool SidebarFilter::isActive() const
{
    return !SectionMatch::trimmed(m_text).isEmpty();
}

// The reference points into the cache and holds until a read under another library version
// replaces the list.
const QList<SidebarFilter::NotebookEntries> &SidebarFilter::entries() const
{
    const int version = m_library.version();
    if (m_index && m_index->first == version)
        return m_index->second;
    QList<NotebookEntries> list;
    const LibrarySnapshot &snapshot = m_library.snapshot();
    for (const NotebookInfo &notebook : Sorting::sorted(snapshot.notebooks, m_operations.sortMode(SortList::notebooks()))) {
        NotebookEntries entry{notebook, {}};
        walk(notebook.id, {}, entry.entries);
        list.append(std::move(entry));
    }
    m_index = std::pair{version, std::move(list)};
    return m_index->second;
}

// Goes depth first in each container's own order. Groups add no entry of their own, only a title
// to the path: a section in B inside A gets "A › B". groupTitles is extended in a copy, so
// siblings are not affected.
void SidebarFilter::walk(const QString &containerID, QStringList groupTitles, QList<Entry> &into) const
{
    const QList<ContainerChild> children = Sorting::sorted(m_library.snapshot().children(containerID).value_or(QList<ContainerChild>()),
                                                           m_operations.sortMode(SortList::container(containerID)));
    for (const ContainerChild &child : children) {
        if (const GroupInfo *group = child.group()) {
            walk(group->id, groupTitles + QStringList{group->title}, into);
        } else if (const SectionInfo *section = child.section()) {
            into.append({*section, groupTitles.join(QStringLiteral(" › ")), SectionMatch::prepare(section->title)});
        }
    }
}

const QList<SidebarFilter::Group> &SidebarFilter::results() const
{
    static const QList<Group> none;
    if (!isActive())
        return none;
    const QString query = SectionMatch::trimmed(m_text);
    const int version = m_library.version();
    // The key is the trimmed query, so a space typed after a word reuses the groups already found.
    if (m_lastResults && m_lastResults->version == version && m_lastResults->query == query)
        return m_lastResults->groups;
    const QList<SectionMatch::Token> tokens = SectionMatch::tokens(query);
    QList<Group> groups;
    for (const NotebookEntries &notebook : entries()) {
        Group group{notebook.notebook, {}};
        for (const Entry &entry : notebook.entries)
            if (const auto found = SectionMatch::match(tokens, entry.prepared))
                group.hits.append({entry.section, entry.prepared.title, entry.path, found->ranges});
        if (!group.hits.isEmpty())
            groups.append(std::move(group));
    }
    m_lastResults = Results{version, query, std::move(groups)};
    return m_lastResults->groups;
}

QList<SidebarFilter::Hit> SidebarFilter::hits() const
{
    QList<Hit> all;
    for (const Group &group : results())
        all += group.hits;
    return all;
}

void SidebarFilter::move(int delta)
{
    const qsizetype count = hits().size();
    // With no hits the upper bound would be -1, below the lower one, which std::clamp does not
    // allow. With five hits and the highlight at 3, a delta of 4 stops at 4.
    setHighlighted(count == 0 ? 0 : int(std::clamp<qsizetype>(qsizetype(m_highlighted) + delta, 0, count - 1)));
}

void SidebarFilter::openHighlighted()
{
    const QList<Hit> all = hits();
    if (m_highlighted < 0 || m_highlighted >= all.size())
        return;
    // Refers into the local list, so it stays valid even if the selection changes below cause the
    // results to be computed again.
    const SectionInfo &section = all[m_highlighted].section;
    // The notebook and every group down to the section open, so the tree shows it once the query is cleared.
    QSet<QString> expanded = m_selection.expandedIDs();
    expanded.insert(section.notebookID);
    const LibrarySnapshot &snapshot = m_library.snapshot();
    for (const auto &[id, group] : snapshot.groupsByID.asKeyValueRange())
        if (group.notebookID == section.notebookID) {
            const QList<SectionInfo> inside = ContainerChild(group).allSections();
            if (std::any_of(inside.begin(), inside.end(), [&](const SectionInfo &s) { return s.id == section.id; }))
                expanded.insert(id);
        }
    // The expansion is set before the selection and the signal, so whoever scrolls to the section
    // finds its ancestors already open.
    if (expanded != m_selection.expandedIDs())
        m_selection.setExpandedIDs(expanded);
    m_selection.setSidebarSelection(SidebarItem::section(section.id));
    Q_EMIT sectionRevealed(section.id);
}

void SidebarFilter::clear()
{
    setText(QString());
    // setText() resets the highlight only when the text changes; with a query that is already
    // empty this line does it.
    setHighlighted(0);
}
