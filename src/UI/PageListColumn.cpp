/*
 * Builds a column with a search field over a stack of five list views and keeps the stack on the
 * view that the sidebar selection asks for. The views are all created up front and share the
 * stack, so a switch only changes which one is visible. Control enters through the selection's
 * change signal, while a tag search travels through the model's search controller and not straight
 * to the results view.
 */
#include "UI/PageListColumn.h"

#include "App/Shell/AppModel.h"
#include "App/Search/SearchController.h"
#include "App/Library/Selection.h"
#include "App/Core/SidebarItem.h"
#include "UI/PageListView.h"
#include "UI/SearchAllNotesField.h"
#include "UI/SearchResultsView.h"
#include "UI/SmartFolderResultsView.h"
#include "UI/TagsView.h"
#include "UI/TodosView.h"

#include <QStackedWidget>
#include <QVBoxLayout>

PageListColumn::PageListColumn(AppModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("pageListColumn"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_field = new SearchAllNotesField(model.search(), this);
    layout->addWidget(m_field);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);
    m_pages = new PageListView(model.library(), model.selection(), model.editor(), model.operations(), model.undo(),
                               model.commands(), model.messages(), m_stack);
    m_results = new SearchResultsView(model.search(), model.library(), model.selection(), model.window(),
                                      model.smartFolders(), m_stack);
    m_todos = new TodosView(model.todos(), model.library(), model.editor(), m_stack);
    auto *tags = new TagsView(model.tags(), model.tagOperations(), model.library(), model.selection(), model.editor(),
                              m_stack);
    m_tags = tags;
    m_smartFolder = new SmartFolderResultsView(model.smartFolders(), model.selection(), model.editor(), model.library(),
                                               model.window(), m_stack);
    for (QWidget *view : {static_cast<QWidget *>(m_pages), static_cast<QWidget *>(m_results), m_todos, m_tags, m_smartFolder})
        m_stack->addWidget(view);

    // "Search This Tag": the search keeps what was typed and narrows to that one tag.
    connect(tags, &TagsView::searchTagRequested, this, [this](const QString &tag) {
        // The query is copied, changed and set back as a whole, so the typed text stays. The tag
        // list is replaced, not extended: a search already narrowed to another tag ends up with
        // just the new one.
        SearchQuery query = m_model.search().query();
        query.tags = QStringList{tag};
        m_model.search().setQuery(query);
        m_model.search().queryChanged();
    });
    connect(&model.selection(), &Selection::sidebarSelectionChanged, this, &PageListColumn::showViewForSelection);
    // The signal reports later changes only, so the selection that already exists is applied once
    // by hand.
    showViewForSelection();
}

QWidget *PageListColumn::shownView() const { return m_stack->currentWidget(); }

void PageListColumn::showViewForSelection()
{
    const std::optional<SidebarItem> &shown = m_model.selection().sidebarSelection();
    // The page list is the fallback: it is shown with no selection and for an item that none of
    // the tests below recognises.
    QWidget *view = m_pages;
    if (shown) {
        if (*shown == SidebarItem::search())
            view = m_results;
        else if (*shown == SidebarItem::todos())
            view = m_todos;
        else if (*shown == SidebarItem::tags() || shown->tagName())
            view = m_tags;
        else if (shown->smartFolderID())
            view = m_smartFolder;
    }
    m_stack->setCurrentWidget(view);
}
