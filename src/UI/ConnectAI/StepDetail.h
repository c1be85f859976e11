#pragma once

#include "AI/Setup/StepDetailModel.h"

#include <QWidget>
#include <optional>

class AISetupController;
class ClipboardOfferBox;
class KeyWarningBox;
class ModelPicker;
class ProblemBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class RecommendationBox;
class StepIllustration;
class SymbolLine;
class TransferView;
class TroubleView;
struct ThemePalette;

// The pane of the current guided step: its texts, the boxes the controller reports, its picture, its inputs,
// the main button with at most one other, and the troubles. `StepDetailModel` decides what shows; this only
// draws it and hands clicks and typing to the controller. The widgets live as long as the pane, so what the
// user typed in the key and code fields stays when they leave the step and come back, until it is handed over.
// Thread: main thread only. Failure: none; a help link outside our help pages opens nothing.
class StepDetail : public QWidget {
    Q_OBJECT
public:
    StepDetail(AISetupController &setup, const ThemePalette &palette, QWidget *parent = nullptr);

    // Reads the controller again; entering another step puts focus on its first field or its main button.
    // Does nothing while the pane is not the current one. The pane follows the controller's changes itself,
    // all but those of the step and the help, which whoever shows the panes hands on (once a step each).
    void refresh();
    // A pane kept for a step the user left follows the controller no more; made current again, it reads the
    // controller and counts as entered anew.
    void setCurrent(bool current);
    // Puts the keyboard on the step's first field, else its main button.
    void focusStep();

    QPushButton *primaryButton() const { return m_primary; }
    QPushButton *secondaryButton() const { return m_secondary; }
    QPushButton *explainerButton() const { return m_explainerButton; }
    QLineEdit *keyField() const { return m_keyField; }
    QLineEdit *codeField() const { return m_codeField; }
    StepIllustration *illustration() const { return m_illustration; }
    TroubleView *troubles() const { return m_troubles; }
    ProblemBox *problemBox() const { return m_problem; }
    TransferView *transferView() const { return m_transfer; }
    ModelPicker *modelPicker() const { return m_modelPicker; }
    // The widget of each element, for what shows; none for a part no step of this pane has shown yet.
    QWidget *element(StepDetailModel::Element element) const;
    // Help with this step: opens the link when it is one of our help pages.
    void openHelp(const QString &link);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void build();
    // The pane's part `which`, made and put in its place the first time a step shows it.
    QWidget *made(StepDetailModel::Element which);
    QWidget *madeInput(StepDetailModel::Inputs which);
    // The widget of an input, or none before a step first shows it.
    QWidget *input(StepDetailModel::Inputs which) const;
    QWidget *makeKeyRow();
    QWidget *makeNameField();
    QWidget *makeAddressBox();
    QWidget *makeModelBox();
    QWidget *makeCodeRow();
    void orderTabs();
    void recolour();
    void recolour(StepDetailModel::Element which);
    void showInputs(StepDetailModel::Inputs inputs);
    void showModelInputs();
    void runSecondary();
    void useTypedKey();
    void showExplainer();
    void focusFirst(StepDetailModel::Inputs inputs);

    AISetupController &m_setup;
    const ThemePalette &m_palette;
    StepDetailModel::State m_state;
    std::optional<std::pair<std::optional<SetupOptionID>, int>> m_entered;
    bool m_current = true;

    QVBoxLayout *m_column = nullptr;
    QVBoxLayout *m_inputsColumn = nullptr;
    SymbolLine *m_intro = nullptr;
    QWidget *m_header;
    QLabel *m_counter;
    QPushButton *m_explainerButton;
    QPushButton *m_helpButton;
    QLabel *m_title;
    QLabel *m_instruction;
    SymbolLine *m_accountNote = nullptr;
    RecommendationBox *m_recommendation = nullptr;
    ClipboardOfferBox *m_clipboardOffer = nullptr;
    TransferView *m_transfer = nullptr;
    SymbolLine *m_notice = nullptr;
    KeyWarningBox *m_keyWarning = nullptr;
    ProblemBox *m_problem = nullptr;
    QWidget *m_picture;
    StepIllustration *m_illustration;
    QWidget *m_inputs = nullptr;
    QWidget *m_keyRow = nullptr;
    QLineEdit *m_keyField = nullptr;
    QPushButton *m_useKey = nullptr;
    QLineEdit *m_nameField = nullptr;
    QWidget *m_addressBox = nullptr;
    QLineEdit *m_addressField = nullptr;
    QWidget *m_modelBox = nullptr;
    SymbolLine *m_addressFixes = nullptr;
    QWidget *m_loadingRow = nullptr;
    QWidget *m_pickerRow = nullptr;
    ModelPicker *m_modelPicker = nullptr;
    QLabel *m_modelProblem = nullptr;
    QLineEdit *m_modelField = nullptr;
    QWidget *m_codeRow = nullptr;
    QLineEdit *m_codeField = nullptr;
    QPushButton *m_sendCode = nullptr;
    QWidget *m_buttons;
    QProgressBar *m_busy;
    QPushButton *m_primary;
    QPushButton *m_secondary;
    std::optional<StepDetailModel::Secondary> m_secondaryShown;
    TroubleView *m_troubles;
};
