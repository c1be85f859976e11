#include "UI/MainWindow.h"

#include "App/Shell/AppModel.h"
#include "App/Shell/ColumnFit.h"
#include "App/Core/CommandRegistry.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Core/Messages.h"
#include "App/Core/NamedColors.h"
#include "App/Operations/PageActions.h"
#include "App/Commands/PaletteModel.h"
#include "App/Library/Selection.h"
#include "App/Core/SheetHost.h"
#include "App/Organize/SidebarFilter.h"
#include "App/Shell/WindowMemory.h"
#include "App/Core/WindowState.h"
#include "App/Shell/WindowTitle.h"
#include "Editor/Core/EditorBridge.h"
#include "Storage/LibrarySnapshot.h"
#include "Storage/LibraryStore.h"
#include "Storage/SortMode.h"
#include "Storage/Sorting.h"
#include "UI/AppWindows.h"
#include "UI/BottomBar.h"
#include "UI/CommandPalette.h"
#include "UI/KeysAfterClosing.h"
#include "UI/EditorColumn.h"
#include "UI/MenuBar.h"
#include "UI/MenuExtensions.h"
#include "UI/ShortcutKeeper.h"
#include "UI/TextEditCommands.h"
#include "UI/UILog.h"
#include "UI/StatusCapsuleView.h"
#include "UI/ThemedStyle.h"
#include "UI/TitleBar.h"
#include "UI/TitleBrand.h"
#include "UI/TextFocusTracker.h"

#include <QApplication>
#include <QMenuBar>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

#include <memory>
#include <utility>


namespace {

// The room a card laid over the content's top keeps from its top and sides.
constexpr int kTopOverlayMargin = 12;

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
    new TextFocusTracker(model.undo(), editorView, this);
    new ShortcutKeeper(model.commands(), editorView, this);
    m_textEdits = new TextEditCommands(model.commands(), editorView, this);
    m_menuExtensions = new MenuExtensions(this);
    m_fit = new ColumnFit(model.prefs(), this);
    auto *content = new QWidget(this);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    m_split = new QSplitter(Qt::Horizontal, content);
    m_split->setHandleWidth(1);
    m_split->setChildrenCollapsible(false);
    contentLayout->addWidget(m_split, 1);
    m_bottomBar = new BottomBar(content);
    contentLayout->addWidget(m_bottomBar);

    // Each place keeps the width limits of its column, whatever is installed in it.
    const struct {
        int minimum, ideal, maximum;
    } limits[4] = {{200, 240, 360}, {220, 280, 440}, {EditorColumn::pageMinimum, 0, QWIDGETSIZE_MAX}, {320, 320, 520}};
    m_column = new EditorColumn(model.library(), model.editor(), model.operations(), model.pageActions(), model.window(),
                                editorView, m_split);
    for (int place = 0; place < 4; ++place) {
        QWidget *widget = place == 2 ? m_column : new QWidget(m_split);
        if (place != 2) {
            auto *layout = new QVBoxLayout(widget);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(0);
            widget->setMaximumWidth(limits[place].maximum);
        }
        widget->setMinimumWidth(limits[place].minimum);
        m_split->addWidget(widget);
        m_split->setStretchFactor(place, place == 2 ? 1 : 0);
        m_places[place] = widget;
        m_keptWidths << limits[place].ideal;
    }
    m_places[0]->setObjectName(QStringLiteral("sidebarPlace"));
    m_places[1]->setObjectName(QStringLiteral("pageListPlace"));
    m_places[3]->setObjectName(QStringLiteral("inspectorPlace"));
    if (const QList<int> kept = WindowMemory::paneWidths(model.prefs()); kept.size() == 4)
        m_keptWidths = kept;
    setCentralWidget(content);
    m_capsule = new StatusCapsuleView(model.messages(), content);
    resize(1280, 820);
    addCommandActions();

    connect(m_split, &QSplitter::splitterMoved, this, [this] {
        const QList<int> sizes = m_split->sizes();
        for (int place : {0, 1, 3})
            if (m_places[place]->isVisible() && sizes.value(place) > 0)
                m_keptWidths[place] = sizes.value(place);
        WindowMemory::setPaneWidths(m_model.prefs(), m_keptWidths);
    });
    connect(m_fit, &ColumnFit::changed, this, &MainWindow::applyFit);
    connect(&model.window(), &WindowState::showClaudePanelChanged, this, [this] {
        m_fit->setAIPanelShown(m_model.window().showClaudePanel() && m_places[3]->layout()->count() > 0);
        applyFit();
    });
    connect(&model.sidebarFilter(), &SidebarFilter::focusRequestedChanged, this, [this] {
        if (m_model.sidebarFilter().focusRequested())
            m_fit->revealSidebar();
    });

    connect(&m_model.library(), &LibrarySession::libraryChanged, this, &MainWindow::refreshTitle);
    connect(&m_model.editor(), &EditorSession::openPageChanged, this, &MainWindow::refreshTitle);
    connect(&m_model.messages(), &Messages::errorChanged, this, &MainWindow::showError);
    connect(&m_model.messages(), &Messages::importSummaryChanged, this, &MainWindow::showImportSummary);
    connect(&m_model.pageActions(), &PageActions::pendingLocalOpenChanged, this, &MainWindow::askToOpenLocal);
    connect(&m_model.sheets(), &SheetHost::shownChanged, this, &MainWindow::showSheet);
    connect(&m_model.window(), &WindowState::paletteChanged, this, &MainWindow::applyTheme);
    // The page, not the tree, has the keyboard once the first page shows: that is where a user starts typing.
    QPointer<QWidget> view(editorView);
    auto focusOnce = std::make_shared<QMetaObject::Connection>();
    *focusOnce = connect(&m_model.editor(), &EditorSession::contentLoaded, this, [this, view, focusOnce] {
        disconnect(*focusOnce);
        const QWidget *focused = QApplication::focusWidget();
        // Only a new page keeps the keyboard in its title; any other header field has it only because the
        // window gave the first field in the tab order the focus as it appeared.
        const std::optional<OpenPage> &open = m_model.editor().openPage();
        const bool freshTitle = open && open->id == m_model.window().freshPageID() && focused
                                && m_column->isAncestorOf(focused);
        if (view && m_column->showsPage() && !freshTitle) {
            view->setFocus(Qt::OtherFocusReason);
            // The view's focus alone leaves the page without a caret: typing would go nowhere.
            if (EditorBridge *page = m_model.editor().editor())
                page->focus();
        }
    });
    applyTheme();
    refreshTitle();
    applyFit();
}

void MainWindow::install(int place, QWidget *widget)
{
    QLayout *layout = m_places[place]->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget())
            old->deleteLater();
        delete item;
    }
    if (widget)
        layout->addWidget(widget);
}

void MainWindow::setSidebarColumn(QWidget *sidebar)
{
    install(0, sidebar);
    applyFit();
}

void MainWindow::setPageList(QWidget *pageList)
{
    install(1, pageList);
    applyFit();
}

void MainWindow::setInspector(QWidget *inspector)
{
    install(3, inspector);
    m_fit->setAIPanelShown(m_model.window().showClaudePanel() && inspector);
    applyFit();
}

QList<int> MainWindow::paneWidths() const { return m_keptWidths; }

void MainWindow::setPaneWidths(const QList<int> &widths)
{
    if (widths.size() != 4)
        return;
    m_keptWidths = widths;
    applyFit();
}

void MainWindow::applyFit()
{
    const auto installed = [this](int place) { return m_places[place]->layout()->count() > 0; };
    const bool shows[4] = {m_fit->sidebarShown() && installed(0), m_fit->pageListShown() && installed(1), true,
                           m_model.window().showClaudePanel() && installed(3)};
    QList<int> sizes;
    int others = 0;
    bool changed = false;
    for (int place = 0; place < 4; ++place) {
        changed = changed || m_places[place]->isHidden() == shows[place];
        m_places[place]->setVisible(shows[place]);
        sizes << (shows[place] && place != 2 ? m_keptWidths[place] : 0);
        others += sizes.last();
    }
    // The editor takes what the other columns leave.
    sizes[2] = std::max(m_places[2]->minimumWidth(), m_split->width() - others);
    m_split->setSizes(sizes);
    // A hidden column gives back its minimum width now, not at the next layout pass, so that a window
    // being narrowed can go on shrinking past the width that hid it.
    // The end-to-end test reads which columns a width shows from this line.
    static const char *const names[4] = {"sidebar", "page list", "editor", "inspector"};
    QStringList shown;
    for (int place = 0; place < 4; ++place)
        if (shows[place])
            shown << QLatin1String(names[place]);
    if (const QString logged = QString::number(width()) + u':' + shown.join(u','); isVisible() && logged != m_loggedColumns) {
        m_loggedColumns = logged;
        qCDebug(lcUI).noquote() << "Columns at" << width() << "px:" << shown.join(QStringLiteral(", "));
    }
    if (changed) {
        m_split->updateGeometry();
        centralWidget()->layout()->invalidate();
        centralWidget()->layout()->activate();
        layout()->invalidate();
        layout()->activate();
    }
}

void MainWindow::setTopOverlay(QWidget *view)
{
    view->setParent(centralWidget());
    view->installEventFilter(this);
    centralWidget()->installEventFilter(this);
    m_topOverlay = view;
    placeTopOverlay();
}

void MainWindow::placeTopOverlay()
{
    if (!m_topOverlay || !m_topOverlay->isVisible())
        return;
    const QRect area = centralWidget()->rect();
    const int width = std::min(m_topOverlay->maximumWidth(), area.width() - 2 * kTopOverlayMargin);
    const int height =
        m_topOverlay->hasHeightForWidth() ? m_topOverlay->heightForWidth(width) : m_topOverlay->sizeHint().height();
    m_topOverlay->setGeometry((area.width() - width) / 2, kTopOverlayMargin, width, height);
    m_topOverlay->raise();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    const bool overlayChanged = watched == m_topOverlay && (event->type() == QEvent::Show ||
                                                            event->type() == QEvent::LayoutRequest);
    if (overlayChanged || (watched == centralWidget() && event->type() == QEvent::Resize))
        placeTopOverlay();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    m_fit->setWidth(width());
    applyFit();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The window's scene titles it "Velt" when it is adopted; the open page and library name it from then on.
    refreshTitle();
    Q_EMIT shown();
}

void MainWindow::refreshTitle()
{
    std::optional<QString> title;
    if (const std::optional<OpenPage> &open = m_model.editor().openPage())
        title = m_model.library().snapshot().pagesByID.value(open->id).title;
    setWindowTitle(WindowTitle::text(title, m_model.library().store().root()));
}

void MainWindow::applyTheme()
{
    // The application palette, set before this, recolours every widget; no widget holds a colour in a style
    // sheet. What the palette cannot carry, the style and the brand take from the theme itself.
    const ThemePalette &theme = m_model.window().palette();
    if (auto *style = qobject_cast<ThemedStyle *>(QApplication::style()))
        style->setTheme(theme);
    if (auto *brand = findChild<TitleBrand *>())
        brand->setTheme(theme);
}

void MainWindow::addCommandActions()
{
    m_menuBar = MenuBar::install(this, m_model.commands());
    CommandPalette::install(this, m_model.palette());
    KeysAfterClosing::install(*this);
    auto *bar = addToolBar(QStringLiteral("Create"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const CommandRegistry::Command &command : m_model.commands().commands())
        if (QAction *action = m_menuBar->action(command.id); action && command.onToolbar) {
            // The shortcut belongs to the menu's command; the tooltip tells it where the button is met.
            const QString keys = QKeySequence::fromString(command.shortcut, QKeySequence::PortableText)
                                     .toString(QKeySequence::NativeText);
            action->setToolTip(keys.isEmpty() ? command.title : command.title + QStringLiteral(" (") + keys + u')');
            bar->addAction(action);
        }
    TitleBrand::install(bar, m_model.window().palette());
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
    // A standing sheet would refuse the application's closing of every window, and the quit would never end;
    // what it asks stays asked for the next start.
    dropSheet();
    close();
}

void MainWindow::dropSheet()
{
    if (!m_sheet)
        return;
    QDialog *old = m_sheet;
    m_sheet = nullptr;
    old->disconnect(this);
    // done(), not close(): a sheet that answers only through its buttons ignores closing (its reject()
    // does nothing), and would stay up over the window.
    old->done(QDialog::Rejected);
}

void MainWindow::giveKeyboardBack()
{
    const QPointer<QWidget> back = std::exchange(m_keyboardBeforeSheet, nullptr);
    if (back && back->window() == this && back->isVisible() && back->isEnabled())
        back->setFocus(Qt::OtherFocusReason);
    // Hiding the active sheet leaves no window of ours active until the desktop picks one, and some never do:
    // the page's engine, still the window's focus, then takes the next keys without the window's shortcuts
    // (Ctrl+K deletes to the end of its line). A sheet closed while the user is in another program, or in
    // another window of ours, takes nothing from it.
    if (!QApplication::activeWindow() && QGuiApplication::applicationState() == Qt::ApplicationActive)
        activateWindow();
}

namespace {

// An alert in the desktop's own look: the icon theme's picture rather than the style's drawing, and
// buttons with words alone.
QMessageBox *alert(QWidget *parent, const QString &title, const QString &message, const QString &iconName)
{
    auto *box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(title);
    box->setText(QStringLiteral("<b>") + title.toHtmlEscaped() + QStringLiteral("</b>"));
    box->setInformativeText(message);
    box->setTextFormat(Qt::RichText);
    const QIcon icon = QIcon::fromTheme(iconName);
    if (!icon.isNull())
        box->setIconPixmap(icon.pixmap(48, 48));
    // The box sizes itself to its text, and a short one left it too narrow for its own title in the title bar
    // ("Impor…nished"). A row of no height under the rest holds it open; it goes in last, as the box makes its
    // layout anew when its texts are set.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addItem(new QSpacerItem(std::max(TitleBar::widthFor(title), 320), 0, QSizePolicy::Fixed, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return box;
}

} // namespace

void MainWindow::showError()
{
    const Messages &messages = m_model.messages();
    if (!messages.errorMessage())
        return;
    const std::optional<QString> shownDetails = messages.errorDetails();
    showAlertWithDetails(QStringLiteral("Something went wrong"), *messages.errorMessage(), QStringLiteral("dialog-error"),
                         [this, shownDetails](bool wantsDetails) {
                             m_model.messages().dismissError();
                             if (wantsDetails)
                                 showErrorDetails(shownDetails.value_or(QString()));
                         });
}

void MainWindow::showImportSummary()
{
    const Messages &messages = m_model.messages();
    if (!messages.importSummary())
        return;
    showAlertWithDetails(QStringLiteral("Import finished"), *messages.importSummary(), QStringLiteral("dialog-information"),
                         [this](bool wantsDetails) {
                             m_model.messages().dismissImportSummary();
                             if (wantsDetails)
                                 showErrorDetails(m_model.messages().errorDetails().value_or(QString()));
                         });
}

void MainWindow::showAlertWithDetails(const QString &title, const QString &message, const QString &iconName,
                                      std::function<void(bool wantsDetails)> closed)
{
    QMessageBox *box = alert(this, title, message, iconName);
    QPushButton *ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    QPushButton *details = m_model.messages().errorDetails()
                               ? box->addButton(QStringLiteral("Details\u2026"), QMessageBox::HelpRole)
                               : nullptr;
    box->setDefaultButton(ok);
    // The window owns the connection: a window already gone runs nothing.
    connect(box, &QMessageBox::finished, this, [box, details, closed = std::move(closed)] {
        closed(details && box->clickedButton() == details);
    });
    box->open();
}

void MainWindow::showErrorDetails(const QString &details)
{
    QMessageBox *box = alert(this, QStringLiteral("Details"), details, QString());
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton *copy = box->addButton(QStringLiteral("Copy"), QMessageBox::ActionRole);
    box->setDefaultButton(box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    connect(box, &QMessageBox::finished, this, [this, box, copy, details] {
        if (box->clickedButton() == copy)
            QApplication::clipboard()->setText(details);
        m_model.messages().dismissErrorDetails(details);
    });
    box->open();
}

void MainWindow::askToOpenLocal()
{
    const std::optional<QString> file = m_model.pageActions().pendingLocalOpen();
    if (!file)
        return;
    QMessageBox *box = alert(this, QStringLiteral("Open this file?"), PageActions::localOpenWarning(*file),
                             QStringLiteral("dialog-question"));
    QPushButton *open = box->addButton(QStringLiteral("Open"), QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, open] {
        if (box->clickedButton() == open)
            m_model.pageActions().openPendingLocal();
        else
            m_model.pageActions().cancelPendingLocal();
    });
    box->open();
}

void MainWindow::showSheet()
{
    const std::optional<QString> shown = m_model.sheets().shown();
    const bool replacing = m_sheet;
    dropSheet();
    if (!shown) {
        if (replacing)
            giveKeyboardBack();
        return;
    }
    // Kept while one sheet takes another's place: the keyboard goes back to where it was before the first.
    if (!m_keyboardBeforeSheet)
        m_keyboardBeforeSheet = focusWidget();
    const SheetHost::Sheet *registered = m_model.sheets().find(*shown);
    // Sheets whose content comes with a later feature show their title and a way out.
    QDialog *sheet = m_sheetViews.make(*shown, registered ? registered->title : *shown, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this, sheet, id = *shown] {
        if (m_sheet != sheet)
            return;
        m_sheet = nullptr;
        m_model.sheets().dismiss(id);
        if (!m_sheet)
            giveKeyboardBack();
    });
    m_sheet = sheet;
    AppWindows::placeOver(sheet, this);
    sheet->open();
}
