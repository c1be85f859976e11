#pragma once

#include <QMainWindow>

class AppModel;
struct ThemePalette;
class EditorColumn;
class QTreeWidget;
class QTreeWidgetItem;

// The first main window: the library's notebooks, sections and pages on the left, the editor column on
// the right, the model's messages in the status bar and alerts.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(AppModel &model, QWidget *editorView, QWidget *parent = nullptr);

    EditorColumn *editorColumn() const { return m_column; }
    QTreeWidget *tree() const { return m_tree; }
    // The window's palette from the model's theme; the editor page gets its colours from the model.
    static QPalette paletteFor(const ThemePalette &theme);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // New Page, New Section and New Notebook, until the sidebar and the menus carry them.
    void addCreateActions();
    void rebuildTree();
    void selectOpenPage();
    void showError();
    void askToOpenLocal();

    AppModel &m_model;
    QTreeWidget *m_tree = nullptr;
    EditorColumn *m_column = nullptr;
    bool m_rebuilding = false;
    bool m_quitting = false;
    bool m_readyToClose = false;
};
