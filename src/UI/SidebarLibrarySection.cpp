/*
 * Builds the rows for to-dos, tags and smart folders and keeps them in step with their lists and
 * with the sidebar selection. Each selectable row carries its kind in item data, and a folder row
 * its id too; painting, selecting, renaming and the menu go by these, not by row position. A
 * change in a list rebuilds all the rows. While rebuild or showSelection alters rows, m_building
 * keeps the tree's own signals from being taken for the user's actions.
 */
#include "UI/SidebarLibrarySection.h"

#include "App/Library/Selection.h"
#include "App/Organize/SmartFolderList.h"
#include "App/Organize/TagList.h"
#include "App/Organize/TodoList.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {
constexpr int kKindRole = Qt::UserRole;
constexpr int kIDRole = Qt::UserRole + 1;
constexpr int kCountRole = Qt::UserRole + 2;
// Starts at 1 because a heading has no kind set and so reads as 0, which is how the delegate
// recognises it.
enum Kind { todosRow = 1, tagsRow, folderRow };

// Rows as tall as the notebook tree's, their count right-aligned in the quieter text colour and the two
// headings in it too, so the library rows read as the top of the same list.
class LibraryRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // With a font 16 pixels high, a row is at least 26 pixels tall.
        size.setHeight(std::max(size.height(), option.fontMetrics.height() + 10));
        return size;
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem row(option);
        initStyleOption(&row, index);
        const bool heading = index.data(kKindRole).toInt() == 0;
        const QColor quiet = option.palette.color(QPalette::PlaceholderText);
        if (heading) {
            row.palette.setColor(QPalette::Text, quiet);
            row.rect.setLeft(row.rect.left() + 8); // in line with the "Notebooks" heading below
        }
        const qint64 count = index.data(kCountRole).toLongLong();
        QString number;
        int numberWidth = 0;
        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.85);
        if (count > 0) {
            number = QString::number(count);
            numberWidth = QFontMetrics(small).horizontalAdvance(number);
            // The title gets a shorter rectangle so that it cannot run under the number. With the
            // right edge at 200 and a number 12 wide, the title ends at 174 and the number starts
            // at 180.
            row.rect.setRight(row.rect.right() - numberWidth - 14);
        }
        QStyle *style = option.widget ? option.widget->style() : QApplication::style();
        // The selection spans the whole row, the count included.
        if (option.state & QStyle::State_Selected) {
            style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, option.widget);
            // Cleared on the copy so that the style does not paint a second, shorter selection
            // over the full-width one.
            row.state &= ~QStyle::State_Selected;
        }
        style->drawControl(QStyle::CE_ItemViewItem, &row, painter, option.widget);
        if (!number.isEmpty()) {
            painter->save();
            painter->setFont(small);
            painter->setPen(quiet);
            painter->drawText(QRect(option.rect.right() - numberWidth - 8, option.rect.top(), numberWidth,
                                    option.rect.height()),
                              Qt::AlignVCenter | Qt::AlignRight, number);
            painter->restore();
        }
    }
};

// The count goes into a role, not a second column, because the delegate draws it. The caller must
// still set the kind, or the row would be treated as a heading.
QTreeWidgetItem *countedRow(QTreeWidgetItem *parent, const QString &title, qint64 count)
{
    auto *item = new QTreeWidgetItem(parent, {title});
    item->setData(0, kCountRole, count);
    return item;
}
} // namespace

SidebarLibrarySection::SidebarLibrarySection(TodoList &todos, TagList &tags, SmartFolderList &folders,
                                             Selection &selection, QWidget *parent)
    : QTreeWidget(parent), m_todos(todos), m_tags(tags), m_folders(folders), m_selection(selection)
{
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(8);
    setFrameShape(QFrame::NoFrame);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // No click or key opens an editor; only editItem in startRenaming does.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setItemDelegate(new LibraryRowDelegate(this));

    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QTreeWidgetItem *item = currentItem();
        // Losing the selection fires this signal too, and an item can stay current without being
        // selected.
        if (m_building || !item || !item->isSelected())
            return;
        switch (item->data(0, kKindRole).toInt()) {
        case todosRow:
            m_selection.setSidebarSelection(SidebarItem::todos());
            break;
        case tagsRow:
            m_selection.setSidebarSelection(SidebarItem::tags());
            break;
        case folderRow:
            m_selection.setSidebarSelection(SidebarItem::smartFolder(item->data(0, kIDRole).toString()));
            break;
        }
    });
    // A name typed in place: empty or blank names are ignored by the list, which keeps the old one.
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item) {
        // Any change of item data fires this signal, including the roles that rebuild writes.
        if (m_building || item->data(0, kKindRole).toInt() != folderRow)
            return;
        // Later: the view is still closing the name's editor on this item, and the rename rebuilds the
        // rows, which would delete the item under it.
        QMetaObject::invokeMethod(
            this,
            [this, id = item->data(0, kIDRole).toString(), name = item->text(0)] {
                // The id and the name were copied when the edit ended, since the item may be gone
                // by the time this runs.
                m_folders.rename(id, name);
                // Needed even when the list keeps the old name, because the row would otherwise go
                // on showing the typed one.
                rebuild();
            },
            Qt::QueuedConnection);
    });
    connect(this, &QWidget::customContextMenuRequested, this, &SidebarLibrarySection::showMenu);
    connect(&m_todos, &TodoList::libraryOpenCountChanged, this, &SidebarLibrarySection::rebuild);
    connect(&m_tags, &TagList::countsChanged, this, &SidebarLibrarySection::rebuild);
    connect(&m_folders, &SmartFolderList::foldersChanged, this, &SidebarLibrarySection::rebuild);
    connect(&m_folders, &SmartFolderList::renamingRequested, this, &SidebarLibrarySection::startRenaming);
    connect(&m_selection, &Selection::sidebarSelectionChanged, this, &SidebarLibrarySection::showSelection);
    rebuild();
}

QSize SidebarLibrarySection::sizeHint() const
{
    // Tall enough for every row, so the section never scrolls on its own above the notebook tree.
    int rows = 0;
    for (QTreeWidgetItemIterator it(const_cast<SidebarLibrarySection *>(this)); *it; ++it)
        ++rows;
    // The first row's height stands for all rows, headings included. Seven rows of 24 pixels ask
    // for 7 × 24 + 4 = 172.
    const int row = std::max(sizeHintForRow(0), fontMetrics().height() + 6);
    return {QTreeWidget::sizeHint().width(), rows * row + 4};
}

void SidebarLibrarySection::rebuild()
{
    m_building = true;
    clear();
    auto *library = new QTreeWidgetItem(this, {QStringLiteral("Library")});
    library->setFlags(Qt::ItemIsEnabled);
    auto *todosItem = countedRow(library, QStringLiteral("To-dos"), m_todos.libraryOpenCount());
    todosItem->setData(0, kKindRole, todosRow);
    // Shows how many entries counts() holds, not the sum of their counts.
    auto *tagsItem = countedRow(library, QStringLiteral("Tags"), m_tags.counts().size());
    tagsItem->setData(0, kKindRole, tagsRow);
    if (!m_folders.folders().isEmpty()) {
        auto *header = new QTreeWidgetItem(this, {QStringLiteral("Smart Folders")});
        header->setFlags(Qt::ItemIsEnabled);
        for (const SmartFolder &folder : m_folders.folders()) {
            auto *row = new QTreeWidgetItem(header, {folder.name});
            row->setData(0, kKindRole, folderRow);
            row->setData(0, kIDRole, folder.id);
            row->setToolTip(0, folder.describe());
            // Without the editable flag, editItem would open no field. The To-dos and Tags rows do
            // not have it.
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        }
    }
    expandAll();
    m_building = false;
    // The new rows start unselected, so the selection is put back from the shared state.
    showSelection();
    // The size hint depends on the number of rows, so the layout has to ask for it again.
    updateGeometry();
}

// When the sidebar shows something that has no row here, such as a notebook, every row ends up
// unselected.
void SidebarLibrarySection::showSelection()
{
    const auto &shown = m_selection.sidebarSelection();
    m_building = true;
    clearSelection();
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        const int kind = (*it)->data(0, kKindRole).toInt();
        const bool selected = shown && ((kind == todosRow && *shown == SidebarItem::todos()) ||
                                        (kind == tagsRow && *shown == SidebarItem::tags()) ||
                                        (kind == folderRow && shown->smartFolderID() == (*it)->data(0, kIDRole).toString()));
        (*it)->setSelected(selected);
    }
    m_building = false;
}

void SidebarLibrarySection::startRenaming(const QString &folderID)
{
    for (QTreeWidgetItemIterator it(this); *it; ++it)
        if ((*it)->data(0, kKindRole).toInt() == folderRow && (*it)->data(0, kIDRole).toString() == folderID) {
            // This also selects the row, and as m_building is down, the sidebar selection moves to
            // the folder. An unknown id changes nothing.
            setCurrentItem(*it);
            editItem(*it);
            return;
        }
}

void SidebarLibrarySection::showMenu(const QPoint &at)
{
    QTreeWidgetItem *item = itemAt(at);
    if (!item || item->data(0, kKindRole).toInt() != folderRow)
        return;
    // The actions keep the id and not the item, because a rebuild while the menu is open would
    // delete the item.
    const QString id = item->data(0, kIDRole).toString();
    QMenu menu(this);
    menu.addAction(QStringLiteral("Rename…"), this, [this, id] { startRenaming(id); });
    menu.addAction(QStringLiteral("Delete Smart Folder"), this, [this, id] { m_folders.remove(id); });
    menu.exec(viewport()->mapToGlobal(at));
}
