// Library operations: creating notebooks, section groups, sections and pages, and renaming, moving,
// deleting, pinning and colouring what exists.

#include "App/Operations/LibraryOperations.h"

#include "App/Core/AppLog.h"
#include "App/Editing/EditorSession.h"
#include "App/Editing/EditorTexts.h"
#include "App/Library/LibrarySession.h"
#include "App/Editing/LibraryUndo.h"
#include "App/Editing/LibraryWriter.h"
#include "App/Core/Messages.h"
#include "App/Core/WindowState.h"
#include "App/Library/Selection.h"
#include "Editor/Core/EditorBridge.h"
#include "Storage/DateCoding.h"
#include "Storage/FileJournal.h"
#include "Storage/Naming.h"
#include "Storage/LibraryStore.h"
#include "Storage/YAMLMap.h"
#include "Storage/PageDocument.h"
#include "Storage/LibrarySnapshot.h"
#include "Storage/FolderKind.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QScopeGuard>

#include <algorithm>

using Change = LibraryWriter::Change;

namespace {

// Used in two cases: a new page finds no section to go into, or a new section finds no notebook or
// group to hold it.
const QString kCreateNotebookFirst = QStringLiteral("Create a notebook first.");

// Folder paths are compared as text to find a new folder in the snapshot, so both sides pass
// through here first: "/Lib/Plan/" and "/Lib/Plan" then count as the same folder.
QString clean(const QString &path) { return QDir::cleanPath(path); }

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

// Gathers the sections under each child of the group, so deleteFolder can tell whether the open
// page or a running recording lies somewhere below it.
QList<SectionInfo> sectionsBelow(const GroupInfo &group)
{
    QList<SectionInfo> sections;
    for (const ContainerChild &child : group.children)
        sections << child.allSections();
    return sections;
}

} // namespace

LibraryOperations::LibraryOperations(LibrarySession &library, Selection &selection, EditorSession &editor,
                                     WindowState &window, LibraryUndo &undo, LibraryWriter &writer, Messages &messages,
                                     QObject *parent)
    : QObject(parent), m_library(library), m_selection(selection), m_editor(editor), m_window(window), m_undo(undo),
      m_writer(writer), m_messages(messages)
{
}

// A reference into the session, whose content changes as the library is written and read again.
// createSubpage and indentPage copy the entry they need before anything is written, and the
// creating methods look their new folder up only after the change has returned.
const LibrarySnapshot &LibraryOperations::snapshot() const { return m_library.snapshot(); }

// ================================================================ Creating

std::optional<QString> LibraryOperations::containerURL(const QString &id) const
{
    // Only notebooks and groups are looked up. A section's id gives nothing, which is how
    // createSection, createGroup, moveFolder and canMoveFolder refuse a section as the place for
    // another folder.
    if (const auto n = snapshot().notebooksByID.constFind(id); n != snapshot().notebooksByID.constEnd())
        return n->url;
    if (const auto g = snapshot().groupsByID.constFind(id); g != snapshot().groupsByID.constEnd())
        return g->url;
    return std::nullopt;
}

std::optional<LibraryOperations::FolderPlace> LibraryOperations::folder(const QString &id) const
{
    // The id alone decides the kind, by which of the three maps holds it. FolderRename picks its
    // rename call from this kind, and setFolderKey hands it to the store.
    if (const auto n = snapshot().notebooksByID.constFind(id); n != snapshot().notebooksByID.constEnd())
        return FolderPlace{n->url, FolderKind::notebook};
    if (const auto g = snapshot().groupsByID.constFind(id); g != snapshot().groupsByID.constEnd())
        return FolderPlace{g->url, FolderKind::group};
    if (const auto s = snapshot().sectionsByID.constFind(id); s != snapshot().sectionsByID.constEnd())
        return FolderPlace{s->url, FolderKind::section};
    return std::nullopt;
}

std::optional<PageInfo> LibraryOperations::createPage(const std::optional<QString> &sectionID, const QString &title,
                                             const QString &body, const std::optional<QString> &parentID,
                                             const QStringList &tags, const std::optional<QString> &mode, bool open)
{
    // A section the caller names is not replaced by another: if the snapshot lacks it,
    // sectionForPageOrSay reports and nothing is made. Without a name, the sidebar selection
    // decides, and when that yields nothing, as with a selected notebook that has no sections, the
    // first section in the sidebar is taken.
    std::optional<QString> target = sectionID;
    if (!target)
        target = sectionForNewPage();
    if (!target)
        if (const auto first = Selection::firstSidebarSection(snapshot()))
            target = first->id;
    const std::optional<SectionInfo> found = sectionForPageOrSay(target);
    if (!found)
        return std::nullopt;
    const SectionInfo section = *found;

    LibraryStore::NewPage page;
    page.title = title;
    page.body = body;
    page.parentID = parentID;
    page.tags = tags;
    page.mode = mode;

    // A page the user opens to write in shows at once; its file follows on the save writer, ahead of what
    // they type into it. Inside another change, or while bulk work writes, it joins the rest on this thread.
    const bool ahead = open && canWriteAhead();
    // Both ways yield the new page's id, or nothing if it could not be made. The way ahead returns
    // before the file exists, the other one after the store has created it.
    const std::optional<QString> made = ahead ? createPageAhead(page, section)
                                              : m_writer.change({}, [&](LibraryStore &store) {
                                                    return store.createPage(page, section.url).id;
                                                });
    if (!made)
        return std::nullopt;
    const QString id = *made;

    if (open) {
        // Set before the page opens, so that the offer shows with it.
        if (!mode && body.isEmpty())
            m_window.setTemplateOfferPageID(id);
        // The page's section may not be the selected one, for example when a notebook row was
        // selected, so the sidebar moves to it before the page opens. An unchanged selection is
        // left alone.
        if (m_selection.sidebarSelection() != SidebarItem::section(section.id))
            m_selection.setSidebarSelection(SidebarItem::section(section.id));
        m_editor.openPageByID(id, true);
    }
    // Read from the snapshot by id, so the caller gets the page as the library lists it, and
    // nothing if the library does not list it.
    return pageShown(id);
}

QFuture<std::optional<PageInfo>> LibraryOperations::createPageBeside(
    const QString &sectionID, const LibraryStore::NewPage &page,
    std::function<void(LibraryStore &, const QString &pageURL)> beside)
{
    // Makes a page together with whatever `beside` writes next to it. Without writing ahead, both
    // happen in one change and the future is already finished on return. Otherwise the page shows
    // at once and the future finishes when its write has landed.
    const std::optional<SectionInfo> found = sectionForPageOrSay(sectionID);
    if (!found)
        return QtFuture::makeReadyFuture(std::optional<PageInfo>());
    const SectionInfo section = *found;
    const auto shown = [this](const QString &id) { return pageShown(id); };
    if (!canWriteAhead()) {
        // `beside` gets the path the store really used, which exists by then, so it can place its
        // own files next to the page within the same change.
        const std::optional<QString> made = m_writer.change({}, [&](LibraryStore &store) {
            const LibraryStore::CreatedPage created = store.createPage(page, section.url);
            if (beside)
                beside(store, created.url);
            return created.id;
        });
        return QtFuture::makeReadyFuture(made ? shown(*made) : std::nullopt);
    }
    // Shared because a QPromise can't be copied, while the answer is captured in a std::function,
    // which must be copyable.
    auto promise = std::make_shared<QPromise<std::optional<PageInfo>>>();
    promise->start();
    const auto answer = [promise](const std::optional<PageInfo> &page) {
        promise->addResult(page);
        promise->finish();
    };
    // The promise is answered once on either path. When the page can't be prepared, nothing is
    // queued and `landed` will not run, so the empty answer is given here; otherwise `landed`
    // gives it, after a failed write as well, with whatever the snapshot then holds for the id.
    if (!createPageAhead(page, section, std::move(beside), [answer, shown](const QString &id) { answer(shown(id)); }))
        answer(std::nullopt);
    return promise->future();
}

std::optional<QString> LibraryOperations::createPageAhead(LibraryStore::NewPage page, const SectionInfo &section,
                                                         std::function<void(LibraryStore &, const QString &)> beside,
                                                         std::function<void(const QString &id)> landed)
{
    // Prepares the page on this thread without writing it, shows it in the library, then queues
    // the file on the editor's writer. The returned id is valid at once. Only a failure to prepare
    // is returned as nothing; a failure to write comes later, in the completion callback.
    LibraryStore::PreparedPage prepared;
    try {
        // The pages still waiting to be written in this section are passed along, since the folder
        // on disk does not show them yet.
        prepared = m_library.store().preparePage(page, section.url, m_library.pagesAhead(section.url));
    } catch (const VeltError &error) {
        m_messages.report(error);
        return std::nullopt;
    }
    const YAMLMap &meta = prepared.document.meta;
    // A missing key or one that can't be parsed becomes an invalid QDateTime rather than an error,
    // so the page still shows.
    const auto date = [&](QStringView key) {
        return DateCoding::parse(YAMLMap::unquote(meta.raw(key).value_or(QString()).trimmed())).value_or(QDateTime());
    };
    // The list entry is built from the prepared front matter, not from the request, so the title,
    // dates, tags and order shown are those the file will carry. Only parent and mode are taken
    // from the request.
    PageInfo info;
    info.id = prepared.id;
    info.title = YAMLMap::unquote(meta.raw(u"title").value_or(QString()).trimmed());
    info.url = QDir::cleanPath(prepared.url);
    info.created = date(u"created");
    info.modified = date(u"modified");
    info.tags = meta.list(u"tags").value_or(QStringList());
    info.order = meta.intValue(u"order");
    info.parentID = page.parentID;
    info.mode = page.mode;
    info.sectionID = section.id;
    m_library.showPageAhead(info, true);
    const QString folder = QDir::cleanPath(section.url);
    // The first callback does the writing and gets the store as its argument; it owns a copy of
    // the prepared page because this method has returned by then. The second one reports back with
    // a null pointer on success. The document goes along as the last argument.
    m_editor.writePageAhead(
        info.id,
        [prepared, beside = std::move(beside)](LibraryStore &store) {
            const QString url = store.writeNewPage(prepared);
            if (beside)
                beside(store, url);
        },
        [this, self = QPointer(this), id = info.id, folder, landed = std::move(landed)](const VeltError *failure) {
            // The write can outlast this object, so the guarded pointer is checked before any
            // member is touched.
            if (!self)
                return;
            // The order matters: the library first learns that the page no longer waits, then the
            // section is read again, and `landed` comes last because createPageBeside answers it
            // with a snapshot lookup.
            m_library.pageWrittenAhead(id);
            if (failure)
                m_messages.report(*failure);
            // The section as it is on disk: the page as written (maybe under another name), or gone.
            m_library.reloadSections({folder});
            if (landed)
                landed(id);
        },
        prepared.document);
    return info.id;
}

bool LibraryOperations::canWriteAhead() const
{
    // Three things must hold: the editor is able to write ahead, no change is running that this
    // write would have to be part of, and no bulk work is writing. createPage, createPageBeside
    // and renamePage each fall back to an ordinary change when one of them fails.
    return m_editor.writesAhead() && !m_writer.isChanging() && m_library.bulkWrites() == 0;
}

std::optional<SectionInfo> LibraryOperations::sectionForPageOrSay(const std::optional<QString> &sectionID)
{
    // No id and an unknown id end the same way, with the status message and an empty result. The
    // section is returned as a copy, so it stays usable after the snapshot changes.
    const auto found = sectionID ? snapshot().sectionsByID.constFind(*sectionID) : snapshot().sectionsByID.constEnd();
    if (found == snapshot().sectionsByID.constEnd()) {
        m_messages.setStatusMessage(kCreateNotebookFirst);
        return std::nullopt;
    }
    return *found;
}

std::optional<PageInfo> LibraryOperations::pageShown(const QString &id) const
{
    const auto page = snapshot().pagesByID.constFind(id);
    return page == snapshot().pagesByID.constEnd() ? std::nullopt : std::optional<PageInfo>(*page);
}

std::optional<QString> LibraryOperations::sectionForNewPage() const
{
    // Answers for the sidebar row that is selected. A section row has neither a notebook nor a
    // group id, so it goes straight to the selected section; a notebook or group row has to be
    // narrowed down to one of the sections inside it.
    const LibrarySnapshot &library = snapshot();
    const std::optional<SidebarItem> &item = m_selection.sidebarSelection();
    std::optional<QString> container;
    if (item)
        container = item->notebookID() ? item->notebookID() : item->groupID();
    if (!container)
        return m_selection.selectedSectionID();
    // A notebook or group row: its section the user was last in, else its first in the sidebar's order.
    const auto isInside = [&library, &container](QString id) {
        // Climbs from the id through its containers. For a section in a group in notebook N, the
        // ids compared are the section, the group and then N, a match on the third round. A
        // missing entry gives an empty id and ends the climb; the limit of 64 rounds ends it if
        // the containers form a loop.
        for (int depth = 0; depth < 64 && !id.isEmpty(); ++depth) {
            if (id == *container)
                return true;
            id = library.containerOf.value(id);
        }
        return false;
    };
    if (const std::optional<QString> current = m_selection.selectedSectionID(); current && isInside(*current))
        return current;
    // For a group, notebookOf gives the notebook around it. A notebook without an entry there
    // falls back to its own id, so the same lookup serves both kinds of row.
    const auto notebook = library.notebooksByID.constFind(library.notebookOf.value(*container, *container));
    if (notebook == library.notebooksByID.constEnd())
        return std::nullopt;
    // The loop covers the whole notebook, so for a group row the check passes over sections that
    // come earlier in the sidebar but lie outside the group.
    for (const SectionInfo &section : Selection::sidebarSections(*notebook))
        if (isInside(section.id))
            return section.id;
    return std::nullopt;
}

std::optional<PageInfo> LibraryOperations::createSubpage(const QString &pageID)
{
    const auto found = snapshot().pagesByID.constFind(pageID);
    if (found == snapshot().pagesByID.constEnd())
        return std::nullopt;
    // Copied because createPage takes the section id by reference and goes on using data after the
    // library has changed; a reference into the snapshot might not last that long.
    const PageInfo parent = *found;
    return createPage(parent.sectionID, QStringLiteral("Untitled"), QString(), parent.id, {}, std::nullopt, true);
}

std::optional<SectionInfo> LibraryOperations::createSection(const QString &containerID, const QString &title)
{
    const auto container = containerURL(containerID);
    if (!container)
        return std::nullopt;
    // The change hands back the cleaned path of the folder, because the store names folders by
    // path. The id is found afterwards, by matching that path in the snapshot.
    const std::optional<QString> created = m_writer.change(
        {}, [&](LibraryStore &store) { return clean(store.createFolder(title, *container, FolderKind::section)); });
    if (!created)
        return std::nullopt;
    for (const SectionInfo &section : snapshot().allSections())
        if (clean(section.url) == *created) {
            // Recorded here and not as a named step around the change, since the title for the
            // step is looked up by an id that is known only once the folder is in the snapshot.
            m_undo.createdFolder(QStringLiteral("Create ") + m_undo.undoTitle(section.id), *created);
            m_editor.selectNewFolder(SidebarItem::section(section.id));
            // Sent once the snapshot holds the section: FolderRename answers by looking the id up
            // through folder() and would ignore one it can't find.
            Q_EMIT folderCreated(section.id);
            return section;
        }
    return std::nullopt;
}

std::optional<SectionInfo> LibraryOperations::createSectionForSelection(const QString &title)
{
    const LibrarySnapshot &library = snapshot();
    QString container;
    // The container is searched in three steps: the selected notebook or group, then whatever
    // holds the selected section, then the first notebook in the library's sort order. For a
    // section selected inside a group, the new section therefore lands in that same group.
    if (const std::optional<SidebarItem> &item = m_selection.sidebarSelection()) {
        if (const auto id = item->notebookID())
            container = *id;
        else if (const auto id = item->groupID())
            container = *id;
    }
    if (container.isEmpty())
        if (const auto section = m_selection.selectedSectionID())
            container = library.containerOf.value(*section);
    if (container.isEmpty() && !library.notebooks.isEmpty())
        container = Sorting::sorted(library.notebooks, library.meta.sort()).first().id;
    if (container.isEmpty()) {
        m_messages.setStatusMessage(kCreateNotebookFirst);
        return std::nullopt;
    }
    return createSection(container, title);
}

std::optional<GroupInfo> LibraryOperations::createGroup(const QString &containerID, const QString &title)
{
    const auto container = containerURL(containerID);
    if (!container)
        return std::nullopt;
    // The group and a first section inside it are made in one change, so a new group does not
    // start out empty. Only the group's path is returned, since the group is what gets named and
    // recorded for Undo.
    const std::optional<QString> created = m_writer.change({}, [&](LibraryStore &store) {
        const QString group = clean(store.createFolder(title, *container, FolderKind::group));
        store.createFolder(QStringLiteral("New Section"), group, FolderKind::section);
        return group;
    });
    if (!created)
        return std::nullopt;
    for (const GroupInfo &group : std::as_const(snapshot().groupsByID))
        if (clean(group.url) == *created) {
            m_undo.createdFolder(QStringLiteral("Create ") + m_undo.undoTitle(group.id), *created);
            // Starts the inline rename of the group. Unlike createSection and createNotebook, this
            // method leaves the sidebar selection as it is.
            Q_EMIT folderCreated(group.id);
            return group;
        }
    return std::nullopt;
}

std::optional<NotebookInfo> LibraryOperations::createNotebook(const QString &title, const std::optional<QString> &color,
                                                     const QString &sectionTitle, bool askForName)
{
    const QString chosenColor = color.value_or(m_library.nextNotebookColor());
    // Both folders are made in one change and both paths come back: the notebook's for the result
    // and Undo, the section's for the selection.
    const auto created = m_writer.change({}, [&](LibraryStore &store) {
        const QString notebook = clean(store.createFolder(title, store.root(), FolderKind::notebook, chosenColor));
        return std::pair{notebook, clean(store.createFolder(sectionTitle, notebook, FolderKind::section))};
    });
    if (!created)
        return std::nullopt;
    const auto &[notebookFolder, sectionFolder] = *created;

    // Copied out of the snapshot, because selecting the section and recording the undo step both
    // come before the return. It stays empty if the notebook can't be found by its path; then
    // nothing is recorded for Undo and no rename starts.
    std::optional<NotebookInfo> result;
    for (const NotebookInfo &notebook : snapshot().notebooks)
        if (clean(notebook.url) == notebookFolder) {
            result = notebook;
            break;
        }
    // The new section is selected rather than the notebook, so that a page created next has a
    // section to go into.
    for (const SectionInfo &section : snapshot().allSections())
        if (clean(section.url) == sectionFolder) {
            m_editor.selectNewFolder(SidebarItem::section(section.id));
            break;
        }
    if (result) {
        m_undo.createdFolder(QStringLiteral("Create ") + m_undo.undoTitle(result->id), notebookFolder);
        // folderCreated makes FolderRename open the name field, so a caller that already has the
        // final title passes false for askForName.
        if (askForName)
            Q_EMIT folderCreated(result->id);
    }
    return result;
}

// ================================================================ Renaming

void LibraryOperations::renameNotebook(const QString &id, const QString &title) { renameFolder(id, FolderKind::notebook, title); }
void LibraryOperations::renameGroup(const QString &id, const QString &title) { renameFolder(id, FolderKind::group, title); }
void LibraryOperations::renameSection(const QString &id, const QString &title) { renameFolder(id, FolderKind::section, title); }

void LibraryOperations::renameFolder(const QString &id, FolderKind kind, const QString &title)
{
    // The step's name is put together before the change runs, so it carries the old title. Inside,
    // the kind picks the map to search, and an id of another kind finds nothing and writes
    // nothing.
    m_writer.change(QStringLiteral("Rename ") + m_undo.undoTitle(id), [&](Change &change) {
        std::optional<std::pair<QString, QString>> found; // (folder, current title)
        switch (kind) {
        case FolderKind::notebook:
            if (const auto n = snapshot().notebooksByID.constFind(id); n != snapshot().notebooksByID.constEnd())
                found = std::pair{n->url, n->title};
            break;
        case FolderKind::group:
            if (const auto g = snapshot().groupsByID.constFind(id); g != snapshot().groupsByID.constEnd())
                found = std::pair{g->url, g->title};
            break;
        case FolderKind::section:
            if (const auto s = snapshot().sectionsByID.constFind(id); s != snapshot().sectionsByID.constEnd())
                found = std::pair{s->url, s->title};
            break;
        }
        // Compared untrimmed on purpose: the store trims, and a trailing blank still asks for a write.
        if (!found || found->second == title)
            return;
        // Requested before the store is called, so the request has already been made if the rename
        // throws.
        change.readLibrary();
        change.store.renameFolder(found->first, kind, title);
    });
}

QFuture<void> LibraryOperations::renamePage(const QString &id, const QString &title)
{
    const auto found = snapshot().pagesByID.constFind(id);
    if (found == snapshot().pagesByID.constEnd())
        return QtFuture::makeReadyFuture();
    // Unlike a folder's title, a page's is compared after trimming: " Plan " for a page called
    // "Plan" counts as no change and finishes at once.
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty() || trimmed == found->title)
        return QtFuture::makeReadyFuture();

    // The editor may hold typing it has not handed over yet; it must reach the old file first.
    QFuture<void> flushed = (m_editor.openPage() && m_editor.openPage()->id == id && m_editor.editor()) ? m_editor.editor()->flush()
                                                                             : QtFuture::makeReadyFuture();
    // The rest runs on this object's thread once the editor has handed over its text. Time may
    // have passed by then, so both branches look the page up again by id and compare the titles
    // anew instead of relying on the checks above.
    return flushed.then(this, [this, id, trimmed] {
        if (canWriteAhead()) {
            const auto it = snapshot().pagesByID.constFind(id);
            if (it != snapshot().pagesByID.constEnd() && trimmed != it->title)
                renamePageAhead(*it, trimmed);
            return;
        }
        // Filled inside the change and used after it, so that the editor loads the new body only
        // when the rename has come to its end.
        std::optional<std::pair<QString, QString>> reloadEditor; // (body, page file)
        m_writer.change(QStringLiteral("Rename ") + m_undo.undoTitle(id), [&](LibraryStore &store) {
            const auto it = snapshot().pagesByID.constFind(id);
            if (it == snapshot().pagesByID.constEnd() || trimmed == it->title)
                return;
            const PageInfo page = *it;
            // The pending body goes to the page's present path; once the file is renamed, that
            // path is no longer the right one.
            m_editor.flushPendingSave();
            // The body shown before the rename is kept for comparison. If the file reads
            // differently afterwards, the store has rewritten links, and the editor needs the new
            // text.
            const bool isOpen = m_editor.openPage() && m_editor.openPage()->id == id;
            const QString shownBody = isOpen ? m_editor.openPage()->doc.body : QString();

            const QString renamed = store.renamePage(page.url, trimmed);
            if (isOpen && m_editor.openPage() && m_editor.openPage()->id == id) {
                OpenPage moved = *m_editor.openPage();
                moved.url = renamed;
                // The new path is set before this read, so the open page moves to its new file
                // even when reading it fails. The rename itself stands either way.
                try {
                    moved.doc = store.readPage(renamed);
                    // The links into the attachment folder follow its new name.
                    if (moved.doc.body != shownBody) {
                        m_editor.noteWrittenBody(id, moved.doc.body);
                        reloadEditor = std::pair{moved.doc.body, renamed};
                    }
                } catch (const VeltError &error) {
                    // Reading the section again afterwards still points the page at its new file.
                    qCWarning(lcApp).noquote() << "Renamed page not read again:" << error.sentence() << error.details();
                }
                m_editor.setOpenPage(moved);
            }
        });
        // Checked once more, so the text isn't loaded into an editor that now shows another page.
        if (reloadEditor && m_editor.openPage() && m_editor.openPage()->id == id)
            m_editor.loadEditorContent(reloadEditor->first, reloadEditor->second, true);
    });
}

void LibraryOperations::renamePageAhead(const PageInfo &page, const QString &title)
{
    // Shows the new name at once and lets the file follow on the editor's writer. The library
    // entry and the open page change first; the completion callback then replaces the expected
    // path with the real one, or puts the old name back if the write failed.
    const QString stepName = QStringLiteral("Rename ") + m_undo.undoTitle(page.id);
    // The journal belongs to this one rename and travels with it to the writer and back to the
    // undo step. If no step can be started, nothing has been changed yet and the rename is
    // dropped.
    const std::shared_ptr<FileJournal> journal = m_undo.beginStep();
    if (!journal)
        return;
    const QString folder = QFileInfo(page.url).path();
    // File names given to pages that are still waiting to be written are not on disk, so they are
    // collected for the choice of a unique name. The page's own entry is left out, or it would
    // stand in its own way.
    QStringList namesAhead;
    for (const PageInfo &other : m_library.pagesAhead(folder))
        if (other.id != page.id)
            namesAhead << QFileInfo(other.url).fileName();
    PageInfo renamed = page;
    renamed.title = title;
    // This path is a forecast for display. The store settles the real one when it renames the
    // file, and the completion callback takes that over.
    renamed.url = Naming::unique(Naming::fileName(title), QStringLiteral("md"), folder, page.url, namesAhead);
    m_library.showPageAhead(renamed, false);
    const std::optional<OpenPage> &open = m_editor.openPage();
    if (open && open->id == page.id) {
        // Only the path and the title change in the open document. Its body stays, so typing goes
        // on undisturbed.
        OpenPage moved = *open;
        moved.url = renamed.url;
        moved.doc.meta.setRaw(QStringLiteral("title"), YAMLMap::quoteIfNeeded(title));
        m_editor.setOpenPage(moved);
    }
    // Carries the outcome from the writing callback to the completion callback, which share it by
    // pointer. The document stays empty when the write failed or the renamed file could not be
    // read.
    struct Written {
        QString url;
        bool linksMoved = false;
        std::optional<PageDocument> document;
    };
    auto written = std::make_shared<Written>();
    m_editor.writePageAhead(
        page.id,
        [url = page.url, title, journal, written](LibraryStore &store) {
            // The store records into this journal only for the length of the callback. The guard
            // takes the journal off again even when the rename throws, so that later writes do not
            // end up in this step.
            store.journal = journal;
            const auto detach = qScopeGuard([&store] { store.journal.reset(); });
            const QString before = store.readPage(url).body;
            // An error here or in the read before it leaves the callback and reaches the
            // completion as its failure. Only the read after the rename is caught, because by then
            // the file already has its new name.
            written->url = store.renamePage(url, title);
            try {
                // The links into the attachment folder follow its new name.
                written->document = store.readPage(written->url);
                written->linksMoved = written->document->body != before;
            } catch (const VeltError &error) {
                // Reading the section again afterwards still points the page at its new file.
                qCWarning(lcApp).noquote() << "Renamed page not read again:" << error.sentence() << error.details();
            }
        },
        [this, self = QPointer(this), page, stepName, journal, written, folder](const VeltError *failure) {
            if (!self)
                return;
            m_library.pageWrittenAhead(page.id);
            // Handed over after a failure too, with whatever the journal has recorded up to that
            // point.
            m_undo.fileStep(stepName, *journal);
            // Before the section is read again, so that the rewritten links are known as ours.
            const bool isOpen = m_editor.openPage() && m_editor.openPage()->id == page.id;
            // With rewritten links, the editor gets the new document and the old and new base
            // names, for example "Plan" and "Budget" when Plan.md became Budget.md. This branch
            // does not ask whether the page is still open.
            if (!failure && written->document && written->linksMoved) {
                m_editor.pageLinksMoved(page.id, written->url, *written->document, QFileInfo(page.url).completeBaseName(),
                                        QFileInfo(written->url).completeBaseName());
            } else if (isOpen && (failure || written->document)) {
                // On failure the path and title shown ahead are put back. On success the real path
                // and front matter are taken over, but not the body from disk, as the user may
                // have typed since the rename was queued.
                OpenPage moved = *m_editor.openPage();
                if (failure) {
                    moved.url = page.url;
                    moved.doc.meta.setRaw(QStringLiteral("title"), YAMLMap::quoteIfNeeded(page.title));
                } else {
                    moved.url = written->url;
                    moved.doc.meta = written->document->meta;
                }
                m_editor.setOpenPage(moved);
            }
            // The section as it is on disk: the page under its new name, or as it was after a failure.
            m_library.reloadSections({folder});
            // A new page whose own write failed has had its say; its rename finding no file adds nothing.
            const auto *storeError = dynamic_cast<const LibraryStore::StoreError *>(failure);
            // True only if the store found no file and the library no longer lists the page. The
            // check comes after the section was read again, so that the list reflects the disk. On
            // success the cast gets a null pointer and yields null.
            const bool pageNeverWritten = storeError && storeError->kind() == LibraryStore::StoreError::Kind::notFound &&
                                          !snapshot().pagesByID.contains(page.id);
            if (failure && !pageNeverWritten)
                m_messages.report(*failure);
        });
}

// ================================================================ Moving

void LibraryOperations::movePage(const QString &id, const QString &sectionID)
{
    m_writer.change(QStringLiteral("Move ") + m_undo.undoTitle(id), [&](Change &change) {
        const auto pageIt = snapshot().pagesByID.constFind(id);
        const auto sectionIt = snapshot().sectionsByID.constFind(sectionID);
        if (pageIt == snapshot().pagesByID.constEnd() || sectionIt == snapshot().sectionsByID.constEnd() ||
            pageIt->sectionID == sectionID)
            return;
        // The target path and the family list are copies, since the loop below goes on using them
        // while files move.
        const QString target = sectionIt->url;
        m_editor.flushPendingSave();

        // Parents go before their subpages, and subpages keep their parent, so the family keeps its shape.
        const QList<PageInfo> family = snapshot().pageFamily(id);
        // Holds the target and the folder of each family member, so the sections that lose pages
        // are read again as well as the one that gains them.
        QSet<QString> sections{target};
        for (const PageInfo &member : family)
            sections.insert(QFileInfo(member.url).path());
        change.readSections(sections);
        // The first member that fails stops the move; those moved stay moved.
        for (const PageInfo &member : family) {
            // Only the page being moved loses its parent, which stays behind in the old section.
            // If A under P has the subpage B, moving A removes P as its parent, while B still
            // names A.
            const QString moved =
                change.store.movePage(member.url, target,
                                      member.id == id ? LibraryStore::ParentChange(LibraryStore::RemoveParent{})
                                                      : LibraryStore::ParentChange(LibraryStore::KeepParent{}));

            // The open page may be any member of the family, not just the one the move was asked
            // for, so this is checked for each file.
            if (m_editor.openPage() && m_editor.openPage()->id == member.id) {
                OpenPage open = *m_editor.openPage();
                open.url = moved;
                try {
                    const PageDocument read = change.store.readPage(moved);
                    const bool bodyChanged = read.body != open.doc.body;
                    // The front matter changed too (parent, order): keep the open document true to the file.
                    open.doc = read;
                    if (bodyChanged) {
                        m_editor.noteWrittenBody(member.id, read.body);
                        const QString memberID = member.id;
                        // Queued so that the editor loads the text after the running change has
                        // returned to the event loop. The body is captured by value, and the id is
                        // checked again because another page may be open by then.
                        QMetaObject::invokeMethod(
                            this,
                            [this, memberID, body = read.body] {
                                if (m_editor.openPage() && m_editor.openPage()->id == memberID)
                                    m_editor.loadEditorContent(body, m_editor.openPage()->url, true);
                            },
                            Qt::QueuedConnection);
                    }
                } catch (const VeltError &error) {
                    // The open page follows its new file; its document is read again at the next outside change.
                    qCWarning(lcApp).noquote() << "Moved page not read again:" << error.sentence() << error.details();
                }
                m_editor.setOpenPage(open);
            }
        }
    });
}

bool LibraryOperations::canMoveFolder(const QString &id, const QString &containerID) const
{
    // Notebooks and unknown ids can't be moved, and the target must be a notebook or a group. With
    // group B inside group A, moving A into B is refused: the walk from B reaches A. Moving a
    // folder to the container it already has is allowed.
    const LibrarySnapshot &library = snapshot();
    if (!library.sectionsByID.contains(id) && !library.groupsByID.contains(id))
        return false;
    if (!containerURL(containerID))
        return false;
    // Walks up from the target; a loop in a broken snapshot ends when an id repeats.
    QSet<QString> seen;
    for (QString current = containerID; !current.isEmpty() && !seen.contains(current);
         current = library.containerOf.value(current)) {
        if (current == id)
            return false;
        seen.insert(current);
    }
    return true;
}

void LibraryOperations::moveFolder(const QString &id, const QString &containerID)
{
    m_writer.change(QStringLiteral("Move ") + m_undo.undoTitle(id), [&](Change &change) {
        std::optional<QString> source;
        if (const auto s = snapshot().sectionsByID.constFind(id); s != snapshot().sectionsByID.constEnd())
            source = s->url;
        else if (const auto g = snapshot().groupsByID.constFind(id); g != snapshot().groupsByID.constEnd())
            source = g->url;
        // Only the two lookups are checked here; whether the target lies inside the moved folder
        // is canMoveFolder's question.
        const auto destination = containerURL(containerID);
        if (!source || !destination)
            return;
        m_editor.flushPendingSave();
        // A move changes the path of everything inside the folder, so reading single sections
        // again would not be enough.
        change.readLibrary();
        change.store.moveFolder(*source, *destination);
    });
}

void LibraryOperations::indentPage(const QString &id)
{
    m_writer.change(QStringLiteral("Make ") + m_undo.undoTitle(id) + QStringLiteral(" a Subpage"), [&](Change &change) {
        const auto pageIt = snapshot().pagesByID.constFind(id);
        if (pageIt == snapshot().pagesByID.constEnd())
            return;
        const auto sectionIt = snapshot().sectionsByID.constFind(pageIt->sectionID);
        if (sectionIt == snapshot().sectionsByID.constEnd())
            return;
        const PageInfo page = *pageIt;

        // The page above as the list shows it, not as the stored order has it.
        const QList<Sorting::PageRow> rows = Sorting::pageRows(sectionIt->pages, sectionIt->meta.sort());
        // An id missing from the rows leaves -1, and the first row has nothing above it; both end
        // without a write.
        qsizetype index = -1;
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (rows[i].page.id == id) {
                index = i;
                break;
            }
        if (index <= 0)
            return;
        const int depth = rows[index].depth;
        std::optional<QString> parent;
        // Looks upwards for the nearest row of the same depth, skipping deeper ones. With rows X
        // (0), Y (1) and the page (0), Y is skipped and X becomes the parent. With X (0) and the
        // page (1), the shallower X ends the search without a parent, since the page is already
        // the first one under X.
        for (qsizetype i = index - 1; i >= 0; --i) {
            if (rows[i].depth > depth)
                continue;
            if (rows[i].depth == depth)
                parent = rows[i].page.id;
            break;
        }
        if (!parent)
            return;
        // Only this page's key is written. Its subpages name it by id, so they move in along with
        // it.
        change.editPage(page.url,
                        [&](YAMLMap &meta) { meta.setRaw(QStringLiteral("parent"), YAMLMap::quoteIfNeeded(*parent)); });
    });
}

void LibraryOperations::outdentPage(const QString &id)
{
    m_writer.change(QStringLiteral("Promote ") + m_undo.undoTitle(id), [&](Change &change) {
        const auto pageIt = snapshot().pagesByID.constFind(id);
        if (pageIt == snapshot().pagesByID.constEnd() || !pageIt->parentID)
            return;
        const PageInfo page = *pageIt;
        // The page goes up one level, to its grandparent. With C under B under A, C ends up under
        // A; promoting B finds no grandparent, so its parent key is removed and it becomes a top
        // page. A grandparent the library doesn't hold counts as none.
        std::optional<QString> newParent;
        if (const auto parent = snapshot().pagesByID.constFind(*page.parentID);
            parent != snapshot().pagesByID.constEnd() && parent->parentID &&
            snapshot().pagesByID.contains(*parent->parentID))
            newParent = parent->parentID;

        change.editPage(page.url, [&](YAMLMap &meta) {
            meta.setRaw(QStringLiteral("parent"),
                        newParent ? std::optional<QString>(YAMLMap::quoteIfNeeded(*newParent)) : std::nullopt);
        });
    });
}

// ================================================================ Deleting

bool LibraryOperations::holdsRecording(const std::optional<QSet<QString>> &sectionIDs, const QSet<QString> &pageIDs)
{
    // Deleting asks this first. It returns true, and has told the user why, when the page being
    // recorded is among the given pages or lies in one of the given sections.
    if (recorder.phase == RecorderState::Phase::idle || !recorder.pageID)
        return false;
    const auto recorded = snapshot().pagesByID.constFind(*recorder.pageID);
    if (recorded == snapshot().pagesByID.constEnd())
        return false;
    if (!pageIDs.contains(recorded->id) && !(sectionIDs && sectionIDs->contains(recorded->sectionID)))
        return false;
    m_messages.setStatusMessage(kQuoteOpen + recorded->title + kQuoteClose +
                     QStringLiteral(" is being recorded. Stop the recording first."));
    return true;
}

QFuture<void> LibraryOperations::deletePage(const QString &id) { return deletePages({id}); }

QFuture<void> LibraryOperations::deletePages(const QStringList &ids)
{
    // Subpages are included, so a recording in a subpage also stops its parent from being deleted.
    // Unknown ids leave the set empty and nothing happens.
    QSet<QString> family;
    for (const QString &id : ids)
        family.unite(idsOf(snapshot().pageFamily(id)));
    if (family.isEmpty() || holdsRecording(std::nullopt, family))
        return QtFuture::makeReadyFuture();
    // Text still in the editor matters only if the open page is among those deleted. Otherwise the
    // pages go before this method returns, and the future is already finished.
    if (!(m_editor.openPage() && family.contains(m_editor.openPage()->id))) {
        trashPages(ids);
        return QtFuture::makeReadyFuture();
    }
    using namespace std::chrono_literals;
    // Trashing waits until flushEditor's future is done, with two seconds as the limit it is
    // given, so the last typing can reach the file before that file goes.
    return m_editor.flushEditor(2s).then(this, [this, ids] { trashPages(ids); });
}

void LibraryOperations::trashPages(const QStringList &ids)
{
    const QString name = ids.size() == 1 ? QStringLiteral("Delete ") + m_undo.undoTitle(ids.first())
                                         : QStringLiteral("Delete %1 Pages").arg(ids.size());
    // Saved before the step (undoable writes the pending body), so Undo restores the page with its typing.
    m_writer.change(name, [&](Change &change) {
        // A page can be reached twice, by its own id and through a selected parent. The set keeps
        // it from being listed, and later trashed, a second time.
        QList<PageInfo> families;
        QSet<QString> trashed;
        for (const QString &id : ids) {
            for (const PageInfo &page : snapshot().pageFamily(id)) {
                if (!trashed.contains(page.id)) {
                    trashed.insert(page.id);
                    families.append(page);
                }
            }
        }
        if (families.isEmpty())
            return;
        // The editor lets go of the page before its file is trashed, so nothing is left open on a
        // path that no longer exists.
        if (m_editor.openPage() && trashed.contains(m_editor.openPage()->id))
            m_editor.closeEditor();
        // Subpages before their parents, so that no page is ever left without its parent on disk; one that
        // fails is reported and the others still go.
        for (auto it = families.crbegin(); it != families.crend(); ++it) {
            change.readSections({QFileInfo(it->url).path()});
            m_writer.change({}, [&](LibraryStore &store) { store.trash(it->url); });
        }
        // The list of selected pages is kept apart from the library, so the trashed ids have to be
        // taken out of it; the rest keep their order.
        QStringList order = m_selection.selectedPageOrder();
        order.removeIf([&](const QString &pageID) { return trashed.contains(pageID); });
        m_selection.setSelectedPageOrder(order);
    });
}

void LibraryOperations::deleteNotebook(const QString &id) { deleteFolder(id, FolderKind::notebook); }
void LibraryOperations::deleteGroup(const QString &id) { deleteFolder(id, FolderKind::group); }
void LibraryOperations::deleteSection(const QString &id) { deleteFolder(id, FolderKind::section); }

void LibraryOperations::deleteFolder(const QString &id, FolderKind kind)
{
    // The sections of the folder, or nothing for an id the library doesn't hold.
    auto sectionsOf = [this](const QString &folderID, FolderKind folderKind) -> std::optional<QSet<QString>> {
        switch (folderKind) {
        case FolderKind::notebook:
            if (const auto n = snapshot().notebooksByID.constFind(folderID); n != snapshot().notebooksByID.constEnd())
                return idsOf(n->allSections());
            break;
        case FolderKind::group:
            if (const auto g = snapshot().groupsByID.constFind(folderID); g != snapshot().groupsByID.constEnd())
                return idsOf(sectionsBelow(*g));
            break;
        case FolderKind::section:
            if (snapshot().sectionsByID.contains(folderID))
                return QSet<QString>{folderID};
            break;
        }
        return std::nullopt;
    };

    // Checked before the step begins, so a refused deletion leaves no undo step and does not close
    // the editor.
    if (const auto sections = sectionsOf(id, kind); sections && holdsRecording(sections, {}))
        return;
    m_writer.change(QStringLiteral("Delete ") + m_undo.undoTitle(id), [&](Change &change) {
        // Looked up again inside the step. From here on the id is known to be in the map for its
        // kind, which the lookups of the path below depend on: value() would give an empty entry
        // for a missing id.
        const auto sections = sectionsOf(id, kind);
        if (!sections)
            return;
        std::optional<QString> url;
        switch (kind) {
        case FolderKind::notebook:
            url = snapshot().notebooksByID.value(id).url;
            break;
        case FolderKind::group:
            url = snapshot().groupsByID.value(id).url;
            break;
        case FolderKind::section:
            url = snapshot().sectionsByID.value(id).url;
            break;
        }
        // The open page is matched by the section the snapshot gives it, so a page deep inside a
        // notebook or group is found as well as one directly in the section.
        if (m_editor.openPage()) {
            const auto open = snapshot().pagesByID.constFind(m_editor.openPage()->id);
            if (open != snapshot().pagesByID.constEnd() && sections->contains(open->sectionID))
                m_editor.closeEditor(); // its typing was written when the step began
        }
        change.readLibrary();
        change.store.trash(*url);
    });
}

// ================================================================ Pinning and colours

void LibraryOperations::setPageKey(const QString &id, const QString &key, const std::optional<QString> &raw)
{
    const auto found = snapshot().pagesByID.constFind(id);
    if (found == snapshot().pagesByID.constEnd())
        return;
    // The path is copied out before the change starts, so the lambda does not depend on an
    // iterator into the snapshot. A raw value of nothing removes the key.
    const QString url = found->url;
    m_writer.change({}, [&](Change &change) { change.editPage(url, [&](YAMLMap &meta) { meta.setRaw(key, raw); }); });
}

void LibraryOperations::setFolderKey(const QString &id, const QString &key, const std::optional<QString> &raw,
                                     const QString &stepName)
{
    const auto location = folder(id);
    if (!location)
        return;
    // Pins and colours give no step name, while the AI, proactivity and note type settings name a
    // step and so can be undone by it.
    m_writer.change(stepName, [&](Change &change) {
        change.readLibrary();
        change.store.updateFolderMeta(location->url, location->kind, false,
                                      [&](YAMLMap &map) { map.setRaw(key, raw); });
    });
}

namespace {

// Off is stored as no key at all rather than as "false", which keeps the front matter free of
// defaults.
std::optional<QString> flagRaw(bool on) { return on ? std::optional<QString>(QStringLiteral("true")) : std::nullopt; }

// An empty name is no colour rather than an empty "color" key.
std::optional<QString> colorRaw(const std::optional<QString> &color)
{
    // Trimming serves only this test: a name of blanks clears the colour, while any other name is
    // written as it was given.
    if (!color || color->trimmed().isEmpty())
        return std::nullopt;
    return YAMLMap::quoteIfNeeded(*color);
}

} // namespace

void LibraryOperations::setPinnedPage(const QString &id, bool pinned) { setPageKey(id, QStringLiteral("pinned"), flagRaw(pinned)); }
void LibraryOperations::setPinnedFolder(const QString &id, bool pinned)
{
    setFolderKey(id, QStringLiteral("pinned"), flagRaw(pinned));
}
void LibraryOperations::setAIPrivateNotebook(const QString &id, bool isPrivate)
{
    // What the AI may read is the user's word: a slip of the menu is taken back with Undo like any other.
    setFolderKey(id, QStringLiteral("claude_private"), flagRaw(isPrivate),
                 (isPrivate ? QStringLiteral("Never Send ") : QStringLiteral("Allow AI for ")) + m_undo.undoTitle(id));
}
void LibraryOperations::setProactivity(const QString &id, Proactivity proactivity)
{
    // Inherit is stored as the absence of the key, so the folder then has no setting of its own.
    setFolderKey(id, QStringLiteral("proactivity"),
                 proactivity == Proactivity::inherit ? std::nullopt : std::optional<QString>(toRaw(proactivity)),
                 QStringLiteral("Set Proactivity of ") + m_undo.undoTitle(id));
}
bool LibraryOperations::setNotebookMode(const QString &id, const std::optional<NoteMode> &mode)
{
    // setFolderKey would accept a group or a section too, so the limit to notebooks is kept here.
    // True means the id was a notebook and the change was asked for; it does not tell whether the
    // write succeeded.
    if (!snapshot().notebooksByID.contains(id))
        return false;
    setFolderKey(id, QStringLiteral("mode"), mode ? std::optional<QString>(toRaw(*mode)) : std::nullopt,
                 QStringLiteral("Set Note Type of ") + m_undo.undoTitle(id));
    return true;
}
void LibraryOperations::setColorPage(const QString &id, const std::optional<QString> &color)
{
    setPageKey(id, QStringLiteral("color"), colorRaw(color));
}
void LibraryOperations::setColorFolder(const QString &id, const std::optional<QString> &color)
{
    setFolderKey(id, QStringLiteral("color"), colorRaw(color));
}
