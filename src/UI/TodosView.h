#pragma once

#include <QWidget>

class EditorSession;
class LibrarySession;
class QCheckBox;
class QComboBox;
class QLabel;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TodoList;

// The library's to-dos grouped by page, with a notebook filter, "Show completed" and ticking that writes the
// page. A page line opens the page at its first listed to-do. Shows in the page-list column while the
// sidebar's "To-dos" row is selected; the list reads the items only while the view is shown. A row shows its
// text as the page shows it, without Markdown's marks, cut at a word when it is too long, whole in its tooltip
// and to a screen reader.
// Thread: main thread only. Failure: none of its own (the to-do list reports a tick it could not write).
class TodosView : public QWidget {
    Q_OBJECT
public:
    TodosView(TodoList &todos, LibrarySession &library, EditorSession &editor, QWidget *parent = nullptr);

    QTreeWidget *list() const { return m_list; }
    QComboBox *notebookPicker() const { return m_notebooks; }
    QCheckBox *showCompleted() const { return m_showDone; }
    QLabel *openCaption() const { return m_caption; }
    bool showsEmptyState() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void rebuild();
    void rebuildNotebooks();
    void itemChanged(QTreeWidgetItem *item);

    TodoList &m_todos;
    LibrarySession &m_library;
    EditorSession &m_editor;
    QComboBox *m_notebooks;
    QCheckBox *m_showDone;
    QLabel *m_caption;
    QStackedWidget *m_stack;
    QTreeWidget *m_list;
    bool m_building = false;
    // A row's tick is being handled: the row is still inside the tree's own code.
    bool m_ticking = false;
    bool m_rebuildWaits = false;
};
