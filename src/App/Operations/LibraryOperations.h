#pragma once

#include "Advice/NoteMode.h"
#include "App/Core/SortList.h"
#include "Storage/LibraryModel.h"
#include "Storage/LibraryStore.h"
#include "Storage/Sorting.h"
#include "Storage/SortMode.h"
#include "Storage/LibrarySnapshot.h"
#include "Storage/Proactivity.h"
#include "Storage/FolderKind.h"

#include <QFuture>
#include <QObject>
#include <QSet>

#include <functional>
#include <optional>

struct AppServices;
class EditorSession;
class LibrarySession;
class LibraryUndo;
class LibraryWriter;
class Messages;
class Selection;
class WindowState;

// Creating and changing notebooks, section groups, sections and pages, sort modes and manual order, and where
// a new page or section goes when the user doesn't say. Every change goes through the library writer, whose
// rescan afterwards also mends a selection or an open page that points at a moved or vanished item. Renames,
// moves, reordering, indenting, promoting and deletes are library undo steps; creating, pinning, colours and
// sort modes are not.
// Thread: main thread only. Failure: none of the operations throws; failures go to Messages.
class LibraryOperations : public QObject {
    Q_OBJECT
public:
    LibraryOperations(LibrarySession &library, Selection &selection, EditorSession &editor, WindowState &window,
                      LibraryUndo &undo, LibraryWriter &writer, Messages &messages, QObject *parent = nullptr);

    LibrarySession &library() const { return m_library; }

    // The page and folder commands of the File and Page menus, and the sort commands.
    void registerWith(AppServices &services);

    // What the operations need to know of the meeting recorder: while it is anything but idle, the page
    // it writes into (with its ancestors and folders) can't be deleted. The recorder keeps it current.
    struct RecorderState {
        enum class Phase { idle, starting, recording, finishing };
        Phase phase = Phase::idle;
        std::optional<QString> pageID;
    };
    RecorderState recorder;

    // Creating. No section means the selected one, else the first the sidebar shows. A page opened with an empty
    // body and no note type is the one offered the meeting templates.
    std::optional<PageInfo> createPage(const std::optional<QString> &sectionID, const QString &title,
                                       const QString &body = QString(),
                                       const std::optional<QString> &parentID = std::nullopt,
                                       const QStringList &tags = {}, const std::optional<QString> &mode = std::nullopt,
                                       bool open = true);
    // A page the window need not wait for: shown now and written on the save writer, where `beside` then
    // writes what belongs next to it (its side files) through the writer's store, given the page's path. The
    // future finishes on the main thread once both have landed and the section has been read again, with the
    // page as read, none when it could not be made (the store's sentence has been shown). Inside another
    // change, during bulk work or without a save writer, all of it is written before this returns.
    QFuture<std::optional<PageInfo>> createPageBeside(const QString &sectionID, const LibraryStore::NewPage &page,
                                                      std::function<void(LibraryStore &, const QString &pageURL)> beside);
    std::optional<PageInfo> createSubpage(const QString &pageID);
    // `containerID` is a notebook or a section group.
    std::optional<SectionInfo> createSection(const QString &containerID, const QString &title);
    // Into the selected notebook or group, else the one that holds the selected section or page, else the
    // first notebook the sidebar shows; without a notebook the user is told to create one.
    std::optional<SectionInfo> createSectionForSelection(const QString &title);
    // The group comes with a first section "New Section".
    std::optional<GroupInfo> createGroup(const QString &containerID, const QString &title);
    // No colour means the next one of the new-notebook order. `askForName`: the user made it, and its name field
    // opens (folderCreated); a notebook the application makes for them keeps its name and leaves the keyboard
    // where it is.
    std::optional<NotebookInfo> createNotebook(const QString &title, const std::optional<QString> &color,
                                               const QString &sectionTitle, bool askForName = true);
    // The folder of a notebook or section group.
    std::optional<QString> containerURL(const QString &id) const;
    // The folder and kind of a notebook, section group or section.
    struct FolderPlace {
        QString url;
        FolderKind kind;
    };
    std::optional<FolderPlace> folder(const QString &id) const;

    // Renaming, moving, deleting.
    void renameNotebook(const QString &id, const QString &title);
    void renameGroup(const QString &id, const QString &title);
    void renameSection(const QString &id, const QString &title);
    // Lets the editor hand over its last typing first; finished once the page shows its new self.
    QFuture<void> renamePage(const QString &id, const QString &title);
    // The page and its subpages; the page becomes top-level in the target section.
    void movePage(const QString &id, const QString &sectionID);
    // A section or section group into a notebook or section group.
    void moveFolder(const QString &id, const QString &containerID);
    // A folder may go into any notebook or group but itself and the groups it holds, however deep.
    bool canMoveFolder(const QString &id, const QString &containerID) const;
    // Makes the page a subpage of the nearest page above it at the same depth.
    void indentPage(const QString &id);
    // Gives the page its parent's parent, or makes it top-level.
    void outdentPage(const QString &id);
    // The page and all its subpages go to the Trash, as one step. The editor hands over its last typing first
    // when the open page goes, so that the step's Undo brings the page back with it; finished once trashed.
    QFuture<void> deletePage(const QString &id);
    QFuture<void> deletePages(const QStringList &ids);
    void deleteNotebook(const QString &id);
    void deleteGroup(const QString &id);
    void deleteSection(const QString &id);

    // Pinning and colours, written directly.
    void setPinnedPage(const QString &id, bool pinned);
    void setPinnedFolder(const QString &id, bool pinned);
    void setColorPage(const QString &id, const std::optional<QString> &color);
    void setColorFolder(const QString &id, const std::optional<QString> &color);
    // A notebook marked private is never sent to any AI ("claude_private"); clearing the mark removes the key.
    void setAIPrivateNotebook(const QString &id, bool isPrivate);
    // How forward the assistant may be in a folder; `inherit` removes the key.
    void setProactivity(const QString &id, Proactivity proactivity);
    // A notebook's note type; none removes the key. False, writing nothing, when no such notebook is known.
    bool setNotebookMode(const QString &id, const std::optional<NoteMode> &mode);

    // Sort modes and manual order. Offsets and destinations count rows as the list shows them.
    SortMode sortMode(const SortList &list) const;
    // The same read off `library` alone, so any thread may ask it of a snapshot it holds.
    static SortMode sortModeIn(const LibrarySnapshot &library, const SortList &list);
    void setSortMode(SortMode mode, const SortList &list);
    // Freezes the order shown as the list's manual order.
    void saveCurrentSortAsManual(const SortList &list);
    // A section's page list as shown: subpages under their parents.
    QList<Sorting::PageRow> pageRows(const QString &sectionID) const;
    void moveNotebooks(const QList<int> &offsets, int destination);
    void moveChildren(const QString &containerID, const QList<int> &offsets, int destination);
    // Moves the row at the first offset together with its subpages.
    void movePages(const QString &sectionID, const QList<int> &offsets, int destination);

Q_SIGNALS:
    // A notebook, section group or section the user has just made (a notebook's id, not its first section's).
    void folderCreated(const QString &id);

private:
    // Where New Page puts a page without a section named: the selected section, or inside a selected
    // notebook or group.
    std::optional<QString> sectionForNewPage() const;
    // Whether a new or renamed page can go to the save writer ahead of the page's typing: not inside another
    // change, nor while bulk work writes, nor without a writer.
    bool canWriteAhead() const;
    // The section a new page goes into; none, with "Create a notebook first." on the status line, when there is
    // no such section.
    std::optional<SectionInfo> sectionForPageOrSay(const std::optional<QString> &sectionID);
    // The page as the library shows it now, none once it is gone.
    std::optional<PageInfo> pageShown(const QString &id) const;
    // A new page shown and opened now and written on the save writer; its id, none when it can't be made.
    // `beside` is written after the page on the same thread; `landed` runs once the section has been read again.
    std::optional<QString> createPageAhead(LibraryStore::NewPage page, const SectionInfo &section,
                                           std::function<void(LibraryStore &, const QString &pageURL)> beside = {},
                                           std::function<void(const QString &id)> landed = {});
    // A page renamed on the save writer while it shows under its new title.
    void renamePageAhead(const PageInfo &page, const QString &title);
    const LibrarySnapshot &snapshot() const;
    void trashPages(const QStringList &ids);
    bool holdsRecording(const std::optional<QSet<QString>> &sectionIDs, const QSet<QString> &pageIDs);
    void renameFolder(const QString &id, FolderKind kind, const QString &title);
    void deleteFolder(const QString &id, FolderKind kind);
    void setPageKey(const QString &id, const QString &key, const std::optional<QString> &raw);
    void setFolderKey(const QString &id, const QString &key, const std::optional<QString> &raw,
                      const QString &stepName = {});
    void applyFolderOrder(const QStringList &folders, const SortList &list);
    QList<ContainerChild> sortedChildren(const QString &containerID) const;

    LibrarySession &m_library;
    Selection &m_selection;
    EditorSession &m_editor;
    WindowState &m_window;
    LibraryUndo &m_undo;
    LibraryWriter &m_writer;
    Messages &m_messages;
};
