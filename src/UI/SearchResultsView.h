#pragma once

#include <QWidget>

class LibrarySession;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QToolButton;
class SearchController;
class Selection;
class SmartFolderList;
struct LibrarySnapshot;
struct ThemePalette;
class WindowState;
struct SearchResult;

// What the page-list column shows while the sidebar shows the search: the header (scope, sort, filters and
// their chips), the close spellings searched, one row per result and the count and time. It keeps no search
// state: everything is redrawn from the search and the selection.
// Thread: main thread only. Failure: none.
class SearchResultsView : public QWidget {
    Q_OBJECT
public:
    SearchResultsView(SearchController &search, LibrarySession &library, Selection &selection, WindowState &window,
                      SmartFolderList &folders, QWidget *parent = nullptr);

    // One result as the search lists it (title, date, place, snippet with its matches marked); smart
    // folders list their results with the same row.
    static QWidget *resultRow(const SearchResult &result, const LibrarySnapshot &snapshot, const ThemePalette &palette);

    QListWidget *list() const { return m_list; }
    // A feature's view in the header, before "Save as Smart Folder"; it shows and hides itself.
    void setTrailing(QWidget *view);

private:
    void showQuery();
    void showOutcome();
    void showSelection();
    void showChips();
    void toggleFilters();
    void showRowMenu(const QPoint &at);
    void saveAsSmartFolder();

    SearchController &m_search;
    LibrarySession &m_library;
    Selection &m_selection;
    WindowState &m_window;
    SmartFolderList &m_folders;
    QHBoxLayout *m_saving;
    QWidget *m_trailing = nullptr;
    QComboBox *m_scope;
    QComboBox *m_sort;
    QToolButton *m_filters;
    QWidget *m_filtersPanel = nullptr;
    QWidget *m_chipRow;
    QHBoxLayout *m_chips;
    QLabel *m_corrections;
    QListWidget *m_list;
    QLabel *m_placeholder;
    QLabel *m_count;
    QLabel *m_elapsed;
};
