#include "App/Organize/TodoList.h"

#include "Platform/OffThread.h"

#include "App/Core/AppLog.h"
#include "App/Editing/EditorSession.h"
#include "App/Editing/LibraryWriter.h"
#include "App/Library/LibrarySession.h"
#include "App/Core/Messages.h"
#include "App/Organize/TodoToggler.h"
#include "Index/SQLiteDB.h"
#include "Index/SearchIndex.h"
#include "Platform/Prefs.h"
#include "Storage/LibraryStore.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <utility>

namespace {

struct Fetched {
    QList<TodoItem> items;
    qint64 open = 0;
};

qint64 countOpen(SQLiteDB &db) { return db.scalarInt(QStringLiteral("SELECT COUNT(*) FROM todos WHERE done = 0")); }

Fetched fetch(SQLiteDB &db, const QString &notebookID, bool includeDone)
{
    Fetched out;
    QString sql = QStringLiteral(
        "SELECT t.page_id, t.idx, t.text, t.done, t.source, p.title, p.section_id, p.notebook_id, p.modified "
        "FROM todos t JOIN pages p ON p.id = t.page_id WHERE 1");
    QList<SQLiteDB::Value> values;
    if (!notebookID.isEmpty()) {
        sql += QStringLiteral(" AND p.notebook_id = ?");
        values << notebookID;
    }
    if (!includeDone)
        sql += QStringLiteral(" AND t.done = 0");
    sql += QStringLiteral(" ORDER BY p.modified DESC, p.id, CASE t.source WHEN 'claude' THEN 0 ELSE 1 END, t.idx");
    db.query(sql, values, false, [&](const SQLiteDB::Row &row) {
        TodoItem item;
        item.pageID = row.text(0);
        item.index = int(row.integer(1));
        item.text = row.text(2);
        item.done = row.integer(3) != 0;
        item.source = row.text(4);
        item.pageTitle = row.text(5);
        item.sectionID = row.text(6);
        item.notebookID = row.text(7);
        item.modified = QDateTime::fromMSecsSinceEpoch(qint64(row.real(8) * 1000.0), Qt::UTC);
        out.items << item;
    });
    out.open = countOpen(db);
    return out;
}

} // namespace

TodoList::TodoList(LibrarySession &library, EditorSession &editor, LibraryWriter &writer, Messages &messages,
                   Prefs &prefs, QObject *parent)
    : QObject(parent), m_library(library), m_editor(editor), m_writer(writer), m_messages(messages), m_prefs(prefs),
      m_notebookFilter(prefs.string(QStringLiteral("todosNotebook")).value_or(QString())),
      m_showDone(prefs.boolean(QStringLiteral("todosShowDone")).value_or(false))
{
}

void TodoList::setIndex(SearchIndex *index)
{
    m_index = index;
    refresh();
}

void TodoList::setIndexRevision(quint64)
{
    refresh();
}

void TodoList::setNotebookFilter(const QString &notebookID)
{
    if (notebookID == m_notebookFilter)
        return;
    m_notebookFilter = notebookID;
    m_prefs.set(QStringLiteral("todosNotebook"), notebookID);
    refresh();
}

void TodoList::setShowDone(bool show)
{
    if (show == m_showDone)
        return;
    m_showDone = show;
    m_prefs.set(QStringLiteral("todosShowDone"), show);
    refresh();
}

void TodoList::setItemsShown(bool shown)
{
    if (shown == m_itemsShown)
        return;
    m_itemsShown = shown;
    if (shown && m_itemsStale)
        refresh();
}

void TodoList::setLibraryOpenCount(qint64 count)
{
    if (count == m_libraryOpenCount)
        return;
    m_libraryOpenCount = count;
    Q_EMIT libraryOpenCountChanged();
}

void TodoList::refresh()
{
    const LatestRequest::Ticket ticket = m_reads.issue();
    if (!m_index) {
        m_items.clear();
        m_itemsStale = false;
        m_itemsRead = true;
        Q_EMIT itemsChanged();
        setLibraryOpenCount(0);
        return;
    }
    if (!m_itemsShown) {
        m_itemsStale = true;
        OffThread::then(this, m_index->readAsync([](SQLiteDB &db) { return countOpen(db); }),
                        [this, ticket](qint64 open) {
                            if (m_reads.isLatest(ticket))
                                setLibraryOpenCount(open);
                        })
            .onFailed([](const VeltError &error) {
                // The count keeps what it showed; the index logs its own failures in detail.
                qCWarning(lcApp).noquote() << "Open to-dos not counted:" << error.sentence() << error.details();
            });
        return;
    }
    m_itemsStale = false;
    OffThread::then(
        this,
        m_index->readAsync([notebook = m_notebookFilter, done = m_showDone](SQLiteDB &db) { return fetch(db, notebook, done); }),
        [this, ticket](Fetched fetched) {
            // A large library's to-dos are many small allocations: a list dropped or replaced is freed on
            // the pool.
            if (!m_reads.isLatest(ticket)) {
                releaseOffThread(std::move(fetched.items));
                return;
            }
            releaseOffThread(std::exchange(m_items, std::move(fetched.items)));
            m_itemsRead = true;
            Q_EMIT itemsChanged();
            setLibraryOpenCount(fetched.open);
        })
        .onFailed([this, ticket](const VeltError &error) {
            // The list keeps what it showed; the index logs its own failures in detail.
            if (m_reads.isLatest(ticket))
                qCWarning(lcApp).noquote() << "To-dos not read:" << error.sentence() << error.details();
        });
}

QList<TodoList::Group> TodoList::grouped(const QList<TodoItem> &items)
{
    QList<Group> out;
    QHash<QString, qsizetype> at;
    for (const TodoItem &item : items) {
        auto it = at.constFind(item.pageID);
        if (it == at.constEnd()) {
            it = at.insert(item.pageID, out.size());
            out.append({item.pageID, {}});
        }
        out[*it].items << item;
    }
    return out;
}

int TodoList::openCount(const QList<TodoItem> &items)
{
    return int(std::count_if(items.begin(), items.end(), [](const TodoItem &item) { return !item.done; }));
}

bool TodoList::setTodo(const TodoItem &item, bool done)
{
    // The feature tells todosChanged() itself once its rows have landed in the index.
    if (item.source == QLatin1String("claude"))
        return m_aiTodoHook && m_aiTodoHook(item.pageID, item.index, done);
    if (item.source != QLatin1String("page"))
        return false;
    const auto page = m_library.snapshot().pagesByID.constFind(item.pageID);
    if (page == m_library.snapshot().pagesByID.constEnd())
        return false;
    // Copied now: the flush below may put a new snapshot in place and free the one `page` points into.
    const QString url = page->url;
    const QString title = page->title;
    // Typing not yet written must reach the file first, or the write below would be undone by it.
    m_editor.flushPendingSave();
    QFile file(url);
    if (!file.open(QIODevice::ReadOnly)) {
        m_messages.showError(QStringLiteral("“%1” could not be read.").arg(title));
        return false;
    }
    const auto changed = TodoToggler::toggleInFile(file.readAll(), item.index, item.text, done);
    file.close();
    if (!changed) {
        qCInfo(lcApp) << "to-do no longer found in its page; nothing written" << url;
        return false;
    }
    if (!m_writer.change({}, [&](LibraryStore &store) { store.writePageBytes(*changed, url); }))
        return false;
    m_editor.reloadOpenPageIfChangedOnDisk();
    Q_EMIT todosChanged();
    refresh();
    return true;
}
