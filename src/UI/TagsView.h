#pragma once

#include <QWidget>

#include <optional>

class EditorSession;
class LibrarySession;
class QLabel;
class QListWidget;
class QScrollArea;
class QStackedWidget;
class Selection;
class TagList;
class TagOperations;

// Every tag as a chip with its page count; choosing one lists its pages. A chip's menu renames (merging into
// an existing tag), searches by it, or removes it from every page. Shows in the page-list column while the
// sidebar's "Tags" row or a tag is selected.
// Thread: main thread only. Failure: none of its own (the tag operations report their own failures).
class TagsView : public QWidget {
    Q_OBJECT
public:
    TagsView(TagList &tags, TagOperations &operations, LibrarySession &library, Selection &selection,
             EditorSession &editor, QWidget *parent = nullptr);

    QWidget *chips() const { return m_chips; }
    QListWidget *pages() const { return m_pages; }
    QLabel *pagesHeading() const { return m_heading; }
    bool showsEmptyState() const;

    // The rename dialog's question, for the dialog and its tests.
    static QString renameMessage(const QString &tag);
    // Asks for the new name and renames; what "Rename Tag…" does.
    void askToRename(const QString &tag);

Q_SIGNALS:
    // "Search This Tag": the search pane should filter by this one tag, keeping its text.
    void searchTagRequested(const QString &tag);

private:
    void rebuild();
    void showChosenPages();
    void showChipMenu(const QString &tag, const QPoint &at);

    TagList &m_tags;
    TagOperations &m_operations;
    LibrarySession &m_library;
    Selection &m_selection;
    EditorSession &m_editor;
    QStackedWidget *m_stack;
    QScrollArea *m_scroll;
    QWidget *m_chips;
    QWidget *m_chosen;
    QLabel *m_heading;
    QListWidget *m_pages;
    // The tag whose pages the list holds.
    std::optional<QString> m_shownTag;
};
