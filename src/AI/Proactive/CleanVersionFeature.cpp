#include "AI/Proactive/CleanVersionFeature.h"

#include "AI/Proactive/ActionItemTodos.h"
#include "AI/Proactive/CleanAcceptor.h"
#include "AI/Proactive/SideFiles.h"
#include "App/Core/CommandRegistry.h"
#include "App/Editing/EditorSession.h"
#include "App/Organize/TodoList.h"
#include "App/Search/SearchIndexSession.h"
#include "App/Shell/AppModel.h"

CleanVersionFeature::CleanVersionFeature(AppModel &model, CommandRegistry &commands, QObject *parent)
    : QObject(parent)
{
    m_files = new SideFiles(model.library(), this);
    m_acceptor = new CleanAcceptor(*m_files, model.library(), model.editor(), model.messages(), this);
    m_todos = new ActionItemTodos(*m_files, model.library(), model.searchIndex(), model.editor(), this);
    m_todos->tickPageTask = [acceptor = m_acceptor](const QString &pageID, const QString &text, bool done) {
        return acceptor->tickTask(pageID, text, done);
    };

    model.todos().setAITodoHook([todos = m_todos](const QString &pageID, int index, bool done) {
        return todos->setActionItem(pageID, index, done);
    });
    connect(m_todos, &ActionItemTodos::todosChanged, &model.todos(), &TodoList::todosChanged);
    connect(&model.searchIndex(), &SearchIndexSession::indexReconciled, m_todos,
            &ActionItemTodos::syncActionItemsToIndex);

    EditorSession &editor = model.editor();
    const auto onOpenPage = [&editor](auto operation) {
        return [&editor, operation] {
            if (const std::optional<OpenPage> &page = editor.openPage())
                operation(page->id);
        };
    };
    commands.add({.id = "ai.accept",
                  .title = "Accept Clean Version",
                  .shortcut = {},
                  .run = onOpenPage([acceptor = m_acceptor](const QString &id) { acceptor->acceptAll(id); })});
    commands.add({.id = "ai.undoAccept",
                  .title = "Undo Accept",
                  .shortcut = {},
                  .run = onOpenPage([acceptor = m_acceptor](const QString &id) { acceptor->undoLastAccept(id); })});
}
