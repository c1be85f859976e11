#pragma once

#include <QTreeView>

class FolderRename;
class LibraryOperations;
class Selection;
class SidebarTreeModel;
class WindowState;

// The notebooks, section groups and sections as a tree: the row's look, the inline rename, the folder menu
// and drag and drop, all bound to the headless tree model. Keeps the selection and the expansions in step
// with the model's.
// Thread: main thread only. Failure: none of its own (the folder operations report their own failures).
class SidebarTree : public QTreeView {
    Q_OBJECT
public:
    SidebarTree(LibraryOperations &operations, Selection &selection, FolderRename &rename, WindowState &window,
                QWidget *parent = nullptr);

    SidebarTreeModel &treeModel() const { return *m_model; }
    // Expands the row's containers and brings it to the top of the view.
    void scrollToID(const QString &id);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Where a drag at `position` counts as let go: a folder over the middle of a section's row, where it
    // can't go in, counts as over the nearer edge of the row, so it goes between rows.
    QPoint dropPosition(const QDropEvent *event) const;
    void restoreViewState();
    void showSelection();
    // A new selection: the rows above it open and stay open.
    void revealSelection();
    void showRename();

    LibraryOperations &m_operations;
    Selection &m_selection;
    FolderRename &m_rename;
    WindowState &m_window;
    SidebarTreeModel *m_model;
    bool m_restoring = false;
};
