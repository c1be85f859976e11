/*
 * Holds what is selected as ids and resolves them against the session's current snapshot on each
 * call, so a getter can come back empty after a reload although its id is still set. The setters
 * signal only when the value differs from the one held. A new sidebar item also clears the
 * multi-selection and ends in persist(), which writes to the preferences. The static helpers work
 * out the sidebar's section order from a notebook tree alone.
 */
#include "App/Library/Selection.h"

#include "App/Library/LibrarySession.h"
#include "App/Core/Observed.h"
#include "Platform/Prefs.h"
#include "Storage/Sorting.h"
#include "Storage/SortMode.h"
#include "Storage/LibrarySnapshot.h"

namespace {

const QString kSidebarSelection = QStringLiteral("sidebarSelection");
const QString kSelectedPage = QStringLiteral("selectedPage");
const QString kLastPage = QStringLiteral("lastPage.");
const QString kExpanded = QStringLiteral("expandedIDs");

// Walks the tree depth first, appending to `out`. Each level is sorted by its own container's
// mode, so a group's mode orders its children without affecting its siblings. Children sorted as
// section A, group G holding B and C, then section D give A, B, C, D.
void appendSidebarSections(const QList<ContainerChild> &children, SortMode mode, QList<SectionInfo> &out)
{
    for (const ContainerChild &child : Sorting::sorted(children, mode)) {
        if (const SectionInfo *section = child.section())
            out << *section;
        else if (const GroupInfo *group = child.group())
            appendSidebarSections(group->children, group->meta.sort(), out);
    }
}

} // namespace

// Brings back only the expanded rows, without a signal. The last page is left for a caller to
// fetch through storedPage().
Selection::Selection(LibrarySession &library, Prefs &prefs, QObject *parent)
    : QObject(parent), m_library(library), m_prefs(prefs)
{
    const QStringList expanded = m_prefs.stringList(kExpanded).value_or(QStringList());
    m_expandedIDs = QSet<QString>(expanded.begin(), expanded.end());
}

QList<SectionInfo> Selection::sidebarSections(const NotebookInfo &notebook)
{
    QList<SectionInfo> sections;
    appendSidebarSections(notebook.children, notebook.meta.sort(), sections);
    return sections;
}

std::optional<SectionInfo> Selection::firstSidebarSection(const LibrarySnapshot &library)
{
    // A notebook without sections, or with only empty groups, is passed over rather than ending
    // the search.
    for (const NotebookInfo &notebook : Sorting::sorted(library.notebooks, library.meta.sort())) {
        const QList<SectionInfo> sections = sidebarSections(notebook);
        if (!sections.isEmpty())
            return sections.first();
    }
    return std::nullopt;
}

void Selection::setSidebarSelection(const std::optional<SidebarItem> &item)
{
    const std::optional<SidebarItem> previous = m_sidebarSelection;
    if (!assignChanged(m_sidebarSelection, item))
        return;
    // The order matters: receivers of the signal already find the multi-selection empty, and
    // persist() comes last so that a page they select while handling it is stored together with
    // the new item.
    setSelectedPageOrder({});
    Q_EMIT sidebarSelectionChanged(previous);
    persist();
}

// Writes nothing to the preferences itself; the id is stored at the next persist().
void Selection::setSelectedPageID(const std::optional<QString> &id)
{
    if (assignChanged(m_selectedPageID, id))
        Q_EMIT selectedPageIDChanged();
}

void Selection::setExpandedIDs(const QSet<QString> &ids)
{
    QStringList list(ids.begin(), ids.end());
    // A stable order keeps the settings file from changing when the set did not.
    list.sort();
    m_prefs.set(kExpanded, list);
    if (assignChanged(m_expandedIDs, ids))
        Q_EMIT expandedIDsChanged();
}

void Selection::setSelectedPageOrder(const QStringList &ids)
{
    if (assignChanged(m_selectedPageOrder, ids))
        Q_EMIT selectedPageOrderChanged();
}

std::optional<PageInfo> Selection::selectedPage() const
{
    if (!m_selectedPageID)
        return std::nullopt;
    const LibrarySnapshot &library = m_library.snapshot();
    const auto it = library.pagesByID.constFind(*m_selectedPageID);
    return it == library.pagesByID.constEnd() ? std::nullopt : std::optional<PageInfo>(*it);
}

// The sidebar item wins. With a notebook selected and a page open in section S, the answer is S,
// taken from the page. An id from the sidebar is returned without checking that the section still
// exists; selectedSection() does that lookup.
std::optional<QString> Selection::selectedSectionID() const
{
    if (m_sidebarSelection)
        if (auto id = m_sidebarSelection->sectionID())
            return id;
    if (const auto page = selectedPage())
        return page->sectionID;
    return std::nullopt;
}

std::optional<SectionInfo> Selection::selectedSection() const
{
    const auto id = selectedSectionID();
    if (!id)
        return std::nullopt;
    const LibrarySnapshot &library = m_library.snapshot();
    const auto it = library.sectionsByID.constFind(*id);
    return it == library.sectionsByID.constEnd() ? std::nullopt : std::optional<SectionInfo>(*it);
}

std::optional<QString> Selection::selectedNotebookID() const
{
    const LibrarySnapshot &library = m_library.snapshot();
    auto notebookOf = [&library](const QString &id) -> std::optional<QString> {
        const auto it = library.notebookOf.constFind(id);
        return it == library.notebookOf.constEnd() ? std::nullopt : std::optional<QString>(*it);
    };
    if (m_sidebarSelection) {
        if (auto id = m_sidebarSelection->notebookID())
            return id;
        // A group or section item settles the answer here, even when the lookup finds no notebook.
        // Only an item with none of the three ids goes on to the selected page.
        if (auto id = m_sidebarSelection->groupID())
            return notebookOf(*id);
        if (auto id = m_sidebarSelection->sectionID())
            return notebookOf(*id);
    }
    if (const auto page = selectedPage())
        return notebookOf(page->sectionID);
    return std::nullopt;
}

std::optional<QString> Selection::summarizeTitle() const
{
    if (m_selectedPageOrder.size() < 2)
        return std::nullopt;
    return QStringLiteral("Summarize %1 notes").arg(m_selectedPageOrder.size());
}

// Section "s1" is stored as "section:s1". Other kinds of item, or no item, leave the stored value
// as it was, and so does an unset page.
void Selection::persist()
{
    if (m_sidebarSelection) {
        if (const auto id = m_sidebarSelection->notebookID())
            m_prefs.set(kSidebarSelection, QString(QStringLiteral("notebook:") + *id));
        else if (const auto id = m_sidebarSelection->sectionID())
            m_prefs.set(kSidebarSelection, QString(QStringLiteral("section:") + *id));
    }
    if (m_selectedPageID) {
        m_prefs.set(kSelectedPage, *m_selectedPageID);
        // The key needs the page's section, which only the snapshot knows, so a page missing from
        // it is stored as the selected page but not as any section's last one.
        if (const auto page = selectedPage())
            m_prefs.set(kLastPage + page->sectionID, page->id);
    }
}

std::optional<QString> Selection::storedPage() const { return m_prefs.string(kSelectedPage); }

std::optional<QString> Selection::lastPageOf(const QString &sectionID) const
{
    return m_prefs.string(kLastPage + sectionID);
}

// Needs a snapshot of the real folder: against the empty one held before the first scan, any
// notebook, group or section would count as vanished. An item with none of these ids stays.
// Clearing goes through setSidebarSelection(), so its receivers hear of it.
void Selection::dropVanishedItem()
{
    if (!m_sidebarSelection)
        return;
    const LibrarySnapshot &library = m_library.snapshot();
    bool vanished = false;
    if (const auto id = m_sidebarSelection->notebookID())
        vanished = !library.notebooksByID.contains(*id);
    else if (const auto id = m_sidebarSelection->groupID())
        vanished = !library.groupsByID.contains(*id);
    else if (const auto id = m_sidebarSelection->sectionID())
        vanished = !library.sectionsByID.contains(*id);
    if (vanished)
        setSidebarSelection(std::nullopt);
}
