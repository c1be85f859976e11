#include "UI/MainWindow.h"

#include "App/AppModel.h"
#include "App/CommandRegistry.h"
#include "App/EditorSession.h"
#include "App/LibrarySession.h"
#include "App/Messages.h"
#include "App/PageActions.h"
#include "App/PaletteModel.h"
#include "App/Selection.h"
#include "App/SidebarFilter.h"
#include "App/WindowState.h"
#include "Storage/Sorting.h"
#include "UI/CommandPalette.h"
#include "UI/EditorColumn.h"
#include "UI/MenuBar.h"
#include "UI/SidebarFilterField.h"
#include "UI/SidebarFilterResults.h"
#include "UI/TextFocusTracker.h"
#include "Storage/SortMode.h"
#include "Storage/LibrarySnapshot.h"
#include "App/NamedColors.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QToolBar>
#include <QStatusBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

enum Role { idRole = Qt::UserRole, kindRole };
enum Kind { notebookKind, groupKind, sectionKind, pageKind };

QTreeWidgetItem *item(QTreeWidgetItem *parent, const QString &title, const QString &id, Kind kind)
{
    auto *node = new QTreeWidgetItem(parent);
    node->setText(0, title.isEmpty() ? QStringLiteral("Untitled") : title);
    node->setData(0, idRole, id);
    node->setData(0, kindRole, int(kind));
    if (kind != pageKind) {
        QFont bold = node->font(0);
        bold.setBold(kind == notebookKind);
        node->setFont(0, bold);
    }
    return node;
}

void addChildren(QTreeWidgetItem *parent, const QList<ContainerChild> &children, SortMode mode)
{
    for (const ContainerChild &child : Sorting::sorted(children, mode)) {
        if (const GroupInfo *group = child.group()) {
            addChildren(item(parent, group->title, group->id, groupKind), group->children, group->meta.sort());
        } else if (const SectionInfo *section = child.section()) {
            QTreeWidgetItem *node = item(parent, section->title, section->id, sectionKind);
            // Subpages sit under their parent page, one level per depth.
            QList<QTreeWidgetItem *> levels{node};
            for (const Sorting::PageRow &row : Sorting::pageRows(section->pages, section->meta.sort())) {
                const int depth = std::min<int>(row.depth, int(levels.size()) - 1);
                levels.resize(depth + 1);
                levels << item(levels[depth], row.page.title, row.page.id, pageKind);
            }
        }
    }
}

} // namespace

QPalette MainWindow::paletteFor(const ThemePalette &theme)
{
    const auto c = [](RGBColor rgb) { return QColor::fromRgb(rgb); };
    QPalette p;
    p.setColor(QPalette::Window, c(theme.pageList));
    p.setColor(QPalette::WindowText, c(theme.text));
    p.setColor(QPalette::Base, c(theme.editor));
    p.setColor(QPalette::AlternateBase, c(theme.card));
    p.setColor(QPalette::Text, c(theme.text));
    p.setColor(QPalette::Button, c(theme.card));
    p.setColor(QPalette::ButtonText, c(theme.text));
    p.setColor(QPalette::Highlight, c(theme.accent));
    p.setColor(QPalette::HighlightedText, c(theme.onAccent));
    p.setColor(QPalette::PlaceholderText, c(theme.secondary));
    p.setColor(QPalette::Mid, c(theme.secondary));
    p.setColor(QPalette::Link, c(theme.accent));
    p.setColor(QPalette::ToolTipBase, c(theme.card));
    p.setColor(QPalette::ToolTipText, c(theme.text));
    p.setColor(QPalette::Disabled, QPalette::Text, c(theme.secondary));
    p.setColor(QPalette::Disabled, QPalette::WindowText, c(theme.secondary));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c(theme.secondary));
    return p;
}

MainWindow::MainWindow(AppModel &model, QWidget *editorView, QWidget *parent) : QMainWindow(parent), m_model(model)
{
    setWindowTitle(QStringLiteral("Velt"));
    new TextFocusTracker(model.undo(), editorView, this);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setHandleWidth(1);
    // The sidebar: the section finder's field over the tree, whose place its results take while it has a query.
    auto *sidebar = new QWidget(split);
    auto *sidebarLayout = new QVBoxLayout(sidebar);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);
    SidebarFilter &filter = model.sidebarFilter();
    sidebarLayout->addWidget(new SidebarFilterField(filter, sidebar));
    m_tree = new QTreeWidget(sidebar);
    m_tree->setHeaderHidden(true);
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->setMinimumWidth(180);
    sidebarLayout->addWidget(m_tree, 1);
    auto *results = new SidebarFilterResults(filter, model.library(), model.selection(), model.window(), sidebar);
    sidebarLayout->addWidget(results, 1);
    const auto showFinderOrTree = [this, results, &filter] {
        results->setVisible(filter.isActive());
        m_tree->setVisible(!filter.isActive());
    };
    connect(&filter, &SidebarFilter::textChanged, this, showFinderOrTree);
    showFinderOrTree();
    m_column = new EditorColumn(model.library(), model.editor(), model.operations(), model.pageActions(), model.window(),
                                editorView, split);
    split->addWidget(sidebar);
    split->addWidget(m_column);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({260, 1000});
    setCentralWidget(split);
    resize(1280, 820);
    addCommandActions();

    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *current) {
        if (m_rebuilding || !current)
            return;
        const QString id = current->data(0, idRole).toString();
        switch (Kind(current->data(0, kindRole).toInt())) {
        case pageKind:
            if (!m_model.editor().openPage() || m_model.editor().openPage()->id != id)
                m_model.editor().openPageByID(id);
            break;
        case sectionKind:
            m_model.selection().setSidebarSelection(SidebarItem::section(id));
            break;
        case notebookKind:
            m_model.selection().setSidebarSelection(SidebarItem::notebook(id));
            break;
        case groupKind:
            m_model.selection().setSidebarSelection(SidebarItem::group(id));
            break;
        }
    });
    connect(&m_model.library(), &LibrarySession::libraryChanged, this, &MainWindow::rebuildTree);
    connect(&m_model.editor(), &EditorSession::openPageChanged, this, &MainWindow::selectOpenPage);
    connect(&m_model.messages(), &Messages::statusMessageChanged, this, [this] {
        if (const std::optional<QString> &message = m_model.messages().statusMessage())
            statusBar()->showMessage(*message, 3500);
    });
    connect(&m_model.messages(), &Messages::errorChanged, this, &MainWindow::showError);
    connect(&m_model.pageActions(), &PageActions::pendingLocalOpenChanged, this, &MainWindow::askToOpenLocal);
    connect(&m_model.window(), &WindowState::paletteChanged, this, &MainWindow::applyTheme);
    applyTheme();
    rebuildTree();
}

void MainWindow::applyTheme()
{
    const ThemePalette &theme = m_model.window().palette();
    setPalette(paletteFor(theme));
    QPalette side = palette();
    side.setColor(QPalette::Base, QColor::fromRgb(theme.toolbar));
    m_tree->setPalette(side);
    m_column->applyPalette();
    // A widget with a style sheet keeps the palette it was polished with; setting its sheet again polishes it
    // with the new one.
    for (QWidget *widget : findChildren<QWidget *>())
        if (!widget->styleSheet().isEmpty())
            widget->setStyleSheet(widget->styleSheet());
}

void MainWindow::addCommandActions()
{
    m_actions = MenuBar::install(this, m_model.commands());
    CommandPalette::install(this, m_model.palette());
    auto *bar = addToolBar(QStringLiteral("Create"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const CommandRegistry::Command &command : m_model.commands().commands())
        if (QAction *action = m_actions.value(command.id); action && command.onToolbar)
            bar->addAction(action);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The window stays until the quit has written the last typing, so the editor page can still hand it over.
    if (m_readyToClose) {
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    Q_EMIT quitRequested();
    // With nothing to wait for the quit is over before this returns; its own close found this one under
    // way, so this one has to go through.
    if (m_readyToClose)
        QMainWindow::closeEvent(event);
}

void MainWindow::closeForQuit()
{
    m_readyToClose = true;
    close();
}

void MainWindow::rebuildTree()
{
    m_rebuilding = true;
    QSet<QString> collapsed;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if (!(*it)->isExpanded() && (*it)->childCount())
            collapsed.insert((*it)->data(0, idRole).toString());
    const bool first = m_tree->topLevelItemCount() == 0;
    m_tree->clear();
    const LibrarySnapshot &library = m_model.library().snapshot();
    for (const NotebookInfo &notebook : Sorting::sorted(library.notebooks, library.meta.sort())) {
        auto *node = new QTreeWidgetItem(m_tree);
        node->setText(0, notebook.title);
        node->setData(0, idRole, notebook.id);
        node->setData(0, kindRole, int(notebookKind));
        QFont bold = node->font(0);
        bold.setBold(true);
        node->setFont(0, bold);
        if (const std::optional<RGBColor> colour = NamedColors::color(notebook.meta.color()))
            node->setForeground(0, QColor::fromRgb(*colour));
        addChildren(node, notebook.children, notebook.meta.sort());
    }
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        (*it)->setExpanded(first || !collapsed.contains((*it)->data(0, idRole).toString()));
    m_rebuilding = false;
    selectOpenPage();
}

void MainWindow::selectOpenPage()
{
    const std::optional<OpenPage> &open = m_model.editor().openPage();
    if (!open)
        return;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if ((*it)->data(0, kindRole).toInt() == pageKind && (*it)->data(0, idRole).toString() == open->id) {
            if (m_tree->currentItem() != *it) {
                m_rebuilding = true;
                m_tree->setCurrentItem(*it);
                m_rebuilding = false;
            }
            return;
        }
}

void MainWindow::showError()
{
    const Messages &messages = m_model.messages();
    if (!messages.errorMessage())
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Something went wrong"), *messages.errorMessage(),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (messages.errorDetails())
        box->setDetailedText(*messages.errorDetails());
    QPointer<MainWindow> self(this);
    connect(box, &QMessageBox::finished, this, [self] {
        if (!self)
            return;
        self->m_model.messages().dismissError();
    });
    box->open();
}

void MainWindow::askToOpenLocal()
{
    const std::optional<QString> file = m_model.pageActions().pendingLocalOpen();
    if (!file)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Open this file?"),
                                PageActions::localOpenWarning(*file), QMessageBox::NoButton, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *open = box->addButton(QStringLiteral("Open"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(qobject_cast<QPushButton *>(box->buttons().last()));
    connect(box, &QMessageBox::finished, this, [this, box, open] {
        if (box->clickedButton() == open)
            m_model.pageActions().openPendingLocal();
        else
            m_model.pageActions().cancelPendingLocal();
    });
    box->open();
}
