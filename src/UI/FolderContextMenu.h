#pragma once

#include <QMenu>

class FolderRename;
class LibraryOperations;
class SidebarTreeModel;

// The menu of a notebook, section group or section row, built afresh each time it opens from the snapshot of
// that moment. Every item is one call into the library operations, which report their own failures;
// Thread: main thread only. Failure: none of its own.
class FolderContextMenu : public QMenu {
    Q_OBJECT
public:
    FolderContextMenu(const QString &id, LibraryOperations &operations, SidebarTreeModel &tree, FolderRename &rename,
                      QWidget *parent = nullptr);
};
