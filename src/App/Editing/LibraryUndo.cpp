/*
 * Records changes to the library's files as undo steps and replays them, and sends Undo and Redo
 * to whatever has the focus. undoable attaches a journal to the store while a change runs, then
 * fileStep registers what it recorded; createdFolder registers a new folder without a journal.
 * Running a step replays its entries, registers the opposite direction, reloads the library and
 * brings the open page into line. The menu titles are derived from the undo manager and the focus,
 * so refreshTitles has to follow whenever either changes.
 */
#include "App/Editing/LibraryUndo.h"

#include "App/Editing/EditorSession.h"
#include "App/Editing/EditorTexts.h"
#include "App/Library/LibrarySession.h"
#include "App/Core/Messages.h"
#include "App/Core/Observed.h"
#include "Editor/Core/EditorBridge.h"
#include "Storage/LibraryStore.h"
#include "Storage/LibrarySnapshot.h"

#include <QDir>
#include <QDirIterator>
#include <QFuture>
#include <QPointer>

namespace {

const QString kImporting = QStringLiteral("Velt is importing notes. Wait for the import to finish, then try again.");
// Also a marker: replayLibraryChange takes a replay as refused when its only problem ends in these
// words, so the wording of such problems has to end the same way.
const QString kNothingChanged = QStringLiteral("so nothing was changed.");

// What a folder holds, each file with its size, in a fixed order: enough to tell that a page was added,
// removed or rewritten inside it.
QStringList folderContents(const QString &folder)
{
    QStringList contents;
    const QDir base(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // A folder reads "drafts/" and a file of 120 bytes "drafts/a.md 120". Paths are relative
        // to the folder, so the list does not depend on where the folder stands.
        contents << base.relativeFilePath(info.filePath()) +
                        (info.isDir() ? QStringLiteral("/") : u' ' + QString::number(info.size()));
    }
    // The iterator promises no order, and two lists of the same content have to compare equal.
    contents.sort();
    return contents;
}

} // namespace

LibraryUndo::LibraryUndo(LibrarySession &library, EditorSession &editor, Messages &messages, QObject *parent)
    : QObject(parent), m_library(library), m_editor(editor), m_messages(messages)
{
}

void LibraryUndo::undoable(const QString &name, const std::function<void()> &change)
{
    LibraryStore &store = m_library.store();
    // A journal already attached means this call runs inside another undoable change: its writes
    // join that outer step, and its own name is not used.
    if (store.journal && m_library.bulkWrites() == 0) {
        change();
        return;
    }
    const std::shared_ptr<FileJournal> journal = beginStep();
    if (!journal)
        return;
    {
        store.journal = journal;
        // Detaches the journal on every way out of the block, an exception included. A journal
        // left behind would make later changes look nested and file no step.
        struct Detach {
            LibraryStore &store;
            ~Detach() { store.journal.reset(); }
        } detach{store};
        change();
    }
    // Reached after the block has detached the journal, so the recording is complete when its
    // entries are copied.
    fileStep(name, *journal);
}

std::shared_ptr<FileJournal> LibraryUndo::beginStep()
{
    if (m_library.bulkWrites() != 0) {
        m_messages.showError(kImporting);
        return nullptr;
    }
    // Typing saved now belongs to no step, so undoing the step never takes it away.
    m_editor.flushPendingSave();
    return std::make_shared<FileJournal>();
}

void LibraryUndo::fileStep(const QString &name, const FileJournal &journal)
{
    // A change that wrote nothing gets no step, which would otherwise be an Undo without effect.
    if (journal.isEmpty())
        return;
    registerReplay(journal.entries(), name, false);
    refreshTitles();
}

void LibraryUndo::createdFolder(const QString &name, const QString &folder)
{
    // Inside an undoable change the outer step stands for the creation too, so a second step would
    // undo it twice.
    if (m_library.store().journal)
        return;
    const QString path = QDir::cleanPath(folder);
    // Undoing a creation is putting the folder in the Trash, so the step is a trash that runs forward on Undo.
    const std::vector<FileJournal::Entry> entries{FileJournal::Trash{path, path, FileJournal::Identity::of(path)}};
    // The contents are listed now, so call this only when the folder is completely made: anything
    // added later counts as the user's and makes Undo refuse.
    registerReplay(entries, name, true, folderContents(path));
    refreshTitles();
}

// `forward` is the direction the entries will run when the step is next performed. Recorded
// changes start with false, as undoing runs them backwards; a created folder starts with true.
// `created` holds the folder's first contents and is set only for creations.
void LibraryUndo::registerReplay(const std::vector<FileJournal::Entry> &entries, const QString &name, bool forward,
                                 const std::optional<QStringList> &created)
{
    QPointer<LibraryUndo> self(this);
    m_manager.registerStep(name, [self, entries, name, forward, created] {
        if (self)
            self->replayLibraryChange(entries, name, forward, created);
    });
}

void LibraryUndo::replayLibraryChange(const std::vector<FileJournal::Entry> &entries, const QString &name, bool forward,
                                      const std::optional<QStringList> &created)
{
    // Typing not yet saved is written out before any file moves, while the page is still at its
    // old path.
    m_editor.flushPendingSave();
    // Creations run the other way round, so the direction alone does not tell undo from redo:
    // forward is an undo for them and a redo for everything else.
    const bool undo = created ? forward : !forward;
    if (created) {
        const FileJournal::Trash &trash = std::get<FileJournal::Trash>(entries.front());
        // Only a folder that exists and differs from its first contents is refused here, as it
        // would take newer pages to the Trash with it. A missing folder goes on to the replay.
        if (forward && LibraryStore::itemExists(trash.from) && folderContents(trash.from) != *created) {
            m_messages.showError(QStringLiteral("Couldn't undo ") + name + QStringLiteral(": ") +
                                 FileJournal::name(trash.from) +
                                 QStringLiteral(" holds pages or folders added since, ") + kNothingChanged);
            registerReplay(entries, name, !forward, created);
            return;
        }
        // After such a refused undo the folder never went to the Trash: redoing its creation has nothing
        // to bring back.
        if (!forward && trash.to == trash.from) {
            registerReplay(entries, name, !forward, created);
            return;
        }
    }
    const FileJournal::ReplayResult result = FileJournal::replay(entries, forward, m_library.store());
    const bool refused = result.problems.size() == 1 && result.problems.first().endsWith(kNothingChanged);
    // A refused step changed nothing but still moves to the other side under its name, like any replayed
    // step: kept where it was, it would stand in front of every earlier step for good.
    registerReplay(result.entries, name, !forward, created);
    // Has to come before the lookup below, which needs the library as it is after the replay to
    // find the open page by its id.
    m_library.reload();
    if (const std::optional<OpenPage> &open = m_editor.openPage()) {
        const LibrarySnapshot &library = m_library.snapshot();
        const auto it = library.pagesByID.constFind(open->id);
        if (it == library.pagesByID.constEnd()) {
            m_editor.closeEditor();
        } else {
            // The same page at a new path: the session is given the new location first, so that
            // the check for changes on disk looks at the right file.
            if (QDir::cleanPath(it->url) != QDir::cleanPath(open->url)) {
                OpenPage moved = *open;
                moved.url = it->url;
                m_editor.setOpenPage(moved);
            }
            m_editor.reloadOpenPageIfChangedOnDisk();
        }
    }
    // A step named "Rename" that was undone in part reads "Couldn't fully undo Rename: " and then
    // the problems; a refused one leaves out "fully".
    if (!result.problems.isEmpty())
        m_messages.showError(QStringLiteral("Couldn't ") + (refused ? QString() : QStringLiteral("fully ")) +
                             (undo ? QStringLiteral("undo") : QStringLiteral("redo")) + u' ' + name +
                             QStringLiteral(": ") + result.problems.join(u' '));
}

// Without an id the result is empty. An id found in none of the four tables still gives the two
// quotes, with nothing between them.
QString LibraryUndo::undoTitle(const std::optional<QString> &id) const
{
    if (!id)
        return QString();
    const LibrarySnapshot &library = m_library.snapshot();
    QString title;
    if (const auto n = library.notebooksByID.constFind(*id); n != library.notebooksByID.constEnd())
        title = n->title;
    else if (const auto g = library.groupsByID.constFind(*id); g != library.groupsByID.constEnd())
        title = g->title;
    else if (const auto s = library.sectionsByID.constFind(*id); s != library.sectionsByID.constEnd())
        title = s->title;
    else if (const auto p = library.pagesByID.constFind(*id); p != library.pagesByID.constEnd())
        title = p->title;
    return kQuoteOpen + title.trimmed() + kQuoteClose;
}

void LibraryUndo::refreshTitles()
{
    // While text has the focus, Undo and Redo belong to that text, so the library's titles are
    // withdrawn. An unset textFocus counts as no text focus.
    const bool textFocused = textFocus && textFocus() != TextFocus::none;
    const bool undoChanged = assignChanged(m_undoTitle, m_manager.canUndo() && !textFocused
                                                            ? std::optional<QString>(m_manager.undoMenuItemTitle())
                                                            : std::nullopt);
    const bool redoChanged = assignChanged(m_redoTitle, m_manager.canRedo() && !textFocused
                                                            ? std::optional<QString>(m_manager.redoMenuItemTitle())
                                                            : std::nullopt);
    // Both results are stored before this test: with the two calls inside the condition, a changed
    // undo title would skip the redo title.
    if (undoChanged || redoChanged)
        Q_EMIT titlesChanged();
}

void LibraryUndo::runLibraryStep(bool redo)
{
    // A rename still being written becomes its step first: it is the one the user means.
    m_library.settleWritesUnderWay();
    // Tested after the writes have settled, as one of them may just have become the first step. It
    // also comes before the import check, so an empty history shows no message.
    if (!(redo ? m_manager.canRedo() : m_manager.canUndo()))
        return;
    if (m_library.bulkWrites() > 0) {
        m_messages.showError(kImporting);
        return;
    }
    if (redo)
        m_manager.redo();
    else
        m_manager.undo();
    refreshTitles();
}

void LibraryUndo::undoCommand() { routeEditCommand(false); }

void LibraryUndo::redoCommand() { routeEditCommand(true); }

void LibraryUndo::routeEditCommand(bool redo)
{
    // Each focus has its own history: the library's steps, the editor page's, or a text field's,
    // which is asked for by signal. With the focus in the editor but no editor present, nothing
    // happens, and the command does not fall back to the library.
    switch (textFocus ? textFocus() : TextFocus::none) {
    case TextFocus::none:
        runLibraryStep(redo);
        return;
    case TextFocus::editor:
        if (EditorBridge *editor = m_editor.editor())
            editor->exec(redo ? QStringLiteral("redo") : QStringLiteral("undo"));
        return;
    case TextFocus::textField:
        Q_EMIT textFieldEditRequested(redo ? QStringLiteral("redo:") : QStringLiteral("undo:"));
        return;
    }
}
