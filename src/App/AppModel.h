#pragma once

#include "App/SidebarItem.h"
#include "App/SortList.h"
#include "App/UndoManager.h"
#include "App/WindowTypes.h"
#include "Editor/Core/EditorFormatState.h"
#include "Editor/Core/ResearchKind.h"
#include "Platform/Clock.h"
#include "Storage/FileJournal.h"
#include "Storage/FolderKind.h"
#include "Storage/LibraryModel.h"
#include "Storage/LibrarySnapshot.h"
#include "Storage/PageDocument.h"
#include "Storage/SortMode.h"
#include "Storage/Sorting.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class EditorBridge;
class FileWatcher;
class LibraryStore;
class Prefs;

// The page loaded in the editor.
struct OpenPage {
    QString id;
    QString url; // the page's ".md" file
    PageDocument doc;
    bool operator==(const OpenPage &) const = default;
};

struct AppModelOptions {
    bool watch = true;              // follow outside changes of the folder
    bool loadSynchronously = false; // scan before the constructor returns (tools and tests)
};

// The one observable state object of the application: the library snapshot, the selection, the open
// page, the window-facing state and the hook lists through which other parts learn of saves, reloads,
// typing and quitting. Lives on the main thread and is only touched there.
//
// Observation: every observed field is set through one compare-and-set helper and reports a change with
// changed(Field) only when the value differs; `library` is the exception and reports every assignment.
// Setters with a side effect (a setting written, the selection rules) run it whether or not the value
// changed.
//
// The model's operations are spread over member files by topic: AppModel.cpp (state, loading, watching,
// reports), AppModelSelection.cpp, AppModelWindow.cpp, AppModelUndo.cpp, AppModelEditor.cpp (the editor
// road), AppModelOutside.cpp (outside changes), AppModelLibrary.cpp (library operations) and
// AppModelOrder.cpp (sort modes and manual order).
class AppModel : public QObject {
    Q_OBJECT
public:
    enum class Field {
        library,
        // selection
        sidebarScrollTarget,
        sidebarSelection,
        selectedPageID,
        expandedIDs,
        selectedPageOrder,
        openPage,
        todosChanged,
        // window
        showClaudePanel,
        errorMessage,
        pendingLocalOpen,
        errorDetails,
        showingErrorDetails,
        focusTitleRequested,
        renamingID,
        statusMessage,
        activeSheet,
        showPalette,
        onboardingVisible,
        freshPageID,
        templateOfferPageID,
        meetingNotePages,
        exampleLinkHidden,
        importSummary,
        layerMode,
        formatState,
        editLinkRequest,
        findVisible,
        findShowsReplace,
        findText,
        replaceText,
        findCaseSensitive,
        findCount,
        findCurrent,
        // undo and focus
        libraryUndoTitle,
        libraryRedoTitle,
        textInputFocused,
    };
    Q_ENUM(Field)

    using Options = AppModelOptions;

    // `editor` is the one editor page; it must outlive the model (null: no editor, calls are skipped).
    AppModel(const QString &root, EditorBridge *editor, Options options, Prefs &prefs, Clock &clock,
             QObject *parent = nullptr);
    AppModel(const QString &root, EditorBridge *editor, Options options = {});
    ~AppModel() override;

    // ================================================================ Owned collaborators
    LibraryStore &store() const { return *m_store; }
    EditorBridge *editor() const { return m_editor; }
    Prefs &prefs() const { return m_prefs; }
    Clock &clock() const { return m_clock; }
    UndoManager &libraryUndo() { return m_libraryUndo; }

    // ================================================================ Library and loading
    const LibrarySnapshot &library() const { return m_library; }
    // Every assignment notifies, whether or not the snapshot differs, and raises libraryVersion.
    void setLibrary(LibrarySnapshot snapshot);
    int libraryVersion() const { return m_libraryVersion; }
    // True once a snapshot of the real folder has been applied; never false again.
    bool libraryLoaded() const { return m_libraryLoaded; }

    // Scans off the main thread and applies the snapshot unless a newer load replaced this one.
    // `first` also restores the saved selection when it lands.
    void reloadInBackground(bool first);
    // Scans on the main thread and applies at once.
    void reload();
    // Now when the library is loaded, else once after the next applied snapshot.
    void whenLibraryLoaded(std::function<void()> action);

    // ================================================================ Watching and bulk work
    void startWatching();
    bool isWatching() const { return m_watcher != nullptr; }
    // For writers that change many files at once: pauses watching and library undo until bulkWorkDone().
    void stopWatchingDuringBulkWork();
    void bulkWorkDone();
    int bulkWrites() const { return m_bulkWrites; }
    // One batch of changed paths from the watcher.
    void filesChanged(const QStringList &paths);
    // Every file the application writes into the library is recorded here first, so that the watcher's
    // echo of it is ignored for a few seconds.
    void recordOwnWrite(const QString &path);
    QHash<QString, QDateTime> ownWrites;

    // ================================================================ Messages
    // Shows an error: a plain sentence, with the redacted technical text as details when it says more.
    void report(const std::exception &error);
    const std::optional<QString> &statusMessage() const { return m_statusMessage; }
    void setStatusMessage(const std::optional<QString> &v) { assign(m_statusMessage, v, Field::statusMessage); }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString> &v) { assign(m_errorMessage, v, Field::errorMessage); }
    const std::optional<QString> &errorDetails() const { return m_errorDetails; }
    void setErrorDetails(const std::optional<QString> &v) { assign(m_errorDetails, v, Field::errorDetails); }
    bool showingErrorDetails() const { return m_showingErrorDetails; }
    void setShowingErrorDetails(bool v) { assign(m_showingErrorDetails, v, Field::showingErrorDetails); }

    // ================================================================ Selection
    const std::optional<SidebarItem> &sidebarSelection() const { return m_sidebarSelection; }
    // Stores the value, then runs the selection rules against the previous value.
    void setSidebarSelection(const std::optional<SidebarItem> &item);
    const std::optional<QString> &selectedPageID() const { return m_selectedPageID; }
    void setSelectedPageID(const std::optional<QString> &v) { assign(m_selectedPageID, v, Field::selectedPageID); }
    const QSet<QString> &expandedIDs() const { return m_expandedIDs; }
    // Also writes "expandedIDs", on every assignment.
    void setExpandedIDs(const QSet<QString> &ids);
    const QStringList &selectedPageOrder() const { return m_selectedPageOrder; }
    void setSelectedPageOrder(const QStringList &v) { assign(m_selectedPageOrder, v, Field::selectedPageOrder); }
    const std::optional<QString> &sidebarScrollTarget() const { return m_sidebarScrollTarget; }
    void setSidebarScrollTarget(const std::optional<QString> &v)
    {
        assign(m_sidebarScrollTarget, v, Field::sidebarScrollTarget);
    }

    std::optional<PageInfo> selectedPage() const;
    std::optional<QString> selectedSectionID() const;
    std::optional<SectionInfo> selectedSection() const;
    std::optional<QString> selectedNotebookID() const;
    // "Summarize 3 notes" while several pages are selected.
    std::optional<QString> summarizeTitle() const;

    // Opens the section's remembered page, else its first page; closes the editor for an empty section.
    void selectPageInSection(const QString &sectionID);
    void persistSelection();
    void restoreSelection();
    void repairSelection();

    // ================================================================ Editor road
    // Opening pages in the editor, saving typing, and following outside changes of the open page
    // (AppModelEditor.cpp, AppModelOutside.cpp).
    const std::optional<OpenPage> &openPage() const { return m_openPage; }
    void setOpenPage(const std::optional<OpenPage> &v) { assign(m_openPage, v, Field::openPage); }

    void openPageByID(const QString &id, bool focusTitle = false, const std::optional<QString> &reveal = {});
    // Pushes a page's body into the editor; only the newest of overlapping loads reaches it.
    QFuture<void> loadEditorContent(const QString &body, const QString &pageURL, bool undoable);
    void closeEditor();
    // Keeps the page body the editor reported and writes it after a pause.
    void editorChanged(const QString &body);
    // Writes the pending body now; nothing when none is pending. Bodies whose save failed earlier are
    // tried again first.
    void flushPendingSave();
    // Forgets the pending body without writing it.
    void discardPendingSave();
    // Asks the editor for the change it still holds and waits for it, at most `within`. Writes nothing.
    QFuture<void> flushEditor(std::chrono::milliseconds within);
    // Quitting: the editor hands over its last typing (waited for at most 2 s), the pending body is
    // written and the quit hooks run. The application ends only after the returned future finishes.
    QFuture<void> prepareForQuit();
    // Replaces the page's entry in the snapshot by a changed copy; nothing for an unknown id.
    void updatePageInfo(const QString &pageID, const std::function<void(PageInfo &)> &change);
    // After a reload caused by an outside change: the editor follows the file, or, when the file
    // changed under unsaved typing, the other version is kept as a " (conflict)" page.
    QFuture<void> openPageChangedOnDisk();
    void reloadOpenPageIfChangedOnDisk();
    // Saves the typing of a page that vanished from the library into a new page.
    void keepTypingOfVanishedPage();
    // Asks the editor for the find bar's count and current match while the bar shows.
    void refreshFindStatus();

    std::optional<QString> pendingBody;
    std::optional<QString> pendingBodyPageID;
    ScheduledCall saveTask;
    QHash<QString, QString> lastWrittenBody;
    // Typing whose save failed (full disk, read-only file) and that the editor has moved on from, per page
    // id; kept until a save succeeds or a rescue page holds it.
    QHash<QString, QString> unsavedBodies;
    int editorLoadToken = 0;
    std::optional<QString> editorPageID;
    std::optional<QString> editorBase;
    // Run once the newest load has put its content into the editor (the calendar marks join here).
    std::vector<std::function<void()>> afterEditorLoad;

    // ================================================================ Window state, sheets, colours
    bool showClaudePanel() const { return m_showClaudePanel; }
    void setShowClaudePanel(bool v); // also writes "showClaudePanel"
    LayerMode layerMode() const { return m_layerMode; }
    void setLayerMode(LayerMode v); // also writes "layerMode"
    const std::optional<AppSheet> &activeSheet() const { return m_activeSheet; }
    void setActiveSheet(const std::optional<AppSheet> &v) { assign(m_activeSheet, v, Field::activeSheet); }
    bool showPalette() const { return m_showPalette; }
    void setShowPalette(bool v) { assign(m_showPalette, v, Field::showPalette); }
    bool onboardingVisible() const { return m_onboardingVisible; }
    void setOnboardingVisible(bool v) { assign(m_onboardingVisible, v, Field::onboardingVisible); }
    const std::optional<QString> &importSummary() const { return m_importSummary; }
    void setImportSummary(const std::optional<QString> &v) { assign(m_importSummary, v, Field::importSummary); }
    const QSet<QString> &meetingNotePages() const { return m_meetingNotePages; }
    void setMeetingNotePages(const QSet<QString> &v) { assign(m_meetingNotePages, v, Field::meetingNotePages); }
    const std::optional<QString> &templateOfferPageID() const { return m_templateOfferPageID; }
    void setTemplateOfferPageID(const std::optional<QString> &v)
    {
        assign(m_templateOfferPageID, v, Field::templateOfferPageID);
    }
    bool focusTitleRequested() const { return m_focusTitleRequested; }
    void setFocusTitleRequested(bool v) { assign(m_focusTitleRequested, v, Field::focusTitleRequested); }
    const std::optional<QString> &freshPageID() const { return m_freshPageID; }
    void setFreshPageID(const std::optional<QString> &v) { assign(m_freshPageID, v, Field::freshPageID); }
    bool exampleLinkHidden() const { return m_exampleLinkHidden; }
    void setExampleLinkHidden(bool v) { assign(m_exampleLinkHidden, v, Field::exampleLinkHidden); }
    int editLinkRequest() const { return m_editLinkRequest; }
    void setEditLinkRequest(int v) { assign(m_editLinkRequest, v, Field::editLinkRequest); }
    const EditorFormatState &formatState() const { return m_formatState; }
    void setFormatState(const EditorFormatState &v) { assign(m_formatState, v, Field::formatState); }
    const std::optional<QString> &renamingID() const { return m_renamingID; }
    void setRenamingID(const std::optional<QString> &v) { assign(m_renamingID, v, Field::renamingID); }
    const std::optional<QString> &pendingLocalOpen() const { return m_pendingLocalOpen; }
    void setPendingLocalOpen(const std::optional<QString> &v) { assign(m_pendingLocalOpen, v, Field::pendingLocalOpen); }
    int todosChanged() const { return m_todosChanged; }
    void setTodosChanged(int v) { assign(m_todosChanged, v, Field::todosChanged); }

    bool findVisible() const { return m_findVisible; }
    void setFindVisible(bool v) { assign(m_findVisible, v, Field::findVisible); }
    bool findShowsReplace() const { return m_findShowsReplace; }
    void setFindShowsReplace(bool v) { assign(m_findShowsReplace, v, Field::findShowsReplace); }
    const QString &findText() const { return m_findText; }
    void setFindText(const QString &v) { assign(m_findText, v, Field::findText); }
    const QString &replaceText() const { return m_replaceText; }
    void setReplaceText(const QString &v) { assign(m_replaceText, v, Field::replaceText); }
    bool findCaseSensitive() const { return m_findCaseSensitive; }
    void setFindCaseSensitive(bool v) { assign(m_findCaseSensitive, v, Field::findCaseSensitive); }
    int findCount() const { return m_findCount; }
    void setFindCount(int v) { assign(m_findCount, v, Field::findCount); }
    int findCurrent() const { return m_findCurrent; }
    void setFindCurrent(int v) { assign(m_findCurrent, v, Field::findCurrent); }

    // Not observed: the window hands the theme in; the editor page gets its colours when it changes.
    const ThemePalette &palette() const { return m_palette; }
    void setPalette(const ThemePalette &palette);

    // The least-used colour of the new-notebook order, ties going to the earlier one.
    QString nextNotebookColor() const;
    static std::optional<RGBColor> color(const std::optional<QString> &name) { return NamedColors::color(name); }

    // Installed by the main window: opens a window by its identifier.
    std::function<void(const QString &windowID)> openWindowByID;
    // Opens a file with its default application.
    std::function<void(const QString &file)> openFile;

    // ================================================================ Links, tags, note mode and local files
    // Replaces the page's tag list (normalised, empty and repeated tags dropped) and stamps "modified".
    void setTags(const QStringList &tags, const QString &pageID);
    // Sets or removes the page's note mode; nothing else of the page changes.
    void setMode(const std::optional<QString> &mode, const QString &pageID);
    // The user said "Open" to the local file that waited for confirmation.
    void openPendingLocal();
    // The sentence under "Open this file?".
    static QString localOpenWarning(const QString &url, const QString &library);
    // Whether opening the file could run a program.
    static bool canRun(const QString &url);

    // Follows a link clicked in a page: another page, a file, or a web or mail address.
    void openLink(const QString &link);
    // Shows the example link on the user's first page until they type on it.
    void offerExample(const QString &pageID);
    bool showsExampleLink() const;
    // The example link's action: the guided first pass on the sample page.
    QFuture<void> showExample();

    // The hand-over of a selection to research, for the research engine.
    struct ResearchRequest {
        QString request;
        QString subject;
        std::optional<QString> pageID;
        ResearchKind kind = ResearchKind::topic;
        bool operator==(const ResearchRequest &) const = default;
    };
    // Researches the given text, or the editor's selection; resolves to the request that was sent,
    // nothing when there was nothing to research.
    QFuture<std::optional<ResearchRequest>> researchSelection(std::optional<ResearchKind> kind,
                                                             std::optional<QString> text = std::nullopt);

    // Installed by the parts that are not built yet; unset, their step is skipped.
    // The research engine takes a request (starting its card).
    std::function<void(const ResearchRequest &)> startResearch;
    // The guided first pass on the sample page: the page it used and a sentence when something went wrong.
    struct ExampleTour {
        std::optional<QString> pageID;
        std::optional<QString> problem;
    };
    std::function<QFuture<ExampleTour>()> runExampleTour;
    // Opens a web or mail address with the desktop's handler.
    std::function<void(const QString &url)> openWebLink = &AppModel::openWithDesktop;

    // ================================================================ Library undo and redo
    enum class TextFocus { none, editor, textField };

    const std::optional<QString> &libraryUndoTitle() const { return m_libraryUndoTitle; }
    const std::optional<QString> &libraryRedoTitle() const { return m_libraryRedoTitle; }
    bool textInputFocused() const { return m_textInputFocused; }
    void setTextInputFocused(bool v) { assign(m_textInputFocused, v, Field::textInputFocused); }
    // The window that holds the main window's content, kept by the window itself.
    QPointer<QObject> mainWindowRef;
    // Installed by the window: what has the keyboard focus now, and how to send the focused text field an
    // edit action ("undo:" or "redo:"). Without them the focus counts as none.
    std::function<TextFocus()> textFocus;
    std::function<void(const QString &action)> sendToFocusedTextField;

    // Runs `change` as one undo step named `name`; nested calls join the outer step.
    void undoable(const QString &name, const std::function<void()> &change);
    // “Title” of a notebook, group, section or page; “” for an unknown id, empty for none.
    QString undoTitle(const std::optional<QString> &id) const;
    void undoCommand();
    void redoCommand();
    void refreshUndoState();

    // ================================================================ Library operations
    // Creating and changing notebooks, section groups, sections and pages (AppModelLibrary.cpp), and
    // sort modes and manual order (AppModelOrder.cpp). None of them throws: failures go to report().
    // Renames, moves, reordering, indenting, promoting and deletes are library undo steps; creating,
    // pinning, colours and sort modes are not.

    // What the library operations need to know of the meeting recorder: while it is anything but idle,
    // the page it writes into (with its ancestors and folders) can't be deleted.
    struct RecorderState {
        enum class Phase { idle, starting, recording, finishing };
        Phase phase = Phase::idle;
        std::optional<QString> pageID;
    };
    RecorderState recorder;

    // Creating. No section means the selected one, else the library's first.
    std::optional<PageInfo> createPage(const std::optional<QString> &sectionID, const QString &title,
                                       const QString &body = QString(),
                                       const std::optional<QString> &parentID = std::nullopt,
                                       const QStringList &tags = {}, const std::optional<QString> &mode = std::nullopt,
                                       bool open = true);
    std::optional<PageInfo> createSubpage(const QString &pageID);
    // `containerID` is a notebook or a section group.
    std::optional<SectionInfo> createSection(const QString &containerID, const QString &title);
    // The group comes with a first section "New Section".
    std::optional<GroupInfo> createGroup(const QString &containerID, const QString &title);
    // No colour means the next one of the new-notebook order.
    std::optional<NotebookInfo> createNotebook(const QString &title, const std::optional<QString> &color,
                                               const QString &sectionTitle);
    // The folder of a notebook or section group.
    std::optional<QString> containerURL(const QString &id) const;
    // The folder and kind of a notebook, section group or section.
    std::optional<std::pair<QString, FolderKind>> folder(const QString &id) const;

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
    // Makes the page a subpage of the nearest page above it at the same depth.
    void indentPage(const QString &id);
    // Gives the page its parent's parent, or makes it top-level.
    void outdentPage(const QString &id);
    // The page and all its subpages go to the Trash.
    void deletePage(const QString &id);
    void deleteNotebook(const QString &id);
    void deleteGroup(const QString &id);
    void deleteSection(const QString &id);

    // Pinning and colours, written directly.
    void setPinnedPage(const QString &id, bool pinned);
    void setPinnedFolder(const QString &id, bool pinned);
    void setColorPage(const QString &id, const std::optional<QString> &color);
    void setColorFolder(const QString &id, const std::optional<QString> &color);

    // Sort modes and manual order. Offsets and destinations count rows as the list shows them.
    SortMode sortMode(const SortList &list) const;
    void setSortMode(SortMode mode, const SortList &list);
    // Freezes the order shown as the list's manual order.
    void saveCurrentSortAsManual(const SortList &list);
    // A section's page list as shown: subpages under their parents.
    QList<Sorting::PageRow> pageRows(const QString &sectionID) const;
    void moveNotebooks(const QList<int> &offsets, int destination);
    void moveChildren(const QString &containerID, const QList<int> &offsets, int destination);
    // Moves the row at the first offset together with its subpages.
    void movePages(const QString &sectionID, const QList<int> &offsets, int destination);

    // ================================================================ Hook lists
    // Append-only; each list runs in the order of appending, on the main thread. An action that needs
    // the model holds it weakly (QPointer).
    std::vector<std::function<void(const PageInfo &, const PageDocument &)>> afterPageSaved;
    std::vector<std::function<void()>> afterLibraryReload;
    std::vector<std::function<void(const QStringList &paths)>> externalPathsChanged;
    std::vector<std::function<void()>> onEditorTyping;
    std::vector<std::function<void()>> onParagraphEnd;
    std::vector<std::function<void(const QString &pageID)>> onLeavePage;
    std::vector<std::function<void(const QString &pageID)>> onOpenPage;
    std::vector<std::function<void()>> quitHooks;

Q_SIGNALS:
    void changed(AppModel::Field field);

private:
    template <class T>
    void assign(T &slot, const T &value, Field field)
    {
        if (slot == value)
            return;
        slot = value;
        Q_EMIT changed(field);
    }
    template <class... Hook, class... Args>
    static void runHooks(const std::vector<std::function<void(Hook...)>> &hooks, const Args &...args)
    {
        // An action may append to the list it runs from; copies keep the running one alive.
        const size_t count = hooks.size();
        for (size_t i = 0; i < count; ++i) {
            const auto hook = hooks[i];
            hook(args...);
        }
    }

    // Assigns a scanned snapshot, restores the saved selection when that still waits, repairs the
    // selection and runs the reload hooks.
    void applySnapshot(LibrarySnapshot snapshot);
    void cancelReloadTask();
    void debouncedReload(quint64 generation);
    void sidebarSelectionChanged(const std::optional<SidebarItem> &previous);
    void replayLibraryChange(const std::vector<FileJournal::Entry> &entries, const QString &name, bool forward);

    // ---------------------------------------------------------------- Editor road
    enum class SaveOutcome { written, failed, missing };
    struct OwnWriteStamp {
        qint64 mtimeNanoseconds = 0;
        qint64 size = -1; // -1: no file
        bool operator==(const OwnWriteStamp &) const = default;
    };
    void wireEditor();
    // The link and research callbacks of the editor.
    void wirePageCallbacks();
    static void openWithDesktop(const QString &url);
    // Library operations' helpers (AppModelLibrary.cpp, AppModelOrder.cpp).
    bool holdsRecording(const std::optional<QSet<QString>> &sectionIDs, const QSet<QString> &pageIDs);
    void renameFolder(const QString &id, FolderKind kind, const QString &title);
    void deleteFolder(const QString &id, FolderKind kind);
    void setPageKey(const QString &id, const QString &key, const std::optional<QString> &raw);
    void setFolderKey(const QString &id, const QString &key, const std::optional<QString> &raw);
    void applyFolderOrder(const QStringList &folders, const SortList &list);
    QList<ContainerChild> sortedChildren(const QString &containerID) const;
    // The editor's address of a folder of the library ("velt://lib/…/").
    QString libraryAddress(const QString &folder) const;
    std::optional<QString> pageURL(const QString &pageID) const;
    SaveOutcome writeBody(const QString &pageID, const QString &body);
    void saveFailed(const QString &pageID, const std::exception &error);
    void retryUnsavedBodies();
    void showReadFailure(const std::exception &error);
    std::optional<QString> storeAttachment(const std::function<QString(const QString &page)> &store);
    void keepConflictCopy(const PageInfo &page, const QString &diskBody);
    // Files the model wrote, with what they looked like right after: an event on such a file counts as
    // outside once the file differs from that.
    QHash<QString, OwnWriteStamp> m_ownWriteStamps;
    static OwnWriteStamp stampOf(const QString &path);
    void noteOwnWriteStamp(const QString &path);
    std::optional<QString> m_failingSaveID;
    // The editor shows nothing editable because the page chosen could not be read.
    bool m_editorLocked = false;

    Prefs &m_prefs;
    Clock &m_clock;
    EditorBridge *m_editor;
    bool m_watchEnabled;
    std::shared_ptr<LibraryStore> m_store;
    UndoManager m_libraryUndo{100};

    LibrarySnapshot m_library;
    int m_libraryVersion = 0;
    bool m_libraryLoaded = false;
    // The saved selection waits for the first applied snapshot, whichever load delivers it.
    bool m_restorePending = false;
    // The one pending load: a background scan or a debounced reload. Starting either cancels the
    // other by moving the generation on.
    enum class PendingLoad { none, background, debounced };
    PendingLoad m_pendingLoad = PendingLoad::none;
    quint64 m_reloadGeneration = 0;
    ScheduledCall m_reloadSleep;
    std::unique_ptr<FileWatcher> m_watcher;
    int m_bulkWrites = 0;

    std::optional<QString> m_sidebarScrollTarget;
    std::optional<SidebarItem> m_sidebarSelection;
    std::optional<QString> m_selectedPageID;
    QSet<QString> m_expandedIDs;
    QStringList m_selectedPageOrder;
    std::optional<OpenPage> m_openPage;
    int m_todosChanged = 0;

    bool m_showClaudePanel = true;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_pendingLocalOpen;
    std::optional<QString> m_errorDetails;
    bool m_showingErrorDetails = false;
    bool m_focusTitleRequested = false;
    std::optional<QString> m_renamingID;
    std::optional<QString> m_statusMessage;
    std::optional<AppSheet> m_activeSheet;
    bool m_showPalette = false;
    bool m_onboardingVisible = false;
    std::optional<QString> m_freshPageID;
    std::optional<QString> m_templateOfferPageID;
    QSet<QString> m_meetingNotePages;
    bool m_exampleLinkHidden = false;
    std::optional<QString> m_importSummary;
    LayerMode m_layerMode = LayerMode::split;
    EditorFormatState m_formatState;
    int m_editLinkRequest = 0;
    bool m_findVisible = false;
    bool m_findShowsReplace = false;
    QString m_findText;
    QString m_replaceText;
    bool m_findCaseSensitive = false;
    int m_findCount = 0;
    int m_findCurrent = -1;
    ThemePalette m_palette = ThemePalette::graphite();

    std::optional<QString> m_libraryUndoTitle;
    std::optional<QString> m_libraryRedoTitle;
    bool m_textInputFocused = false;
};
