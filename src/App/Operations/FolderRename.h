#pragma once

#include <QObject>
#include <QString>

#include <optional>

class LibraryOperations;

// The one folder row whose name is an inline rename field. A folder the user has just made starts here, so
// "New Section" never stays a name they did not choose. Return and the focus loss that follows it both end
// the rename; only the first renames.
// Thread: main thread only. Failure: none of its own; renames report their own failures.
class FolderRename : public QObject {
    Q_OBJECT
public:
    explicit FolderRename(LibraryOperations &operations, QObject *parent = nullptr);

    const std::optional<QString> &renamingID() const { return m_renamingID; }
    // Any notebook, section group or section of the snapshot; anything else is ignored.
    void begin(const QString &id);
    // Renames the folder being renamed to `draft`; nothing when no rename is open or it is another folder's.
    void commit(const QString &id, const QString &draft);
    // Escape: the name stays.
    void cancel();

Q_SIGNALS:
    void renamingIDChanged();

private:
    void setRenamingID(const std::optional<QString> &id);

    LibraryOperations &m_operations;
    std::optional<QString> m_renamingID;
};
