/*
 * Keeps the index's to-do rows in step with the action items stored in each page's advice. A tick
 * is saved to the advice first, then the page's rows are rewritten from it, and last the matching
 * task on the page is asked to follow. A full sync reads the advice files on another thread and
 * ends in the same row-writing transaction as a single page. A row's index is the item's position
 * in the advice, which is also how setActionItem() addresses it.
 */
#include "AI/Proactive/ActionItemTodos.h"

#include "AI/AILog.h"
#include "AI/Proactive/SideFiles.h"
#include "Advice/AdviceFiles.h"
#include "Advice/AdviceRules.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Search/SearchIndexSession.h"
#include "Editor/Core/EditorBridge.h"
#include "Index/SQLiteDB.h"
#include "Index/SearchIndex.h"
#include "Platform/OffThread.h"

#include <QFileInfo>

ActionItemTodos::ActionItemTodos(SideFiles &files, LibrarySession &library, SearchIndexSession &index,
                                 EditorSession &editor, QObject *parent)
    : QObject(parent), m_files(files), m_library(library), m_index(index), m_editor(editor)
{
}

namespace {

using Row = ActionItemTodos::Row;
using Rows = ActionItemTodos::Rows;

// One row per item, its index the item's; an item the page holds as a task has that task's row already.
Rows rowsOf(const QList<ActionItem> &items)
{
    Rows rows;
    rows.reserve(items.size());
    // Skipped items leave holes in the numbering: of three items with the second on the page, the
    // rows are 0 and 2, so each index still points at its own item.
    for (qsizetype i = 0; i < items.size(); ++i)
        if (!items[i].onPage)
            rows.append({i, items[i].display(), items[i].done});
    return rows;
}

} // namespace

QFuture<void> ActionItemTodos::writeActionItems(const QString &pageID, const QList<ActionItem> &items)
{
    return writeRows({{pageID, rowsOf(items)}});
}

QFuture<void> ActionItemTodos::writeRows(const QList<std::pair<QString, Rows>> &pages)
{
    SearchIndex *index = m_index.index();
    // The future handed back is already finished, so whatever a caller chains to it still runs.
    if (!index || pages.isEmpty())
        return QtFuture::makeReadyFuture();
    // `pages` is copied into the job because the write happens after this call has returned.
    return index
        ->writeAsync([pages](SQLiteDB &db) {
            // Caught inside the job, so the future finishes normally and the revision is bumped
            // after a failed write too.
            try {
                db.transaction([&] {
                    for (const auto &[pageID, rows] : pages) {
                        // The source filter leaves the page's to-dos from other sources alone. An
                        // empty row list still clears the old rows.
                        db.run(QStringLiteral("DELETE FROM todos WHERE page_id = ? AND source = 'claude'"), {pageID});
                        for (const Row &row : rows)
                            db.run(QStringLiteral("INSERT INTO todos(page_id, idx, text, done, source) SELECT ?,?,?,?, "
                                                  "'claude' WHERE EXISTS(SELECT 1 FROM pages WHERE id = ?)"),
                                   {pageID, qint64(row.index), row.text, qint64(row.done ? 1 : 0), pageID});
                    }
                });
            } catch (const std::exception &error) {
                qCWarning(lcAI).noquote() << "The AI to-dos of" << pages.size()
                                          << "page(s) were not written; their earlier ones stay:"
                                          << SQLiteDB::describe(error);
            }
        })
        .then(this, [this] { m_index.bumpRevision(); });
}

bool ActionItemTodos::setActionItem(const QString &pageID, int index, bool done)
{
    std::optional<PageAdvice> advice = m_files.loadAdvice(pageID);
    if (!advice || index < 0 || index >= advice->actionItems.size() || !m_library.snapshot().pagesByID.contains(pageID))
        return false;
    // A copy from before the change: its text finds the task on the page, and its old tick is what
    // gets restored if the box does not follow.
    const ActionItem item = advice->actionItems[index];
    advice->actionItems[index].done = done;
    m_files.saveAdvice(pageID, *advice);
    writeActionItems(pageID, advice->actionItems).then(this, [this] { Q_EMIT todosChanged(); });
    if (item.onPage && tickPageTask)
        tickPageTask(pageID, item.text, done).then(this, [this, pageID, item, done](bool followed) {
            if (followed)
                return;
            // The box stayed as it was: so does the item, unless a pass has answered again since.
            std::optional<PageAdvice> now = m_files.loadAdvice(pageID);
            if (!now)
                return;
            // Text, onPage and the tick set by this call must all still match, so a later tick or
            // a reworded item is not overwritten. No rows need rewriting here, since an item on
            // the page has none.
            for (ActionItem &same : now->actionItems)
                if (same.text == item.text && same.onPage && same.done == done) {
                    same.done = item.done;
                    m_files.saveAdvice(pageID, *now);
                    return;
                }
        });
    return true;
}

void ActionItemTodos::syncActionItemsToIndex()
{
    // Looking for advice files beside tens of thousands of pages is work for another thread; the rows follow
    // the files, whatever the memory copies hold.
    OffThread::run(
        this,
        [snapshot = m_library.snapshot()] {
            // The worker uses its own copy of the snapshot and never touches the session. Advice
            // without items is added too, with no rows, which clears what the index held for that
            // page.
            QList<std::pair<QString, Rows>> found;
            for (const PageInfo &page : snapshot.allPages()) {
                const QString file = AdviceFiles::adviceFile(page.url);
                if (!QFileInfo::exists(file))
                    continue;
                if (const std::optional<PageAdvice> onDisk = AdviceFiles::loadAdvice(page.url))
                    found.append({page.id, rowsOf(onDisk->actionItems)});
            }
            return found;
        },
        [this](QList<std::pair<QString, Rows>> found) { writeRows(found); });
}

void ActionItemTodos::addToPage(const ActionItem &item, const QString &pageID)
{
    const std::optional<OpenPage> &open = m_editor.openPage();
    if (!open || open->id != pageID || !m_editor.editor() || item.onPage)
        return;
    // The leading line break starts a new line even when the caret stands in the middle of one.
    m_editor.editor()->insertMarkdown(QStringLiteral("\n- [ ] ") + item.display() + u'\n');
}

void ActionItemTodos::carryTicks(const QList<ActionItem> &from, QList<ActionItem> &to)
{
    for (ActionItem &item : to) {
        const auto same = std::find_if(from.cbegin(), from.cend(), [&](const ActionItem &old) {
            // Equal text is enough by itself; the looser comparison is only asked when the wording
            // differs.
            return old.text == item.text || AdviceRules::sameFinding(old.text, item.text);
        });
        if (same != from.cend() && same->done)
            item.done = true;
    }
}
