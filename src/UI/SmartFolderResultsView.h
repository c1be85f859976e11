#pragma once

#include <QWidget>

class EditorSession;
class LibrarySession;
class WindowState;
class QLabel;
class QListWidget;
class QStackedWidget;
class Selection;
class SmartFolderList;

// The pages one smart folder finds, under its name and what it looks for; choosing one opens the page at its
// first highlighted match. Shows in the page-list column while the sidebar selects a smart folder.
// Thread: main thread only. Failure: none.
class SmartFolderResultsView : public QWidget {
    Q_OBJECT
public:
    SmartFolderResultsView(SmartFolderList &folders, Selection &selection, EditorSession &editor,
                           LibrarySession &library, WindowState &window, QWidget *parent = nullptr);

    QLabel *title() const { return m_title; }
    QLabel *subtitle() const { return m_subtitle; }
    QListWidget *list() const { return m_list; }
    bool showsEmptyState() const;

private:
    void rebuild();

    SmartFolderList &m_folders;
    Selection &m_selection;
    EditorSession &m_editor;
    LibrarySession &m_library;
    WindowState &m_window;
    QLabel *m_title;
    QLabel *m_subtitle;
    QStackedWidget *m_stack;
    QListWidget *m_list;
    QLabel *m_empty;
};
