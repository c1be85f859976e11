#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

class AppModel;
class BringNotesController;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class ViewHost;

// The "Bring Your Notes" window: the tiles of the import catalog as a list with what was found on this
// computer, then the chosen tile's steps with ticks, the current step's texts, its notice or problem, the
// progress of an import and, once done, its report. It only shows the wizard's controller and calls it;
// closing the window stops an import in flight (it can be resumed).
// Thread: main thread. Failure: none of its own; the controller's problem stands in the window.
class BringNotesWindow : public QWidget {
    Q_OBJECT
public:
    explicit BringNotesWindow(BringNotesController &wizard, QWidget *parent = nullptr);

    // Where a mail link goes (the desktop's mail program); tests record instead.
    std::function<void(const QUrl &)> opener;
    // The address the help e-mail goes to.
    static QString helpAddress();

    // Shows the help e-mail and then hands it to `opener` when the user agrees (or at once with `ask` false).
    void getHelp(bool ask = true);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void build();
    void refresh();
    void refreshTiles();
    void refreshSteps();
    void refreshOneNoteBooks(bool picking);
    void showDetails();

    BringNotesController &m_wizard;
    QStackedWidget *m_pages = nullptr;
    // The tiles screen.
    QLabel *m_suggestion = nullptr;
    QListWidget *m_tiles = nullptr;
    QLabel *m_tilesProblem = nullptr;
    // The steps screen.
    QLabel *m_tileName = nullptr;
    QLabel *m_stepList = nullptr;
    QLabel *m_stepTitle = nullptr;
    QLabel *m_instruction = nullptr;
    QLabel *m_highlight = nullptr;
    QLabel *m_trouble = nullptr;
    QLabel *m_notice = nullptr;
    QLabel *m_oneNoteStatus = nullptr;
    QListWidget *m_oneNoteBooks = nullptr;
    QWidget *m_problemBox = nullptr;
    QLabel *m_problem = nullptr;
    QPushButton *m_details = nullptr;
    QPushButton *m_oneClick = nullptr;
    QLabel *m_stage = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_report = nullptr;
    QLabel *m_notConvertedTitle = nullptr;
    QListWidget *m_notConverted = nullptr;
    QPushButton *m_help = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_stop = nullptr;
    QPushButton *m_primary = nullptr;
};

namespace BringNotesViews {
// The window for the "bring-notes" scene, opened by File ▸ Bring Your Notes…; the wizard's open panels.
void install(ViewHost &host, AppModel &model);
} // namespace BringNotesViews
