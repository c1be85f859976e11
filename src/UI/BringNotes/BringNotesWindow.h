#pragma once

#include "UI/BringNotes/EmailPreview.h"

#include <QWidget>

#include <functional>

class AppModel;
class BringNotesController;
class ImportStepsView;
class ImportTilesView;
class QLabel;
class QPushButton;
class QStackedWidget;
class ViewHost;
struct ThemePalette;

// The "Bring Your Notes" window: a header saying where the user is, the source choice or the chosen source's
// steps as the wizard's stage says, and a footer with Back, "Choose a different app" and "Get help" (the help
// e-mail's preview). It only shows the wizard's controller and calls it; showing it starts the wizard anew,
// and closing it stops an import in flight.
// Thread: main thread. Failure: none of its own; the controller's problem stands in the screens.
class BringNotesWindow : public QWidget {
    Q_OBJECT
public:
    BringNotesWindow(BringNotesController &wizard, const ThemePalette &palette, QWidget *parent = nullptr);

    // How the help e-mail reaches a mail app; tests record instead.
    MailHandOver mail;
    // The address the help e-mail goes to.
    static QString helpAddress();
    // The line under the title: where the user is coming from, or the question while nothing is chosen.
    static QString subtitle(const BringNotesController &wizard);

    // Opens the help e-mail's preview as a sheet of this window.
    EmailPreview *getHelp();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    BringNotesController &m_wizard;
    const ThemePalette &m_palette;
    QLabel *m_subtitle = nullptr;
    QStackedWidget *m_screens = nullptr;
    ImportTilesView *m_tiles = nullptr;
    ImportStepsView *m_steps = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_another = nullptr;
};

namespace BringNotesViews {
// The window for the "bring-notes" scene, opened by File ▸ Bring Your Notes…; the wizard's open panels.
void install(ViewHost &host, AppModel &model);
// Gives `wizard` the open panels that choose an export, over the window `over` names when one opens.
void usePickers(BringNotesController &wizard, std::function<QWidget *()> over);
} // namespace BringNotesViews
