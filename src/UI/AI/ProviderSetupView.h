#pragma once

#include <QScrollArea>

#include <functional>

class ClaudeService;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

// The "Connect your AI" card shown while the chosen AI is not ready: while a check runs, that it is checking;
// otherwise what is wrong, with "Connect Another AI…" and "Check Again".
// Thread: main thread only. Failure: none; the service says its trouble as its status.
class ProviderSetupView : public QScrollArea {
    Q_OBJECT
public:
    // `openConnectAI` opens the window that connects an AI.
    ProviderSetupView(ClaudeService &claude, std::function<void()> openConnectAI, QWidget *parent = nullptr);

    QPushButton *connectButton() const { return m_connect; }
    QPushButton *checkAgainButton() const { return m_checkAgain; }

private:
    void refresh();

    ClaudeService &m_claude;
    QWidget *m_checkingRow;
    QLabel *m_checking;
    QLabel *m_headline;
    QLabel *m_message;
    QLabel *m_hint;
    QPushButton *m_connect;
    QPushButton *m_checkAgain;
};
