#pragma once

#include "UI/SheetViews.h"

#include <functional>

#include <QDialog>
#include <QMainWindow>
#include <QPointer>

class AppModel;
class BottomBar;
class ColumnFit;
class EditorColumn;
class MenuBar;
class MenuExtensions;
class QSplitter;
class StatusCapsuleView;
class TextEditCommands;
struct ThemePalette;

// The main window's frame: side by side the sidebar's place, the page list's place, the editor column and
// the AI inspector's place, fitted to the window's width; the bottom bar under them; the status capsule,
// alerts and sheets over them; the menu bar and a toolbar of the registered commands. What stands in the
// places, the menus the views bring and the sheets' views are installed by the features' UI through a
// ViewHost; the frame knows none of them.
// Thread: main thread only. Failure: none of its own; alerts show what the model reports.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(AppModel &model, QWidget *editorView, QWidget *parent = nullptr);

    EditorColumn *editorColumn() const { return m_column; }
    ColumnFit &columnFit() const { return *m_fit; }
    StatusCapsuleView *statusCapsule() const { return m_capsule; }
    BottomBar *bottomBar() const { return m_bottomBar; }
    MenuBar &menus() const { return *m_menuBar; }
    MenuExtensions &menuExtensions() const { return *m_menuExtensions; }
    SheetViews &sheetViews() { return m_sheetViews; }
    // Cut, Copy, Paste and Select All; the launch takes their requests to the editor page.
    TextEditCommands &textEdits() const { return *m_textEdits; }
    // The four places in the splitter, in order; each shows what is installed in it.
    QWidget *sidebarPlace() const { return m_places[0]; }
    QWidget *pageListPlace() const { return m_places[1]; }
    QWidget *inspectorPlace() const { return m_places[3]; }

    // Installation points for columns built elsewhere: the widget replaces what the place held and the
    // window owns it from then on.
    void setSidebarColumn(QWidget *sidebar);
    void setPageList(QWidget *pageList);
    void setInspector(QWidget *inspector);
    // A card laid over the content's top centre, as wide as the window lets it be up to its maximum width;
    // the window owns it and places it whenever it shows, changes its size or the window does.
    void setTopOverlay(QWidget *view);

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
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The theme in force reaches every widget that keeps colours of its own.
    void applyTheme();
    // The toolbar's actions and their shortcuts, one per registered command.
    void addCommandActions();
    void install(int place, QWidget *widget);
    void placeTopOverlay();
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
    // Takes the sheet away without answering it: its request stands (or another took its place).
    void dropSheet();
    // After the sheet went and no other took its place: the keyboard goes back where it was before the sheets,
    // and the window is active again when the sheet was, so that the window's shortcuts work at once.
    void giveKeyboardBack();

    AppModel &m_model;
    MenuBar *m_menuBar = nullptr;
    MenuExtensions *m_menuExtensions = nullptr;
    TextEditCommands *m_textEdits = nullptr;
    SheetViews m_sheetViews;
    EditorColumn *m_column = nullptr;
    QSplitter *m_split = nullptr;
    QWidget *m_places[4] = {};
    ColumnFit *m_fit = nullptr;
    StatusCapsuleView *m_capsule = nullptr;
    BottomBar *m_bottomBar = nullptr;
    QPointer<QDialog> m_sheet;
    QPointer<QWidget> m_keyboardBeforeSheet;
    QPointer<QWidget> m_topOverlay;
    QList<int> m_keptWidths;
    QString m_loggedColumns;
    bool m_readyToClose = false;
};
