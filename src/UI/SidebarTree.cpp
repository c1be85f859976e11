/*
 * Shows the folder tree and keeps it in step with the expanded ids and the chosen item in
 * Selection, and with the rename state in FolderRename. What the user does in the view is passed
 * on to the model, Selection or FolderRename; their change signals then set the view to match.
 * While the view is being set, m_restoring stops its signals from being passed on again as the
 * user's actions. A model reset loses the view's state, so expansion, current row and an open
 * rename are restored in that order. Drags of folders over a section are moved to the row's edge.
 */
#include "UI/SidebarTree.h"

#include "App/Operations/FolderRename.h"
#include "App/Operations/LibraryOperations.h"
#include "App/Core/NamedColors.h"
#include "App/Library/Selection.h"
#include "App/Organize/SidebarTreeModel.h"
#include "App/Core/WindowState.h"
#include "UI/FolderContextMenu.h"
#include "UI/MenuExtensions.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QMimeData>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QTimer>

namespace {

// Draws a folder row: the colour mark, the name, the pin and the page count, and the selection as a
// rounded fill in the theme's selection colour instead of the style's own.
class FolderRowDelegate : public QStyledItemDelegate {
public:
    FolderRowDelegate(WindowState &window, FolderRename &rename, QObject *parent)
        : QStyledItemDelegate(parent), m_window(window), m_rename(rename)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), option.fontMetrics.height() + 10));
        return size;
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const ThemePalette &theme = m_window.palette();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect row = option.rect;
        if (option.state & QStyle::State_Selected) {
            QPainterPath fill;
            // The focus ring further down uses the same insets, so the two outlines match; change
            // them together.
            fill.addRoundedRect(QRectF(row.adjusted(2, 1, -6, -1)), 6, 6);
            painter->fillPath(fill, QColor::fromRgb(theme.selectionColor()));
        }
        const auto kind = FolderKind(index.data(SidebarTreeModel::KindRole).toInt());
        const std::optional<RGBColor> named =
            NamedColors::color(index.data(SidebarTreeModel::ColorRole).isValid()
                                   ? std::optional<QString>(index.data(SidebarTreeModel::ColorRole).toString())
                                   : std::nullopt);
        // A row without a colour, or with a name that NamedColors does not resolve, falls back to
        // the theme's secondary colour.
        const QColor mark = QColor::fromRgb(named.value_or(theme.secondary));
        const QRect markBox(row.left() + 2, row.top(), 18, row.height());
        painter->setPen(Qt::NoPen);
        painter->setBrush(mark);
        if (kind == FolderKind::notebook) {
            painter->drawEllipse(QRectF(markBox.center().x() - 4.5, markBox.center().y() - 4.5, 9, 9));
        } else {
            // A folder for a group, a sheet for a section: small shapes that keep to the theme's colours.
            const QRectF shape = kind == FolderKind::group ? QRectF(0, 0, 12, 9) : QRectF(0, 0, 9, 11);
            QRectF placed = shape;
            placed.moveCenter(QRectF(markBox).center());
            QPen pen(mark, 1.4);
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(placed, 2, 2);
        }

        // The mark's 18 pixels plus 8 start the name 26 pixels in, the same offset
        // updateEditorGeometry uses, so the text does not jump when the field opens. The count and
        // then the pin each cut their width plus 6 from the right. With the right edge at 200, a
        // count 12 wide starts at 188 and leaves 182; a pin 5 wide then starts at 177 and leaves
        // 171 for the name.
        QRect text = row.adjusted(markBox.width() + 8, 0, -8, 0);
        painter->setFont(option.font);
        const QColor secondary = QColor::fromRgb(theme.secondary);
        if (const QVariant count = index.data(SidebarTreeModel::CountRole); count.isValid() && count.toInt() > 0) {
            QFont small = option.font;
            small.setPointSizeF(small.pointSizeF() * 0.85);
            painter->setFont(small);
            painter->setPen(secondary);
            const QString number = QString::number(count.toInt());
            // Measured in the small font it is drawn with; the row's font is set again afterwards
            // for the pin and the name.
            const int width = QFontMetrics(small).horizontalAdvance(number);
            painter->drawText(QRect(text.right() - width, text.top(), width, text.height()), Qt::AlignVCenter, number);
            text.setRight(text.right() - width - 6);
            painter->setFont(option.font);
        }
        if (index.data(SidebarTreeModel::PinnedRole).toBool()) {
            painter->setPen(secondary);
            const QString pin = QStringLiteral("•");
            const int width = option.fontMetrics.horizontalAdvance(pin);
            painter->drawText(QRect(text.right() - width, text.top(), width, text.height()), Qt::AlignVCenter, pin);
            text.setRight(text.right() - width - 6);
        }
        // The row drawing above replaces the style's, focus rectangle included: without this ring a user
        // moving through the tree with the keyboard cannot see where they are.
        if ((option.state & QStyle::State_HasFocus) && option.widget) {
            QStyleOptionFocusRect ring;
            ring.initFrom(option.widget);
            ring.rect = row.adjusted(2, 1, -6, -1);
            // Some styles draw a focus rectangle only when this state is set.
            ring.state |= QStyle::State_KeyboardFocusChange;
            option.widget->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &ring, painter, option.widget);
        }
        // The name is left out while its row is being renamed, as the field covers that place.
        // With no rename going on the id is empty and every row draws its name.
        if (m_rename.renamingID() != index.data(SidebarTreeModel::IDRole).toString()) {
            painter->setPen(QColor::fromRgb(theme.text));
            painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                              option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        }
        painter->restore();
    }

    // Reached through edit() in showRename, since the constructor turns the view's own edit
    // triggers off. The other editor methods rely on the field being a QLineEdit when they cast
    // it.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *field = new QLineEdit(parent);
        field->setPlaceholderText(QStringLiteral("Name"));
        field->setFrame(false);
        return field;
    }

    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        editor->setGeometry(option.rect.adjusted(26, 2, -8, -2));
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *field = static_cast<QLineEdit *>(editor);
        field->setText(index.data().toString());
        field->selectAll();
    }

    // Return and the focus loss both end here; the rename state lets only the first of them rename. The
    // rename rescans the library, which rebuilds the rows, so it waits until the view is done with the field.
    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const override
    {
        // Nothing is written to the model here; the new name goes through FolderRename. The id and
        // the draft are copied now, because the editor and the index may no longer exist when the
        // queued call runs. With the rename state as the call's context, the call is dropped if
        // that object is destroyed first.
        QMetaObject::invokeMethod(
            &m_rename,
            [&rename = m_rename, id = index.data(SidebarTreeModel::IDRole).toString(),
             draft = static_cast<QLineEdit *>(editor)->text()] { rename.commit(id, draft); },
            Qt::QueuedConnection);
    }

private:
    // Both are held by reference and must outlive the delegate.
    WindowState &m_window;
    FolderRename &m_rename;
};

} // namespace

SidebarTree::SidebarTree(LibraryOperations &operations, Selection &selection, FolderRename &rename, WindowState &window,
                         QWidget *parent)
    : QTreeView(parent), m_operations(operations), m_selection(selection), m_rename(rename), m_window(window),
      m_model(new SidebarTreeModel(operations, selection, this))
{
    setModel(m_model);
    setItemDelegate(new FolderRowDelegate(window, rename, this));
    setHeaderHidden(true);
    setFrameShape(QFrame::NoFrame);
    setMinimumWidth(180);
    // The view measures one row and uses its height for all, so the delegate must not make the
    // height depend on what a row holds.
    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    // The delegate draws a ring on the current row instead of one around the whole view.
    setAttribute(Qt::WA_MacShowFocusRect, false);

    // Connected after setModel on purpose: slots run in the order they were connected, so the
    // view's own reset, which forgets the expanded rows, is over before they are restored.
    connect(m_model, &QAbstractItemModel::modelReset, this, &SidebarTree::restoreViewState);
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        if (!m_restoring)
            m_model->setExpanded(index.data(SidebarTreeModel::IDRole).toString(), true);
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        if (!m_restoring)
            m_model->setExpanded(index.data(SidebarTreeModel::IDRole).toString(), false);
    });
    connect(&m_selection, &Selection::expandedIDsChanged, this, &SidebarTree::restoreViewState);
    connect(&m_selection, &Selection::sidebarSelectionChanged, this, &SidebarTree::revealSelection);
    // The selection model comes from setModel, so this has to follow it, and a later setModel call
    // would leave this connection on the old one.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        if (m_restoring || !current.isValid())
            return;
        const SidebarItem item = m_model->itemAt(current);
        // A row that already stands for the chosen item is not reported again.
        if (m_selection.sidebarSelection() != item)
            m_selection.setSidebarSelection(item);
    });
    connect(&m_rename, &FolderRename::renamingIDChanged, this, &SidebarTree::showRename);
    // Escape closes the field without a commit; after Return or a focus loss the commit queued before
    // this has already ended the rename and this finds nothing to cancel.
    connect(itemDelegate(), &QAbstractItemDelegate::closeEditor, &m_rename, &FolderRename::cancel, Qt::QueuedConnection);
    // A repaint is enough, because the delegate reads the palette each time it paints.
    connect(&m_window, &WindowState::paletteChanged, viewport(), qOverload<>(&QWidget::update));
    restoreViewState();
    revealSelection();
}

void SidebarTree::restoreViewState()
{
    // Without this, each setExpanded below would come back through the expanded and collapsed
    // handlers and be written to the model while the tree is still being walked.
    m_restoring = true;
    const QSet<QString> expanded = m_selection.expandedIDs();
    const std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int row = 0; row < m_model->rowCount(parent); ++row) {
            const QModelIndex index = m_model->index(row, 0, parent);
            if (m_model->rowCount(index) == 0)
                continue;
            // Works both ways: a row whose id is not in the set is folded.
            setExpanded(index, expanded.contains(index.data(SidebarTreeModel::IDRole).toString()));
            // Goes into folded rows too, so that opening a parent later shows its children in
            // their remembered state.
            walk(index);
        }
    };
    walk({});
    m_restoring = false;
    showSelection();
    showRename();
}

void SidebarTree::showSelection()
{
    // The most specific id wins: section, then group, then notebook. An item with none of them, or
    // an id the model does not know, gives an invalid index, and the tree then shows no selection.
    const std::optional<SidebarItem> &item = m_selection.sidebarSelection();
    std::optional<QString> id;
    if (item)
        id = item->sectionID() ? item->sectionID() : item->groupID() ? item->groupID() : item->notebookID();
    const QModelIndex index = id ? m_model->indexOf(*id) : QModelIndex();
    if (index == currentIndex())
        return;
    m_restoring = true;
    // A rebuild keeps the rows the user folded folded, even over the selection; only a new selection opens them.
    const bool scrolls = hasAutoScroll();
    // With auto-scroll on, a new current row is scrolled to, and QTreeView opens folded parents to
    // do that.
    setAutoScroll(false);
    if (index.isValid())
        setCurrentIndex(index);
    else
        selectionModel()->clear();
    setAutoScroll(scrolls);
    m_restoring = false;
}

// Unlike showSelection, which restores after a rebuild, this follows a new choice: it opens every
// ancestor and scrolls to the row. The row itself is not opened, as the walk starts at its parent.
void SidebarTree::revealSelection()
{
    const std::optional<SidebarItem> &item = m_selection.sidebarSelection();
    std::optional<QString> id;
    if (item)
        id = item->sectionID() ? item->sectionID() : item->groupID() ? item->groupID() : item->notebookID();
    // Opened the remembered way: rows the view opened on its own would fold away at the next rebuild.
    if (const QModelIndex index = id ? m_model->indexOf(*id) : QModelIndex(); index.isValid())
        for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
            m_model->setExpanded(up.data(SidebarTreeModel::IDRole).toString(), true);
    showSelection();
    // Done even when showSelection returned early because the row was already current.
    if (currentIndex().isValid())
        scrollTo(currentIndex());
}

// Runs when the renaming id changes and also at the end of restoreViewState. A folder that has no
// row yet is skipped here and tried again after the next model reset.
void SidebarTree::showRename()
{
    const std::optional<QString> &id = m_rename.renamingID();
    if (!id)
        return;
    const QModelIndex index = m_model->indexOf(*id);
    if (!index.isValid())
        return;
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
        m_model->setExpanded(up.data(SidebarTreeModel::IDRole).toString(), true);
    scrollTo(index);
    // A field already open on this row is left alone, so a repeated call does not disturb the
    // draft.
    if (state() != QAbstractItemView::EditingState || currentIndex() != index) {
        // Renaming a row does not choose it: a new notebook keeps its first section as the selection.
        m_restoring = true;
        setCurrentIndex(index);
        // Lowered before the editor opens, so the flag covers only the change of current row.
        m_restoring = false;
        edit(index);
    }
}

void SidebarTree::scrollToID(const QString &id)
{
    // This first lookup serves only to find the ancestors to open.
    const QModelIndex index = m_model->indexOf(id);
    if (!index.isValid())
        return;
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
        m_model->setExpanded(up.data(SidebarTreeModel::IDRole).toString(), true);
    // After the expansions above have laid out their rows.
    QTimer::singleShot(0, this, [this, id] {
        // Looked up again by id, since a plain QModelIndex does not stay valid over a model reset.
        // If the folder has gone by then, nothing scrolls.
        const QModelIndex target = m_model->indexOf(id);
        if (target.isValid())
            scrollTo(target, QAbstractItemView::PositionAtTop);
    });
}

void SidebarTree::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F2 && currentIndex().isValid()) {
        // Goes through the rename state, not edit(), so that showRename opens the field and
        // setModelData has a rename to commit.
        m_rename.begin(currentIndex().data(SidebarTreeModel::IDRole).toString());
        return;
    }
    QTreeView::keyPressEvent(event);
}

void SidebarTree::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu is for the row under the pointer, which need not be the current one. Empty space
    // gets no menu.
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    const QString id = index.data(SidebarTreeModel::IDRole).toString();
    FolderContextMenu menu(id, m_operations, *m_model, m_rename, this);
    MenuExtensions::extend(this, MenuExtensions::Menu::folder, &menu, id);
    menu.exec(event->globalPos());
}

void SidebarTree::startDrag(Qt::DropActions supportedActions)
{
    // Keeps only the move action, so copy and link are never offered. Were move not supported, the
    // mask would leave no action at all.
    QTreeView::startDrag(supportedActions & Qt::MoveAction);
}

// Gives the point at which the view should judge a drop. A folder held over a section is moved to
// the nearer edge, so the view reads it as beside the section and not inside it. Everything else
// keeps its real position.
QPoint SidebarTree::dropPosition(const QDropEvent *event) const
{
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    if (!index.isValid() || index.data(SidebarTreeModel::KindRole).toInt() != int(FolderKind::section))
        return position;
    // Pages do go into a section.
    if (!event->mimeData() || event->mimeData()->text().startsWith(QLatin1String("page:")))
        return position;
    const QRect row = visualRect(index);
    // For a row from 100 to 123 the centre is 111: a pointer at 105 gives 100, one at 111 gives
    // 123.
    return {position.x(), position.y() < row.center().y() ? row.top() : row.bottom()};
}

void SidebarTree::dragMoveEvent(QDragMoveEvent *event)
{
    // The view draws no line where the drop is refused, and clears none either: without this a line left
    // from the last accepted spot stays on screen over a row that refuses the drop.
    setDropIndicatorShown(true);
    const QPoint position = dropPosition(event);
    if (position == event->position().toPoint()) {
        QTreeView::dragMoveEvent(event);
    } else {
        // An event's position cannot be changed, so the view is given a copy at the shifted point.
        QDragMoveEvent moved(position, event->possibleActions(), event->mimeData(), event->buttons(),
                             event->modifiers());
        moved.setDropAction(event->dropAction());
        QTreeView::dragMoveEvent(&moved);
        // The view answered on the copy, while the drag goes by the original, so the action and
        // the acceptance are carried back.
        event->setDropAction(moved.dropAction());
        event->setAccepted(moved.isAccepted());
    }
    if (!event->isAccepted()) {
        setDropIndicatorShown(false);
        // Repaints to remove a line that is already on screen.
        viewport()->update();
    }
}

void SidebarTree::dropEvent(QDropEvent *event)
{
    // A refused move may have switched the indicator off; it is turned on again here.
    setDropIndicatorShown(true);
    // The same shift as in dragMoveEvent, so the folder lands where the line was drawn.
    const QPoint position = dropPosition(event);
    if (position == event->position().toPoint()) {
        QTreeView::dropEvent(event);
        return;
    }
    QDropEvent moved(QPointF(position), event->possibleActions(), event->mimeData(), event->buttons(), event->modifiers());
    moved.setDropAction(event->dropAction());
    QTreeView::dropEvent(&moved);
    // Carried back from the copy, as the sender of the drag learns the result from the original
    // event.
    event->setDropAction(moved.dropAction());
    event->setAccepted(moved.isAccepted());
}
