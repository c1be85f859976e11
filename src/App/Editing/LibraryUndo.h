#pragma once

#include "App/Core/UndoManager.h"
#include "Storage/FileJournal.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct AppServices;
class EditorBridge;
class EditorSession;
class LibrarySession;
class Messages;

// Library undo and redo: every library change is one named step whose file operations the store journals and
// can replay backwards and forwards; Undo and Redo go to whatever has the keyboard focus.
// Thread: main thread only. Failure: a step that can't be replayed says why through Messages, and like any
// replayed step moves to the other side, so the steps below it can still be reached.
class LibraryUndo : public QObject {
    Q_OBJECT
public:
    LibraryUndo(LibrarySession &library, EditorSession &editor, Messages &messages, QObject *parent = nullptr);

    // Its commands (and the rest of what it brings) into the application's registries.
    void registerWith(AppServices &services);

    UndoManager &manager() { return m_manager; }

    // Runs `change` as one undo step named `name`; nested calls join the outer step.
    void undoable(const QString &name, const std::function<void()> &change);
    // For a step recorded by a store of its own (off the main thread): writes the pending typing, so that it
    // belongs to no step, and hands out the journal to record into; none while an import writes (said
    // through Messages). fileStep() files what it recorded as one step named `name`, nothing when empty.
    std::shared_ptr<FileJournal> beginStep();
    void fileStep(const QString &name, const FileJournal &journal);
    // Files the folder just made at `folder` (with what it holds) as one step named `name`: Undo puts it in the
    // Trash, Redo brings it back. Undo refuses while the folder holds anything that was not there when it was
    // made, so no page written into it since goes with it. Inside another step nothing is filed.
    void createdFolder(const QString &name, const QString &folder);
    // “Title” of a notebook, group, section or page; “” for an unknown id, empty for none.
    QString undoTitle(const std::optional<QString> &id) const;
    void undoCommand();
    void redoCommand();

    // The Edit menu's entries, nothing when there is no step on that side or while text has the keyboard
    // focus (Undo and Redo then act on that text, so the menu must not name a library step).
    const std::optional<QString> &undoMenuTitle() const { return m_undoTitle; }
    const std::optional<QString> &redoMenuTitle() const { return m_redoTitle; }

    enum class TextFocus { none, editor, textField };
    // Installed by the window: what has the keyboard focus now. Unset, the focus counts as none.
    std::function<TextFocus()> textFocus;
    // The window tells when the keyboard focus moved, so the menu titles follow it.
    void textFocusMoved() { refreshTitles(); }

Q_SIGNALS:
    void titlesChanged();
    // Undo or Redo belongs to the focused text field: the window sends it the edit action ("undo:", "redo:").
    void textFieldEditRequested(const QString &action);

private:
    // Replays the step and files its opposite, also when the replay was refused. `created` is what a created
    // folder held when it was made (its step is a trash replayed the other way round), absent for other steps.
    void replayLibraryChange(const std::vector<FileJournal::Entry> &entries, const QString &name, bool forward,
                             const std::optional<QStringList> &created);
    void registerReplay(const std::vector<FileJournal::Entry> &entries, const QString &name, bool forward,
                        const std::optional<QStringList> &created = std::nullopt);
    void refreshTitles();
    // Undo or Redo goes to whatever has the keyboard focus: the editor, a text field, else the library.
    void routeEditCommand(bool redo);
    // Runs the library side of Undo or Redo; nothing while an import writes.
    void runLibraryStep(bool redo);

    LibrarySession &m_library;
    EditorSession &m_editor;
    Messages &m_messages;
    UndoManager m_manager{100};
    std::optional<QString> m_undoTitle;
    std::optional<QString> m_redoTitle;
};
