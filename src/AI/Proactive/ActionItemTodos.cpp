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

#include <QFileInfo>

ActionItemTodos::ActionItemTodos(SideFiles &files, LibrarySession &library, SearchIndexSession &index,
                                 EditorSession &editor, QObject *parent)
    : QObject(parent), m_files(files), m_library(library), m_index(index), m_editor(editor)
{
}

QFuture<void> ActionItemTodos::writeActionItems(const QString &pageID, const QList<ActionItem> &items)
{
    SearchIndex *index = m_index.index();
    if (!index)
        return QtFuture::makeReadyFuture();
    QList<std::pair<QString, bool>> rows;
    rows.reserve(items.size());
    for (const ActionItem &item : items)
        rows.append({item.display(), item.done});
    return index
        ->writeAsync([pageID, rows](SQLiteDB &db) {
            try {
                db.transaction([&] {
                    db.run(QStringLiteral("DELETE FROM todos WHERE page_id = ? AND source = 'claude'"), {pageID});
                    for (qsizetype i = 0; i < rows.size(); ++i)
                        db.run(QStringLiteral("INSERT INTO todos(page_id, idx, text, done, source) SELECT ?,?,?,?, "
                                              "'claude' WHERE EXISTS(SELECT 1 FROM pages WHERE id = ?)"),
                               {pageID, qint64(i), rows[i].first, qint64(rows[i].second ? 1 : 0), pageID});
                });
            } catch (const std::exception &error) {
                qCWarning(lcAI).noquote() << "A page's AI to-dos were not written; its earlier ones stay:"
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
    advice->actionItems[index].done = done;
    m_files.saveAdvice(pageID, *advice);
    writeActionItems(pageID, advice->actionItems).then(this, [this] { Q_EMIT todosChanged(); });
    return true;
}

void ActionItemTodos::syncActionItemsToIndex()
{
    for (const PageInfo &page : m_library.snapshot().allPages()) {
        if (!QFileInfo::exists(AdviceFiles::adviceFile(page.url)))
            continue;
        // The rows follow the file, whatever the memory copy holds.
        const std::optional<PageAdvice> onDisk = AdviceFiles::loadAdvice(page.url);
        if (!onDisk)
            continue;
        m_files.loadAdvice(page.id);
        writeActionItems(page.id, onDisk->actionItems);
    }
}

void ActionItemTodos::addToPage(const ActionItem &item, const QString &pageID)
{
    const std::optional<OpenPage> &open = m_editor.openPage();
    if (!open || open->id != pageID || !m_editor.editor())
        return;
    m_editor.editor()->insertMarkdown(QStringLiteral("\n- [ ] ") + item.display() + u'\n');
}

void ActionItemTodos::carryTicks(const QList<ActionItem> &from, QList<ActionItem> &to)
{
    for (ActionItem &item : to) {
        const auto same = std::find_if(from.cbegin(), from.cend(), [&](const ActionItem &old) {
            return old.text == item.text || AdviceRules::sameFinding(old.text, item.text);
        });
        if (same != from.cend() && same->done)
            item.done = true;
    }
}
