#pragma once

#include <QWidget>

#include <functional>

class AISettingsController;
class ModelField;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QToolButton;
class QVBoxLayout;
class ViewHost;

// The AI tab: the sections other features bring, the default proactivity, research's way to the web, and
// under "Advanced" the back end, its connection, key, test, models and the typing pause. It shows the
// controller's state and hands every committed change to it: text fields on Return, pickers, toggles and
// the slider on every change, a key only through "Save Key".
// Thread: main thread only. Failure: none of its own; the controller's key problem shows under the key row.
class AIPane : public QWidget {
    Q_OBJECT
public:
    // The sections of other features, each made into the pane in its place; an empty one leaves its place empty.
    struct Sections {
        using Factory = std::function<QWidget *(QWidget *parent)>;
        Factory privacySummary;
        Factory yourAIs;
        Factory consent;
        Factory checklists;
    };

    AIPane(AISettingsController &controller, const Sections &sections, QWidget *parent = nullptr);

    // The tab between Appearance and Search.
    static void install(ViewHost &host, AISettingsController &controller, Sections sections);

protected:
    void changeEvent(QEvent *event) override;

private:
    void buildProactivity(QVBoxLayout *column);
    void buildResearch(QVBoxLayout *column);
    QWidget *buildAdvanced();
    void buildConnection(QFormLayout *form);
    void buildModels(QVBoxLayout *column);
    void showFields();
    void showState();

    AISettingsController &m_controller;

    QComboBox *m_proactivity;
    QLabel *m_webSearch;
    QLabel *m_geminiNote;
    QLabel *m_linksNote;
    QWidget *m_searchKeyRow;
    QLabel *m_searchKeyState;
    QPushButton *m_searchKeyConnect;
    QPushButton *m_searchKeyRemove;
    QCheckBox *m_ollamaSearch;
    QLabel *m_ollamaSearchNote;

    QToolButton *m_disclosure;
    QWidget *m_advanced;
    QFormLayout *m_connection;
    QComboBox *m_provider;
    QLabel *m_status;
    QLabel *m_pathLabel;
    QLineEdit *m_path;
    QLineEdit *m_host;
    QComboBox *m_endpoint;
    QLineEdit *m_baseURL;
    QLabel *m_fixedBaseURL;
    QWidget *m_keyRow;
    QLineEdit *m_key;
    QPushButton *m_saveKey;
    QPushButton *m_removeKey;
    QLabel *m_keyProblem;
    QLabel *m_keyPage;
    QPushButton *m_test;
    QProgressBar *m_testing;
    QLabel *m_testResult;
    QLabel *m_description;
    QLabel *m_modelLine;
    QPushButton *m_useRecommended;
    ModelField *m_fast;
    ModelField *m_deep;
    QLabel *m_codexNote;
    QLabel *m_pauseLabel;
    QSlider *m_pause;
};
