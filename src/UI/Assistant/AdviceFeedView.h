#pragma once

#include "AI/Panel/FeedRules.h"
#include "AI/Research/ResearchEngine.h"
#include "UI/Assistant/PanelPeers.h"

#include <QHash>
#include <QSet>
#include <QScrollArea>

#include <functional>

class QLabel;
class QVBoxLayout;
class ResearchCardView;
class RowSlot;

// The "Advice" tab: everything the engine knows about the open page, in the order FeedRules gives, followed
// live while a pass streams. Rows of long lists are made only as they come into view, and a row whose content
// did not change is kept when the feed is drawn again, so a streaming pass never rebuilds what is on screen.
// Thread: main only. Failure: none; missing pieces hide their blocks.
class AdviceFeedView : public QScrollArea {
    Q_OBJECT
public:
    explicit AdviceFeedView(const PanelPeers &peers, QWidget *parent = nullptr);
    ~AdviceFeedView() override;

    // Draws the feed again now (it otherwise follows its sources once per turn of the event loop).
    void refresh();
    // The blocks of the last drawing, in order; empty while no page is open.
    const QList<FeedRules::Block> &blocks() const { return m_blocks; }
    // How many rows of the advice body have been made so far, and how many there are.
    int madeRows() const;
    int rowCount() const { return int(m_rows.size()); }
    // The research cards shown, in the engine's order.
    QList<ResearchCardView *> researchCards() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void scheduleRefresh();
    void rebuild();
    void makeVisibleRows();
    // Notes the cards the engine added since it last changed: the newest is the one to bring into view.
    void noteNewCards();
    // Scrolls the card waiting to be seen into view once it stands in the shown feed, and keeps it there while
    // it runs unless the user scrolls; `settled` once the rows made after a drawing have taken their heights.
    void bringCardIntoView(bool settled);
    struct Drawing;
    Drawing drawing() const;
    // One block as a widget of its own; none for the blocks that add their pieces to the feed themselves.
    QWidget *blockWidget(FeedRules::Block block);
    QWidget *headerBlock(const Drawing &d);
    QWidget *workingBlock(const Drawing &d);
    QWidget *failureBlock(const Drawing &d);
    // The advice body: its read, its checklist, its groups of rows and the questions for the next call.
    void addAdvice(const Drawing &d);
    void addChecklist(const Drawing &d);
    void addQuestions(const Drawing &d);
    void addRows(const Drawing &d, const QList<AdviceItem> &items);
    // The page's research cards, kept across drawings, and its link groups, each under its section title.
    QWidget *researchBlock(const Drawing &d);
    QWidget *linksBlock(const Drawing &d);
    QWidget *section(const QString &title, const QString &symbol, const Drawing &d);
    QList<ResearchEngine::Card> pageCards(const QString &pageID) const;
    QLabel *subhead(const Drawing &d, const QString &title);
    // A wrapped line of text in the font and colour given, after the symbol when there is one.
    QWidget *textLine(const QString &text, const QFont &font, const QColor &colour, const QString &symbol = {});
    // A lazily made row, kept across drawings while its signature stays the same.
    RowSlot *slot(const QString &signature, int estimate, std::function<QWidget *(QWidget *parent)> make);
    int estimate(const QString &text) const;

    PanelPeers m_peers;
    QWidget *m_content;
    QVBoxLayout *m_layout;
    QList<FeedRules::Block> m_blocks;
    QList<QWidget *> m_transient;
    QHash<QString, RowSlot *> m_rows;
    QHash<QString, RowSlot *> m_previousRows;
    QHash<QString, ResearchCardView *> m_cards;
    QHash<QString, ResearchCardView *> m_previousCards;
    QSet<QString> m_knownCards;
    QString m_cardToShow;
    bool m_queued = false;
};
