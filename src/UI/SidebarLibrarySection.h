#pragma once

#include <QTreeWidget>

class Selection;
class SmartFolderList;
class TagList;
class TodoList;

// The sidebar's "Library" rows (To-dos and Tags with their counts) and, when there are any, its "Smart
// Folders" rows, each renamed in place or deleted from its menu. Selecting a row selects its item in the
// sidebar. Meant to sit above the notebook tree.
// Thread: main thread only. Failure: none of its own (a rename or a deletion reports its own failure).
class SidebarLibrarySection : public QTreeWidget {
    Q_OBJECT
public:
    SidebarLibrarySection(TodoList &todos, TagList &tags, SmartFolderList &folders, Selection &selection,
                          QWidget *parent = nullptr);

    // Opens the folder's name for editing, as "Rename…" does; a saved search calls it after adding.
    void startRenaming(const QString &folderID);

    QSize sizeHint() const override;

private:
    void rebuild();
    void showSelection();
    void showMenu(const QPoint &at);

    TodoList &m_todos;
    TagList &m_tags;
    SmartFolderList &m_folders;
    Selection &m_selection;
    bool m_building = false;
};
