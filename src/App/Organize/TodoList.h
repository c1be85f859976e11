#pragma once

#include "Platform/LatestRequest.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class EditorSession;
class LibrarySession;
class LibraryWriter;
class Messages;
class Prefs;
class SearchIndex;

// One task box of the library as the search index holds it: written in a page ("page") or found in it
// by the AI ("claude").
struct TodoItem {
    QString pageID;
    int index = 0;
    QString text;
    bool done = false;
    QString source;
    QString pageTitle;
    QString sectionID;
    QString notebookID;
    QDateTime modified;
    bool operator==(const TodoItem &) const = default;
};

// The to-dos of the whole library for the to-dos view and the sidebar's count, read from the search index
// off the GUI thread and kept until the index's revision, the filter or the library changes; and ticking,
// which rewrites only the box in the page file. The notebook filter and "Show completed" persist as
// "todosNotebook" and "todosShowDone". Without an index there are no rows.
// Thread: main thread; the items are read off it. Failure: a tick that cannot be written goes to Messages.
//
// Why the items are read only while shown: a large library holds hundreds of thousands of boxes, and
// reading them all again after every save kept the index's read thread allocating for seconds at a time
// while nobody looked at them. The open count, which the sidebar always shows, is one cheap query.
class TodoList : public QObject {
    Q_OBJECT
public:
    TodoList(LibrarySession &library, EditorSession &editor, LibraryWriter &writer, Messages &messages, Prefs &prefs,
             QObject *parent = nullptr);

    // The index may be null or replaced at any time; the list reads again.
    void setIndex(SearchIndex *index);
    // Told after every write to the index.
    void setIndexRevision(quint64 revision);

    // Empty for every notebook.
    const QString &notebookFilter() const { return m_notebookFilter; }
    void setNotebookFilter(const QString &notebookID);
    bool showDone() const { return m_showDone; }
    void setShowDone(bool show);

    // Newest page first, then the AI's items before the page's own boxes, then page order.
    const QList<TodoItem> &items() const { return m_items; }
    struct Group {
        QString pageID;
        QList<TodoItem> items;
        bool operator==(const Group &) const = default;
    };
    // The items of each page together, pages in the order of their first item.
    static QList<Group> grouped(const QList<TodoItem> &items);
    static int openCount(const QList<TodoItem> &items);
    // Open to-dos of the whole library, whatever the filter; for the sidebar's badge.
    qint64 libraryOpenCount() const { return m_libraryOpenCount; }

    // Sets a page's box and tells todosChanged(); false, with nothing written, when the box can no
    // longer be found in the page. The AI's items go to the hook of the feature that owns them (none: refused).
    bool setTodo(const TodoItem &item, bool done);
    using AITodoHook = std::function<bool(const QString &pageID, int index, bool done)>;
    void setAITodoHook(AITodoHook hook) { m_aiTodoHook = std::move(hook); }

    // Whether a view shows the items: only then are they read. Showing them reads them again when the
    // index changed since the last read; hiding them keeps the last read for the next showing.
    void setItemsShown(bool shown);
    // Whether items() holds a read of the index at all: before the first one, an empty list says nothing.
    bool itemsRead() const { return m_itemsRead; }

    // Reads again now (after a filter change this happens by itself).
    void refresh();

Q_SIGNALS:
    // items() were read again.
    void itemsChanged();
    void libraryOpenCountChanged();
    void todosChanged();

private:
    void setLibraryOpenCount(qint64 count);

    AITodoHook m_aiTodoHook;

    LibrarySession &m_library;
    EditorSession &m_editor;
    LibraryWriter &m_writer;
    Messages &m_messages;
    Prefs &m_prefs;
    SearchIndex *m_index = nullptr;
    QString m_notebookFilter;
    bool m_showDone = false;
    QList<TodoItem> m_items;
    qint64 m_libraryOpenCount = 0;
    LatestRequest m_reads;
    bool m_itemsShown = false;
    bool m_itemsRead = false;
    // The index, the filter or the library changed since items() were read.
    bool m_itemsStale = true;
};
