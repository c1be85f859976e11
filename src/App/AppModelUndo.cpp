// Library undo and redo: every library change is one named step whose file operations can be replayed
// backwards and forwards; Undo and Redo go to whatever has the keyboard focus.
#include "App/AppModel.h"

#include "App/EditorTexts.h"

#include "Editor/Core/EditorBridge.h"
#include "Storage/LibraryStore.h"

#include <QDir>
#include <QFuture>

namespace {

const QString kImporting = QStringLiteral("Velt is importing notes. Wait for the import to finish, then try again.");
// replayLibraryChange compares the end of a problem's text with this phrase, so the wording must
// stay the same as in the texts replay returns for a refused step.
const QString kNothingChanged = QStringLiteral("so nothing was changed.");

} // namespace

// Runs the change with a journal attached to the store, then registers the recorded file
// operations as one step. A call made inside another change finds a journal already attached and
// joins the outer step, whose name is the one kept.
void AppModel::undoable(const QString &name, const std::function<void()> &change)
{
    if (m_bulkWrites != 0) {
        setErrorDetails(std::nullopt);
        setErrorMessage(kImporting);
        return;
    }
    if (m_store->journal) {
        change();
        return;
    }
    // Typing saved now belongs to no step, so undoing the step never takes it away.
    flushPendingSave();
    auto journal = std::make_shared<FileJournal>();
    {
        m_store->journal = journal;
        // Detaches the journal even when the change throws, so later writes do not land in a
        // finished step. The local shared pointer keeps the entries readable afterwards.
        struct Detach {
            LibraryStore &store;
            ~Detach() { store.journal.reset(); }
        } detach{*m_store};
        change();
    }
    if (journal->isEmpty())
        return;
    QPointer<AppModel> self(this);
    m_libraryUndo.registerStep(name, [self, entries = journal->entries(), name] {
        if (self)
            self->replayLibraryChange(entries, name, false);
    });
    refreshUndoState();
}

// Serves both directions: forward is false for undo and true for redo. Each run registers its own
// reverse, so an undo registers a call with true, and that redo registers one with false again.
// The new step takes the entries replay returned, not the ones passed in.
void AppModel::replayLibraryChange(const std::vector<FileJournal::Entry> &entries, const QString &name, bool forward)
{
    flushPendingSave();
    const FileJournal::ReplayResult result = FileJournal::replay(entries, forward, *m_store);
    QPointer<AppModel> self(this);
    m_libraryUndo.registerStep(name, [self, entries = result.entries, name, forward] {
        if (self)
            self->replayLibraryChange(entries, name, !forward);
    });
    // The library is read again before the open page is looked up, because the replay may have
    // moved or removed its file. The lookup goes by id, so the editor can follow a page to its new
    // path; an id that is gone closes the editor.
    reload();
    if (m_openPage) {
        const auto it = m_library.pagesByID.constFind(m_openPage->id);
        if (it == m_library.pagesByID.constEnd()) {
            closeEditor();
        } else {
            if (QDir::cleanPath(it->url) != QDir::cleanPath(m_openPage->url)) {
                OpenPage moved = *m_openPage;
                moved.url = it->url;
                setOpenPage(moved);
            }
            reloadOpenPageIfChangedOnDisk();
        }
    }
    setTodosChanged(m_todosChanged + 1);
    if (!result.problems.isEmpty()) {
        // One problem ending in the nothing-changed phrase reads "Couldn't undo"; two problems, or
        // one without that ending, read "Couldn't fully undo", since part of the step may have
        // been done.
        const bool refused = result.problems.size() == 1 && result.problems.first().endsWith(kNothingChanged);
        setErrorDetails(std::nullopt);
        setErrorMessage(QStringLiteral("Couldn't ") + (refused ? QString() : QStringLiteral("fully ")) +
                        (forward ? QStringLiteral("redo") : QStringLiteral("undo")) + u' ' + name +
                        QStringLiteral(": ") + result.problems.join(u' '));
    }
    refreshUndoState();
}

QString AppModel::undoTitle(const std::optional<QString> &id) const
{
    if (!id)
        return QString();
    QString title;
    if (const auto n = m_library.notebooksByID.constFind(*id); n != m_library.notebooksByID.constEnd())
        title = n->title;
    else if (const auto g = m_library.groupsByID.constFind(*id); g != m_library.groupsByID.constEnd())
        title = g->title;
    else if (const auto s = m_library.sectionsByID.constFind(*id); s != m_library.sectionsByID.constEnd())
        title = s->title;
    else if (const auto p = m_library.pagesByID.constFind(*id); p != m_library.pagesByID.constEnd())
        title = p->title;
    return kQuoteOpen + title.trimmed() + kQuoteClose;
}

// The titles are copies of the undo history's state, so this has to run after each change to that
// history. A side with nothing in it is stored as nullopt.
void AppModel::refreshUndoState()
{
    assign(m_libraryUndoTitle,
           m_libraryUndo.canUndo() ? std::optional<QString>(m_libraryUndo.undoMenuItemTitle()) : std::nullopt,
           Field::libraryUndoTitle);
    assign(m_libraryRedoTitle,
           m_libraryUndo.canRedo() ? std::optional<QString>(m_libraryUndo.redoMenuItemTitle()) : std::nullopt,
           Field::libraryRedoTitle);
}

void AppModel::undoCommand()
{
    switch (textFocus ? textFocus() : TextFocus::none) {
    case TextFocus::none:
        // An empty history returns silently, before the import check. That check covers library
        // steps alone, so undo in the editor or a text field is still passed on during an import.
        if (!m_libraryUndo.canUndo())
            return;
        if (m_bulkWrites > 0) {
            setErrorMessage(kImporting);
            return;
        }
        m_libraryUndo.undo();
        refreshUndoState();
        return;
    case TextFocus::editor:
        if (m_editor)
            m_editor->exec(QStringLiteral("undo"));
        return;
    case TextFocus::textField:
        if (sendToFocusedTextField)
            sendToFocusedTextField(QStringLiteral("undo:"));
        return;
    }
}

void AppModel::redoCommand()
{
    switch (textFocus ? textFocus() : TextFocus::none) {
    case TextFocus::none:
        if (!m_libraryUndo.canRedo())
            return;
        if (m_bulkWrites > 0) {
            setErrorMessage(kImporting);
            return;
        }
        m_libraryUndo.redo();
        refreshUndoState();
        return;
    case TextFocus::editor:
        if (m_editor)
            m_editor->exec(QStringLiteral("redo"));
        return;
    case TextFocus::textField:
        if (sendToFocusedTextField)
            sendToFocusedTextField(QStringLiteral("redo:"));
        return;
    }
}
