#include "UI/TodosView.h"

#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Organize/TodoList.h"
#include "Markdown/PanelMarkdown.h"
#include "UI/ElidedLabel.h"
#include "UI/EmptyState.h"
#include "UI/FlowLayout.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

namespace {
// Where a row keeps the to-do it stands for.
constexpr int kItemRole = Qt::UserRole;
constexpr int kTodoPageRole = Qt::UserRole + 1;
constexpr int kTodoRevealRole = Qt::UserRole + 2;
constexpr int kFromAIRole = Qt::UserRole + 3;

// A to-do's text cut at a word where the column ends: its whole text is in its tooltip and told to a screen
// reader, and a row that stopped mid-word would read as a different word.
class WordElidingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        const QWidget *view = item.widget;
        QStyle *style = view ? view->style() : QApplication::style();
        // The text's room as the style lays the row out, less the margins it keeps on either side.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const int room = style->subElementRect(QStyle::SE_ItemViewItemText, &item, view).width() - 2 * margin;
        // The AI's sparkle follows the text and is never what gets cut.
        const QString mark = index.data(kFromAIRole).toBool() ? QStringLiteral("  \u2728") : QString();
        const QFontMetrics metrics(item.font);
        item.text = elidedAtWord(item.text, metrics, room - metrics.horizontalAdvance(mark)) + mark;
        item.textElideMode = Qt::ElideNone;
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, view);
    }
};

// The text a to-do shows: a page's boxes are read as plain text already, the AI's items come as Markdown.
QString todoShownText(const TodoItem &todo)
{
    const QString text = todo.source == QLatin1String("page") ? todo.text : inlinePlainText(todo.text);
    return text.isEmpty() ? QStringLiteral("(empty)") : text;
}
} // namespace

Q_DECLARE_METATYPE(TodoItem)

TodosView::TodosView(TodoList &todos, LibrarySession &library, EditorSession &editor, QWidget *parent)
    : QWidget(parent), m_todos(todos), m_library(library), m_editor(editor), m_notebooks(new QComboBox(this)),
      m_showDone(new QCheckBox(QStringLiteral("Show completed"), this)), m_caption(new QLabel(this)),
      m_stack(new QStackedWidget(this)), m_list(new QTreeWidget(this))
{
    setWindowTitle(QStringLiteral("To-dos"));
    m_notebooks->setAccessibleName(QStringLiteral("Notebook"));
    m_caption->setForegroundRole(QPalette::PlaceholderText);

    // The page-list column is narrower than the filters side by side: they go onto a second row rather than
    // lose the ends of their words.
    auto *filters = new QWidget(this);
    auto *header = new FlowLayout(filters, 8);
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(m_notebooks);
    header->addWidget(m_showDone);
    header->addWidget(m_caption);

    m_list->setHeaderHidden(true);
    m_list->setRootIsDecorated(false);
    m_list->setIndentation(12);
    m_list->setItemDelegate(new WordElidingDelegate(m_list));

    m_stack->addWidget(m_list);
    m_stack->addWidget(emptyStateLabel(QStringLiteral("Nothing to Do"),
                                       QStringLiteral("Checklist items from every page show up here."), this));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(filters);
    layout->addWidget(m_stack, 1);

    connect(m_notebooks, &QComboBox::activated, this,
            [this](int index) { m_todos.setNotebookFilter(m_notebooks->itemData(index).toString()); });
    connect(m_showDone, &QCheckBox::toggled, &m_todos, &TodoList::setShowDone);
    connect(m_list, &QTreeWidget::itemChanged, this, &TodosView::itemChanged);
    connect(m_list, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        const QString page = item->data(0, kTodoPageRole).toString();
        if (!page.isEmpty())
            m_editor.openPageByID(page, false, item->data(0, kTodoRevealRole).toString());
    });
    connect(&m_todos, &TodoList::itemsChanged, this, &TodosView::rebuild);
    connect(&m_library, &LibrarySession::libraryChanged, this, &TodosView::rebuildNotebooks);
    m_showDone->setChecked(m_todos.showDone());
    rebuildNotebooks();
    rebuild();
}

bool TodosView::showsEmptyState() const
{
    return m_stack->currentIndex() == 1;
}

void TodosView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_todos.setItemsShown(true);
}

void TodosView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_todos.setItemsShown(false);
}

void TodosView::rebuildNotebooks()
{
    m_notebooks->clear();
    m_notebooks->addItem(QStringLiteral("All Notebooks"), QString());
    for (const NotebookInfo &notebook : m_library.snapshot().notebooks)
        m_notebooks->addItem(notebook.title, notebook.id);
    const int at = m_notebooks->findData(m_todos.notebookFilter());
    m_notebooks->setCurrentIndex(std::max(at, 0));
}

void TodosView::rebuild()
{
    // The list's read can land while a tick is handled (a read that is done at once continues at once):
    // rebuilding then would delete the ticked row while the tree is still setting its state.
    if (m_ticking) {
        m_rebuildWaits = true;
        return;
    }
    m_building = true;
    m_list->clear();
    const QList<TodoItem> &items = m_todos.items();
    const LibrarySnapshot &library = m_library.snapshot();
    for (const TodoList::Group &group : TodoList::grouped(items)) {
        const TodoItem &first = group.items.first();
        auto *page = new QTreeWidgetItem(m_list);
        page->setText(0, first.pageTitle + QStringLiteral("   ") + library.path(first.sectionID) + QStringLiteral("  \u2192"));
        page->setData(0, kTodoPageRole, first.pageID);
        page->setData(0, kTodoRevealRole, first.text);
        QFont bold = page->font(0);
        bold.setBold(true);
        page->setFont(0, bold);
        page->setFlags(Qt::ItemIsEnabled);
        for (const TodoItem &todo : group.items) {
            auto *row = new QTreeWidgetItem(page);
            const bool fromAI = todo.source != QLatin1String("page");
            const QString text = todoShownText(todo);
            row->setText(0, text);
            row->setData(0, kFromAIRole, fromAI);
            row->setData(0, Qt::AccessibleTextRole, text);
            row->setToolTip(0, fromAI ? text + QStringLiteral("\nAction item your AI found in this page") : text);
            if (fromAI)
                row->setData(0, Qt::AccessibleDescriptionRole, QStringLiteral("Action item your AI found in this page"));
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            row->setCheckState(0, todo.done ? Qt::Checked : Qt::Unchecked);
            row->setData(0, kItemRole, QVariant::fromValue(todo));
            if (todo.done) {
                QFont struck = row->font(0);
                struck.setStrikeOut(true);
                row->setFont(0, struck);
                row->setForeground(0, palette().brush(QPalette::PlaceholderText));
            }
        }
    }
    m_list->expandAll();
    m_caption->setText(QStringLiteral("%1 open").arg(TodoList::openCount(items)));
    // Before the first read an empty list says nothing yet: "Nothing to Do" would be a guess.
    m_stack->setCurrentIndex(items.isEmpty() && m_todos.itemsRead() ? 1 : 0);
    m_building = false;
}

void TodosView::itemChanged(QTreeWidgetItem *item)
{
    if (m_building || !item->data(0, kItemRole).isValid())
        return;
    const auto todo = item->data(0, kItemRole).value<TodoItem>();
    const bool done = item->checkState(0) == Qt::Checked;
    if (done == todo.done)
        return;
    // The row shows what the next read of the index says, not what was clicked, so a box that could
    // not be found goes back to its old state. Later: the click that changed the row is still inside
    // it, and rebuilding deletes it.
    m_ticking = true;
    const bool written = m_todos.setTodo(todo, done);
    m_ticking = false;
    if (!written || std::exchange(m_rebuildWaits, false))
        QMetaObject::invokeMethod(this, &TodosView::rebuild, Qt::QueuedConnection);
}
