#pragma once

#include <QWidget>

class OllamaUpgrade;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class WindowState;

// The offer of a better local Ollama model for this machine, its download's progress with "Cancel", and how it
// ended ("Try Again" after a failure while a model is still suggested); nothing while idle with no suggestion.
// It only shows the upgrade's state: the upgrade decides whether a download counts as finished.
// Thread: main only. Failure: none of its own; a failed download shows the upgrade's sentence.
class OllamaUpgradeView : public QWidget {
    Q_OBJECT
public:
    OllamaUpgradeView(OllamaUpgrade &upgrade, WindowState &window, QWidget *parent = nullptr);

    // The whole percentage a fraction shows: rounded toward zero and kept within 0 to 100, so 0.999 is 99
    // and a broken fraction never reads as done.
    static int percent(double fraction);

    QLabel *message() const { return m_message; }
    QPushButton *actionButton() const { return m_action; }
    QPushButton *cancelButton() const { return m_cancel; }
    QProgressBar *progressBar() const { return m_bar; }
    QLabel *percentLabel() const { return m_percent; }

private:
    void refresh();

    OllamaUpgrade &m_upgrade;
    WindowState &m_window;
    QStackedWidget *m_pages;
    QWidget *m_offerPage;
    QLabel *m_message;
    QPushButton *m_action;
    QWidget *m_progressPage;
    QProgressBar *m_bar;
    QLabel *m_percent;
    QPushButton *m_cancel;
};
