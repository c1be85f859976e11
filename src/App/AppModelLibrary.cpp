// Library operations: creating notebooks, section groups, sections and pages, and renaming, moving,
// deleting, pinning and colouring what exists. Every change goes through the store and ends with a
// rescan, which also mends a selection or an open page that points at a moved or vanished item.
#include "App/AppModel.h"

#include "App/EditorTexts.h"

#include "Editor/Core/EditorBridge.h"
#include "Storage/LibraryStore.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// Shown by createPage when neither the caller, the selection nor the sidebar order yields a
// section that the library holds.
const QString kCreateNotebookFirst = QStringLiteral("Create a notebook first.");

// Purely textual: "a//b/" and "a/b" become equal, but links on disk are not resolved. Paths
// returned by the store and paths found by the rescan both go through here before they are
// compared.
QString clean(const QString &path) { return QDir::cleanPath(path); }

// The sections below a container in the order the sidebar shows them, a group's sections where the
// group stands.
void appendSidebarSections(const QList<ContainerChild> &children, SortMode mode, QList<SectionInfo> &out)
{
    // Each level is sorted by its own container's mode, so a group sorts its children by the
    // group's setting and not by the notebook's.
    for (const ContainerChild &child : Sorting::sorted(children, mode)) {
        if (const SectionInfo *section = child.section())
            out << *section;
        else if (const GroupInfo *group = child.group())
            appendSidebarSections(group->children, group->meta.sort(), out);
    }
}

// The default target of createPage. Notebooks are tried in sidebar order and those without
// sections are passed over: with an empty notebook first and a second one holding a group with one
// section, the result is that section.
std::optional<SectionInfo> firstSidebarSection(const LibrarySnapshot &library)
{
    for (const NotebookInfo &notebook : Sorting::sorted(library.notebooks, library.meta.sort())) {
        QList<SectionInfo> sections;
        appendSidebarSections(notebook.children, notebook.meta.sort(), sections);
        if (!sections.isEmpty())
            return sections.first();
    }
    return std::nullopt;
}

// Lets the deletion code test membership by id, where order and duplicates don't matter.
QSet<QString> idsOf(const QList<SectionInfo> &sections)
{
    QSet<QString> ids;
    for (const SectionInfo &section : sections)
        ids.insert(section.id);
    return ids;
}

QSet<QString> idsOf(const QList<PageInfo> &pages)
{
    QSet<QString> ids;
    for (const PageInfo &page : pages)
        ids.insert(page.id);
    return ids;
}

// Order is unimportant here, since deleteFolder turns the result into a set of ids.
QList<SectionInfo> sectionsBelow(const GroupInfo &group)
{
    QList<SectionInfo> sections;
    for (const ContainerChild &child : group.children)
        sections << child.allSections();
    return sections;
}

} // namespace

// ================================================================ Creating

std::optional<QString> AppModel::containerURL(const QString &id) const
{
    // Sections are left out on purpose, because this answers where a new or moved folder may go. A
    // section's id therefore gives nothing, and the callers stop without an error message.
    if (const auto n = m_library.notebooksByID.constFind(id); n != m_library.notebooksByID.constEnd())
        return n->url;
    if (const auto g = m_library.groupsByID.constFind(id); g != m_library.groupsByID.constEnd())
        return g->url;
    return std::nullopt;
}

// Unlike containerURL this also finds sections, and it returns the kind along with the path
// because updateFolderMeta needs both.
std::optional<std::pair<QString, FolderKind>> AppModel::folder(const QString &id) const
{
    if (const auto n = m_library.notebooksByID.constFind(id); n != m_library.notebooksByID.constEnd())
        return std::pair{n->url, FolderKind::notebook};
    if (const auto g = m_library.groupsByID.constFind(id); g != m_library.groupsByID.constEnd())
        return std::pair{g->url, FolderKind::group};
    if (const auto s = m_library.sectionsByID.constFind(id); s != m_library.sectionsByID.constEnd())
        return std::pair{s->url, FolderKind::section};
    return std::nullopt;
}

// Picks a section, writes the page through the store, rescans and then, if asked, selects the
// section and opens the page. Without a sectionID the selected section is used, then the first one
// in the sidebar. A sectionID the library doesn't hold gets no such fallback: it ends in the error
// message.
std::optional<PageInfo> AppModel::createPage(const std::optional<QString> &sectionID, const QString &title,
                                             const QString &body, const std::optional<QString> &parentID,
                                             const QStringList &tags, const std::optional<QString> &mode, bool open)
{
    std::optional<QString> target = sectionID;
    if (!target)
        target = selectedSectionID();
    if (!target)
        if (const auto first = firstSidebarSection(m_library))
            target = first->id;
    // A missing target and an unknown id both end up as constEnd(), so the one test below handles
    // both.
    const auto found = target ? m_library.sectionsByID.constFind(*target) : m_library.sectionsByID.constEnd();
    if (found == m_library.sectionsByID.constEnd()) {
        // Details of an earlier error would otherwise stand under this sentence.
        setErrorDetails(std::nullopt);
        setErrorMessage(kCreateNotebookFirst);
        return std::nullopt;
    }
    // A copy, because the section's id and folder are still used after reload(), when an iterator
    // into the earlier library can't be relied on.
    const SectionInfo section = *found;

    LibraryStore::NewPage page;
    page.title = title;
    page.body = body;
    page.parentID = parentID;
    page.tags = tags;
    page.mode = mode;
    // Pages without an order are skipped, and the new page goes after the highest one: orders 0, 3
    // and none give 4. The optional keeps "no order at all", which gives 0, apart from a highest
    // order of 0, which gives 1.
    std::optional<qint64> highest;
    for (const PageInfo &p : section.pages)
        if (p.order)
            highest = std::max(highest.value_or(*p.order), *p.order);
    page.order = highest ? *highest + 1 : 0;

    QString id;
    try {
        const auto [path, newID] = m_store->createPage(page, section.url);
        id = newID;
        // Makes filesChanged treat the watcher's event for this path as the echo of the model's
        // own write. Without it the event would count as an outside change and start another
        // reload.
        recordOwnWrite(path);
    } catch (const std::exception &error) {
        report(error);
        return std::nullopt;
    }
    reload();

    if (open) {
        // The selection is set only when it differs, so adding a page to the section already shown
        // doesn't trigger a selection change.
        if (m_sidebarSelection != SidebarItem::section(section.id))
            setSidebarSelection(SidebarItem::section(section.id));
        // A template is offered only for a page that starts blank: a caller that passed a mode or
        // a body has already decided on the content.
        if (!mode && body.isEmpty())
            setTemplateOfferPageID(id);
        openPageByID(id, true);
    }
    // The result comes from the rescanned library, not from the values passed in. It can be empty
    // although the file was written, if the rescan didn't list the page.
    const auto created = m_library.pagesByID.constFind(id);
    return created == m_library.pagesByID.constEnd() ? std::nullopt : std::optional<PageInfo>(*created);
}

// The subpage goes into its parent's section, whatever the sidebar has selected. As it has neither
// body nor mode, createPage also offers a template for it.
std::optional<PageInfo> AppModel::createSubpage(const QString &pageID)
{
    const auto found = m_library.pagesByID.constFind(pageID);
    if (found == m_library.pagesByID.constEnd())
        return std::nullopt;
    // Copied because createPage reloads the library while it still holds references to its
    // arguments.
    const PageInfo parent = *found;
    return createPage(parent.sectionID, QStringLiteral("Untitled"), QString(), parent.id, {}, std::nullopt, true);
}

// The store returns a path and not an id, so the new section is found after the rescan by
// comparing cleaned paths. It is then selected in the sidebar.
std::optional<SectionInfo> AppModel::createSection(const QString &containerID, const QString &title)
{
    const auto container = containerURL(containerID);
    if (!container)
        return std::nullopt;
    QString created;
    try {
        created = clean(m_store->createFolder(title, *container, FolderKind::section));
    } catch (const std::exception &error) {
        report(error);
        return std::nullopt;
    }
    reload();
    for (const SectionInfo &section : m_library.allSections())
        if (clean(section.url) == created) {
            setSidebarSelection(SidebarItem::section(section.id));
            return section;
        }
    return std::nullopt;
}

// A new group gets a first section called "New Section" in the same call. The sidebar selection
// stays as it is, unlike in createSection and createNotebook.
std::optional<GroupInfo> AppModel::createGroup(const QString &containerID, const QString &title)
{
    const auto container = containerURL(containerID);
    if (!container)
        return std::nullopt;
    QString created;
    try {
        created = clean(m_store->createFolder(title, *container, FolderKind::group));
        m_store->createFolder(QStringLiteral("New Section"), created, FolderKind::section);
    } catch (const std::exception &error) {
        report(error);
        return std::nullopt;
    }
    reload();
    // std::as_const keeps the range-for from detaching the shared Qt container, which would copy
    // it just to read it.
    for (const GroupInfo &group : std::as_const(m_library.groupsByID))
        if (clean(group.url) == created)
            return group;
    return std::nullopt;
}

// Creates the notebook folder and one section inside it, rescans once for both, selects the
// section and returns the notebook.
std::optional<NotebookInfo> AppModel::createNotebook(const QString &title, const std::optional<QString> &color,
                                                     const QString &sectionTitle)
{
    const QString chosenColor = color.value_or(nextNotebookColor());
    QString notebookFolder;
    try {
        notebookFolder = clean(m_store->createFolder(title, m_store->root(), FolderKind::notebook, chosenColor));
    } catch (const std::exception &error) {
        report(error);
        return std::nullopt;
    }
    recordOwnWrite(notebookFolder);
    // The section's folder is created inside the path the store returned, which need not be
    // spelled like the title.
    QString sectionFolder;
    try {
        sectionFolder = clean(m_store->createFolder(sectionTitle, notebookFolder, FolderKind::section));
    } catch (const std::exception &error) {
        report(error);
        return std::nullopt;
    }
    reload();

    std::optional<NotebookInfo> result;
    for (const NotebookInfo &notebook : m_library.notebooks)
        if (clean(notebook.url) == notebookFolder) {
            result = notebook;
            break;
        }
    // Looked up apart from the notebook, so the notebook is still returned when the section isn't
    // found and the selection stays unchanged.
    for (const SectionInfo &section : m_library.allSections())
        if (clean(section.url) == sectionFolder) {
            setSidebarSelection(SidebarItem::section(section.id));
            break;
        }
    return result;
}

// ================================================================ Renaming

void AppModel::renameNotebook(const QString &id, const QString &title) { renameFolder(id, FolderKind::notebook, title); }
void AppModel::renameGroup(const QString &id, const QString &title) { renameFolder(id, FolderKind::group, title); }
void AppModel::renameSection(const QString &id, const QString &title) { renameFolder(id, FolderKind::section, title); }

// Shared by the three public renames. The kind decides which map is searched, so an id belonging
// to another kind of folder is not found and nothing is renamed.
void AppModel::renameFolder(const QString &id, FolderKind kind, const QString &title)
{
    // The lambda captures locals and parameters by reference, here and in the other steps of this
    // file, so it relies on undoable running it before returning.
    undoable(QStringLiteral("Rename ") + undoTitle(id), [&] {
        std::optional<std::pair<QString, QString>> found; // (folder, current title)
        switch (kind) {
        case FolderKind::notebook:
            if (const auto n = m_library.notebooksByID.constFind(id); n != m_library.notebooksByID.constEnd())
                found = std::pair{n->url, n->title};
            break;
        case FolderKind::group:
            if (const auto g = m_library.groupsByID.constFind(id); g != m_library.groupsByID.constEnd())
                found = std::pair{g->url, g->title};
            break;
        case FolderKind::section:
            if (const auto s = m_library.sectionsByID.constFind(id); s != m_library.sectionsByID.constEnd())
                found = std::pair{s->url, s->title};
            break;
        }
        // Compared untrimmed on purpose: the store trims, and a trailing blank still asks for a write.
        if (!found || found->second == title)
            return;
        try {
            m_store->renameFolder(found->first, kind, title);
        } catch (const std::exception &error) {
            report(error);
        }
        // Runs after a failed rename too, so that the library is read again from what is really on
        // disk.
        reload();
    });
}

// Lets the editor hand over its text, then renames the file within an undo step, points the open
// page at the new path and rescans. The returned future finishes after all that. An unknown id, a
// blank title or an unchanged one gives a finished future at once: " Plan " for a page titled
// "Plan" does nothing.
QFuture<void> AppModel::renamePage(const QString &id, const QString &title)
{
    const auto found = m_library.pagesByID.constFind(id);
    if (found == m_library.pagesByID.constEnd())
        return QtFuture::makeReadyFuture();
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty() || trimmed == found->title)
        return QtFuture::makeReadyFuture();

    // The editor may hold typing it has not handed over yet; it must reach the old file first.
    QFuture<void> flushed = (m_openPage && m_openPage->id == id && m_editor) ? m_editor->flush()
                                                                             : QtFuture::makeReadyFuture();
    // The id and title are captured by value, because the caller's references may be gone when the
    // flush finishes. Passing this as context runs the continuation in the model's thread.
    return flushed.then(this, [this, id, trimmed] {
        std::optional<std::pair<QString, QString>> reloadEditor; // (body, page file)
        undoable(QStringLiteral("Rename ") + undoTitle(id), [&] {
            // Looked up again, since the library may have been reloaded or the page renamed while
            // the flush was under way.
            const auto it = m_library.pagesByID.constFind(id);
            if (it == m_library.pagesByID.constEnd() || trimmed == it->title)
                return;
            const PageInfo page = *it;
            // The flush only brought the text to the model. This writes it out while the page
            // still has its old path.
            flushPendingSave();
            const bool isOpen = m_openPage && m_openPage->id == id;
            // Taken before the rename, to tell afterwards whether the store changed the body along
            // with the file name.
            const QString shownBody = isOpen ? m_openPage->doc.body : QString();

            QString renamed;
            try {
                renamed = m_store->renamePage(page.url, trimmed);
            } catch (const std::exception &error) {
                report(error);
                return;
            }
            // Both paths are recorded, because the watcher can report the old name disappearing as
            // well as the new one appearing.
            recordOwnWrite(page.url);
            recordOwnWrite(renamed);

            if (isOpen && m_openPage && m_openPage->id == id) {
                OpenPage moved = *m_openPage;
                moved.url = renamed;
                try {
                    moved.doc = m_store->readPage(renamed);
                    // The links into the attachment folder follow its new name.
                    if (moved.doc.body != shownBody) {
                        // Without this, openPageChangedOnDisk could see a body differing from the
                        // last one written and, with typing pending, take the model's own link
                        // changes for another program's edit.
                        lastWrittenBody.insert(id, moved.doc.body);
                        reloadEditor = std::pair{moved.doc.body, renamed};
                    }
                } catch (const std::exception &) {
                    // The reload below still points the page at its new file.
                }
                setOpenPage(moved);
            }
            reload();
        });
        // Done after the undo step and its reload are over. The open page is checked once more
        // because the reload may have replaced or closed it.
        if (reloadEditor && m_openPage && m_openPage->id == id)
            loadEditorContent(reloadEditor->first, reloadEditor->second, true);
    });
}

// ================================================================ Moving

void AppModel::movePage(const QString &id, const QString &sectionID)
{
    // Moves the page with all its subpages. Nothing happens when either id is unknown or the page
    // is already in that section.
    undoable(QStringLiteral("Move ") + undoTitle(id), [&] {
        const auto pageIt = m_library.pagesByID.constFind(id);
        const auto sectionIt = m_library.sectionsByID.constFind(sectionID);
        if (pageIt == m_library.pagesByID.constEnd() || sectionIt == m_library.sectionsByID.constEnd() ||
            pageIt->sectionID == sectionID)
            return;
        // The path is copied out because the loop below can reload the library, and the section
        // iterator must not be used after that.
        const QString target = sectionIt->url;
        flushPendingSave();

        // Parents go before their subpages, and subpages keep their parent, so the family keeps its shape.
        const QList<PageInfo> family = m_library.pageFamily(id);
        for (const PageInfo &member : family) {
            QString moved;
            try {
                // Only the page being moved loses its parent, which stays behind in the old
                // section. If A with subpage B is moved, A is written without a parent while B
                // keeps A as its own.
                moved = m_store->movePage(member.url, target,
                                          member.id == id ? LibraryStore::ParentChange(LibraryStore::RemoveParent{})
                                                          : LibraryStore::ParentChange(LibraryStore::KeepParent{}));
            } catch (const std::exception &error) {
                // The first failure ends the move. Members moved before it stay in the target
                // section, and the reload shows that state.
                report(error);
                reload();
                return;
            }
            recordOwnWrite(member.url);
            recordOwnWrite(moved);

            if (m_openPage && m_openPage->id == member.id) {
                OpenPage open = *m_openPage;
                // Set before the file is read, so the open page has its new path even when the
                // read fails and the old document is kept.
                open.url = moved;
                try {
                    const PageDocument read = m_store->readPage(moved);
                    const bool bodyChanged = read.body != open.doc.body;
                    // The front matter changed too (parent, order): keep the open document true to the file.
                    open.doc = read;
                    if (bodyChanged) {
                        lastWrittenBody.insert(member.id, read.body);
                        const QString memberID = member.id;
                        // Queued so that the editor is loaded only after this step and its reload
                        // have finished. By then another page may be open, hence the check of the
                        // id, and the current path is used instead of the one captured here.
                        QMetaObject::invokeMethod(
                            this,
                            [this, memberID, body = read.body] {
                                if (m_openPage && m_openPage->id == memberID)
                                    loadEditorContent(body, m_openPage->url, true);
                            },
                            Qt::QueuedConnection);
                    }
                } catch (const std::exception &) {
                }
                setOpenPage(open);
            }
        }
        reload();
    });
}

// Takes a section or a group as source and a notebook or a group as destination. A notebook's id
// is not found as a source, so notebooks are never moved.
void AppModel::moveFolder(const QString &id, const QString &containerID)
{
    undoable(QStringLiteral("Move ") + undoTitle(id), [&] {
        std::optional<QString> source;
        if (const auto s = m_library.sectionsByID.constFind(id); s != m_library.sectionsByID.constEnd())
            source = s->url;
        else if (const auto g = m_library.groupsByID.constFind(id); g != m_library.groupsByID.constEnd())
            source = g->url;
        const auto destination = containerURL(containerID);
        if (!source || !destination)
            return;
        // Pending typing is written while the pages still have their old paths, before the folder
        // that may contain them moves away.
        flushPendingSave();
        try {
            m_store->moveFolder(*source, *destination);
        } catch (const std::exception &error) {
            report(error);
        }
        reload();
    });
}

// Makes the page a subpage of the nearest page above it at the same depth, by rewriting only the
// "parent" key of its file.
void AppModel::indentPage(const QString &id)
{
    undoable(QStringLiteral("Make ") + undoTitle(id) + QStringLiteral(" a Subpage"), [&] {
        const auto pageIt = m_library.pagesByID.constFind(id);
        if (pageIt == m_library.pagesByID.constEnd())
            return;
        const auto sectionIt = m_library.sectionsByID.constFind(pageIt->sectionID);
        if (sectionIt == m_library.sectionsByID.constEnd())
            return;
        const PageInfo page = *pageIt;

        // The page above as the list shows it, not as the stored order has it.
        const QList<Sorting::PageRow> rows = Sorting::pageRows(sectionIt->pages, sectionIt->meta.sort());
        qsizetype index = -1;
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (rows[i].page.id == id) {
                index = i;
                break;
            }
        // Covers both a page missing from the rows (-1) and the first row (0), which has no page
        // above it.
        if (index <= 0)
            return;
        const int depth = rows[index].depth;
        std::optional<QString> parent;
        // Deeper rows belong to the subpages of an earlier page and are skipped. With depths 0, 1,
        // 1, 0 the last row passes two rows and finds the first as its parent. The second row
        // meets a shallower one at once, gets no parent and stays where it is.
        for (qsizetype i = index - 1; i >= 0; --i) {
            if (rows[i].depth > depth)
                continue;
            if (rows[i].depth == depth)
                parent = rows[i].page.id;
            break;
        }
        if (!parent)
            return;

        try {
            // The file is read afresh, so the body and the other keys are written back as they are
            // on disk and not as the last scan saw them.
            PageDocument doc = m_store->readPage(page.url);
            doc.meta.setRaw(QStringLiteral("parent"), YAMLMap::quoteIfNeeded(*parent));
            m_store->writePage(doc, page.url);
        } catch (const std::exception &error) {
            report(error);
        }
        recordOwnWrite(page.url);
        reload();
    });
}

// Moves the page up one level, to its grandparent. With C under B under A, promoting C puts it
// under A, while promoting B leaves it without a parent. A parent or grandparent the library
// doesn't hold also leads to the top level.
void AppModel::outdentPage(const QString &id)
{
    undoable(QStringLiteral("Promote ") + undoTitle(id), [&] {
        const auto pageIt = m_library.pagesByID.constFind(id);
        if (pageIt == m_library.pagesByID.constEnd() || !pageIt->parentID)
            return;
        const PageInfo page = *pageIt;
        std::optional<QString> newParent;
        if (const auto parent = m_library.pagesByID.constFind(*page.parentID);
            parent != m_library.pagesByID.constEnd() && parent->parentID &&
            m_library.pagesByID.contains(*parent->parentID))
            newParent = parent->parentID;

        try {
            PageDocument doc = m_store->readPage(page.url);
            doc.meta.setRaw(QStringLiteral("parent"),
                            newParent ? std::optional<QString>(YAMLMap::quoteIfNeeded(*newParent)) : std::nullopt);
            m_store->writePage(doc, page.url);
        } catch (const std::exception &error) {
            report(error);
        }
        recordOwnWrite(page.url);
        reload();
    });
}

// ================================================================ Deleting

bool AppModel::holdsRecording(const std::optional<QSet<QString>> &sectionIDs, const QSet<QString> &pageIDs)
{
    if (recorder.phase == RecorderState::Phase::idle || !recorder.pageID)
        return false;
    const auto recorded = m_library.pagesByID.constFind(*recorder.pageID);
    if (recorded == m_library.pagesByID.constEnd())
        return false;
    // A match by page or by section is enough: deletePage passes the ids of the page family,
    // deleteFolder the ids of the folder's sections and an empty page set.
    if (!pageIDs.contains(recorded->id) && !(sectionIDs && sectionIDs->contains(recorded->sectionID)))
        return false;
    setStatusMessage(kQuoteOpen + recorded->title + kQuoteClose +
                     QStringLiteral(" is being recorded. Stop the recording first."));
    return true;
}

// Deletes the page together with its subpages, after checking that none of them is being recorded.
void AppModel::deletePage(const QString &id)
{
    if (holdsRecording(std::nullopt, idsOf(m_library.pageFamily(id))))
        return;
    undoable(QStringLiteral("Delete ") + undoTitle(id), [&] {
        const QList<PageInfo> family = m_library.pageFamily(id);
        if (family.isEmpty())
            return;
        const QSet<QString> ids = idsOf(family);
        // The pending typing is dropped before the editor closes, so that no later save writes to
        // a file that is about to go.
        if (m_openPage && ids.contains(m_openPage->id)) {
            discardPendingSave();
            closeEditor();
        }
        // Subpages before their parents, so that no page is ever left without its parent on disk.
        for (auto it = family.crbegin(); it != family.crend(); ++it) {
            // Each page has its own try, so one that can't be trashed is reported and the rest are
            // still deleted.
            try {
                m_store->trash(it->url);
            } catch (const std::exception &error) {
                report(error);
            }
        }
        QStringList order = m_selectedPageOrder;
        // Drops the deleted pages from the multiple selection and keeps the order of the others.
        order.removeIf([&](const QString &pageID) { return ids.contains(pageID); });
        setSelectedPageOrder(order);
        reload();
    });
}

void AppModel::deleteNotebook(const QString &id) { deleteFolder(id, FolderKind::notebook); }
void AppModel::deleteGroup(const QString &id) { deleteFolder(id, FolderKind::group); }
void AppModel::deleteSection(const QString &id) { deleteFolder(id, FolderKind::section); }

// Shared by the three public deletions. The folder is trashed as a whole, so its sections are
// collected only to guard a running recording and to recognise the open page.
void AppModel::deleteFolder(const QString &id, FolderKind kind)
{
    // The sections of the folder, or nothing for an id the library doesn't hold.
    auto sectionsOf = [this](const QString &folderID, FolderKind folderKind) -> std::optional<QSet<QString>> {
        switch (folderKind) {
        case FolderKind::notebook:
            if (const auto n = m_library.notebooksByID.constFind(folderID); n != m_library.notebooksByID.constEnd())
                return idsOf(n->allSections());
            break;
        case FolderKind::group:
            if (const auto g = m_library.groupsByID.constFind(folderID); g != m_library.groupsByID.constEnd())
                return idsOf(sectionsBelow(*g));
            break;
        case FolderKind::section:
            if (m_library.sectionsByID.contains(folderID))
                return QSet<QString>{folderID};
            break;
        }
        return std::nullopt;
    };

    if (const auto sections = sectionsOf(id, kind); sections && holdsRecording(sections, {}))
        return;
    undoable(QStringLiteral("Delete ") + undoTitle(id), [&] {
        // Asked again inside the step instead of reusing the result above, because the library may
        // have changed since then. It also guarantees that the value() lookups below find the id.
        const auto sections = sectionsOf(id, kind);
        if (!sections)
            return;
        std::optional<QString> url;
        switch (kind) {
        case FolderKind::notebook:
            url = m_library.notebooksByID.value(id).url;
            break;
        case FolderKind::group:
            url = m_library.groupsByID.value(id).url;
            break;
        case FolderKind::section:
            url = m_library.sectionsByID.value(id).url;
            break;
        }
        if (m_openPage) {
            // The open page is matched through the library's record of its section. A page the
            // library doesn't hold can't be matched, so its editor is left open.
            const auto open = m_library.pagesByID.constFind(m_openPage->id);
            if (open != m_library.pagesByID.constEnd() && sections->contains(open->sectionID))
                closeEditor(); // its typing was written when the step began
        }
        try {
            m_store->trash(*url);
        } catch (const std::exception &error) {
            report(error);
        }
        reload();
    });
}

// ================================================================ Pinning and colours

void AppModel::setPageKey(const QString &id, const QString &key, const std::optional<QString> &raw)
{
    const auto found = m_library.pagesByID.constFind(id);
    if (found == m_library.pagesByID.constEnd())
        return;
    // Copied, since the path is needed after the library iterator has served its purpose.
    const QString url = found->url;
    try {
        PageDocument doc = m_store->readPage(url);
        doc.meta.setRaw(key, raw);
        m_store->writePage(doc, url);
    } catch (const std::exception &error) {
        report(error);
    }
    recordOwnWrite(url);
    reload();
}

// The counterpart of setPageKey for notebooks, groups and sections. The store applies the change
// through a callback on the folder's metadata, and an unknown id is ignored.
void AppModel::setFolderKey(const QString &id, const QString &key, const std::optional<QString> &raw)
{
    const auto location = folder(id);
    if (!location)
        return;
    try {
        m_store->updateFolderMeta(location->first, location->second, false,
                                  [&](YAMLMap &map) { map.setRaw(key, raw); });
    } catch (const std::exception &error) {
        report(error);
    }
    reload();
}

namespace {

// Unpinned is expressed by no value at all and not by "false".
std::optional<QString> pinnedRaw(bool pinned) { return pinned ? std::optional<QString>(QStringLiteral("true")) : std::nullopt; }

// An empty name is no colour rather than an empty "color" key.
std::optional<QString> colorRaw(const std::optional<QString> &color)
{
    if (!color || color->trimmed().isEmpty())
        return std::nullopt;
    // Trimming serves only the test for emptiness: "   " counts as no colour, while " red " is
    // passed on with its blanks.
    return YAMLMap::quoteIfNeeded(*color);
}

} // namespace

void AppModel::setPinnedPage(const QString &id, bool pinned) { setPageKey(id, QStringLiteral("pinned"), pinnedRaw(pinned)); }
void AppModel::setPinnedFolder(const QString &id, bool pinned)
{
    setFolderKey(id, QStringLiteral("pinned"), pinnedRaw(pinned));
}
void AppModel::setColorPage(const QString &id, const std::optional<QString> &color)
{
    setPageKey(id, QStringLiteral("color"), colorRaw(color));
}
void AppModel::setColorFolder(const QString &id, const std::optional<QString> &color)
{
    setFolderKey(id, QStringLiteral("color"), colorRaw(color));
}
