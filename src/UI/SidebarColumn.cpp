/*
 * Lays out the sidebar and switches its lower part between three widgets: the tree with its strip,
 * the finder's results and the empty-library panel. Typing in the finder and changes to the
 * library both lead to `showFinderOrTree`, which works out afresh which one is visible. Creating
 * notebooks goes through the library operations, whose library then reports the change. Colours
 * come from the window state's palette and are applied again whenever it changes.
 */
#include "UI/SidebarColumn.h"

#include "App/Operations/FolderRename.h"
#include "App/Operations/LibraryOperations.h"
#include "App/Library/LibrarySession.h"
#include "App/Organize/SidebarFilter.h"
#include "App/Core/WindowState.h"
#include "UI/AlphabetStrip.h"
#include "UI/SidebarFilterField.h"
#include "UI/SidebarFilterResults.h"
#include "UI/SidebarTree.h"
#include "UI/SortMenu.h"
#include "UI/ThemedStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

SidebarColumn::SidebarColumn(SidebarFilter &filter, LibraryOperations &operations, Selection &selection,
                             WindowState &window, QWidget *parent)
    : QWidget(parent), m_filter(filter), m_operations(operations), m_window(window),
      m_rename(new FolderRename(operations, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The finder's field keeps 10 px either side, 8 above and 4 below.
    auto *fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(10, 8, 10, 4);
    fieldRow->addWidget(new SidebarFilterField(filter, this));
    // The finder's row and the header take no stretch, so they keep their height while the area
    // below them takes the rest.
    layout->addLayout(fieldRow);

    // The "Notebooks" header: its sort menu and the new-notebook button.
    auto *header = new QWidget(this);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(10, 6, 6, 2);
    auto *title = new QLabel(QStringLiteral("Notebooks"), header);
    headerLayout->addWidget(title);
    headerLayout->addStretch(1);
    auto *sort = new QToolButton(header);
    sort->setText(QStringLiteral("⇅"));
    sort->setAutoRaise(true);
    sort->setPopupMode(QToolButton::InstantPopup);
    ThemedStyle::hideMenuArrow(sort);
    auto *sortMenu = new SortMenu(SortList::notebooks(), QStringLiteral("Sort"), operations, sort);
    sort->setMenu(sortMenu);
    sort->setToolTip(sortMenu->toolTip());
    // The tooltip is a copied string, so it is read again from the menu each time the menu is
    // about to open.
    connect(sortMenu, &QMenu::aboutToShow, sort, [sort, sortMenu] { sort->setToolTip(sortMenu->toolTip()); });
    headerLayout->addWidget(sort);
    auto *add = new QToolButton(header);
    add->setText(QStringLiteral("+"));
    add->setAutoRaise(true);
    add->setToolTip(QStringLiteral("New Notebook (Ctrl+Alt+N)"));
    connect(add, &QToolButton::clicked, this, [this] {
        m_operations.createNotebook(QStringLiteral("New Notebook"), std::nullopt, QStringLiteral("Quick Notes"));
    });
    headerLayout->addWidget(add);
    layout->addWidget(header);

    m_treeArea = new QWidget(this);
    auto *treeLayout = new QHBoxLayout(m_treeArea);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->setSpacing(0);
    // Made before the strip, which takes a reference to the tree. The shared rename state already
    // exists by now, from the initialiser list.
    m_tree = new SidebarTree(operations, selection, *m_rename, window, m_treeArea);
    m_strip = new AlphabetStrip(operations, selection, window, *m_tree, m_treeArea);
    // The tree takes all the spare width; the strip beside it keeps to its own.
    treeLayout->addWidget(m_tree, 1);
    treeLayout->addWidget(m_strip);
    // This area, the results and the empty panel each have stretch 1, but just one is visible at a
    // time, and a hidden widget takes no room in a layout, so the visible one fills the column.
    layout->addWidget(m_treeArea, 1);
    m_results = new SidebarFilterResults(filter, operations.library(), selection, window, this);
    layout->addWidget(m_results, 1);

    // Shown in the tree's place when there is nothing to list.
    m_empty = new QWidget(this);
    auto *emptyLayout = new QVBoxLayout(m_empty);
    // One part of stretch above and two below set the panel's content a little over the middle: of
    // 300 px to spare, 100 go above it and 200 below.
    emptyLayout->addStretch(1);
    auto *emptyTitle = new QLabel(QStringLiteral("No Notebooks"), m_empty);
    QFont bold = emptyTitle->font();
    bold.setBold(true);
    emptyTitle->setFont(bold);
    emptyTitle->setAlignment(Qt::AlignCenter);
    auto *emptyText = new QLabel(QStringLiteral("Create a notebook, or bring your notes."), m_empty);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    auto *buttons = new QHBoxLayout;
    auto *create = new QPushButton(QStringLiteral("New Notebook"), m_empty);
    auto *bring = new QPushButton(QStringLiteral("Bring your notes"), m_empty);
    buttons->addStretch(1);
    buttons->addWidget(create);
    buttons->addWidget(bring);
    buttons->addStretch(1);
    emptyLayout->addWidget(emptyTitle);
    emptyLayout->addWidget(emptyText);
    emptyLayout->addLayout(buttons);
    emptyLayout->addStretch(2);
    layout->addWidget(m_empty, 1);
    connect(create, &QPushButton::clicked, this, [this] {
        m_operations.createNotebook(QStringLiteral("My Notebook"), std::nullopt, QStringLiteral("Quick Notes"));
    });
    connect(bring, &QPushButton::clicked, this, [this] {
        // Looked up at the click, so the handler may be installed after the column is built; until
        // then the button does nothing.
        if (openWindow)
            openWindow(QStringLiteral("bring-notes"));
    });

    connect(&filter, &SidebarFilter::textChanged, this, &SidebarColumn::showFinderOrTree);
    // The first notebook created replaces the empty panel with the tree, and removing the last one
    // brings the panel back.
    connect(&operations.library(), &LibrarySession::libraryChanged, this, &SidebarColumn::showFinderOrTree);
    // A reveal made while the finder holds a query selects and expands, but has nothing to scroll.
    connect(&filter, &SidebarFilter::sectionRevealed, this, [this](const QString &id) {
        if (!m_filter.isActive())
            m_tree->scrollToID(id);
    });
    connect(&window, &WindowState::paletteChanged, this, &SidebarColumn::applyPalette);
    setMinimumWidth(180);
    // A plain child widget does not paint its own background; with this on, it is filled with the
    // palette's Window colour that `applyPalette` sets.
    setAutoFillBackground(true);
    // Both run once by hand, since the signals tell only of later changes, and come last because
    // they use the tree, the results and the empty panel.
    applyPalette();
    showFinderOrTree();
}

// Exactly one of the three is visible after each call. An active query wins even over an empty
// library: the results show and the empty panel stays hidden until the query is cleared.
void SidebarColumn::showFinderOrTree()
{
    const bool active = m_filter.isActive();
    const bool empty = m_operations.library().snapshot().notebooks.isEmpty();
    m_results->setVisible(active);
    m_treeArea->setVisible(!active && !empty);
    m_empty->setVisible(!active && empty);
}

void SidebarColumn::applyPalette()
{
    const ThemePalette &theme = m_window.palette();
    // Starts from the column's present palette, so the roles not set below keep their colours.
    QPalette side = palette();
    side.setColor(QPalette::Window, QColor::fromRgb(theme.sidebar));
    side.setColor(QPalette::Base, QColor::fromRgb(theme.sidebar));
    side.setColor(QPalette::Text, QColor::fromRgb(theme.text));
    // Labels draw with WindowText and so take the secondary colour here, while item views draw
    // their rows with Text and Base.
    side.setColor(QPalette::WindowText, QColor::fromRgb(theme.secondary));
    setPalette(side);
    // Given to the tree directly as well, so its colours do not depend on what it inherits from
    // the column.
    m_tree->setPalette(side);
    // An item view paints its rows on its viewport, so that is the widget to repaint.
    m_tree->viewport()->update();
}
