/*
 * Lists the tags as chips above the pages of the chosen one. A chip click only changes the sidebar
 * selection; the view then follows through signals. rebuild redoes the chips at once, while the
 * pages arrive separately and showChosenPages fills them in. m_shownTag ties the two together: it
 * names the tag the rows belong to, so rebuild can tell when they are out of date.
 */
#include "UI/TagsView.h"

#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Library/Selection.h"
#include "App/Organize/TagList.h"
#include "App/Operations/TagOperations.h"
#include "UI/EmptyState.h"
#include "UI/FlowLayout.h"
#include "UI/ThemedStyle.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kTagPageRole = Qt::UserRole;
// While a tag is chosen the chips give most of the height to its pages.
constexpr int kChipsHeightWithPages = 170;
} // namespace

TagsView::TagsView(TagList &tags, TagOperations &operations, LibrarySession &library, Selection &selection,
                   EditorSession &editor, QWidget *parent)
    : QWidget(parent), m_tags(tags), m_operations(operations), m_library(library), m_selection(selection),
      m_editor(editor), m_stack(new QStackedWidget(this)), m_scroll(new QScrollArea(this)), m_chips(new QWidget),
      m_chosen(new QWidget(this)), m_heading(new QLabel(this)), m_pages(new QListWidget(this))
{
    (new FlowLayout(m_chips, 6))->setContentsMargins(0, 0, 0, 0);
    // The scroll area takes ownership of the chip container, which was created without a parent.
    m_scroll->setWidget(m_chips);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);

    auto *chosenLayout = new QVBoxLayout(m_chosen);
    chosenLayout->setContentsMargins(0, 0, 0, 0);
    chosenLayout->addWidget(m_heading);
    chosenLayout->addWidget(m_pages, 1);

    auto *content = new QWidget(this);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addWidget(m_scroll);
    contentLayout->addWidget(m_chosen, 1);

    m_stack->addWidget(content);
    m_stack->addWidget(emptyStateLabel(QStringLiteral("No Tags Yet"), QStringLiteral("Add tags under a page's title."), this));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_stack);

    connect(m_pages, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { m_editor.openPageByID(item->data(kTagPageRole).toString(), false); });
    connect(&m_tags, &TagList::countsChanged, this, &TagsView::rebuild);
    connect(&m_selection, &Selection::sidebarSelectionChanged, this, &TagsView::rebuild);
    // The chosen tag's pages follow the library through the tag list, read off the GUI thread.
    connect(&m_tags, &TagList::chosenPagesChanged, this, &TagsView::showChosenPages);
    // Fills the chips only; the page list stays empty until chosenPagesChanged arrives.
    rebuild();
}

bool TagsView::showsEmptyState() const
{
    return m_stack->currentIndex() == 1;
}

QString TagsView::renameMessage(const QString &tag)
{
    return QStringLiteral("Every page tagged #") + tag +
           QStringLiteral(" will use the new name. Renaming to an existing tag merges them.");
}

void TagsView::rebuild()
{
    setWindowTitle(m_tags.title());
    const std::optional<QString> chosen = m_tags.chosenTag();
    QLayout *flow = m_chips->layout();
    // The layout gives up its items without deleting the widgets, so each chip is deleted along
    // with its item.
    while (QLayoutItem *item = flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto &[tag, count] : m_tags.counts()) {
        auto *chip = new QToolButton(m_chips);
        // A tag "work" on three pages reads "#work  3".
        chip->setText(QStringLiteral("#%1  %2").arg(tag).arg(count));
        ThemedStyle::makeChip(chip);
        chip->setCheckable(true);
        chip->setChecked(chosen == tag);
        chip->setContextMenuPolicy(Qt::CustomContextMenu);
        // A plain copy for the handlers: before C++20 a lambda can't capture a structured binding,
        // and the copy doesn't depend on the list of counts.
        const QString name = tag;
        connect(chip, &QToolButton::clicked, this, [this, name] {
            // A checkable button flips its own check mark on a click. Clicking the chosen chip
            // would leave it unchecked with the selection unchanged, so rebuild puts the mark
            // back.
            if (m_tags.chosenTag() != name)
                m_selection.setSidebarSelection(SidebarItem::tag(name));
            else
                rebuild();
        });
        connect(chip, &QWidget::customContextMenuRequested, this,
                [this, chip, name](const QPoint &at) { showChipMenu(name, chip->mapToGlobal(at)); });
        flow->addWidget(chip);
    }

    // Another tag's pages must not show under this one while its own are read.
    if (chosen != m_shownTag) {
        m_pages->clear();
        m_heading->clear();
        m_shownTag.reset();
    }
    m_chosen->setVisible(chosen.has_value());
    // QWIDGETSIZE_MAX is Qt's value for no limit, so without a chosen tag the chips may use the
    // full height.
    m_scroll->setMaximumHeight(chosen ? kChipsHeightWithPages : QWIDGETSIZE_MAX);
    m_stack->setCurrentIndex(m_tags.counts().isEmpty() ? 1 : 0);
}

void TagsView::showChosenPages()
{
    m_pages->clear();
    const std::optional<QString> chosen = m_tags.chosenTag();
    // Recorded even when no tag is chosen, so that it keeps describing the list, which has just
    // been emptied.
    m_shownTag = chosen;
    if (!chosen)
        return;
    const QList<TagList::TaggedPage> &pages = m_tags.chosenPages();
    m_heading->setText(TagList::heading(pages.size(), *chosen));
    const auto &selected = m_selection.selectedPageID();
    for (const TagList::TaggedPage &tagged : pages) {
        // Two lines in one row: the page's title, then its place. Passing the list as parent also
        // appends the row.
        auto *row = new QListWidgetItem(tagged.page.title + u'\n' + tagged.place, m_pages);
        row->setData(kTagPageRole, tagged.page.id);
        row->setSelected(selected == tagged.page.id);
    }
}

void TagsView::showChipMenu(const QString &tag, const QPoint &at)
{
    // exec runs its own event loop, and a rebuild during it deletes the chip whose handler owns
    // the tag passed in. Each action therefore holds its own copy of the tag.
    QMenu menu(this);
    menu.addAction(QStringLiteral("Rename Tag…"), this, [this, tag] { askToRename(tag); });
    menu.addAction(QStringLiteral("Search This Tag"), this, [this, tag] { Q_EMIT searchTagRequested(tag); });
    menu.addAction(QStringLiteral("Remove Tag from All Pages"), this, [this, tag] { m_operations.removeTagEverywhere(tag); });
    menu.exec(at);
}

void TagsView::askToRename(const QString &tag)
{
    // The dialog lives on the stack and owns the widgets made here, so they go when the method
    // returns. The old name starts out selected, and typing replaces it.
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Rename Tag"));
    auto *message = new QLabel(renameMessage(tag), &dialog);
    message->setWordWrap(true);
    auto *field = new QLineEdit(tag, &dialog);
    field->setPlaceholderText(QStringLiteral("New name"));
    field->selectAll();
    auto *buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("Rename"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("<b>Rename Tag</b>"), &dialog));
    layout->addWidget(message);
    layout->addWidget(field);
    layout->addWidget(buttons);
    // Cancel, Escape and closing the dialog all end without a rename. On Rename the text goes on
    // as typed, untrimmed.
    if (dialog.exec() == QDialog::Accepted)
        m_operations.renameTag(tag, field->text());
}
