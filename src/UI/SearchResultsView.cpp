/*
 * Draws the search's query and outcome as a header, a result list and a status line, and turns the
 * user's input back into calls on the search. Signals drive the redrawing: queryUpdated leads to
 * showQuery, while a new outcome, a library change or a palette change leads to showOutcome, which
 * rebuilds the rows and ends in showSelection. The list's own signals are blocked while code
 * changes it, because a change of the current row is what opens a page. Each row carries its
 * result's ID, and clicks and the menu look that ID up again in the current outcome.
 */
#include "UI/SearchResultsView.h"

#include "App/Library/LibrarySession.h"
#include "App/Search/SearchController.h"
#include "App/Search/SearchPresentation.h"
#include "App/Library/Selection.h"
#include "App/Organize/SmartFolderList.h"
#include "App/Core/WindowState.h"
#include "UI/LayoutRows.h"
#include "UI/SearchFiltersPanel.h"
#include "UI/ThemedStyle.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
const int resultIDRole = Qt::UserRole;

QLabel *smallLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}
} // namespace

SearchResultsView::SearchResultsView(SearchController &search, LibrarySession &library, Selection &selection,
                                     WindowState &window, SmartFolderList &folders, QWidget *parent)
    : QWidget(parent), m_search(search), m_library(library), m_selection(selection), m_window(window),
      m_folders(folders)
{
    setWindowTitle(tr("Search"));
    auto *pane = new QVBoxLayout(this);
    pane->setContentsMargins(0, 0, 0, 0);
    pane->setSpacing(0);

    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(8, 6, 8, 6);
    m_scope = new QComboBox(this);
    m_scope->setAccessibleName(tr("Scope"));
    // Each choice keeps its enum value as item data, so showQuery can find the entry by value and
    // the order of the choices does not matter.
    for (const auto &[scope, title] : SearchPresentation::scopeChoices())
        m_scope->addItem(title, int(scope));
    m_sort = new QComboBox(this);
    m_sort->setAccessibleName(tr("Sort"));
    for (const auto &[sort, title] : SearchPresentation::sortChoices())
        m_sort->addItem(title, int(sort));
    m_filters = new QToolButton(this);
    m_filters->setText(tr("Filters"));
    m_filters->setCheckable(true);
    m_filters->setToolButtonStyle(Qt::ToolButtonTextOnly);
    controls->addWidget(m_scope);
    controls->addWidget(m_sort);
    auto *save = new QToolButton(this);
    save->setText(tr("Save as Smart Folder"));
    save->setToolTip(tr("Keep this search in the sidebar; it updates as notes change"));
    save->setAutoRaise(true);
    controls->addStretch();
    controls->addWidget(m_filters);
    pane->addLayout(controls);
    // A row of its own: beside the choices it would be clipped in a page list of ordinary width.
    m_saving = new QHBoxLayout;
    m_saving->setContentsMargins(8, 0, 8, 6);
    m_saving->addStretch();
    m_saving->addWidget(save);
    pane->addLayout(m_saving);
    connect(save, &QToolButton::clicked, this, &SearchResultsView::saveAsSmartFolder);

    m_chipRow = new QScrollArea(this);
    // The member is a plain QWidget because later code only shows and hides it; the cast holds
    // since the line above made the scroll area.
    auto *chipScroll = static_cast<QScrollArea *>(m_chipRow);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    auto *chipHolder = new QWidget(chipScroll);
    m_chips = new QHBoxLayout(chipHolder);
    m_chips->setContentsMargins(8, 0, 8, 6);
    chipScroll->setWidget(chipHolder);
    chipScroll->setFixedHeight(34);
    pane->addWidget(m_chipRow);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    pane->addWidget(divider);

    m_corrections = smallLabel(this);
    m_corrections->setContentsMargins(8, 4, 8, 4);
    m_corrections->setWordWrap(true);
    pane->addWidget(m_corrections);

    m_list = new QListWidget(this);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setFrameShape(QFrame::NoFrame);
    // Rows take the list's width and wrap their snippet; a long title is cut rather than widening the row.
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pane->addWidget(m_list, 1);
    // A child of the list and in no layout, so it lies over the rows and showOutcome has to size
    // it.
    m_placeholder = new QLabel(m_list);
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setEnabled(false);

    auto *status = new QHBoxLayout;
    status->setContentsMargins(8, 4, 8, 4);
    m_count = smallLabel(this);
    m_elapsed = smallLabel(this);
    // A fixed-width font keeps the time from shifting sideways as its digits change; it takes over
    // the small size smallLabel gave.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(m_elapsed->font().pointSizeF());
    m_elapsed->setFont(digits);
    status->addWidget(m_count);
    status->addStretch();
    status->addWidget(m_elapsed);
    pane->addLayout(status);

    // activated reports only the user's choice, so showQuery can set the index without starting
    // another search. The rest of the query is carried over unchanged.
    connect(m_scope, &QComboBox::activated, this, [this](int index) {
        SearchQuery query = m_search.query();
        query.scope = SearchQuery::Scope(m_scope->itemData(index).toInt());
        m_search.setQuery(query);
        m_search.run(std::chrono::milliseconds(0));
    });
    connect(m_sort, &QComboBox::activated, this, [this](int index) {
        SearchQuery query = m_search.query();
        query.sort = SearchQuery::Sort(m_sort->itemData(index).toInt());
        m_search.setQuery(query);
        m_search.run(std::chrono::milliseconds(0));
    });
    connect(m_filters, &QToolButton::clicked, this, &SearchResultsView::toggleFilters);
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        if (!item)
            return;
        const QString id = item->data(resultIDRole).toString();
        if (m_selection.selectedPageID() == id)
            return;
        // The list may have changed under the click: only a result that is still there opens.
        for (const SearchResult &result : m_search.outcome().results)
            if (result.id == id) {
                m_search.open(result);
                return;
            }
    });
    connect(m_list, &QListWidget::customContextMenuRequested, this, &SearchResultsView::showRowMenu);
    connect(&m_search, &SearchController::queryUpdated, this, &SearchResultsView::showQuery);
    connect(&m_search, &SearchController::outcomeChanged, this, &SearchResultsView::showOutcome);
    connect(&m_search, &SearchController::isSearchingChanged, this, &SearchResultsView::showOutcome);
    connect(&m_selection, &Selection::selectedPageIDChanged, this, &SearchResultsView::showSelection);
    // Library changes can alter a row's location and palette changes its colours; both are fixed
    // in the row widgets when they are made, hence the full rebuild.
    connect(&m_library, &LibrarySession::libraryChanged, this, &SearchResultsView::showOutcome);
    connect(&m_window, &WindowState::paletteChanged, this, &SearchResultsView::showOutcome);
    showQuery();
    showOutcome();
}

void SearchResultsView::showQuery()
{
    const SearchQuery &query = m_search.query();
    m_scope->setCurrentIndex(m_scope->findData(int(query.scope)));
    m_sort->setCurrentIndex(m_sort->findData(int(query.sort)));
    const int active = SearchPresentation::activeFilterCount(query);
    m_filters->setText(active > 0 ? tr("Filters (%1)").arg(active) : tr("Filters"));
    showChips();
    // The placeholder's text is made from the query's text, which can change before a new outcome
    // arrives, so it is refreshed here too.
    if (SearchPresentation::showsNoResults(m_search.outcome(), m_search.isSearching()))
        m_placeholder->setText(SearchPresentation::noResultsText(query.text));
}

// Rebuilds the whole row of chips from the query, hiding the row when there are none so that it
// takes no height.
void SearchResultsView::showChips()
{
    clearRows(m_chips);
    const QList<SearchPresentation::Chip> chips = SearchPresentation::chips(m_search.query(), m_library.snapshot());
    m_chipRow->setVisible(!chips.isEmpty());
    for (const SearchPresentation::Chip &chip : chips) {
        auto *button = new QToolButton(m_chips->parentWidget());
        button->setText(chip.label + QStringLiteral("  \u2715"));
        button->setAutoRaise(true);
        ThemedStyle::makeChip(button);
        // The handler owns a copy of the chip, as the list ends with this call, and removes it
        // from the query of the moment of the click.
        connect(button, &QToolButton::clicked, this, [this, chip] {
            m_search.setQuery(SearchPresentation::removing(m_search.query(), chip));
            m_search.queryChanged();
        });
        m_chips->addWidget(button);
    }
    m_chips->addStretch();
}

// Takes ownership: the former view is deleted, and a null view leaves the place empty. Callers
// must not delete the view themselves or pass the one already shown.
void SearchResultsView::setTrailing(QWidget *view)
{
    delete m_trailing;
    m_trailing = view;
    // Index 0 is the stretch, so the view lands at 1 and pushes the save button to 2.
    if (view)
        m_saving->insertWidget(1, view);
}

// The pointer is set while a panel exists, and tells whether a click opens or closes.
void SearchResultsView::toggleFilters()
{
    if (m_filtersPanel) {
        m_filtersPanel->close();
        return;
    }
    auto *panel = new SearchFiltersPanel(m_search, m_library, this);
    panel->setWindowFlag(Qt::Popup);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    m_filtersPanel = panel;
    // Closing deletes the panel, whether by the button or by a click outside the popup, so this
    // one handler resets pointer and button for both.
    connect(panel, &QObject::destroyed, this, [this] {
        m_filtersPanel = nullptr;
        m_filters->setChecked(false);
    });
    m_filters->setChecked(true);
    // The size has to be settled before the move, which lines up the right edges: a 320 wide panel
    // under a 60 wide button starts 260 to the left of it.
    panel->adjustSize();
    panel->move(m_filters->mapToGlobal(QPoint(m_filters->width() - panel->width(), m_filters->height())));
    panel->show();
}

void SearchResultsView::saveAsSmartFolder()
{
    const SearchQuery query = m_search.scopedQuery();
    // The folder is selected before the search ends, so ending it does not send the sidebar back
    // to where it was before the search.
    m_folders.addFromSearch(query);
    m_search.clear();
}

// The row is returned without a parent, so the caller must give it one, as setItemWidget does in
// showOutcome. It reads only its arguments, which is what lets other lists use it.
QWidget *SearchResultsView::resultRow(const SearchResult &result, const LibrarySnapshot &snapshot,
                                      const ThemePalette &palette)
{
    auto *box = new QWidget;
    auto *lines = new QVBoxLayout(box);
    lines->setContentsMargins(8, 6, 8, 6);
    lines->setSpacing(2);
    auto *top = new QHBoxLayout;
    if (result.semantic) {
        auto *related = smallLabel(box);
        related->setText(QStringLiteral("\u2726"));
        related->setToolTip(QObject::tr("Related by meaning"));
        QPalette ai = related->palette();
        ai.setColor(QPalette::WindowText, QColor::fromRgb(palette.ai));
        related->setPalette(ai);
        top->addWidget(related);
    }
    auto *title = new QLabel(SearchPresentation::resultTitle(result), box);
    QFont medium = title->font();
    medium.setWeight(QFont::Medium);
    title->setFont(medium);
    // Ignored lets the label be narrower than its text, so a long title is cut at the row's edge;
    // the tooltip still has all of it.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->setToolTip(title->text());
    top->addWidget(title, 1);
    auto *created = smallLabel(box);
    created->setText(QLocale().toString(result.created.date(), QStringLiteral("MMM d, yyyy")));
    created->setEnabled(false);
    top->addWidget(created);
    lines->addLayout(top);
    auto *location = smallLabel(box);
    location->setText(SearchPresentation::resultLocation(result, snapshot));
    location->setEnabled(false);
    location->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    location->setVisible(!location->text().isEmpty());
    lines->addWidget(location);
    if (!result.snippet.isEmpty()) {
        QColor accent = QColor::fromRgb(palette.accent);
        accent.setAlphaF(0.22f);
        auto *snippet = new QLabel(box);
        snippet->setTextFormat(Qt::RichText);
        snippet->setWordWrap(true);
        // The highlight is passed as a CSS colour: an accent of 10, 132, 255 gives
        // rgba(10,132,255,0.22).
        snippet->setText(SearchPresentation::highlightedHtml(
            result.snippet, QStringLiteral("rgba(%1,%2,%3,0.22)").arg(accent.red()).arg(accent.green()).arg(accent.blue())));
        // Room for three lines and 2 more: with a line spacing of 16 the limit is 50.
        snippet->setMaximumHeight(snippet->fontMetrics().lineSpacing() * 3 + 2);
        lines->addWidget(snippet);
    }
    // The row's height is the wrapped snippet's guess at a width it may not get: what is left over goes
    // below the lines rather than between them.
    lines->addStretch(1);
    return box;
}

// Rebuilds every row rather than comparing old and new, so row widgets and items must not be kept
// across calls.
void SearchResultsView::showOutcome()
{
    const SearchOutcome &outcome = m_search.outcome();
    const QString corrections = SearchPresentation::correctionsLine(outcome.corrections);
    m_corrections->setText(QStringLiteral("\u2728 ") + corrections);
    m_corrections->setVisible(!corrections.isEmpty());
    {
        // Clearing and filling can move the current row; unblocked, that could open a page. The
        // inner scope ends the block as soon as the rows stand.
        const QSignalBlocker quiet(m_list);
        m_list->clear();
        for (const SearchResult &result : outcome.results) {
            auto *item = new QListWidgetItem(m_list);
            item->setData(resultIDRole, result.id);
            QWidget *widget = resultRow(result, m_library.snapshot(), m_window.palette());
            // A hint width of 0 leaves the row to the list's own width; only the height comes from
            // the widget.
            item->setSizeHint(QSize(0, widget->sizeHint().height()));
            m_list->setItemWidget(item, widget);
        }
    }
    const bool empty = SearchPresentation::showsNoResults(outcome, m_search.isSearching());
    m_placeholder->setVisible(empty);
    if (empty) {
        m_placeholder->setText(SearchPresentation::noResultsText(m_search.query().text));
        m_placeholder->resize(m_list->viewport()->size());
    }
    m_count->setText(SearchPresentation::resultCountText(outcome.results.size()));
    m_elapsed->setText(SearchPresentation::elapsedText(outcome.elapsed));
    showSelection();
}

void SearchResultsView::showSelection()
{
    const QSignalBlocker quiet(m_list);
    const std::optional<QString> &open = m_selection.selectedPageID();
    for (int i = 0; i < m_list->count(); ++i)
        if (open && m_list->item(i)->data(resultIDRole).toString() == *open) {
            m_list->setCurrentRow(i);
            return;
        }
    // Without a current row, the next click on any row counts as a change and so reaches the
    // handler that opens it.
    m_list->setCurrentRow(-1);
    m_list->clearSelection();
}

void SearchResultsView::showRowMenu(const QPoint &at)
{
    // The position is relative to the viewport, which is also why the menu is placed through
    // viewport() below. An empty spot gets no menu.
    QListWidgetItem *item = m_list->itemAt(at);
    if (!item)
        return;
    const QString id = item->data(resultIDRole).toString();
    // A copy, because the menu runs its own event loop and the outcome can be replaced while it is
    // open. An ID that has left the results ends the method without a menu.
    std::optional<SearchResult> result;
    for (const SearchResult &candidate : m_search.outcome().results)
        if (candidate.id == id)
            result = candidate;
    if (!result)
        return;
    QMenu menu(this);
    menu.addAction(tr("Open"), this, [this, result] { m_search.open(*result); });
    // Opens the folder that holds the path: for notes/work/plan that is notes/work, made absolute.
    menu.addAction(tr("Show in Folder"), this, [path = result->path] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    });
    menu.exec(m_list->viewport()->mapToGlobal(at));
}
