#pragma once

#include "App/Core/SortList.h"

#include <QMenu>

class LibraryOperations;

// The sort modes of one list with the current one checked, and "Save Current Sort as Manual Order". Reads the
// mode each time it opens, so a change made elsewhere shows.
// Thread: main thread only. Failure: none of its own (a change of order reports its own failure).
class SortMenu : public QMenu {
    Q_OBJECT
public:
    SortMenu(const SortList &list, const QString &title, LibraryOperations &operations, QWidget *parent = nullptr);

private:
    void fill();

    SortList m_list;
    LibraryOperations &m_operations;
};
