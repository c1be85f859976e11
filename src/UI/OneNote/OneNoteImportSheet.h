#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>

class AppModel;
class OneNoteImportController;
class QBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class ViewHost;

// The sheet through which the user imports OneNote notebooks: a view over the application's one import
// controller, which owns all work and state, so an import goes on when the sheet closes and shows again when
// it opens. A header, one screen per phase of the controller and a footer whose buttons follow the phase.
// Thread: main thread only. Failure: none of its own; the controller's failures are its `Failed` screen.
class OneNoteImportSheet : public QDialog {
    Q_OBJECT
public:
    OneNoteImportSheet(OneNoteImportController &controller, QWidget *parent = nullptr);

    // Opens a file or web address with the desktop's handler (the window's opener).
    std::function<void(const QString &target)> open;

    // Escape: "Cancel" or "Close", never during an import.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void updateHeader();
    void updateProgress();
    void updateSelection();
    QWidget *content();
    QWidget *signedOutScreen();
    QWidget *busyScreen(const QString &text);
    QWidget *setupScreen();
    QWidget *signInScreen();
    QWidget *choiceScreen();
    QWidget *progressScreen();
    QWidget *reportScreen();
    QWidget *failureScreen();
    void fillFooter();
    QPushButton *footerButton(const QString &text, const std::function<void()> &action);
    // "Close": whatever runs is stopped first.
    void closeAndStop();

    OneNoteImportController &m_controller;
    QLabel *m_account = nullptr;
    QBoxLayout *m_body = nullptr;
    QWidget *m_content = nullptr;
    QBoxLayout *m_footer = nullptr;
    QList<QWidget *> m_footerButtons;
    // The live parts of the screens that change in place.
    QPointer<QLabel> m_progressPhase;
    QPointer<QProgressBar> m_progressBar;
    QPointer<QLabel> m_progressCount;
    QPointer<QLabel> m_progressCurrent;
    QPointer<QPushButton> m_importButton;
    QPointer<QPushButton> m_focusButton;
};

namespace OneNoteImportViews {
// The sheet's view for the controller's sheet, and the window's clipboard and opener for the sign-in code.
void install(ViewHost &host, AppModel &model);
} // namespace OneNoteImportViews
