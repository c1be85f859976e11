#pragma once

#include "App/Core/SidebarItem.h"
#include "Platform/Clock.h"
#include "Platform/LatestRequest.h"
#include "Storage/LibraryModel.h"
#include "Storage/LibrarySnapshot.h"
#include "Storage/PageDocument.h"

#include <QFuture>
#include <QHash>
#include <QObject>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class EditorBridge;
class LibrarySession;
class LibraryStore;
class QThreadPool;
class Messages;
class Prefs;
class Selection;
class VeltError;
class WindowState;

// The page loaded in the editor.
struct OpenPage {
    QString id;
    QString url; // the page's ".md" file
    PageDocument doc;
    bool operator==(const OpenPage &) const = default;
};

// The editor road: which page is open, what the user types kept and written after a pause (or at once
// whenever the editor is about to show something else), typing whose save failed kept until a save or a
// rescue page holds it, and what happens to the open page when another program changes the library. Also the
// rule of which page a selection opens.
// Thread: main thread only; editor results land through `.then(this, …)` with a load ticket; the timed save
// is written on the save writer's thread (setSaveWriter) and lands back here. Failure: its operations never
// throw; failures go to Messages.
class EditorSession : public QObject {
    Q_OBJECT
public:
    // `editor` is the one editor page; it must outlive the session (null: no editor, calls are skipped).
    EditorSession(LibrarySession &library, Selection &selection, WindowState &window, Messages &messages,
                  Prefs &prefs, Clock &clock, EditorBridge *editor, QObject *parent = nullptr);
    ~EditorSession() override;

    EditorBridge *editor() const { return m_editor; }

    // Where the save after a pause (and at a blur) is read, written and synced: a pool of one thread, so
    // that the window never waits for the disk and one save lands after another, in order. Null (the
    // default): on the main thread. Every other save, and every flush, first waits for the one under way.
    void setSaveWriter(QThreadPool *writer) { m_saveWriter = writer; }
    // The application's save writer: one thread, waited for as the application ends.
    static QThreadPool &saveWriterThread();
    // The page whose typing the save writer holds and has not reported on disk yet.
    std::optional<QString> pageBeingSaved() const;
    // Waits on this thread, without running the event loop (so a loop over the snapshot stays on what it
    // walks), for the save writer's save and takes in its outcome; nothing when none is under way. Its
    // typing is then written, or pending again (another program's change to compare, a failed write).
    void settleSaveUnderWay();

    // Whether an operation's page write can go to the save writer (writePageAhead) instead of holding the window.
    bool writesAhead() const { return m_saveWriter != nullptr; }
    // An operation's write of one page (a new page, a rename) on the save writer's thread: after the saves
    // handed to it before, before those handed to it later, so that writes to a page keep their order and the
    // window goes on meanwhile. `write` runs there on the writer's store; `landed` runs back here with what
    // it threw (none: written). `opensAs`: a new page's document, which opening the page shows until its
    // file is written. Whoever writes or reads the library's files on this thread takes the outcomes in
    // first (settlePageWrites). Without a save writer it is written at once. Without `opensAs` the write moves
    // the page (a rename): its typing waits for the landing before going to the writer, since the move may point
    // its links elsewhere (pageLinksMoved).
    void writePageAhead(const QString &pageID, std::function<void(LibraryStore &)> write,
                        std::function<void(const VeltError *failure)> landed,
                        const std::optional<PageDocument> &opensAs = std::nullopt);
    // Waits on this thread, without running the event loop, for the page writes handed to the save writer
    // (with `pageID`: up to the last of that page's), and takes in their outcomes in the order they were
    // handed over.
    void settlePageWrites(const std::optional<QString> &pageID = std::nullopt);
    // A rename moved the page to `url` and its attachment folder from "<fromStem>.assets" to "<toStem>.assets",
    // pointing the file's links there: `written` is the file now. The page's typing made against the old folder
    // (waiting, kept after a failure, shown and still to be handed over by the editor) follows the folder, so
    // that it neither takes the rewritten links for another program's change nor writes links to a folder gone.
    void pageLinksMoved(const QString &pageID, const QString &url, const PageDocument &written, const QString &fromStem,
                        const QString &toStem);

    const std::optional<OpenPage> &openPage() const { return m_openPage; }
    void setOpenPage(const std::optional<OpenPage> &page);

    void openPageByID(const QString &id, bool focusTitle = false, const std::optional<QString> &reveal = {});
    // Opens the page for the user to type into at once: the editor takes the keyboard now, the page's body
    // the caret once shown, and what is typed meanwhile lands there.
    void openPageForTyping(const QString &id);
    // Pushes a page's body into the editor; only the newest of overlapping loads reaches it.
    QFuture<void> loadEditorContent(const QString &body, const QString &pageURL, bool undoable);
    void closeEditor();
    // Keeps the page body the editor reported, at that version of the editor's text, and writes it after a pause.
    void editorChanged(const QString &body, int version);
    // Writes the pending body now; nothing when none is pending. Bodies whose save failed earlier are
    // tried again first, after the save writer's save under way.
    void flushPendingSave();
    // The save after a pause: the pending body goes to the save writer, or is written now without one (or
    // when it needs the main thread: a page gone, another page's typing waiting).
    void saveAfterPause();
    // Forgets the pending body without writing it.
    void discardPendingSave();
    // Asks the editor for the change it still holds and waits for it, at most `within`. Writes nothing.
    QFuture<void> flushEditor(std::chrono::milliseconds within);
    // Quitting: the editor hands over its last typing (waited for at most 2 s), the pending body is
    // written and quitting() is told. The application ends only after the returned future finishes.
    QFuture<void> prepareForQuit();
    // After a reload caused by an outside change: the editor follows the file, or, when the file
    // changed under unsaved typing, the other version is kept as a " (conflict)" page.
    QFuture<void> openPageChangedOnDisk();
    // While no typing is pending: the open page takes in its file's front matter and body. The editor
    // takes the body only on top of the text the session has (editorVersion); when the user typed since,
    // that typing is saved and the file's text kept as a conflict page instead. `disk`: the file as the
    // caller has just read it, so that it is not read twice.
    void reloadOpenPageIfChangedOnDisk(std::optional<PageDocument> disk = std::nullopt);
    // Saves the typing of a page that vanished from the library into a new page.
    void keepTypingOfVanishedPage();
    // The body just written to or read from the page's file, against which typing and outside changes
    // are compared.
    void noteWrittenBody(const QString &pageID, const QString &body);

    // A change of a page's text made on the user's behalf (accepting a clean version, restoring a backup):
    // written at once unless the file holds it already, stamped "modified"; the open page, the snapshot and
    // pageSaved() follow. Throws the store's VeltError, and nothing changes then. The editor is left alone:
    // followOnBehalf() brings the text into it.
    PageDocument writeOnBehalf(const QString &pageID, const QString &body);
    // The editor takes `body` only while it still holds the text of version `over` (the one the caller
    // flushed and based its change on); false when the user typed since, whose typing the editor hands over
    // to be saved instead. True at once when the editor does not hold the page.
    QFuture<bool> followOnBehalf(const QString &pageID, const QString &body, int over);

    // Tells pageSaved() for the open page after an operation rewrote its front matter.
    void reportSaved(const QString &pageID);

    // Opens the section's remembered page, else its first page; closes the editor for an empty section.
    void selectPageInSection(const QString &sectionID);
    // Selects a folder the user has just made: its empty section is no reason to take away the page
    // they were reading or typing into, so the open page stays.
    void selectNewFolder(const SidebarItem &item);
    // Opens the page stored at the end of the last run, else selects the first section.
    void restoreSelection();
    // The first applied snapshot, whichever load delivers it, restores the stored selection.
    void restoreAtFirstLoad() { m_restorePending = true; }

    const std::optional<QString> &pendingBody() const { return m_pendingBody; }
    const std::optional<QString> &pendingBodyPageID() const { return m_pendingBodyPageID; }
    // Typing whose save failed (full disk, read-only file) and that the editor has moved on from, per page id.
    const QHash<QString, QString> &unsavedBodies() const { return m_unsavedBodies; }
    std::optional<QString> lastWrittenBody(const QString &pageID) const;
    // The version of the editor's text (EditorBridge::documentVersion) that the session last took in: the
    // text its load set, or the body the editor last reported. A later change with a lower version was
    // made before that load (and belongs to the page the editor held then); one with a higher version on
    // top of it.
    int editorVersion() const { return m_editorVersion; }
    // The page the editor holds, and the address its relative links resolve from.
    const std::optional<QString> &editorPageID() const { return m_editorPageID; }
    const std::optional<QString> &editorBase() const { return m_editorBase; }

    // "A page file reads as nothing at all": no page the library knows looks like that (the scan gives
    // every page an id), so it is another program caught halfway through writing it.
    static bool readsAsBlank(const PageDocument &doc) { return doc.meta.isEmpty() && doc.body.isEmpty(); }

Q_SIGNALS:
    void openPageChanged();
    // A page became the open page, before its content reaches the editor.
    void pageOpened(const QString &pageID);
    // The open page is about to give way to another; its typing has been written.
    void leavingPage(const QString &pageID);
    void pageSaved(const PageInfo &page, const PageDocument &doc);
    // The newest load has put its content into the editor.
    void contentLoaded();
    // The editor reported new typing of the open page.
    void bodyEdited();
    // The last typing is written and the application is about to end.
    void quitting();

private:
    enum class SaveOutcome { written, failed, missing };
    const LibrarySnapshot &snapshot() const;
    void wireEditor();
    void followReload();
    void closeVanishedPage();
    void followOutsideChanges(LatestRequest::Ticket burst);
    void sidebarSelectionChanged(const std::optional<SidebarItem> &previous);
    // The editor's address of a folder of the library ("velt://lib/…/").
    QString libraryAddress(const QString &folder) const;
    std::optional<QString> pageURL(const QString &pageID) const;
    SaveOutcome writeBody(const QString &pageID, const QString &body);
    // The page file now holds `doc`: the open page, the page's modified date and pageSaved() follow.
    void pageWritten(const QString &pageID, const PageDocument &doc);
    void saveFailed(const QString &pageID, const VeltError &error);
    struct TypedSave;
    struct SaveUnderWay;
    struct PageWrite;
    void pageWriteLanded(const std::shared_ptr<PageWrite> &write);
    // Page writes handed to the save writer whose outcome is not taken in yet, oldest first.
    std::deque<std::shared_ptr<PageWrite>> m_pageWrites;
    // What new pages whose files are not written yet open with.
    QHash<QString, PageDocument> m_documentsAhead;
    // Whether typing of the page waits for a rename of it handed to the writer.
    bool typingWaitsFor(const QString &pageID) const;
    // The open page's moved attachment folder (from stem, to stem) until the editor shows the links followed:
    // text it hands over meanwhile is followed on its way in.
    QHash<QString, std::pair<QString, QString>> m_linksMoving;
    void followMovedLinksInEditor(const QString &pageID);
    // What follows a save that reached the file (or found the file holding it): `conflictCopy` names the
    // page that keeps another program's version.
    SaveOutcome saveReached(const QString &pageID, const TypedSave &save, const std::optional<QString> &conflictCopy);
    void saveLanded(const std::shared_ptr<SaveUnderWay> &save, bool waited);
    std::shared_ptr<LibraryStore> writerStore();
    void retryUnsavedBodies();
    void showReadFailure(const VeltError &error);
    std::optional<QString> storeAttachment(const std::function<QString(const QString &page)> &store);
    // Keeps another program's text of the page as a " (conflict)" page beside it and gives that page's
    // title; throws when it can't be made.
    QString keepConflictCopy(const PageInfo &page, const QString &diskBody);
    void followFileInEditor(const QString &id, const QString &url, const PageDocument &doc);
    void scheduleSave();

    LibrarySession &m_library;
    Selection &m_selection;
    WindowState &m_window;
    Messages &m_messages;
    Prefs &m_prefs;
    Clock &m_clock;
    EditorBridge *m_editor;

    std::optional<OpenPage> m_openPage;
    std::optional<QString> m_pendingBody;
    std::optional<QString> m_pendingBodyPageID;
    ScheduledCall m_saveTask;
    QThreadPool *m_saveWriter = nullptr;
    // The save writer's own store: the shared one records into the undo journal and the own-write records
    // on the main thread.
    std::shared_ptr<LibraryStore> m_writerStore;
    std::shared_ptr<SaveUnderWay> m_saveUnderWay;
    // A pause ended while the writer was busy: the next save follows as soon as it lands.
    bool m_saveAgain = false;
    QHash<QString, QString> m_lastWrittenBody;
    QHash<QString, QString> m_unsavedBodies;
    LatestRequest m_loads;
    std::optional<QString> m_editorPageID;
    std::optional<QString> m_editorBase;
    int m_editorVersion = 0;
    // The page the editor held before the text of m_editorVersion was set: changes made before that set
    // are its typing.
    std::optional<QString> m_editorPageBefore;
    // Notes what the editor holds once a set of its text at `version` has landed.
    void editorTook(const std::optional<QString> &pageID, int version);
    std::optional<QString> m_failingSaveID;
    // When the first change that is not on disk yet came: a long burst of typing is still written every
    // couple of seconds, not only once it pauses.
    std::optional<QDateTime> m_unsavedSince;
    // The recovered page that the editor went on with after another program removed its page, until
    // the page joins the snapshot (the rescue may run inside a reload, which can't list it yet).
    std::optional<QString> m_rescuedPageID;
    void continueOnRescuedPage(const QString &vanishedID, const QString &path, const QString &id, const QString &body);
    // The editor shows nothing editable because the page chosen could not be read.
    bool m_editorLocked = false;
    bool m_restorePending = false;
    bool m_keepPageForNewFolder = false;
    // Where the keyboard goes once the page's content is in: the page being opened, and its title or body.
    enum class KeyboardTo { title, body };
    std::optional<std::pair<QString, KeyboardTo>> m_keyboardAfterLoad;
    // The ticket of a load of content into the editor that has not put it in yet.
    std::optional<LatestRequest::Ticket> m_loadUnderWay;
    void keyboardOnceShown(const QString &pageID, KeyboardTo where);
    void giveKeyboard(KeyboardTo where);
};
