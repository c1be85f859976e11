/*
 * Holds the id of the one folder whose name is being edited and passes the typed draft on to the
 * rename call for that folder's kind. A folderCreated signal opens a rename without further input;
 * commit and cancel close it. Every change of the id goes through setRenamingID, which emits only
 * when the value really differs.
 */
#include "App/Operations/FolderRename.h"

#include "App/Operations/LibraryOperations.h"
#include "App/Library/LibrarySession.h"

FolderRename::FolderRename(LibraryOperations &operations, QObject *parent)
    : QObject(parent), m_operations(operations)
{
    connect(&m_operations, &LibraryOperations::folderCreated, this, &FolderRename::begin);
}

void FolderRename::begin(const QString &id)
{
    if (m_operations.folder(id))
        setRenamingID(id);
}

void FolderRename::commit(const QString &id, const QString &draft)
{
    if (m_renamingID != id)
        return;
    // Cleared before renaming: the rescan that follows the rename takes the field away, and its focus
    // loss must find nothing left to commit.
    setRenamingID(std::nullopt);
    const auto place = m_operations.folder(id);
    if (!place)
        return;
    // A draft of blanks trims to nothing, so the folder keeps its old name.
    const QString title = draft.trimmed();
    if (title.isEmpty())
        return;
    switch (place->kind) {
    case FolderKind::notebook:
        m_operations.renameNotebook(id, title);
        break;
    case FolderKind::group:
        m_operations.renameGroup(id, title);
        break;
    case FolderKind::section:
        m_operations.renameSection(id, title);
        break;
    }
}

void FolderRename::cancel() { setRenamingID(std::nullopt); }

void FolderRename::setRenamingID(const std::optional<QString> &id)
{
    if (m_renamingID == id)
        return;
    m_renamingID = id;
    Q_EMIT renamingIDChanged();
}
