#pragma once

#include "Advice/PageAdvice.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class EditorSession;
class LibrarySession;
class SearchIndexSession;
class SideFiles;

// A page's AI action items as rows of the library's to-dos (source "claude", one per item the page does not
// hold as a task already, in item order, in their one-line form), ticked from the to-do list or the panel, carried over to the next advice when they
// make the same point, and put into the page as a task line of its own. The rows are written on the index's
// writer queue, a page's old rows replaced in one transaction; the window never waits for them, and views
// read again once they have landed.
// Thread: main. Failure: nothing reaches the user; a failed transaction keeps the page's earlier rows and
// logs one line in "velt.ai", a page the index does not know yet gets no rows.
class ActionItemTodos : public QObject {
    Q_OBJECT
public:
    ActionItemTodos(SideFiles &files, LibrarySession &library, SearchIndexSession &index, EditorSession &editor,
                    QObject *parent = nullptr);

    // Replaces the page's "claude" rows by `items`; the future finishes when they have landed (or failed).
    QFuture<void> writeActionItems(const QString &pageID, const QList<ActionItem> &items);
    // Sets the box of the page's task that an action item stands for; true once the box says `done`. None:
    // such an item is ticked in the advice alone.
    std::function<QFuture<bool>(const QString &pageID, const QString &itemText, bool done)> tickPageTask;

    // Ticks or unticks the page's action item `index`: the advice is stored and its rows rewritten, and
    // todosChanged() follows when they land. An item the page holds as a task ticks that task's box too, and
    // its tick goes back when the box could not follow, so the panel never says otherwise than the page.
    // False, with nothing changed, for a page without advice or an index outside its items.
    bool setActionItem(const QString &pageID, int index, bool done);
    // After the index was reconciled or rebuilt: the rows of every page that has advice, written again. The
    // advice files are looked for off the main thread.
    void syncActionItemsToIndex();
    // Puts the item into the open page at the editor's caret as an open task line of its own; nothing when
    // the page is not the open one. An item the page holds as a task already gets no second line.
    void addToPage(const ActionItem &item, const QString &pageID);

    // Each new item that makes the same point as a ticked old one (the first old item that does decides)
    // becomes ticked; ticks are only ever added.
    static void carryTicks(const QList<ActionItem> &from, QList<ActionItem> &to);

Q_SIGNALS:
    // A tick's rows have landed in the index.
    void todosChanged();

public:
    // One to-do row: the item's place in the page's list, its one-line form, and its tick.
    struct Row {
        qsizetype index = 0;
        QString text;
        bool done = false;
    };
    using Rows = QList<Row>;

private:
    // Each page's old rows replaced by its new ones, all in one transaction.
    QFuture<void> writeRows(const QList<std::pair<QString, Rows>> &pages);

    SideFiles &m_files;
    LibrarySession &m_library;
    SearchIndexSession &m_index;
    EditorSession &m_editor;
};
