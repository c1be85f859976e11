/*
 * Shows the selected section's pages as a list and turns keys, clicks, drags and in-place title
 * edits into calls on the page list model. The model owns the selection and the rename in
 * progress; the rows view passes user input to it and then mirrors what it holds, with flags that
 * stop the two from answering each other in a loop. A delegate paints each row from the model's
 * roles and hands a typed title back by page ID. Around the rows, the outer widget picks between
 * list and empty states and shows a summarize bar, all worked out anew in refresh.
 */
#include "UI/PageListView.h"

#include "UI/ThemedStyle.h"

#include "App/Core/CommandRegistry.h"
#include "App/Library/LibrarySession.h"
#include "App/Core/Messages.h"
#include "App/Organize/PageContextMenuModel.h"
#include "App/Organize/PageListModel.h"
#include "App/Library/Selection.h"
#include "Platform/ShowInFolder.h"
#include "Storage/LibrarySnapshot.h"
#include "UI/MenuExtensions.h"
#include "UI/PageContextMenu.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDropEvent>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Pixel sizes shared by the painting, the row height and the rename field. The field covers the
// painted title only while paint and updateEditorGeometry use the same margin, indent and stripe
// width.
constexpr int kIndentPerLevel = 14;
constexpr int kStripeWidth = 3;
constexpr int kStripeHeight = 26;
constexpr int kSpacing = 6;
constexpr int kMargin = 8;

// A font is sized in points or in pixels, and Qt reports -1 for the one not in use, so the pixel
// size is scaled when there is no point size. A 20 pixel font gives 17; a 1 pixel font would round
// down to 0, which the lower bound prevents.
QFont captionFont(const QFont &base)
{
    QFont font = base;
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF() * 0.85);
    else
        font.setPixelSize(std::max(1, base.pixelSize() * 85 / 100));
    return font;
}

// Paints a row: indent, colour stripe, title, snippet, facts and pin; edits the title in place.
class PageRowDelegate : public QStyledItemDelegate {
public:
    PageRowDelegate(PageListModel &model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) {}

    // A row holds the title, the facts line and, if the page has one, a snippet line, with 2
    // pixels between lines. With a title 17 high and captions 14 high that is 33, or 49 with a
    // snippet; the padding of 10 makes 43 or 59. The stripe height is the least the content may
    // take, so small fonts can't cut the stripe off.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QFontMetrics title(option.font);
        const QFontMetrics caption(captionFont(option.font));
        int height = title.height() + 2 + caption.height();
        if (index.data(PageListModel::SnippetRole).isValid())
            height += 2 + caption.height();
        return {option.rect.width(), std::max(height, kStripeHeight) + 2 * 2 + 2 * 3};
    }

    // The style draws the row's background first, then the content goes on top. The stripe and the
    // pin each take their share from the sides of the area, and the text lines use what is left,
    // so the order of these steps matters.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        // With the text emptied the style draws only the background and the selection; otherwise
        // the title would appear twice.
        base.text.clear();
        // The open page keeps its selected look while others are gathered or nothing is.
        if (index.data(PageListModel::SelectedRole).toBool())
            base.state |= QStyle::State_Selected;
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

        painter->save();
        const bool selected = base.state.testFlag(QStyle::State_Selected);
        const QPalette::ColorGroup group = option.state.testFlag(QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
        // The themed style's selection is a tint of the surface: the row's text keeps its ordinary colour there.
        const bool tinted = qobject_cast<const ThemedStyle *>(QApplication::style()) != nullptr;
        const QColor text = option.palette.color(group, selected && !tinted ? QPalette::HighlightedText : QPalette::Text);
        QColor secondary = text;
        secondary.setAlphaF(0.65);

        // Depth moves the content to the right: a page at depth 2 starts 8 + 2 * 14 = 36 pixels
        // from the row's left edge.
        QRect area = option.rect.adjusted(kMargin + index.data(PageListModel::DepthRole).toInt() * kIndentPerLevel,
                                          3, -kMargin, -3);
        if (const QVariant stripe = index.data(PageListModel::StripeRole); stripe.isValid()) {
            QPainterPath path;
            const QRectF bar(area.left(), area.center().y() - kStripeHeight / 2.0, kStripeWidth, kStripeHeight);
            path.addRoundedRect(bar, 2, 2);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->fillPath(path, QColor::fromRgb(stripe.value<quint32>()));
            // Only a row with a stripe gives up these 9 pixels; without one the text starts at the
            // indent itself.
            area.setLeft(area.left() + kStripeWidth + kSpacing);
        }
        const QFont caption = captionFont(option.font);
        if (index.data(PageListModel::PinnedRole).toBool()) {
            // Drawn rather than a glyph: not every desktop font has a pin.
            const int size = QFontMetrics(caption).height() * 2 / 3;
            // The pin is a slanted needle under a round head. With a caption height of 15 the size
            // is 10: the head's centre lies 5 pixels inside the right edge and 2.5 above the
            // middle, and the needle runs 4 pixels left and about 6.7 down from it.
            const QPointF head(area.right() - size / 2.0, area.center().y() - size / 4.0);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(secondary, 1.5));
            painter->drawLine(head, head + QPointF(-size / 2.5, size / 1.5));
            painter->setPen(Qt::NoPen);
            painter->setBrush(secondary);
            painter->drawEllipse(head, size / 3.0, size / 3.0);
            // The text area ends before the pin, so a long title is elided instead of running
            // under it.
            area.setRight(area.right() - size - kSpacing);
        }
        QFont titleFont = option.font;
        if (index.data(PageListModel::TopLevelRole).toBool())
            titleFont.setWeight(QFont::Medium);
        int y = area.top();
        // Draws one line at y and moves y below it. y is captured by reference, so the calls must
        // come in the order in which the lines stand in the row.
        auto line = [&](const QString &value, const QFont &font, const QColor &color) {
            const QFontMetrics metrics(font);
            painter->setFont(font);
            painter->setPen(color);
            painter->drawText(QRect(area.left(), y, area.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(value, Qt::ElideRight, area.width()));
            y += metrics.height() + 2;
        };
        // During a rename the edit field lies over the title, so the title is not painted, but its
        // height is still skipped to keep the snippet and facts in place.
        if (!index.data(PageListModel::RenamingRole).toBool())
            line(index.data(Qt::DisplayRole).toString(), titleFont, text);
        else
            y += QFontMetrics(titleFont).height() + 2;
        if (const QVariant snippet = index.data(PageListModel::SnippetRole); snippet.isValid())
            line(snippet.toString(), caption, secondary);
        line(index.data(PageListModel::FactsRole).toString(), caption, secondary);
        painter->restore();
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *field = new QLineEdit(parent);
        field->setPlaceholderText(QStringLiteral("Title"));
        // Without a frame the field looks like the title it stands in for.
        field->setFrame(false);
        return field;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // The field takes the title once: later refreshes of the row (a snippet read, a page arriving
        // above) must not throw away what is being typed.
        auto *field = static_cast<QLineEdit *>(editor);
        if (field->property("veltTitleSet").toBool())
            return;
        // The mark is kept on the field itself, so a field created for the next rename starts
        // unmarked and takes its title.
        field->setProperty("veltTitleSet", true);
        field->setText(index.data(Qt::EditRole).toString());
        field->selectAll();
    }

    // The title goes to commitRename with the page's ID and not through the model's setData, so
    // the rename is tied to the page and not to a row number.
    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const override
    {
        m_model.commitRename(index.data(PageListModel::PageIDRole).toString(),
                             static_cast<QLineEdit *>(editor)->text());
    }

    // Repeats the indent that paint uses. At depth 1 with a stripe the field starts at 8 + 14 + 9
    // = 31 pixels, and its width loses that indent and the right margin. It is 4 pixels taller
    // than the title's text to leave room around it.
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override
    {
        const int indent = kMargin + index.data(PageListModel::DepthRole).toInt() * kIndentPerLevel
                           + (index.data(PageListModel::StripeRole).isValid() ? kStripeWidth + kSpacing : 0);
        editor->setGeometry(option.rect.left() + indent, option.rect.top() + 2, option.rect.width() - indent - kMargin,
                            QFontMetrics(option.font).height() + 4);
    }

private:
    PageListModel &m_model;
};

// Builds a centred message; the stretches above and below keep it in the middle of the height. An
// empty description adds no label and a null action adds no button. The action may come without a
// parent, since adding it to the layout makes the new widget its owner.
QWidget *emptyState(const QString &title, const QString &description, QPushButton *action, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    auto *layout = new QVBoxLayout(widget);
    layout->addStretch();
    auto *heading = new QLabel(title, widget);
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    if (!description.isEmpty()) {
        auto *text = new QLabel(description, widget);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        layout->addWidget(text);
    }
    if (action)
        layout->addWidget(action, 0, Qt::AlignCenter);
    layout->addStretch();
    return widget;
}
} // namespace

// ---------------------------------------------------------------- Rows

PageRowsView::PageRowsView(PageListModel &model, PageContextMenuModel &menu, QWidget *parent)
    : QListView(parent), m_model(model), m_menu(menu)
{
    setObjectName(QStringLiteral("pageRows"));
    setModel(&m_model);
    setItemDelegate(new PageRowDelegate(m_model, this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // No click or key opens a field through Qt's own triggers. A rename starts by setting the
    // model's renaming ID, and followRenaming then opens the field.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows with a snippet are taller than rows without, so one row's height can't stand for the
    // others.
    setUniformItemSizes(false);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A reset empties the view's selection, so it is put back from the model. The connection is
    // made after setModel so that the view has dealt with the reset before this runs.
    connect(&m_model, &PageListModel::modelReset, this, &PageRowsView::showModelSelection);
    connect(&m_model, &PageListModel::dataChanged, this, &PageRowsView::showModelSelection);
    connect(&m_model, &PageListModel::renamingIDChanged, this, &PageRowsView::followRenaming);
    // Rows replaced under an open rename field (a page arrived or left) drop the field without a word;
    // the rename goes on in the page's new row with what was typed so far.
    connect(&m_model, &PageListModel::modelAboutToBeReset, this, [this] {
        // The reset makes m_editing invalid, so the text has to be read now; followRenaming puts
        // it into the new field afterwards.
        if (const auto *field = m_editing.isValid() ? qobject_cast<QLineEdit *>(indexWidget(m_editing)) : nullptr)
            m_keptDraft = field->text();
    });
    connect(&m_model, &PageListModel::modelReset, this, &PageRowsView::followRenaming);
    showModelSelection();
}

// Makes the view's selection match the model's. Selecting rows here calls selectionChanged, and
// the flag keeps that from being sent to the model as if the user had done it. IDs without a row
// are passed over.
void PageRowsView::showModelSelection()
{
    if (m_showingModel)
        return;
    m_showingModel = true;
    QItemSelection wanted;
    for (const QString &id : m_model.selectedIDs())
        if (const int row = m_model.rowOf(id); row >= 0)
            wanted.select(m_model.index(row), m_model.index(row));
    // An equal selection is left alone, since this also runs on each dataChanged.
    if (selectionModel()->selection() != wanted)
        selectionModel()->select(wanted, QItemSelectionModel::ClearAndSelect);
    // With a single selected page the current row follows it, so the arrow keys and F2 start from
    // there. NoUpdate moves the current row without touching the selection. While several pages
    // are selected, the current row stays where it is.
    if (const auto &open = m_model.selectedIDs(); open.size() == 1)
        if (const int row = m_model.rowOf(*open.cbegin()); row >= 0 && currentIndex().row() != row)
            selectionModel()->setCurrentIndex(m_model.index(row), QItemSelectionModel::NoUpdate);
    m_showingModel = false;
}

// Sends the model the whole set of selected IDs, not just the difference, together with the row
// order. The base class runs first so that it can repaint the changed rows.
void PageRowsView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QListView::selectionChanged(selected, deselected);
    if (m_showingModel)
        return;
    QSet<QString> ids;
    for (const QModelIndex &index : selectionModel()->selectedIndexes())
        ids.insert(index.data(PageListModel::PageIDRole).toString());
    m_model.select(ids, m_model.rowOrder());
    // The list shows what the model made of it: deselecting every row selects the open page again.
    showModelSelection();
}

bool PageRowsView::event(QEvent *event)
{
    // The window's Delete and Undo belong to the editor and the menus; in the list they act on its pages.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) || key->key() == Qt::Key_Delete
            || key->key() == Qt::Key_F2 || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Accepting the override makes Qt deliver the key as an ordinary press, which
            // keyPressEvent then handles, instead of running a shortcut of the window.
            event->accept();
            return true;
        }
    }
    return QListView::event(event);
}

void PageRowsView::keyPressEvent(QKeyEvent *event)
{
    // Without a current row this is empty, and F2 and Return then fall through to the base class.
    const QString current = currentIndex().data(PageListModel::PageIDRole).toString();
    if (event->matches(QKeySequence::Undo)) {
        m_model.undo();
    } else if (event->matches(QKeySequence::Redo)) {
        m_model.redo();
    } else if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        // Delete acts only without modifiers; combinations such as Shift+Delete go to the base
        // class.
        m_model.trashSelected();
    } else if (event->key() == Qt::Key_F2 && !current.isEmpty()) {
        m_model.setRenamingID(current);
    } else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !current.isEmpty()) {
        // Return narrows a selection of several pages to the current one.
        m_model.select({current}, m_model.rowOrder());
    } else if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        // The desktops' other key for a context menu; Qt itself knows only the Menu key.
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint());
        contextMenuEvent(&menu);
    } else {
        // The base class decides for itself whether it accepts the key, so this branch returns
        // before the accept below.
        QListView::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Gives null where there is no row, such as a click below the last page. The menu is a child of
// this view, so a caller that wants it gone sooner has to arrange that, as contextMenuEvent does.
PageContextMenu *PageRowsView::menuFor(const QModelIndex &index)
{
    if (!index.isValid())
        return nullptr;
    const QString id = index.data(PageListModel::PageIDRole).toString();
    auto *menu = new PageContextMenu(m_menu.entries(id), this);
    MenuExtensions::extend(this, MenuExtensions::Menu::page, menu, id);
    return menu;
}

void PageRowsView::contextMenuEvent(QContextMenuEvent *event)
{
    // From the keyboard the menu belongs to the current row.
    const bool fromKeyboard = event->reason() == QContextMenuEvent::Keyboard;
    const QModelIndex index = fromKeyboard ? currentIndex() : indexAt(event->pos());
    // A keyboard event may carry no usable position, and the one made for Shift+F10 has an empty
    // point, so the menu opens at the middle of the row.
    const QPoint place = fromKeyboard ? viewport()->mapToGlobal(visualRect(index).center()) : event->globalPos();
    PageContextMenu *menu = menuFor(index);
    if (!menu)
        return;
    // popup returns at once while the menu is still open, so the menu deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(place);
}

QMimeData *PageRowsView::dragData() const
{
    // The press makes its row current without touching a gathering, so the current row is the one in hand.
    const QModelIndex pressed = currentIndex();
    return pressed.isValid() ? m_model.mimeData({pressed}) : nullptr;
}

void PageRowsView::startDrag(Qt::DropActions supportedActions)
{
    QMimeData *data = dragData();
    if (!data)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    const QRect rect = visualRect(currentIndex());
    QPixmap picture = viewport()->grab(rect);
    drag->setPixmap(picture);
    // The picture is exactly the row's rectangle, so the hot spot is the pointer's place inside
    // it. With the pointer at (50, 130) and the row's corner at (0, 120) it is (50, 10), and the
    // row stays under the pointer where it was gripped.
    drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - rect.topLeft());
    // The rows themselves never leave: a reorder or a move to another section rebuilds them from the library.
    drag->exec(supportedActions, Qt::MoveAction);
}

void PageRowsView::dropEvent(QDropEvent *event)
{
    // The model decides the place from the drop indicator; the view itself moves no rows.
    const QModelIndex target = indexAt(event->position().toPoint());
    // A drop on the empty area keeps this value and goes to the end. Otherwise the indicator picks
    // a gap: for row 3, above or on it gives 3 and below it gives 4.
    int row = m_model.rowCount();
    switch (dropIndicatorPosition()) {
    case QAbstractItemView::AboveItem:
    case QAbstractItemView::OnItem:
        row = target.row();
        break;
    case QAbstractItemView::BelowItem:
        row = target.row() + 1;
        break;
    case QAbstractItemView::OnViewport:
        break;
    }
    if (m_model.dropMimeData(event->mimeData(), Qt::MoveAction, row, 0, QModelIndex())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
    // The base class's dropEvent is not called, so leaving the dragging state and wiping the drop
    // indicator are done here.
    setState(QAbstractItemView::NoState);
    viewport()->update();
}

// Brings the open field in line with the model's renaming ID. A field whose rename has ended or
// moved to another page is closed first, then a field is opened for the wanted page if it has a
// row and no field is open. After a reset m_editing is invalid, so the same path reopens the field
// in the page's new row.
void PageRowsView::followRenaming()
{
    const std::optional<QString> &renaming = m_model.renamingID();
    // A commit of the field itself ends the rename; the delegate closes the field right after.
    if (!m_committing && m_editing.isValid() && (!renaming || *renaming != m_editing.data(PageListModel::PageIDRole).toString())) {
        // Someone else ended the rename: the field goes without renaming.
        if (QWidget *editor = indexWidget(m_editing))
            closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    }
    if (renaming) {
        if (const int row = m_model.rowOf(*renaming); row >= 0 && !m_editing.isValid()) {
            m_editing = m_model.index(row);
            scrollTo(m_editing);
            // The delegate fills the new field with the stored title here, so the kept draft can
            // only be put in afterwards.
            edit(m_editing);
            if (auto *field = qobject_cast<QLineEdit *>(indexWidget(m_editing)); field && m_keptDraft)
                field->setText(*m_keptDraft);
        }
    }
    // The draft serves one reset only. If the page has no row after it, the text is dropped and
    // can't turn up in the rename of another page.
    m_keptDraft.reset();
}

// Runs after a commit as well as after a cancel. The ID is read before m_editing is cleared, and
// m_editing is cleared before the model is told, so that followRenaming finds no field left to
// close. If the model has already ended this rename or begun one for another page, the IDs differ
// and its state is left alone.
void PageRowsView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    const QString id = m_editing.data(PageListModel::PageIDRole).toString();
    m_editing = QPersistentModelIndex();
    QListView::closeEditor(editor, hint);
    // Escape: the rename ends without a new title.
    if (m_model.renamingID() == id)
        m_model.setRenamingID(std::nullopt);
}

void PageRowsView::commitData(QWidget *editor)
{
    // The base class calls the delegate's setModelData, which can end the rename in the model
    // while the field is still in use. The flag stops followRenaming from closing the field in the
    // middle of that call.
    m_committing = true;
    QListView::commitData(editor);
    m_committing = false;
}

// ---------------------------------------------------------------- Column

PageListView::PageListView(LibrarySession &library, Selection &selection, EditorSession &editor,
                           LibraryOperations &operations, LibraryUndo &undo, CommandRegistry &commands,
                           Messages &messages, QWidget *parent)
    : QWidget(parent), m_library(library), m_selection(selection),
      m_model(new PageListModel(library, selection, editor, operations, undo, this)),
      m_showInFolder(new ShowInFolder(
          QDBusConnection::sessionBus(),
          [&messages](const QUrl &folder) {
              // Neither a file manager nor the desktop's opener answered: say where the page lies instead.
              if (!QDesktopServices::openUrl(folder))
                  messages.setStatusMessage(folderNotShown(folder.toLocalFile()));
          },
          this))
{
    setObjectName(QStringLiteral("pageList"));
    // Created before the rows view, which is given a reference to it.
    m_menu = std::make_unique<PageContextMenuModel>(library, operations, *m_model, commands,
                                                    [this](const QString &file) { m_showInFolder->show(file); });
    // The menus and the palette registered "Rename Page" without a way to run it: the rename lives in a row.
    commands.setRun(QStringLiteral("page.rename"), [model = QPointer<PageListModel>(m_model)] {
        // The command may be run after this list is gone. The QPointer is null once the model has
        // been deleted, and the command then does nothing.
        if (model)
            model->renameOpenPage();
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new QLabel(this);
    m_header->setObjectName(QStringLiteral("sectionHeader"));
    m_header->setContentsMargins(14, 8, 14, 8);
    QFont headline = m_header->font();
    headline.setBold(true);
    m_header->setFont(headline);
    layout->addWidget(m_header);

    m_stack = new QStackedWidget(this);
    m_rows = new PageRowsView(*m_model, *m_menu, m_stack);
    auto *newPage = new QPushButton(QStringLiteral("New Page"));
    connect(newPage, &QPushButton::clicked, m_model, &PageListModel::createPage);
    m_noPages = emptyState(QStringLiteral("No Pages"), QString(), newPage, m_stack);
    m_noSection = emptyState(QStringLiteral("No Section Selected"), QStringLiteral("Choose a section in the sidebar."),
                             nullptr, m_stack);
    m_stack->addWidget(m_rows);
    m_stack->addWidget(m_noPages);
    m_stack->addWidget(m_noSection);
    layout->addWidget(m_stack, 1);

    m_summarizeBar = new QWidget(this);
    auto *bar = new QHBoxLayout(m_summarizeBar);
    bar->setContentsMargins(8, 8, 8, 8);
    m_summarize = new QPushButton(m_summarizeBar);
    m_summarize->setToolTip(QStringLiteral("A summary of just these notes, each point linked to its note"));
    // The summarizer's command reads the gathered pages in the order the user gathered them.
    connect(m_summarize, &QPushButton::clicked, this,
            [&commands] { commands.run(QStringLiteral("notes.summarize")); });
    auto *clear = new QPushButton(QStringLiteral("Clear"), m_summarizeBar);
    clear->setFlat(true);
    // The bar is not hidden here: the emptied order comes back through selectedPageOrderChanged,
    // and refresh asks again whether there is something to summarize.
    connect(clear, &QPushButton::clicked, this, [this] { m_selection.setSelectedPageOrder({}); });
    bar->addWidget(m_summarize);
    bar->addStretch();
    bar->addWidget(clear);
    layout->addWidget(m_summarizeBar);

    connect(&library, &LibrarySession::libraryChanged, this, &PageListView::refresh);
    connect(m_model, &PageListModel::rowsReplaced, this, &PageListView::refresh);
    connect(&selection, &Selection::selectedPageOrderChanged, this, &PageListView::refresh);
    // No signal has fired yet, so the starting state is shown by hand.
    refresh();
}

// Defined here because the unique_ptr needs the complete PageContextMenuModel type to delete it.
PageListView::~PageListView() = default;

QString PageListView::folderNotShown(const QString &folder)
{
    return QStringLiteral("No file manager could be opened here. The page's file is in ") +
           QDir::toNativeSeparators(folder) + u'.';
}

// Reads everything anew from the selection, the library and the model, so it can follow any of the
// connected signals in any order and be repeated without harm.
void PageListView::refresh()
{
    const std::optional<SectionInfo> section = m_selection.selectedSection();
    m_header->setVisible(section.has_value());
    m_header->setText(section ? section->title.trimmed() : QString());
    // Where the section lies in the library, for sections of the same name.
    m_header->setToolTip(section ? m_library.snapshot().path(section->id) : QString());
    // No section and a section without pages are separate states: only the second offers the New
    // Page button, as a new page needs a section to go into.
    if (!section)
        m_stack->setCurrentWidget(m_noSection);
    else
        m_stack->setCurrentWidget(m_model->rowCount() == 0 ? m_noPages : static_cast<QWidget *>(m_rows));
    // One optional title decides both things: without a value the bar is hidden and the button's
    // text is empty.
    const std::optional<QString> summarize = m_selection.summarizeTitle();
    m_summarizeBar->setVisible(summarize.has_value());
    m_summarize->setText(summarize.value_or(QString()));
}
