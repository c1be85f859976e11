#pragma once

#include <QWidget>

#include <functional>

class AlphabetStrip;
class FolderRename;
class LibraryOperations;
class Selection;
class SidebarFilter;
class SidebarFilterResults;
class SidebarTree;
class WindowState;

// The window's left column: the section finder's field, then the library tree with its letter strip (or the
// finder's results in the tree's place while it has a query, the tree keeping its expansions and scroll
// position), and an empty-library panel while there are no notebooks. Owns the inline rename state its rows
// share.
// Thread: main thread only. Failure: none of its own (a rename reports its own failure).
class SidebarColumn : public QWidget {
    Q_OBJECT
public:
    SidebarColumn(SidebarFilter &filter, LibraryOperations &operations, Selection &selection, WindowState &window,
                  QWidget *parent = nullptr);

    SidebarTree &tree() const { return *m_tree; }
    FolderRename &rename() const { return *m_rename; }
    // Opens a window by its identifier ("bring-notes"); installed by the window.
    std::function<void(const QString &)> openWindow;

private:
    void showFinderOrTree();
    void showEmptyState();
    void applyPalette();

    SidebarFilter &m_filter;
    LibraryOperations &m_operations;
    WindowState &m_window;
    FolderRename *m_rename;
    SidebarTree *m_tree;
    AlphabetStrip *m_strip;
    QWidget *m_treeArea;
    SidebarFilterResults *m_results;
    QWidget *m_empty;
};
