/*
 * Turns the sidebar's current smart folder into a titled list of result rows. One method, rebuild,
 * redoes the whole view from the folder list and the selection, and the signals from folders,
 * selection, library and window all lead to it, so no part is patched alone. Each row carries its
 * page id and first match as item data, and a click reads them back to open the page.
 */
#include "UI/SmartFolderResultsView.h"

#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Library/Selection.h"
#include "App/Organize/SmartFolderList.h"
#include "App/Core/WindowState.h"
#include "UI/SearchResultsView.h"
#include "UI/EmptyState.h"

#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// Item data that rebuild writes and the click handler reads. The two roles must differ, or the
// match would overwrite the page id.
constexpr int kPageRole = Qt::UserRole;
constexpr int kRevealRole = Qt::UserRole + 1;
} // namespace

SmartFolderResultsView::SmartFolderResultsView(SmartFolderList &folders, Selection &selection, EditorSession &editor,
                                               LibrarySession &library, WindowState &window, QWidget *parent)
    : QWidget(parent), m_folders(folders), m_selection(selection), m_editor(editor), m_library(library),
      m_window(window), m_title(new QLabel(this)),
      m_subtitle(new QLabel(this)), m_stack(new QStackedWidget(this)), m_list(new QListWidget(this)),
      m_empty(emptyStateLabel(QStringLiteral("Nothing Matches Yet"), QString(), this))
{
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_empty);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
    layout->addWidget(m_stack, 1);

    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        // rebuild stores an empty string for a result without a match; here it becomes nullopt
        // again, so the page opens with nothing to reveal.
        const QString reveal = item->data(kRevealRole).toString();
        m_editor.openPageByID(item->data(kPageRole).toString(), false,
                              reveal.isEmpty() ? std::nullopt : std::optional<QString>(reveal));
    });
    connect(&m_folders, &SmartFolderList::resultsChanged, this, &SmartFolderResultsView::rebuild);
    connect(&m_folders, &SmartFolderList::foldersChanged, this, &SmartFolderResultsView::rebuild);
    connect(&m_selection, &Selection::sidebarSelectionChanged, this, &SmartFolderResultsView::rebuild);
    connect(&m_library, &LibrarySession::libraryChanged, this, &SmartFolderResultsView::rebuild);
    // The rows are built with the palette of the moment, so a new palette needs new rows.
    connect(&m_window, &WindowState::paletteChanged, this, &SmartFolderResultsView::rebuild);
    rebuild();
}

bool SmartFolderResultsView::showsEmptyState() const
{
    return m_stack->currentIndex() == 1;
}

void SmartFolderResultsView::rebuild()
{
    const auto &shown = m_selection.sidebarSelection();
    // A selection that isn't a smart folder, or an id the list doesn't find, leaves the folder
    // null: the general title, no subtitle and the empty state follow.
    const std::optional<QString> id = shown ? shown->smartFolderID() : std::nullopt;
    const SmartFolder *folder = id ? m_folders.find(*id) : nullptr;
    const QString description = folder ? folder->describe() : QString();
    m_title->setText(folder ? folder->name : QStringLiteral("Smart Folder"));
    setWindowTitle(m_title->text());
    m_subtitle->setText(description);
    m_subtitle->setVisible(!description.isEmpty());
    m_empty->setText(emptyStateText(QStringLiteral("Nothing Matches Yet"), description));

    m_list->clear();
    const QList<SearchResult> results = folder ? m_folders.results() : QList<SearchResult>();
    const auto &selected = m_selection.selectedPageID();
    for (const SearchResult &result : results) {
        auto *row = new QListWidgetItem(m_list);
        row->setData(kPageRole, result.id);
        row->setData(kRevealRole, result.firstMatch().value_or(QString()));
        // The title stays on the item for accessibility and for tests that read rows by text.
        row->setData(Qt::AccessibleTextRole, result.title);
        QWidget *widget = SearchResultsView::resultRow(result, m_library.snapshot(), m_window.palette());
        // The list doesn't take a row's height from its item widget, so it is handed over here.
        row->setSizeHint(QSize(0, widget->sizeHint().height()));
        m_list->setItemWidget(row, widget);
        row->setSelected(selected == result.id);
    }
    // The index follows the order of addWidget in the constructor: 0 is the list, 1 the empty
    // label, which showsEmptyState tests for.
    m_stack->setCurrentIndex(results.isEmpty() ? 1 : 0);
}
