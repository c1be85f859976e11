#pragma once

#include <QTreeWidget>

class LibrarySession;
class Selection;
class SidebarFilter;
class WindowState;

// The sections that match the finder's query, under their notebooks, shown in place of the tree while the
// finder is active: matched characters in the accent colour, the highlighted hit selected and scrolled into
// view, a click selecting the section.
// Thread: main thread only. Failure: none.
class SidebarFilterResults : public QTreeWidget {
    Q_OBJECT
public:
    SidebarFilterResults(SidebarFilter &filter, LibrarySession &library, Selection &selection, WindowState &window,
                         QWidget *parent = nullptr);

    // The title with every range in bold and the accent colour, as rich text.
    static QString highlightedTitle(const QString &title, const QList<std::pair<qsizetype, qsizetype>> &ranges,
                                    const QString &accent);

private:
    void rebuild();
    void showHighlight();

    SidebarFilter &m_filter;
    Selection &m_selection;
    WindowState &m_window;
};
