#pragma once

#include "UI/ConnectAI/ChooseOptionView.h"

#include <QWidget>

class AISetupController;
class ConnectAIWizard;
class WindowState;

// The Connect-AI window's content: it owns the window's one setup controller, hands it the AI service and
// starts it when first shown, stops it when the window closes (late results of abandoned work are dropped)
// and tells it each time the window becomes active, when a key copied elsewhere may be waiting. Closing
// deletes the window, so the next opening starts with a new controller. Escape closes it.
// Thread: main thread only. Failure: none of its own; the controller's state carries every failure.
class ConnectAIWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kMinimumSize{780, 560};

    // Takes `controller` over.
    ConnectAIWindow(AISetupController *controller, WindowState &window, ChooseOptionPeers peers,
                    QWidget *parent = nullptr);
    ~ConnectAIWindow() override;

    AISetupController &controller() const { return *m_controller; }
    ConnectAIWizard &wizard() const { return *m_wizard; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    AISetupController *m_controller;
    ClaudeService &m_claude;
    ConnectAIWizard *m_wizard;
    bool m_started = false;
    bool m_stopped = false;
};
