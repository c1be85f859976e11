// The sidebar selection, the page a section opens, and keeping both across launches and reloads.
#include "App/AppModel.h"

#include "Editor/Core/EditorBridge.h"
#include "Platform/Prefs.h"
#include "Storage/LibraryStore.h"
#include "Storage/Sorting.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kSidebarSelection = QStringLiteral("sidebarSelection");
const QString kSelectedPage = QStringLiteral("selectedPage");
// Completed with a section id, which gives each section a key of its own for the page last
// selected in it.
const QString kLastPage = QStringLiteral("lastPage.");
const QString kExpanded = QStringLiteral("expandedIDs");

// A list's stored sort word, read the forgiving way: anything unknown is manual order.
SortMode sortModeOf(const FolderMeta &meta)
{
    // The raw value may still be in YAML quotes, so they are removed before the lookup and a
    // quoted word means the same as a bare one.
    const QString word = YAMLMap::unquote(meta.map.raw(u"sort").value_or(QString()).trimmed());
    return sortModeFromRaw(word).value_or(SortMode::manual);
}

// The sections below a container in the order the sidebar shows them, a group's sections where the
// group stands.
void appendSidebarSections(const QList<ContainerChild> &children, SortMode mode, QList<SectionInfo> &out)
{
    // A group is sorted by its own stored mode, not by the mode of its container. If the sorted
    // children are S1, a group with S2 and S3, then S4, the result is S1, S2, S3, S4.
    for (const ContainerChild &child : Sorting::sorted(children, mode)) {
        if (const SectionInfo *section = child.section())
            out << *section;
        else if (const GroupInfo *group = child.group())
            appendSidebarSections(group->children, sortModeOf(group->meta), out);
    }
}

QList<SectionInfo> sidebarSections(const NotebookInfo &notebook)
{
    // Callers take the first entry as the notebook's top section. The list is empty when neither
    // the notebook nor its groups hold a section.
    QList<SectionInfo> sections;
    appendSidebarSections(notebook.children, sortModeOf(notebook.meta), sections);
    return sections;
}

} // namespace

std::optional<PageInfo> AppModel::selectedPage() const
{
    if (!m_selectedPageID)
        return std::nullopt;
    // Looked up anew on each call, so an id whose page has left the library gives nothing even
    // while m_selectedPageID is still set.
    const auto it = m_library.pagesByID.constFind(*m_selectedPageID);
    return it == m_library.pagesByID.constEnd() ? std::nullopt : std::optional<PageInfo>(*it);
}

std::optional<QString> AppModel::selectedSectionID() const
{
    // A selected section wins. With a notebook, a group or nothing selected, the answer is the
    // section of the selected page.
    if (m_sidebarSelection)
        if (auto id = m_sidebarSelection->sectionID())
            return id;
    if (const auto page = selectedPage())
        return page->sectionID;
    return std::nullopt;
}

std::optional<SectionInfo> AppModel::selectedSection() const
{
    const auto id = selectedSectionID();
    if (!id)
        return std::nullopt;
    // The id can outlive its section, so a missing entry is an ordinary result here.
    const auto it = m_library.sectionsByID.constFind(*id);
    return it == m_library.sectionsByID.constEnd() ? std::nullopt : std::optional<SectionInfo>(*it);
}

std::optional<QString> AppModel::selectedNotebookID() const
{
    // The map is asked with group ids as well as section ids.
    auto notebookOf = [this](const QString &id) -> std::optional<QString> {
        const auto it = m_library.notebookOf.constFind(id);
        return it == m_library.notebookOf.constEnd() ? std::nullopt : std::optional<QString>(*it);
    };
    if (m_sidebarSelection) {
        if (auto id = m_sidebarSelection->notebookID())
            return id;
        // Once a group or section is selected, its lookup is final: if it finds no notebook, the
        // selected page is not tried instead.
        if (auto id = m_sidebarSelection->groupID())
            return notebookOf(*id);
        if (auto id = m_sidebarSelection->sectionID())
            return notebookOf(*id);
    }
    if (const auto page = selectedPage())
        return notebookOf(page->sectionID);
    return std::nullopt;
}

std::optional<QString> AppModel::summarizeTitle() const
{
    // A summary title is offered from two pages up; three selected pages give "Summarize 3 notes".
    if (m_selectedPageOrder.size() < 2)
        return std::nullopt;
    return QStringLiteral("Summarize %1 notes").arg(m_selectedPageOrder.size());
}

void AppModel::setExpandedIDs(const QSet<QString> &ids)
{
    QStringList list(ids.begin(), ids.end());
    // A stable order keeps the settings file from changing when the set did not.
    list.sort();
    m_prefs.set(kExpanded, list);
    assign(m_expandedIDs, ids, Field::expandedIDs);
}

void AppModel::setSidebarSelection(const std::optional<SidebarItem> &item)
{
    // The old value has to be copied before assign overwrites it, because sidebarSelectionChanged
    // compares the two to see whether anything happened.
    const std::optional<SidebarItem> previous = m_sidebarSelection;
    assign(m_sidebarSelection, item, Field::sidebarSelection);
    sidebarSelectionChanged(previous);
}

void AppModel::sidebarSelectionChanged(const std::optional<SidebarItem> &previous)
{
    // Choosing the same item again ends here, so it does not clear a selection of several pages.
    if (previous == m_sidebarSelection)
        return;
    setSelectedPageOrder({});
    if (m_sidebarSelection) {
        if (const auto sectionID = m_sidebarSelection->sectionID()) {
            const auto page = selectedPage();
            // A page already in the chosen section stays open. Only a move to another section
            // brings up that section's page.
            if (!page || page->sectionID != *sectionID)
                selectPageInSection(*sectionID);
        } else if (const auto notebookID = m_sidebarSelection->notebookID()) {
            // A notebook behaves like a section: an open page from inside it stays, otherwise its
            // first section in sidebar order supplies one. A selected group reaches neither branch
            // and leaves the page as it is.
            const auto it = m_library.notebooksByID.constFind(*notebookID);
            if (it != m_library.notebooksByID.constEnd()) {
                const QList<SectionInfo> sections = sidebarSections(*it);
                if (!sections.isEmpty()) {
                    const auto page = selectedPage();
                    const bool pageInNotebook =
                        page && m_library.notebookOf.value(page->sectionID) == *notebookID;
                    if (!pageInNotebook)
                        selectPageInSection(sections.first().id);
                }
            }
        }
    }
    persistSelection();
}

void AppModel::selectPageInSection(const QString &sectionID)
{
    const auto it = m_library.sectionsByID.constFind(sectionID);
    if (it == m_library.sectionsByID.constEnd())
        return;
    const QList<Sorting::PageRow> rows = Sorting::pageRows(it->pages, sortModeOf(it->meta));
    // An empty section has nothing to show, so the editor is closed rather than left on a page
    // from elsewhere.
    if (rows.isEmpty()) {
        closeEditor();
        return;
    }
    const std::optional<QString> remembered = m_prefs.string(kLastPage + sectionID);
    // The first row in the section's sort order is the fallback, used when no page is remembered
    // or the remembered one is no longer in this section.
    const Sorting::PageRow *chosen = &rows.first();
    if (remembered)
        for (const Sorting::PageRow &row : rows)
            if (row.page.id == *remembered) {
                chosen = &row;
                break;
            }
    openPageByID(chosen->page.id);
}

void AppModel::persistSelection()
{
    // Nothing is erased here. With a group or nothing selected, the sidebar value stored earlier
    // stays in place.
    if (m_sidebarSelection) {
        if (const auto id = m_sidebarSelection->notebookID())
            m_prefs.set(kSidebarSelection, QString(QStringLiteral("notebook:") + *id));
        else if (const auto id = m_sidebarSelection->sectionID())
            m_prefs.set(kSidebarSelection, QString(QStringLiteral("section:") + *id));
    }
    if (m_selectedPageID) {
        m_prefs.set(kSelectedPage, *m_selectedPageID);
        // Needs the page's entry for its section id, so a page that has left the library is not
        // remembered for any section.
        if (const auto page = selectedPage())
            m_prefs.set(kLastPage + page->sectionID, page->id);
    }
}

void AppModel::restoreSelection()
{
    if (const auto saved = m_prefs.string(kSelectedPage)) {
        const auto it = m_library.pagesByID.constFind(*saved);
        if (it != m_library.pagesByID.constEnd()) {
            // Copied because the calls below change the selection and open pages, and should not
            // depend on an iterator into m_library.
            const PageInfo page = *it;
            // The sidebar goes first: setting it may open the page remembered for the section, and
            // the openPageByID after it makes the saved page the final one.
            setSidebarSelection(SidebarItem::section(page.sectionID));
            openPageByID(page.id);
            return;
        }
    }
    // Reached when no page was saved or the saved one is gone. The top section of the first
    // notebook is selected, which in turn opens a page in it.
    const QList<NotebookInfo> notebooks = Sorting::sorted(m_library.notebooks, sortModeOf(m_library.meta));
    if (notebooks.isEmpty())
        return;
    const QList<SectionInfo> sections = sidebarSections(notebooks.first());
    if (!sections.isEmpty())
        setSidebarSelection(SidebarItem::section(sections.first().id));
}

void AppModel::repairSelection()
{
    // Has to run first, while the unsaved text and its page id are still held, because the next
    // step may close the editor.
    if (pendingBody && pendingBodyPageID && !m_library.pagesByID.contains(*pendingBodyPageID))
        keepTypingOfVanishedPage();

    if (m_selectedPageID && !m_library.pagesByID.contains(*m_selectedPageID))
        closeEditor();

    if (m_openPage) {
        // Pages are followed by id, so one that was moved or renamed stays open and only its
        // address changes.
        const auto it = m_library.pagesByID.constFind(m_openPage->id);
        if (it != m_library.pagesByID.constEnd() && it->url != m_openPage->url) {
            OpenPage moved = *m_openPage;
            moved.url = it->url;
            setOpenPage(moved);
        }
    }

    if (m_openPage && editorPageID == m_openPage->id && editorBase) {
        const QString base = libraryAddress(QFileInfo(m_openPage->url).absolutePath());
        // Compared by folder: a rename from /n/A/p.md to /n/A/q.md leaves the base alone, a move
        // to /n/B changes it.
        if (base != *editorBase) {
            editorBase = base;
            // Relative links and images of the page resolve from its new folder.
            if (m_editor)
                m_editor->setBase(base);
        }
    }

    if (m_sidebarSelection) {
        bool vanished = false;
        if (const auto id = m_sidebarSelection->notebookID())
            vanished = !m_library.notebooksByID.contains(*id);
        else if (const auto id = m_sidebarSelection->groupID())
            vanished = !m_library.groupsByID.contains(*id);
        else if (const auto id = m_sidebarSelection->sectionID())
            vanished = !m_library.sectionsByID.contains(*id);
        // Clearing goes through the setter, so a selection of several pages is dropped as well. It
        // opens no other page.
        if (vanished)
            setSidebarSelection(std::nullopt);
    }
}
