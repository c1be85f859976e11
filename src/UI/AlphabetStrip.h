#pragma once

#include <QWidget>

#include <optional>

class LibraryOperations;
class Selection;
class SidebarTree;
class WindowState;

// The letters beside a long notebook sorted by title. A click or a drag along it scrolls the tree to the
// first section or group under each letter passed; it never changes the selection. Hidden while no notebook
// qualifies.
// Thread: main thread only. Failure: none.
class AlphabetStrip : public QWidget {
    Q_OBJECT
public:
    AlphabetStrip(LibraryOperations &operations, Selection &selection, WindowState &window, SidebarTree &tree,
                  QWidget *parent = nullptr);

    QSize sizeHint() const override;
    // Expands the notebook and scrolls to the letter's target; nothing for a letter without one.
    void jumpToLetter(const QString &letter);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void refresh();
    void follow(int y);

    LibraryOperations &m_operations;
    Selection &m_selection;
    WindowState &m_window;
    SidebarTree &m_tree;
    std::optional<QString> m_notebookID;
    // The letter last jumped to in this drag, so that moving within one letter jumps once.
    std::optional<QString> m_lastLetter;
};
