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
    // Does nothing while the pane is not the current one.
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
    // The widget of each element, for what shows.
    QWidget *element(StepDetailModel::Element element) const;
    // Help with this step: opens the link when it is one of our help pages.
    void openHelp(const QString &link);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void build();
    void buildInputs();
    void recolour();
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

    SymbolLine *m_intro;
    QWidget *m_header;
    QLabel *m_counter;
    QPushButton *m_explainerButton;
    QPushButton *m_helpButton;
    QLabel *m_title;
    QLabel *m_instruction;
    SymbolLine *m_accountNote;
    RecommendationBox *m_recommendation;
    ClipboardOfferBox *m_clipboardOffer;
    TransferView *m_transfer;
    SymbolLine *m_notice;
    KeyWarningBox *m_keyWarning;
    ProblemBox *m_problem;
    QWidget *m_picture;
    StepIllustration *m_illustration;
    QWidget *m_inputs;
    QWidget *m_keyRow;
    QLineEdit *m_keyField;
    QPushButton *m_useKey;
    QLineEdit *m_nameField;
    QWidget *m_addressBox;
    QLineEdit *m_addressField;
    QWidget *m_modelBox;
    SymbolLine *m_addressFixes;
    QWidget *m_loadingRow;
    QWidget *m_pickerRow;
    ModelPicker *m_modelPicker;
    QLabel *m_modelProblem;
    QLineEdit *m_modelField;
    QWidget *m_codeRow;
    QLineEdit *m_codeField;
    QPushButton *m_sendCode;
    QWidget *m_buttons;
    QProgressBar *m_busy;
    QPushButton *m_primary;
    QPushButton *m_secondary;
    std::optional<StepDetailModel::Secondary> m_secondaryShown;
    TroubleView *m_troubles;
};
