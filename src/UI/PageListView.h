#pragma once

#include <QListView>
#include <QWidget>

#include <memory>
#include <optional>

class CommandRegistry;
class EditorSession;
class LibraryOperations;
class LibrarySession;
class LibraryUndo;
class Messages;
class PageContextMenu;
class PageContextMenuModel;
class PageListModel;
class QLabel;
class QMimeData;
class QPushButton;
class QStackedWidget;
class Selection;
class ShowInFolder;

// The rows of the page list: the selection (Ctrl- and Shift-click gather pages), the rename field, drags that
// reorder and carry "page:<id>", the page menu and the list's keys. It binds to PageListModel.
// Thread: main thread only. Failure: none (the operations report their own failures).
class PageRowsView : public QListView {
    Q_OBJECT
public:
    PageRowsView(PageListModel &model, PageContextMenuModel &menu, QWidget *parent = nullptr);

    // The page menu of a row, not yet shown; the caller owns it.
    PageContextMenu *menuFor(const QModelIndex &index);
    // Reads the list's selection back from the model (the open page, or the gathered pages).
    void showModelSelection();
    // What a drag started now carries: the row under the press, even when other gathered rows are selected.
    QMimeData *dragData() const;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void commitData(QWidget *editor) override;

private:
    void followRenaming();

    PageListModel &m_model;
    PageContextMenuModel &m_menu;
    bool m_showingModel = false;
    bool m_committing = false;
    QPersistentModelIndex m_editing;
    // The rename field's text while the rows are rebuilt under it; the field comes back holding it.
    std::optional<QString> m_keptDraft;
};

// The page list column for the selected section: its title, its rows, the bar of a multi-selection, and the
// empty states. Owns the list's headless model and the page menu's. Main thread only; it fails nothing (the
// operations it calls report their own failures).
class PageListView : public QWidget {
    Q_OBJECT
public:
    PageListView(LibrarySession &library, Selection &selection, EditorSession &editor, LibraryOperations &operations,
                 LibraryUndo &undo, CommandRegistry &commands, Messages &messages, QWidget *parent = nullptr);
    ~PageListView() override;

    PageListModel &model() const { return *m_model; }
    // The status sentence when "Show in Folder" found no program to show the page's folder.
    static QString folderNotShown(const QString &folder);
    PageRowsView &rows() const { return *m_rows; }

private:
    void refresh();

    LibrarySession &m_library;
    Selection &m_selection;
    PageListModel *m_model;
    ShowInFolder *m_showInFolder;
    std::unique_ptr<PageContextMenuModel> m_menu;
    QLabel *m_header;
    QStackedWidget *m_stack;
    PageRowsView *m_rows;
    QWidget *m_noPages;
    QWidget *m_noSection;
    QWidget *m_summarizeBar;
    QPushButton *m_summarize;
};
