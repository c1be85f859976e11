#pragma once

#include "AI/Panel/PanelRules.h"
#include "UI/Assistant/PanelPeers.h"

#include <QTimer>
#include <QWidget>

class AdviceFeedView;
class AIButton;
class AIConsentCard;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class LimitBanner;
class ProviderSetupView;
class StatusDot;
class ViewHost;

// The AI column beside the page: a header with the AI button (the AI in use, and the list to switch), its
// status dot and a fresh check; under it the switch or usage-limit notice; the consent question while one is pending (which brings the column into view); then the "Connect your AI" card until an
// AI is ready, the lock notice on a page whose notebook is never sent, or the "Advice" and "Ask Notes" tabs
// with the line that says AI requests are paused. The chosen tab is remembered across launches.
// Thread: main only. Failure: none of its own; every part shows what the service and the engine say.
class ClaudePanel : public QWidget {
    Q_OBJECT
public:
    explicit ClaudePanel(const PanelPeers &peers, QWidget *parent = nullptr);

    // Puts the panel in the window's AI column.
    static void install(ViewHost &host, const PanelPeers &peers);

    PanelRules::Body body() const { return m_body; }
    PanelRules::Tab tab() const;
    void chooseTab(PanelRules::Tab tab);

    StatusDot *statusDot() const { return m_dot; }
    AIButton *aiButton() const { return m_aiButton; }
    LimitBanner *limitBanner() const { return m_limitBanner; }
    QLabel *pauseLabel() const { return m_pause; }
    // None while no question is pending.
    AIConsentCard *consentCard() const { return m_card; }
    ProviderSetupView *setupView() const { return m_setup; }
    QWidget *lockNotice() const { return m_locked; }
    AdviceFeedView *feed() const { return m_feed; }
    // What the "Ask Notes" tab shows.
    QWidget *libraryView() const;
    QPushButton *tabButton(PanelRules::Tab tab) const;
    QToolButton *checkMenuButton() const { return m_check; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void showQuestion();
    void applyPalette();

    PanelPeers m_peers;
    QVBoxLayout *m_stack;
    QLabel *m_sparkles;
    AIButton *m_aiButton;
    StatusDot *m_dot;
    QToolButton *m_check;
    LimitBanner *m_limitBanner;
    AIConsentCard *m_card = nullptr;
    QStackedWidget *m_bodies;
    ProviderSetupView *m_setup;
    QWidget *m_locked;
    QLabel *m_lockSymbol;
    QWidget *m_tabsPage;
    QList<QPushButton *> m_tabButtons;
    QWidget *m_pauseRow;
    QLabel *m_pause;
    QStackedWidget *m_tabs;
    AdviceFeedView *m_feed;
    PanelRules::Body m_body = PanelRules::Body::connect;
    // A pause that runs out says so to nobody: while the line shows, it is looked at again now and then.
    QTimer m_pauseCheck;
};
