#pragma once

#include "AI/Research/ResearchEngine.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class AppModel;
class ClaudeService;
class ClickableLabel;
class FreshHighlight;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class ResearchSheet;
class ResearchSummaryView;

// One research card of the AI panel: what was researched and by which kind, whether it still runs, the
// report as its summary or in full, a failure with its remedy, and the actions that move the report into the
// page. It holds nothing of the research: it shows the card value it is given and the engine's shared
// expansion, and every action goes to the engine with the card's id.
// Thread: main only. Failure: none of its own; the engine's sentence is shown as it wrote it.
class ResearchCardView : public QWidget {
    Q_OBJECT
public:
    struct Peers {
        ResearchEngine &research;
        AppModel &model;
        ClaudeService &claude;
        // Opens the window that connects an AI (at the step the setup state asks for).
        std::function<void()> openConnectAI;
        // Hands a web or mail address of the report to the desktop; the desktop's opener unless a test gives one.
        std::function<void(const QString &address)> openOutside;
    };

    ResearchCardView(const Peers &peers, const ResearchEngine::Card &card, QWidget *parent = nullptr);
    ~ResearchCardView() override;

    // Draws again only when the card differs from the one shown.
    void setCard(const ResearchEngine::Card &card);
    const ResearchEngine::Card &card() const { return m_card; }

    // The report's full sheet, while it is open.
    ResearchSheet *sheet() const;
    void openSheet();

    QToolButton *expandButton() const { return m_expand; }
    ClickableLabel *titleLabel() const { return m_title; }
    QProgressBar *spinner() const { return m_spinner; }
    QLabel *acceptedLabel() const { return m_accepted; }
    QToolButton *dismissButton() const { return m_dismiss; }
    QLabel *noteLabel() const { return m_note; }
    QLabel *failureLabel() const { return m_failure; }
    QPushButton *fixButton() const { return m_fix; }
    QLabel *waitingLabel() const { return m_waiting; }
    QLabel *fullText() const { return m_full; }
    ResearchSummaryView *summaryView() const { return m_summary; }
    QPushButton *openButton() const { return m_open; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *acceptButton() const { return m_accept; }
    FreshHighlight *highlight() const { return m_glow; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void draw();
    void clear();
    void toggle();
    void fix();
    void openLink(const QString &address);

    Peers m_peers;
    ResearchEngine::Card m_card;
    bool m_expanded = false;
    double m_border = 0.9;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_stack = nullptr;
    QPointer<ResearchSheet> m_sheet;
    QToolButton *m_expand = nullptr;
    ClickableLabel *m_title = nullptr;
    QProgressBar *m_spinner = nullptr;
    QLabel *m_accepted = nullptr;
    QToolButton *m_dismiss = nullptr;
    QLabel *m_note = nullptr;
    QLabel *m_failure = nullptr;
    QPushButton *m_fix = nullptr;
    QLabel *m_waiting = nullptr;
    QLabel *m_full = nullptr;
    ResearchSummaryView *m_summary = nullptr;
    QPushButton *m_open = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_accept = nullptr;
    FreshHighlight *m_glow = nullptr;
    std::optional<QDateTime> m_glowStamp;
};
