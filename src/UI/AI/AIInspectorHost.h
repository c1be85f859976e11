#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>

class AIConsentCard;
class ClaudeService;
class Prefs;
class ProviderSetupView;
class QLabel;
class QVBoxLayout;
class StatusDot;
class ViewHost;
class WindowState;

// What the AI column shows until the AI panel takes its place: the chosen AI's name and status dot, the line
// that says AI requests are paused, the consent question while one is pending (which brings the column into
// view) and the "Connect your AI" card while the AI is not ready.
// Thread: main thread only. Failure: none of its own.
class AIInspectorHost : public QWidget {
    Q_OBJECT
public:
    AIInspectorHost(ClaudeService &claude, WindowState &window, Prefs &prefs, std::function<void()> openConnectAI,
                    QWidget *parent = nullptr);

    // Puts the host in the window's AI column.
    static void install(ViewHost &host, ClaudeService &claude, WindowState &window, Prefs &prefs);

    StatusDot *statusDot() const { return m_dot; }
    QLabel *pauseLabel() const { return m_pause; }
    // None while no question is pending.
    AIConsentCard *consentCard() const { return m_card; }
    ProviderSetupView *setupView() const { return m_setup; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void showQuestion();

    ClaudeService &m_claude;
    WindowState &m_window;
    Prefs &m_prefs;
    QVBoxLayout *m_stack;
    StatusDot *m_dot;
    QLabel *m_name;
    QLabel *m_pause;
    AIConsentCard *m_card = nullptr;
    ProviderSetupView *m_setup;
    // A pause that runs out says so to nobody: while the line shows, it is looked at again now and then.
    QTimer m_pauseCheck;
};
