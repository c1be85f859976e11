#pragma once

#include <QHash>
#include <QMainWindow>

class AppModel;
class QAction;
struct ThemePalette;
class EditorColumn;
class QTreeWidget;
class QTreeWidgetItem;

// The first main window: the library's notebooks, sections and pages on the left, the editor column on
// the right, the messages in the status bar and alerts, and a toolbar of the registered commands.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(AppModel &model, QWidget *editorView, QWidget *parent = nullptr);

    EditorColumn *editorColumn() const { return m_column; }
    QTreeWidget *tree() const { return m_tree; }
    // The window's palette from the theme; the editor page gets its colours from the editor session.
    static QPalette paletteFor(const ThemePalette &theme);

    // Closes for good once the quit has written everything; until then closing only asks to quit.
    void closeForQuit();

Q_SIGNALS:
    // The user closed the window: the application's one quit path takes over.
    void quitRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The theme in force reaches every widget that keeps colours of its own.
    void applyTheme();
    // The toolbar's actions and their shortcuts, one per registered command.
    void addCommandActions();
    void rebuildTree();
    void selectOpenPage();
    void showError();
    void askToOpenLocal();

    AppModel &m_model;
    QHash<QString, QAction *> m_actions;
    QTreeWidget *m_tree = nullptr;
    EditorColumn *m_column = nullptr;
    bool m_rebuilding = false;
    bool m_readyToClose = false;
};
