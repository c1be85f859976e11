// Which page a selection opens, and what the open page and the selection do once the library has reloaded
// under them: a page moved, renamed or gone.
#include "App/Editing/EditorSession.h"

#include "App/Core/Messages.h"
#include "App/Editing/EditorTexts.h"
#include "App/Library/Selection.h"
#include "Editor/Core/EditorBridge.h"
#include "Storage/Sorting.h"

#include <QFileInfo>

void EditorSession::sidebarSelectionChanged(const std::optional<SidebarItem> &previous)
{
    Q_UNUSED(previous); // the rules below look at the new item only
    if (m_selection.sidebarSelection()) {
        if (const auto sectionID = m_selection.sidebarSelection()->sectionID()) {
            const auto page = m_selection.selectedPage();
            if (!page || page->sectionID != *sectionID)
                selectPageInSection(*sectionID);
        } else if (const auto notebookID = m_selection.sidebarSelection()->notebookID()) {
            const auto it = snapshot().notebooksByID.constFind(*notebookID);
            if (it != snapshot().notebooksByID.constEnd()) {
                const QList<SectionInfo> sections = Selection::sidebarSections(*it);
                if (!sections.isEmpty()) {
                    const auto page = m_selection.selectedPage();
                    const bool pageInNotebook =
                        page && snapshot().notebookOf.value(page->sectionID) == *notebookID;
                    if (!pageInNotebook)
                        selectPageInSection(sections.first().id);
                }
            }
        }
    }
}

void EditorSession::selectPageInSection(const QString &sectionID)
{
    const auto it = snapshot().sectionsByID.constFind(sectionID);
    if (it == snapshot().sectionsByID.constEnd())
        return;
    const QList<Sorting::PageRow> rows = Sorting::pageRows(it->pages, it->meta.sort());
    if (rows.isEmpty()) {
        if (!m_keepPageForNewFolder)
            closeEditor();
        return;
    }
    const std::optional<QString> remembered = m_selection.lastPageOf(sectionID);
    const Sorting::PageRow *chosen = &rows.first();
    if (remembered)
        for (const Sorting::PageRow &row : rows)
            if (row.page.id == *remembered) {
                chosen = &row;
                break;
            }
    openPageByID(chosen->page.id);
}

void EditorSession::selectNewFolder(const SidebarItem &item)
{
    m_keepPageForNewFolder = true;
    m_selection.setSidebarSelection(item);
    m_keepPageForNewFolder = false;
}

void EditorSession::restoreSelection()
{
    if (const auto saved = m_selection.storedPage()) {
        const auto it = snapshot().pagesByID.constFind(*saved);
        if (it != snapshot().pagesByID.constEnd()) {
            const PageInfo page = *it;
            m_selection.setSidebarSelection(SidebarItem::section(page.sectionID));
            openPageByID(page.id);
            return;
        }
    }
    const QList<NotebookInfo> notebooks = Sorting::sorted(snapshot().notebooks, snapshot().meta.sort());
    if (notebooks.isEmpty())
        return;
    const QList<SectionInfo> sections = Selection::sidebarSections(notebooks.first());
    if (!sections.isEmpty())
        m_selection.setSidebarSelection(SidebarItem::section(sections.first().id));
}

void EditorSession::closeVanishedPage()
{
    // A page that just went from under the user is told about, or its disappearance looks like our fault.
    const QString name = QFileInfo(m_openPage->url).completeBaseName();
    const bool rescueFailed = m_failingSaveID == m_openPage->id;
    closeEditor();
    // A failed rescue of its typing already stands in the status line, and matters more.
    if (!rescueFailed)
        m_messages.setStatusMessage(kQuoteOpen + name + kQuoteClose +
                                    QStringLiteral(" was deleted or moved in another app, so it's no longer open."),
                                Messages::StatusKind::aboutData);
}

void EditorSession::followReload()
{
    // A page that left the library takes its typing into a rescue page: that under way included.
    settleSaveUnderWay();
    if (m_restorePending) {
        // Whichever load lands first restores the saved selection, so a start whose first scan was
        // overtaken by an outside change still opens where the user left off.
        m_restorePending = false;
        restoreSelection();
    }
    if (m_rescuedPageID && snapshot().pagesByID.contains(*m_rescuedPageID))
        m_rescuedPageID.reset();
    if (m_pendingBody && m_pendingBodyPageID && !snapshot().pagesByID.contains(*m_pendingBodyPageID))
        keepTypingOfVanishedPage();

    const std::optional<QString> selected = m_selection.selectedPageID();
    if (selected && !snapshot().pagesByID.contains(*selected) && selected != m_rescuedPageID) {
        if (m_editor && m_openPage && m_openPage->id == *selected && m_editorPageID == m_openPage->id) {
            // Another program removed the open page, maybe mid-word: whatever the editor still holds is
            // asked for first, and typing that reaches the model goes on in a recovered page instead of
            // being cut off by closing the editor.
            const QString vanished = *selected;
            const LatestRequest::Ticket token = m_loads.current();
            m_editor->flush().then(this, [this, vanished, token] {
                if (!m_loads.isLatest(token) || !m_openPage || m_openPage->id != vanished)
                    return;
                if (m_pendingBody && m_pendingBodyPageID == vanished)
                    keepTypingOfVanishedPage();
                if (m_openPage && m_openPage->id == vanished && !snapshot().pagesByID.contains(vanished))
                    closeVanishedPage();
            });
        } else if (m_openPage && m_openPage->id == *selected) {
            closeVanishedPage();
        } else {
            closeEditor();
        }
    }

    if (m_openPage) {
        const auto it = snapshot().pagesByID.constFind(m_openPage->id);
        if (it != snapshot().pagesByID.constEnd() && it->url != m_openPage->url) {
            OpenPage moved = *m_openPage;
            moved.url = it->url;
            setOpenPage(moved);
        }
    }

    if (m_openPage && m_editorPageID == m_openPage->id && m_editorBase) {
        const QString base = libraryAddress(QFileInfo(m_openPage->url).absolutePath());
        if (base != *m_editorBase) {
            m_editorBase = base;
            // Relative links and images of the page resolve from its new folder.
            if (m_editor)
                m_editor->setBase(base);
        }
    }

    m_selection.dropVanishedItem();
}
