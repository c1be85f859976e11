#pragma once

#include "AI/Service/PrivacySummary.h"
#include "UI/Onboarding/OnboardingAIPages.h"

#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

class ClaudeService;
class OnboardingProblem;
class Prefs;
class QLabel;
class QVBoxLayout;
struct ThemePalette;

// What the screen reads besides the flow: the settings (the privacy line and the AI names), the window's
// palette, which changes in place with the theme, and the AI service, which may go before the screen does.
struct OnboardingAIPeers {
    Prefs &prefs;
    const ThemePalette &palette;
    QPointer<ClaudeService> claude;
    PrivacySummary::Facts privacy;
};

// The "Your AI" step of the Getting Started window: the choice of an AI (tiles, the AI already set up, or the
// offer to switch to one that works) and the pages that connect the chosen one: ChatGPT's sign-in, Gemini's
// key, Claude's introduction and the guided steps. It holds no setup logic: it follows the flow and the setup
// controller the flow owns, and every control calls one of their operations. A page is made when the page
// changes and updated in place while it stays, so typed text and the keyboard's place survive the setup's
// progress. Return presses the focused button, else the page's default button; a field's Return is its own.
// Thread: main thread only. Failure: none of its own; the setup's problems show as the flow's plain sentences.
class OnboardingAIScreen : public QWidget {
    Q_OBJECT
public:
    OnboardingAIScreen(OnboardingController &flow, OnboardingAIPeers peers, QWidget *parent = nullptr);

    OnboardingAIPages::Page page() const { return m_page; }
    // The button Return presses while no other button has the keyboard; none on pages without one.
    QPushButton *defaultButton() const { return m_default; }
    // Draws the page again from scratch, as after a change of theme.
    void redraw();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    OnboardingAIPages::State state() const;
    void refresh();
    void build(OnboardingAIPages::Page page);
    QString choiceSignature(OnboardingAIPages::Page page) const;

    QWidget *scrolling(QWidget *column);
    QVBoxLayout *pageColumn(QWidget *page);
    QWidget *choicePage(OnboardingAIPages::Page page);
    QWidget *tiles(QWidget *parent);
    QWidget *alreadySetUp(QWidget *parent);
    void testEndpointOnce(QWidget *form);

    QWidget *chatGPTPage();
    QWidget *geminiPage(bool recommended);
    QWidget *claudePage();
    QWidget *guidedStepsPage();
    QWidget *numbered(int n, const QString &text, QWidget *extra, QWidget *parent);
    QPushButton *chooseAgainLink(QWidget *parent);
    void updateChatGPT();
    void updateGemini();
    void submitKey();
    void paste();

    OnboardingController &m_flow;
    OnboardingAIPeers m_peers;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
    OnboardingAIPages::Page m_page = OnboardingAIPages::Page::tiles;
    QString m_signature;
    bool m_stale = false;
    QPointer<QPushButton> m_default;
    // The provider the already-set-up form last tested, so that a redraw doesn't test again.
    std::optional<int> m_testedProvider;

    // View-local texts: the Gemini key and the ChatGPT sign-in code, never saved.
    QString m_typed;
    QString m_code;

    // The parts of a connecting page that follow the setup while the page stays.
    QPointer<OnboardingProblem> m_problem;
    QPointer<QWidget> m_installing;
    QPointer<QProgressBar> m_progress;
    QPointer<QWidget> m_checking;
    QPointer<QWidget> m_signingIn;
    QPointer<QPushButton> m_reopen;
    QPointer<QWidget> m_codeRow;
    QPointer<QLineEdit> m_codeField;
    QPointer<QWidget> m_keyRow;
    QPointer<QLineEdit> m_keyField;
};
