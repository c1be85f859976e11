#pragma once

#include <QWidget>

class AppModel;
class QStackedWidget;
class PageListView;
class SearchAllNotesField;
class SearchResultsView;

// The column between the sidebar and the editor: the search-all-notes field over whichever list the sidebar
// asks for — the chosen section's pages, the search results, the to-dos, the tags, or a smart folder's pages.
// Thread: main thread only. Failure: none of its own (each view reports through the model).
class PageListColumn : public QWidget {
    Q_OBJECT
public:
    explicit PageListColumn(AppModel &model, QWidget *parent = nullptr);

    PageListView *pageList() const { return m_pages; }
    SearchAllNotesField *searchField() const { return m_field; }
    SearchResultsView *searchResults() const { return m_results; }
    // The list shown now.
    QWidget *shownView() const;

private:
    void showViewForSelection();

    AppModel &m_model;
    SearchAllNotesField *m_field;
    QStackedWidget *m_stack;
    PageListView *m_pages;
    SearchResultsView *m_results;
    QWidget *m_todos;
    QWidget *m_tags;
    QWidget *m_smartFolder;
};
