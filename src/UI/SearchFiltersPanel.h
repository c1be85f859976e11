#pragma once

#include "Index/SearchQuery.h"

#include <QFrame>

#include <functional>

class LibrarySession;
class SearchController;

// The form that narrows the search by tags, notebooks, dates and contents. It keeps nothing: every switch
// edits the search's query and searches again; it is built afresh each time it opens.
// Thread: main thread only. Failure: none.
class SearchFiltersPanel : public QFrame {
    Q_OBJECT
public:
    SearchFiltersPanel(SearchController &search, LibrarySession &library, QWidget *parent = nullptr);

private:
    void edit(const std::function<void(SearchQuery &)> &change);

    SearchController &m_search;
};
