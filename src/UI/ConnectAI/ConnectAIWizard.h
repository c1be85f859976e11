#pragma once

#include "UI/ConnectAI/ChooseOptionView.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class AISetupController;
class QLabel;
class QPushButton;
class QStackedLayout;
struct ThemePalette;

// The frame of every screen of the Connect-AI window: the header with the title and a subtitle that follows
// the flow, the screen of the controller's stage (made when the stage is entered), and the footer with "Back"
// and "Choose a different option" during the steps, "Which should I pick?" and "Get help". It listens for
// start requests while it is shown.
// Thread: main thread only. Failure: none of its own; the stage screens show the controller's problems.
class ConnectAIWizard : public QWidget {
    Q_OBJECT
public:
    ConnectAIWizard(AISetupController &controller, const ThemePalette &palette, ChooseOptionPeers peers,
                    QWidget *parent = nullptr);

    // Makes the help e-mail sheet over the wizard; none leaves "Get help" without a sheet to show.
    std::function<QWidget *(AISetupController &, QWidget *parent)> helpSheet;

    // The title of the window and its header: the web search key's steps are not an AI's.
    static QString title(const AISetupController &controller);
    // The subtitle under the title for the controller's stage.
    static QString subtitle(const AISetupController &controller);

    // The palette changed in place: everything is drawn again from it.
    void applyPalette();
    // Shows the comparison table under its button.
    void showCompare();
    void showHelpEmail();
    QWidget *stageScreen() const { return m_screen; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showStage();
    void showSubtitle();

    AISetupController &m_controller;
    const ThemePalette &m_palette;
    ChooseOptionPeers m_peers;
    std::optional<int> m_shownStage;
    QWidget *m_header = nullptr;
    QWidget *m_footer = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QStackedLayout *m_stages = nullptr;
    QWidget *m_screen = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_chooseDifferent = nullptr;
    QPushButton *m_compare = nullptr;
    QPushButton *m_help = nullptr;
    QPointer<QWidget> m_compareView;
    QPointer<QWidget> m_helpView;
};
