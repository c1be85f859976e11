#pragma once

#include <functional>

#include <QHash>
#include <QDialog>
#include <QMainWindow>
#include <QPointer>

class AppModel;
class ColumnFit;
class QAction;
class QSplitter;
class StatusCapsuleView;
class BottomBar;
struct ThemePalette;
class EditorColumn;
class PageListColumn;
class SidebarColumn;

// The main window: side by side the sidebar column, the page list's place, the editor column and the AI
// inspector's place, fitted to the window's width; the bottom bar under them; the status capsule, alerts
// and sheets over them; and a toolbar of the registered commands. Main thread only; it fails nothing, and
// shows the model's alerts and status sentences for what failed elsewhere.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(AppModel &model, QWidget *editorView, QWidget *parent = nullptr);

    EditorColumn *editorColumn() const { return m_column; }
    // The notebooks' column, until something else is installed in the sidebar's place.
    SidebarColumn *sidebar() const { return m_sidebar; }
    PageListColumn *pageListColumn() const { return m_pageList; }
    QSplitter *columns() const { return m_split; }
    ColumnFit &columnFit() const { return *m_fit; }
    StatusCapsuleView *statusCapsule() const { return m_capsule; }
    BottomBar *bottomBar() const { return m_bottomBar; }
    // The four places in the splitter, in order; each shows what is installed in it.
    QWidget *sidebarPlace() const { return m_places[0]; }
    QWidget *pageListPlace() const { return m_places[1]; }
    QWidget *inspectorPlace() const { return m_places[3]; }

    // Installation points for columns built elsewhere: the widget replaces what the place held (the
    // present sidebar, or nothing) and the window owns it from then on.
    void setSidebarColumn(QWidget *sidebar);
    void setPageList(QWidget *pageList);
    void setInspector(QWidget *inspector);

    // The pane widths to keep, with 0 for a pane that isn't installed.
    QList<int> paneWidths() const;
    void setPaneWidths(const QList<int> &widths);
    // The window's palette from the theme; the editor page gets its colours from the editor session.
    static QPalette paletteFor(const ThemePalette &theme);

    // Closes for good once the quit has written everything; until then closing only asks to quit.
    void closeForQuit();

Q_SIGNALS:
    // The user closed the window: the application's one quit path takes over.
    void quitRequested();

    // The window showed for the first time or again; the start routine runs at the first.
    void shown();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The theme in force reaches every widget that keeps colours of its own.
    void applyTheme();
    // The toolbar's actions and their shortcuts, one per registered command.
    void addCommandActions();
    QWidget *makeSidebar();
    void install(int place, QWidget *widget);
    void applyFit();
    void refreshTitle();
    void showError();
    void showImportSummary();
    // An alert with "OK", and "Details…" while the messages hold details; `closed` learns which was chosen.
    void showAlertWithDetails(const QString &title, const QString &message, const QString &iconName,
                              std::function<void(bool wantsDetails)> closed);
    void showErrorDetails(const QString &details);
    void askToOpenLocal();
    void showSheet();

    AppModel &m_model;
    QHash<QString, QAction *> m_actions;
    SidebarColumn *m_sidebar = nullptr;
    PageListColumn *m_pageList = nullptr;
    EditorColumn *m_column = nullptr;
    QSplitter *m_split = nullptr;
    QWidget *m_places[4] = {};
    ColumnFit *m_fit = nullptr;
    StatusCapsuleView *m_capsule = nullptr;
    BottomBar *m_bottomBar = nullptr;
    QPointer<QDialog> m_sheet;
    QList<int> m_keptWidths;
    QString m_loggedColumns;
    bool m_readyToClose = false;
};
