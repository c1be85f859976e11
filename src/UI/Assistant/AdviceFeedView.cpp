/*
 * Shows the blocks that belong to the open page (advice, questions, research, links, notices) as
 * one scrolling column. Changes in the observed objects go through scheduleRefresh(), which
 * gathers them into one rebuild(). That method collects facts about the page, lets FeedRules pick
 * the blocks and has blockWidget() make them. Advice rows and research cards are carried over from
 * one drawing to the next, while the widgets in m_transient are made anew each time. The rows
 * start as empty slots that makeVisibleRows() fills once they are near the visible part, so it has
 * to run after each change of layout, size or scroll position.
 */
#include "UI/Assistant/AdviceFeedView.h"

#include "AI/CleanView/PassBadge.h"
#include "AI/FollowThrough/RecapSharer.h"
#include "AI/Panel/AdviceRowRules.h"
#include "AI/Panel/CallQuestions.h"
#include "AI/Panel/MethodologyOfferRules.h"
#include "AI/Panel/SafeLinks.h"
#include "AI/Proactive/ActionItemTodos.h"
#include "AI/Proactive/CleanAcceptor.h"
#include "AI/Proactive/CleanVersionFeature.h"
#include "AI/Proactive/PageQuestions.h"
#include "AI/Proactive/ProactiveEngine.h"
#include "AI/Recording/RecordingController.h"
#include "AI/Service/ClaudeService.h"
#include "App/Core/AppearanceSettings.h"
#include "App/Core/WindowState.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Shell/AppModel.h"
#include "Platform/RelativeDate.h"
#include "UI/AI/AISymbols.h"
#include "UI/Assistant/AdviceRowView.h"
#include "UI/Assistant/CallQuestionsSection.h"
#include "UI/Assistant/MethodologyOfferView.h"
#include "UI/EmptyState.h"
#include "UI/FollowThrough/ShareRecapButton.h"
#include "UI/Recording/RecordingResultsView.h"
#include "AI/FollowThrough/FollowUpDrafter.h"
#include "UI/FollowThrough/FollowUpButton.h"
#include "UI/Research/LinkGroupView.h"
#include "UI/Research/ResearchCardView.h"
#include "UI/ShowNow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using Block = FeedRules::Block;

// A row of a long list that is made the first time it comes into view; until then it only keeps its place.
class RowSlot : public QWidget {
public:
    // The estimated height stands in for the row, so the scroll range and the places of the rows
    // below are roughly right before the row exists.
    RowSlot(int estimate, std::function<QWidget *(QWidget *)> make, QWidget *parent)
        : QWidget(parent), m_make(std::move(make))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        setMinimumHeight(estimate);
    }
    bool made() const { return m_made; }
    void make()
    {
        // Further calls do nothing, so make() may be called freely. The flag is set before the row
        // is built, which also stops a call that comes back here meanwhile.
        if (m_made)
            return;
        m_made = true;
        QWidget *row = m_make(this);
        layout()->addWidget(row);
        ShowNow::part(row);
        // The row's own height counts from now on. If the estimate stayed as the minimum, a row
        // shorter than expected would leave a gap below it.
        setMinimumHeight(0);
    }

private:
    // Kept as long as the slot, with everything it captured, so it must hold copies of whatever
    // the row needs.
    std::function<QWidget *(QWidget *)> m_make;
    bool m_made = false;
};

namespace {

// Turns a highlight's time into text for a row's signature, in milliseconds since the epoch: one
// second after it gives "1000", no stamp gives an empty string. A new stamp thus makes a new row.
QString stampText(const std::optional<QDateTime> &stamp)
{
    return stamp ? QString::number(stamp->toMSecsSinceEpoch()) : QString();
}

} // namespace

AdviceFeedView::AdviceFeedView(const PanelPeers &peers, QWidget *parent) : QScrollArea(parent), m_peers(peers)
{
    setObjectName(QStringLiteral("adviceFeed"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("adviceFeedContent"));
    m_content->setAutoFillBackground(false);
    m_layout = new QVBoxLayout(m_content);
    m_layout->setContentsMargins(12, 12, 12, 12);
    m_layout->setSpacing(12);
    setWidget(m_content);
    viewport()->setAutoFillBackground(false);

    ProactiveEngine &engine = peers.engine;
    // The signals in one braced list must share a type, so each loop holds signals of one
    // signature.
    for (auto signal : {&ProactiveEngine::stateChanged, &ProactiveEngine::phaseChanged,
                        &ProactiveEngine::longNotesChanged, &ProactiveEngine::highlightsChanged})
        connect(&engine, signal, this, &AdviceFeedView::scheduleRefresh);
    for (auto signal : {&ProactiveEngine::adviceChanged, &ProactiveEngine::partsChanged,
                        &ProactiveEngine::adviceNoteChanged})
        connect(&engine, signal, this, &AdviceFeedView::scheduleRefresh);
    connect(&peers.model.editor(), &EditorSession::openPageChanged, this, &AdviceFeedView::scheduleRefresh);
    connect(&peers.model.library(), &LibrarySession::libraryChanged, this, &AdviceFeedView::scheduleRefresh);
    connect(&peers.calls, &CallQuestions::changed, this, &AdviceFeedView::scheduleRefresh);
    // The recorder, the recaps and the research engine may be null; the feed then neither listens
    // to them nor shows their blocks.
    if (peers.recorder)
        connect(peers.recorder, &RecordingController::resultsChanged, this, &AdviceFeedView::scheduleRefresh);
    if (peers.recaps)
        connect(peers.recaps, &RecapSharer::changed, this, &AdviceFeedView::scheduleRefresh);
    connect(&peers.model.window(), &WindowState::paletteChanged, this, [this] {
        // Colours are baked into the rows: every row is made again. The old ones go once the change has run
        // its course, since a theme change reaches many objects in one go.
        for (QWidget *row : std::as_const(m_rows)) {
            row->hide();
            row->deleteLater();
        }
        // The signatures of the rows say nothing about colours. Left in m_rows, the old rows would
        // match again in the next drawing and keep the old theme.
        m_rows.clear();
        for (QWidget *card : std::as_const(m_cards)) {
            card->hide();
            card->deleteLater();
        }
        m_cards.clear();
        scheduleRefresh();
    });
    if (peers.research.engine) {
        // Cards that exist before the view does are not news, so opening the feed does not scroll
        // to one of them.
        for (const ResearchEngine::Card &card : peers.research.engine->cards())
            m_knownCards.insert(card.id);
        // noteNewCards() runs at once and the redraw comes on a later turn of the event loop, so
        // the card to scroll to is known by the time it is drawn.
        connect(peers.research.engine, &ResearchEngine::cardsChanged, this, &AdviceFeedView::noteNewCards);
        connect(peers.research.engine, &ResearchEngine::cardsChanged, this, &AdviceFeedView::scheduleRefresh);
    }
    // Links can be left out altogether: the function is empty then, and the feed does not watch
    // them.
    if (peers.research.links.watch)
        peers.research.links.watch(this, [this] { scheduleRefresh(); });
    connect(&peers.claude, &ClaudeService::providerChanged, this, &AdviceFeedView::scheduleRefresh);
    // valueChanged also reports scrolling done by code, which can uncover rows just as well.
    // actionTriggered below is not emitted by setValue(), so scrolling to a card does not cancel
    // itself.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &AdviceFeedView::makeVisibleRows);
    // Wheel, keys and drags are the user's: from then on the feed stays where they put it.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_cardToShow.clear(); });
    // The first drawing is not queued. The view is not visible yet, so only slots are laid out,
    // and showEvent() has the rows made.
    rebuild();
}

AdviceFeedView::~AdviceFeedView() = default;

void AdviceFeedView::scheduleRefresh()
{
    // A streaming pass changes several observed values at once: one drawing for all of them.
    if (m_queued)
        return;
    // Stays set until rebuild() clears it. If refresh() redraws in the meantime, the timer finds
    // the flag down and does not draw a second time.
    m_queued = true;
    QTimer::singleShot(0, this, [this] {
        if (m_queued)
            rebuild();
    });
}

// Draws at once, for a caller that cannot wait for the event loop; a queued drawing is dropped by
// it.
void AdviceFeedView::refresh() { rebuild(); }

// Counts the slots that hold a real row, which is fewer than the feed's rows while some have not
// come near the visible part.
int AdviceFeedView::madeRows() const
{
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(), [](const RowSlot *slot) { return slot->made(); }));
}

void AdviceFeedView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // A larger viewport can uncover slots. The check waits for the event loop, when the new size
    // has reached the content.
    QTimer::singleShot(0, this, &AdviceFeedView::makeVisibleRows);
}

void AdviceFeedView::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    // While hidden, makeVisibleRows() and bringCardIntoView() return at once, so both are caught
    // up here. The rows come first because making them moves the cards below.
    QTimer::singleShot(0, this, [this] {
        makeVisibleRows();
        bringCardIntoView(true);
    });
}

// Compares the engine's cards with those known at the last change. If several new ones came from
// the advice, the last in the engine's order is the one scrolled to. It is connected only when
// there is an engine, so the pointer is not tested.
void AdviceFeedView::noteNewCards()
{
    QSet<QString> now;
    for (const ResearchEngine::Card &card : m_peers.research.engine->cards()) {
        now.insert(card.id);
        // Research just asked for lands below the advice, often out of sight: the user would see nothing happen.
        if (!m_knownCards.contains(card.id) && card.origin == ResearchEngine::Card::Origin::advice)
            m_cardToShow = card.id;
    }
    // The set is replaced, not added to, so removed cards are forgotten. If the card waiting to be
    // shown is among them, the wait ends as well.
    m_knownCards = std::move(now);
    if (!m_knownCards.contains(m_cardToShow))
        m_cardToShow.clear();
}

// Scrolls to the card noted by noteNewCards(). rebuild() first calls it with settled false, when
// rows may still shift, and the card stays noted; the deferred call with true is the one that may
// let go of it.
void AdviceFeedView::bringCardIntoView(bool settled)
{
    if (m_cardToShow.isEmpty() || !isVisible())
        return;
    ResearchCardView *card = m_cards.value(m_cardToShow);
    if (!card) {
        // A card of a page not open here is not waited for.
        const std::optional<OpenPage> &open = m_peers.model.editor().openPage();
        const QList<ResearchEngine::Card> &all = m_peers.research.engine->cards();
        // True when no card with this ID belongs to the open page, which includes having no page
        // open. A card of this page that has no view yet stays noted for the next drawing.
        const bool elsewhere = std::none_of(all.cbegin(), all.cend(), [&](const ResearchEngine::Card &c) {
            return c.id == m_cardToShow && open && c.pageID == open->id;
        });
        if (elsewhere)
            m_cardToShow.clear();
        return;
    }
    // Gives the content its final height before scrolling; with the old height the card's position
    // and the range of the bar could be out of date.
    m_content->resize(viewport()->width(), qMax(viewport()->height(), m_layout->minimumSize().height()));
    m_layout->activate();
    ensureWidgetVisible(card, 0, 12);
    // Rows made above it and its own report move it while it runs; once its report is in, it is left be.
    if (settled && !card->card().streaming)
        m_cardToShow.clear();
}

// Guesses the height of a row that is not built yet: the wrapped text, one caption line and 12
// pixels. A text of 48 pixels with a 13 pixel caption gives 73. The guess only has to be close,
// since the slot drops it once the row is made.
int AdviceFeedView::estimate(const QString &text) const
{
    // With a viewport of 360 the text gets 360 - 54 = 306 pixels. The floor of 80 keeps a viewport
    // that is very narrow or not laid out yet from producing absurdly tall rows.
    const int width = qMax(80, viewport()->width() - 24 - 16 - 8 - 6);
    const QFontMetrics callout(PanelStyle::callout());
    const QFontMetrics caption(PanelStyle::font(0.8));
    return callout.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text).height() + caption.height() + 12;
}

// Returns the slot of the previous drawing with the same signature, or a new one. A kept slot
// ignores the new estimate and make function and goes on showing its old row, so whatever a row
// shows or acts on must be part of its signature.
RowSlot *AdviceFeedView::slot(const QString &content, int estimate, std::function<QWidget *(QWidget *)> make)
{
    // Two equal rows are still two rows.
    QString signature = content;
    // The second of two equal rows becomes "A#" and a third "A##". The same order in the next
    // drawing gives the same names, so each finds its own slot again.
    while (m_rows.contains(signature))
        signature += QLatin1Char('#');
    // Taking the slot out of the previous rows is what saves it: rebuild() deletes those left
    // there at the end.
    RowSlot *kept = m_previousRows.take(signature);
    if (!kept)
        kept = new RowSlot(estimate, std::move(make), m_content);
    m_rows.insert(signature, kept);
    // rebuild() has emptied the layout, so a kept slot is added again too and takes its place in
    // the new order.
    m_layout->addWidget(kept);
    ShowNow::part(kept);
    return kept;
}

void AdviceFeedView::makeVisibleRows()
{
    // Unseen, nothing comes into view (and nothing has its place yet).
    if (!isVisible())
        return;
    // Making a row changes the heights below it: look again until nothing new came into view.
    for (int round = 0; round < 8; ++round) {
        // The scroll area gives the content its height only later: until then the rows would all stand at
        // the top.
        m_content->resize(viewport()->width(), qMax(viewport()->height(), m_layout->minimumSize().height()));
        // Lays the rows out now instead of on the next event, so the positions read below are the
        // current ones.
        m_layout->activate();
        // Rows are made a little before they show, more so downwards. With a viewport 600 high the
        // range runs from -100 to 800: a slot starting at 750 is filled, one starting at 900
        // waits.
        const QRect seen = viewport()->rect().adjusted(0, -100, 0, 200);
        bool madeOne = false;
        for (RowSlot *row : std::as_const(m_rows)) {
            if (row->made())
                continue;
            const QRect at(row->mapTo(viewport(), QPoint(0, 0)), row->size());
            if (at.intersects(seen)) {
                row->make();
                madeOne = true;
            }
        }
        // The usual end, when nothing new came near. After eight rounds the loop stops anyway, and
        // the next scroll, resize or drawing goes on from there.
        if (!madeOne)
            return;
    }
}

// Draws the whole feed anew. The order matters: the old rows and cards are set aside, the blocks
// take back those they still need, and what is left is deleted.
void AdviceFeedView::rebuild()
{
    m_queued = false;
    // Only the layout items go. The widgets stay children of their parents, so rows and cards can
    // be added again below.
    while (QLayoutItem *item = m_layout->takeAt(0))
        delete item;
    // Hidden at once so they do not lie under the new widgets, but deleted later, as a click in
    // one of them may be what led to this drawing.
    for (QWidget *old : std::as_const(m_transient)) {
        old->hide();
        old->deleteLater();
    }
    m_transient.clear();
    // From here on m_rows and m_cards hold only this drawing, and the previous maps are the stock
    // that slot() and researchBlock() draw from.
    m_previousRows = std::exchange(m_rows, {});
    m_previousCards = std::exchange(m_cards, {});

    const std::optional<OpenPage> &open = m_peers.model.editor().openPage();
    if (!open) {
        m_blocks.clear();
        QLabel *none = emptyStateLabel(QStringLiteral("No Page Open"), QString(), m_content);
        none->setObjectName(QStringLiteral("noPageOpen"));
        m_layout->addWidget(none, 1);
        ShowNow::part(none);
        m_transient.append(none);
    } else {
        const QString pageID = open->id;
        ProactiveEngine &engine = m_peers.engine;
        const LibrarySnapshot &snapshot = m_peers.model.library().snapshot();
        const std::optional<PageAdvice> advice = engine.loadAdvice(pageID);
        // Each fact is a yes or no about this page. FeedRules::blocks() turns them into the list
        // of blocks, and that list is also the order on screen.
        FeedRules::Facts facts;
        facts.proactivityOff = engine.proactivity(pageID) == Proactivity::off;
        facts.followUp = m_peers.followUp && m_peers.followUp->applies(pageID);
        facts.shareRecap = m_peers.recaps && m_peers.recaps->applies(pageID);
        facts.recordingResults = m_peers.recorder && m_peers.recorder->results().contains(pageID);
        facts.callQuestions = m_peers.calls.questions(pageID).has_value();
        // While the engine works, its state text is the page's ID. After a failure the same text
        // is the message, so the failed page is asked for through statePage().
        facts.working = engine.state().kind == EngineState::Kind::working && engine.state().text == pageID;
        facts.failedHere = engine.state().kind == EngineState::Kind::failed && engine.statePage() == pageID;
        facts.adviceNote = engine.adviceNotes().contains(pageID);
        const QString title = snapshot.pagesByID.contains(pageID) ? snapshot.pagesByID.value(pageID).title : QString();
        // The page's text is passed as a function, so title and body are joined only if the rules
        // ask for them. Without advice no mode is passed.
        const std::optional<QString> offer = MethodologyOfferRules::offerFor(
            snapshot, pageID, m_peers.model.prefs(), advice ? std::optional(advice->mode) : std::nullopt,
            [&]() -> QString { return title + QLatin1Char('\n') + open->doc.body; });
        facts.methodologyOffer = offer.has_value();
        facts.longNote = engine.longNotes().contains(pageID);
        facts.hasAdvice = advice.has_value();
        facts.research = !pageCards(pageID).isEmpty();
        const LinkFeed &links = m_peers.research.links;
        // A notice alone is enough to show the block. The notice function may be unset, so it is
        // tested before it is called.
        facts.links = links.present() && (!links.groups(pageID).isEmpty() || (links.notice && links.notice(pageID)));
        m_blocks = FeedRules::blocks(facts);
        for (const Block block : std::as_const(m_blocks)) {
            // Handled here because the card needs the offer worked out above, which blockWidget()
            // does not get. Its callback only queues a drawing, so the card is not removed in the
            // middle of its own handler.
            if (block == Block::methodologyOffer) {
                auto *card = new MethodologyOfferView(&m_peers.model.operations(), m_peers.model.prefs(), *offer,
                                                      m_peers.model.window().palette(),
                                                      [this] { scheduleRefresh(); }, m_content);
                m_layout->addWidget(card);
                ShowNow::part(card);
                m_transient.append(card);
            } else if (QWidget *widget = blockWidget(block)) {
                m_layout->addWidget(widget);
                ShowNow::part(widget);
                m_transient.append(widget);
            }
        }
    }
    // Takes up the spare height, so a short feed stays at the top.
    m_layout->addStretch(1);
    // Slots that no row asked for again belong to advice that changed or to another page.
    for (RowSlot *gone : std::as_const(m_previousRows)) {
        gone->hide();
        gone->deleteLater();
    }
    m_previousRows.clear();
    for (ResearchCardView *gone : std::as_const(m_previousCards)) {
        gone->hide();
        gone->deleteLater();
    }
    m_previousCards.clear();
    makeVisibleRows();
    bringCardIntoView(false);
    // A second pass once the scroll area has settled its sizes. Only this one may end the wait for
    // a card, because its position is final only after the rows above it are made.
    QTimer::singleShot(0, this, [this] {
        makeVisibleRows();
        bringCardIntoView(true);
    });
}

// What every block of one drawing reads: the open page, its advice, the colours, and what its rows do.
struct AdviceFeedView::Drawing {
    // This and the palette are references, so a Drawing is valid only while its blocks are being
    // made. Functions that run later capture the parts they need, never the struct.
    const OpenPage &open;
    QString pageID;
    const ThemePalette &palette;
    QColor secondary;
    std::optional<QString> aiName;
    std::optional<PageAdvice> advice;
    bool recorded = false;
    AdviceRowView::Look look;
    AdviceRowView::Actions actions;
    std::function<void(const QList<AdviceItem> &)> copyAll;
    std::function<void(const QList<AdviceItem> &)> addQuestions;
    std::function<std::optional<QDateTime>(const QString &key)> stampOf;
};

// Needs an open page, since the pointer is used untested; rebuild() reaches it only when there is
// one. It runs again for each block and loads the advice anew.
AdviceFeedView::Drawing AdviceFeedView::drawing() const
{
    const OpenPage &open = *m_peers.model.editor().openPage();
    const QString pageID = open.id;
    ProactiveEngine &engine = m_peers.engine;
    const ThemePalette &palette = m_peers.model.window().palette();
    // The values follow the order of the struct's fields, so a new field has to be added in both
    // places. The four empty ones at the end are the functions set below.
    Drawing d{open,
              pageID,
              palette,
              PanelStyle::colour(palette.secondary),
              m_peers.claude.statusName(),
              engine.loadAdvice(pageID),
              m_peers.calls.recorded(pageID),
              AdviceRowView::Look{palette, m_peers.model.clock(), m_peers.model.appearance().reducesMotion()},
              {},
              {},
              {},
              {}};
    // The functions below take copies of the peers and the page ID. An action therefore applies to
    // the page its row was drawn for, even if another one has been opened since.
    const PanelPeers peers = m_peers;
    // Saved through the side files the engine shows, and mirrored into the to-dos.
    d.actions.tick = [peers, pageID](qsizetype index, bool done) {
        peers.clean.todos().setActionItem(pageID, int(index), done);
    };
    d.actions.addToPage = [peers, pageID](const ActionItem &item) { peers.clean.todos().addToPage(item, pageID); };
    d.actions.openPage = [peers](const QString &id) { peers.model.editor().openPageByID(id); };
    d.actions.reveal = [peers, pageID](const QString &quote) { peers.model.editor().openPageByID(pageID, false, quote); };
    d.actions.addLine = [peers, pageID](const QString &line) { peers.calls.add(line, pageID); };
    // Without a research engine the action stays an empty function, which marks it as not on
    // offer.
    if (ResearchEngine *research = m_peers.research.engine)
        d.actions.research = [research, pageID](const QString &request, const QString &subject) {
            // The card shows in the feed; its outcome is not waited for here.
            (void)research->research(request, subject, pageID, ResearchEngine::Card::Origin::advice, ResearchKind::company);
        };
    d.copyAll = [](const QList<AdviceItem> &questions) {
        QGuiApplication::clipboard()->setText(PageQuestions::asList(questions));
    };
    d.addQuestions = [peers, pageID](const QList<AdviceItem> &questions) {
        peers.clean.acceptor().addQuestionsToPage(pageID, questions);
    };
    // Looks the key up in the engine's current highlights; a key without one gives no stamp.
    d.stampOf = [&engine = m_peers.engine](const QString &key) -> std::optional<QDateTime> {
        const auto found = engine.highlights().constFind(key);
        return found == engine.highlights().cend() ? std::nullopt : std::optional(*found);
    };
    return d;
}

// Makes a line of text, with a symbol in the same colour unless the symbol is empty. The result
// starts as a child of m_content and moves into whatever layout the caller adds it to.
QWidget *AdviceFeedView::textLine(const QString &text, const QFont &font, const QColor &colour, const QString &symbol)
{
    auto *box = new QWidget(m_content);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    if (!symbol.isEmpty()) {
        auto *icon = new QLabel(box);
        icon->setPixmap(AISymbols::pixmap(symbol, colour, 14, devicePixelRatioF()));
        row->addWidget(icon, 0, Qt::AlignTop);
    }
    auto *words = new QLabel(text, box);
    words->setObjectName(QStringLiteral("feedText"));
    // QLabel would otherwise guess the format, and a title or message with tags in it would be
    // drawn as markup.
    words->setTextFormat(Qt::PlainText);
    words->setWordWrap(true);
    words->setFont(font);
    QPalette colours = words->palette();
    colours.setColor(QPalette::WindowText, colour);
    words->setPalette(colours);
    row->addWidget(words, 1);
    return box;
}

// Places the heading itself and lists it as transient; without that entry it would stay behind at
// the next drawing. It is returned so that the caller can name it.
QLabel *AdviceFeedView::subhead(const Drawing &d, const QString &title)
{
    QLabel *heading = adviceSubhead(title, d.palette, m_content);
    m_layout->addWidget(heading);
    m_transient.append(heading);
    return heading;
}

void AdviceFeedView::addRows(const Drawing &d, const QList<AdviceItem> &items)
{
    for (const AdviceItem &item : items) {
        AdviceRowView::Facts facts{item, d.pageID, d.open.doc.body, d.recorded,
                                   AdviceRowRules::matchedAction(item, d.advice ? d.advice->actionItems : QList<ActionItem>{}),
                                   d.stampOf(AdviceRowRules::highlightKey(d.pageID, item))};
        const QString shown = AdviceRowRules::text(item, facts.matched);
        // Joins all that can change how the row looks or acts. The position of the matched action
        // item is included, -1 for none, because ticking works by position: if the items are
        // reordered, the row is made anew. The separator keeps neighbours apart, so "ab" with "c"
        // differs from "a" with "bc".
        const QString signature =
            QStringList{QStringLiteral("row"), AdviceRowRules::highlightKey(d.pageID, item), shown,
                        AdviceRowRules::sourceLabel(item, facts.body, d.recorded),
                        facts.matched.item.done ? QStringLiteral("done") : QString(),
                        QString::number(facts.matched.index.value_or(-1)), stampText(facts.stamp),
                        item.quote.value_or(QString()), item.fromPageID.value_or(QString())}
                .join(QChar(0x1F));
        // The function may run long after this drawing, when the row scrolls into view, so it
        // takes its facts, actions and look by value.
        slot(signature, estimate(shown), [facts, actions = d.actions, look = d.look](QWidget *parent) -> QWidget * {
            return new AdviceRowView(facts, actions, look, parent);
        });
    }
}

// Makes the widget of one block for rebuild() to place. Null means there is nothing to place,
// because the block has added its own parts or is made elsewhere.
QWidget *AdviceFeedView::blockWidget(Block block)
{
    const Drawing d = drawing();
    ProactiveEngine &engine = m_peers.engine;
    switch (block) {
    case Block::header:
        return headerBlock(d);
    case Block::proactivityNotice: {
        // Stays empty when the page is not in the library's snapshot or no notebook is found for
        // its section.
        std::optional<FolderMeta> meta;
        const LibrarySnapshot &snapshot = m_peers.model.library().snapshot();
        if (snapshot.pagesByID.contains(d.pageID))
            if (const auto notebook = snapshot.notebook(snapshot.pagesByID.value(d.pageID).sectionID))
                meta = notebook->meta;
        QWidget *notice = textLine(FeedRules::proactivityNotice(meta), PanelStyle::caption(), d.secondary);
        notice->setObjectName(QStringLiteral("proactivityNotice"));
        return notice;
    }
    case Block::followUp:
        // The follow-up, recap and recorder pointers are used untested in these cases. That holds
        // only as long as FeedRules names such a block when its fact is set, since the facts
        // include the test for null.
        return new FollowUpButton(*m_peers.followUp, d.pageID, d.palette, m_content);
    case Block::shareRecap:
        return new ShareRecapButton(*m_peers.recaps, d.pageID, d.palette, m_content);
    case Block::recordingResults:
        return new RecordingResultsView(*m_peers.recorder, d.pageID, d.palette, m_content);
    case Block::callQuestions: {
        CallQuestionsSection::Actions sectionActions{d.actions, d.copyAll, d.addQuestions, d.stampOf};
        return new CallQuestionsSection(m_peers.calls, d.pageID, *m_peers.calls.questions(d.pageID), d.advice,
                                        d.open.doc.body, sectionActions, d.look, m_content);
    }
    case Block::working:
        return workingBlock(d);
    case Block::failure:
        return failureBlock(d);
    case Block::adviceNote: {
        QWidget *note = textLine(engine.adviceNotes().value(d.pageID), PanelStyle::caption(), d.secondary,
                                 QStringLiteral("hare"));
        // Room for three caption lines: with a line spacing of 15 that is 47 pixels. Longer notes
        // are cut off.
        note->setMaximumHeight(QFontMetrics(PanelStyle::caption()).lineSpacing() * 3 + 2);
        return note;
    }
    case Block::longNote:
        return textLine(PassBadge::tooLong(d.aiName), PanelStyle::caption(), PanelStyle::orange(),
                        QStringLiteral("text.badge.xmark"));
    case Block::emptyAdvice: {
        QWidget *empty = textLine(PassBadge::emptyAdvice(d.aiName), PanelStyle::callout(), d.secondary);
        empty->setObjectName(QStringLiteral("emptyAdvice"));
        return empty;
    }
    case Block::advice:
        // Added straight to the feed's layout. Inside a box of their own the rows would be deleted
        // with it at every drawing and could not be kept.
        addAdvice(d);
        return nullptr;
    case Block::research:
        return researchBlock(d);
    case Block::links:
        return linksBlock(d);
    case Block::methodologyOffer:
        return nullptr;
    }
    return nullptr;
}

QWidget *AdviceFeedView::headerBlock(const Drawing &d)
{
    auto *box = new QWidget(m_content);
    box->setObjectName(QStringLiteral("feedHeader"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // Before the first advice there is no type and no time to show, and the header is only the
    // "Run Now" button.
    if (d.advice) {
        auto *capsule = new QLabel(::label(d.advice->mode), box);
        capsule->setObjectName(QStringLiteral("noteTypeCapsule"));
        capsule->setFont(PanelStyle::font(0.85, true));
        QColor fill = PanelStyle::colour(d.palette.ai);
        // The theme's AI colour at 46 of 255, about 18 percent, so the panel shows through.
        capsule->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,46); border-radius: 8px; padding: 3px 8px;")
                                   .arg(fill.red())
                                   .arg(fill.green())
                                   .arg(fill.blue()));
        row->addWidget(capsule);
        // Worked out at drawing time; the words do not advance by themselves but change with the
        // next drawing that makes the header.
        auto *when = new QLabel(RelativeDate::since(d.advice->generated, m_peers.model.clock().now()), box);
        when->setFont(PanelStyle::caption());
        QPalette colours = when->palette();
        colours.setColor(QPalette::WindowText, d.secondary);
        when->setPalette(colours);
        row->addWidget(when);
    }
    row->addStretch(1);
    auto *run = new QToolButton(box);
    run->setObjectName(QStringLiteral("runNow"));
    run->setText(QStringLiteral("Run Now"));
    run->setIcon(AISymbols::icon(QStringLiteral("arrow.clockwise"), PanelStyle::colour(d.palette.text)));
    run->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    run->setAutoRaise(true);
    run->setFont(PanelStyle::caption());
    run->setToolTip(PassBadge::runNowHelp(d.aiName));
    connect(run, &QToolButton::clicked, this, [this] { m_peers.engine.runNow(); });
    row->addWidget(run);
    return box;
}

QWidget *AdviceFeedView::workingBlock(const Drawing &d)
{
    ProactiveEngine &engine = m_peers.engine;
    auto *box = new QWidget(m_content);
    box->setObjectName(QStringLiteral("workingLine"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new QProgressBar(box);
    spinner->setRange(0, 0);
    spinner->setFixedSize(28, 6);
    spinner->setTextVisible(false);
    row->addWidget(spinner);
    // The stretch leaves the spinner at its fixed size and gives the sentence the rest of the
    // width to wrap in.
    row->addWidget(textLine(FeedRules::workingLine(engine.progressLine(d.pageID), engine.phase()), PanelStyle::caption(),
                            PanelStyle::colour(d.palette.text)),
                   1);
    return box;
}

QWidget *AdviceFeedView::failureBlock(const Drawing &d)
{
    // After a failure the state's text is the message, and the notice made from it decides which
    // of the two buttons follow. They are independent: both, one or neither may appear.
    const FeedRules::FailureNotice notice = FeedRules::failureNotice(m_peers.engine.state().text, d.aiName);
    auto *box = new QWidget(m_content);
    box->setObjectName(QStringLiteral("failureNotice"));
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(textLine(notice.text, PanelStyle::caption(), PanelStyle::orange(),
                              QStringLiteral("exclamationmark.triangle")));
    if (notice.connectTitle) {
        auto *connectAI = new QPushButton(*notice.connectTitle, box);
        connectAI->setObjectName(QStringLiteral("failureConnect"));
        connectAI->setFont(PanelStyle::caption());
        // The function may be unset, so it is tested at the click; the button then does nothing.
        connect(connectAI, &QPushButton::clicked, this, [this] {
            if (m_peers.openConnectAI)
                m_peers.openConnectAI();
        });
        stack->addWidget(connectAI, 0, Qt::AlignLeft);
    }
    if (notice.runNow) {
        auto *again = new QPushButton(QStringLiteral("Run Now"), box);
        again->setObjectName(QStringLiteral("failureRunNow"));
        again->setFont(PanelStyle::caption());
        connect(again, &QPushButton::clicked, this, [this] { m_peers.engine.runNow(); });
        stack->addWidget(again, 0, Qt::AlignLeft);
    }
    return box;
}

// Needs advice to be present, as it is dereferenced untested. It adds the note's summary line, the
// checklist, the grouped rows and the questions, in that order, directly to the feed.
void AdviceFeedView::addAdvice(const Drawing &d)
{
    const PageAdvice &advice = *d.advice;
    if (advice.read && !advice.read->isEmpty()) {
        auto *read = new QLabel(SafeLinks::plainHtml(*advice.read), m_content);
        read->setObjectName(QStringLiteral("adviceRead"));
        read->setWordWrap(true);
        read->setFont(PanelStyle::callout());
        // Replaces the label's default flags, so the text can be selected but links in it cannot
        // be clicked.
        read->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Uses the original text, so a screen reader does not read out the HTML made for the
        // label.
        read->setAccessibleName(QStringLiteral("What this note is about: ") + *advice.read);
        const QColor fill = PanelStyle::colour(d.palette.ai);
        read->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,26); border-radius: 8px; padding: 10px;")
                                .arg(fill.red())
                                .arg(fill.green())
                                .arg(fill.blue()));
        m_layout->addWidget(read);
        m_transient.append(read);
    }
    addChecklist(d);
    for (const FeedRules::Group &group : FeedRules::groups(advice)) {
        subhead(d, group.title);
        addRows(d, group.items);
    }
    addQuestions(d);
}

// Rows are kept as in addRows(). The state, the note and the highlight's time are in the
// signature, so a change in one item replaces only that row.
void AdviceFeedView::addChecklist(const Drawing &d)
{
    const PageAdvice &advice = *d.advice;
    if (advice.checklist.isEmpty())
        return;
    subhead(d, FeedRules::checklistHeading(advice.mode, advice.checklist))
        ->setObjectName(QStringLiteral("checklistHeading"));
    for (const ChecklistItem &item : advice.checklist) {
        const std::optional<QDateTime> stamp = d.stampOf(AdviceRowRules::checklistKey(d.pageID, item));
        const QString signature = QStringList{QStringLiteral("check"), AdviceRowRules::checklistKey(d.pageID, item),
                                              FeedRules::word(FeedRules::checkState(item)), item.note.value_or(QString()),
                                              stampText(stamp)}
                                      .join(QChar(0x1F));
        slot(signature, estimate(item.item + QLatin1Char('\n') + item.note.value_or(QString())),
             [item, stamp, look = d.look](QWidget *parent) -> QWidget * {
                 return new ChecklistRowView(item, stamp, look, parent);
             });
    }
}

// Leaves the page's questions out when the call has questions for it, as those have a block of
// their own and would appear twice.
void AdviceFeedView::addQuestions(const Drawing &d)
{
    const QList<AdviceItem> questions = PageQuestions::questions(std::nullopt, d.advice);
    if (m_peers.calls.questions(d.pageID) || questions.isEmpty())
        return;
    auto *header = new QWidget(m_content);
    header->setObjectName(QStringLiteral("questionsHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(adviceSubhead(FeedRules::questionsHeading(questions.size()), d.palette, header));
    row->addStretch(1);
    QPushButton *copy = PanelStyle::linkButton(QStringLiteral("Copy All"), d.palette, header);
    copy->setObjectName(QStringLiteral("copyQuestions"));
    // Holds a copy of the list as drawn, so the button copies just the questions that stand below
    // it, even if the advice changes before the click.
    connect(copy, &QPushButton::clicked, this, [questions, copyAll = d.copyAll] { copyAll(questions); });
    row->addWidget(copy);
    QPushButton *add = PanelStyle::linkButton(QStringLiteral("Add to Page"), d.palette, header);
    add->setObjectName(QStringLiteral("addQuestions"));
    add->setToolTip(FeedRules::addQuestionsHelp());
    connect(add, &QPushButton::clicked, this, [questions, addQuestions = d.addQuestions] { addQuestions(questions); });
    row->addWidget(add);
    m_layout->addWidget(header);
    m_transient.append(header);
    addRows(d, questions);
}

// The cards that belong in this feed: started from advice and for this page, in the engine's
// order. Without an engine the list is empty, so the research block is not asked for.
QList<ResearchEngine::Card> AdviceFeedView::pageCards(const QString &pageID) const
{
    QList<ResearchEngine::Card> cards;
    if (const ResearchEngine *research = m_peers.research.engine)
        for (const ResearchEngine::Card &card : research->cards())
            if (card.origin == ResearchEngine::Card::Origin::advice && card.pageID == pageID)
                cards.append(card);
    return cards;
}

// Goes by the engine's list, so the order is the one on screen. A card that arrived after the last
// drawing has no view yet and is left out.
QList<ResearchCardView *> AdviceFeedView::researchCards() const
{
    QList<ResearchCardView *> shown;
    for (const ResearchEngine::Card &card : pageCards(m_peers.model.editor().openPage() ? m_peers.model.editor().openPage()->id : QString()))
        if (ResearchCardView *view = m_cards.value(card.id))
            shown.append(view);
    return shown;
}

// Returns a box with its title line in place. Callers append to the box's layout, and all that
// stays in the box is deleted with it at the next drawing.
QWidget *AdviceFeedView::section(const QString &title, const QString &symbol, const Drawing &d)
{
    auto *box = new QWidget(m_content);
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addWidget(textLine(title, PanelStyle::font(0.95, true), PanelStyle::colour(d.palette.accent), symbol));
    return box;
}

QWidget *AdviceFeedView::researchBlock(const Drawing &d)
{
    QWidget *box = section(QStringLiteral("Research"), QStringLiteral("globe"), d);
    box->setObjectName(QStringLiteral("researchSection"));
    const ResearchCardView::Peers peers{*m_peers.research.engine, m_peers.model, m_peers.claude, m_peers.openConnectAI, {}};
    for (const ResearchEngine::Card &card : pageCards(d.pageID)) {
        // A kept view redraws only when its card changed, so a streaming card does not rebuild its neighbours.
        ResearchCardView *view = m_previousCards.take(card.id);
        if (view)
            view->setCard(card);
        else
            view = new ResearchCardView(peers, card, box);
        // A kept card still sits in the previous drawing's box, which is already due for deletion.
        // Adding it here moves it out before the event loop gets to delete that box.
        box->layout()->addWidget(view);
        // Moved into this drawing's box, a kept card is hidden by the move, not by choice.
        view->show();
        // Makes the view findable for bringCardIntoView() and lets the next drawing keep it.
        m_cards.insert(card.id, view);
    }
    return box;
}

// The groups are made anew at each drawing, unlike the research cards. The box may hold only the
// notice, since the block is also shown when there are no groups.
QWidget *AdviceFeedView::linksBlock(const Drawing &d)
{
    QWidget *box = section(QStringLiteral("Links"), QStringLiteral("link"), d);
    box->setObjectName(QStringLiteral("linksSection"));
    const LinkFeed &links = m_peers.research.links;
    // The page open here is the group's page; a recording into it counts too.
    const bool canAdd = true;
    const LinkGroupView::Actions actions{links.open, links.add};
    for (const Links::Group &group : links.groups(d.pageID))
        box->layout()->addWidget(new LinkGroupView(group, d.pageID, canAdd, actions, d.palette, box));
    if (const std::optional<QString> notice = links.notice ? links.notice(d.pageID) : std::nullopt) {
        QLabel *line = PanelStyle::label(*notice, PanelStyle::caption(), d.secondary, box);
        line->setObjectName(QStringLiteral("linksNotice"));
        box->layout()->addWidget(line);
    }
    return box;
}
