/*
 * Builds one card's widgets from a stored card value and two pieces of outside state, the engine's
 * expanded set and the editor's open page. A change in any of the three leads to draw(), which
 * empties the stack through clear(), takes its choices from ResearchCardRules and fills the stack
 * again from the top. The expand, dismiss, add and accept clicks go to the engine, and the new
 * state comes back through its signal or a later setCard(). The frame isn't a widget: paintEvent()
 * draws it from the border strength that draw() leaves behind.
 */
#include "UI/Research/ResearchCardView.h"

#include "AI/Panel/SafeLinks.h"
#include "AI/Research/ResearchCardRules.h"
#include "AI/Research/ResearchSummary.h"
#include "AI/Service/ClaudeService.h"
#include "AI/Settings/AISettingsController.h"
#include "AI/Setup/AISetupState.h"
#include "App/Core/AppearanceSettings.h"
#include "App/Core/WindowState.h"
#include "App/Editing/EditorSession.h"
#include "App/Shell/AppModel.h"
#include "UI/AI/AISymbols.h"
#include "UI/AppWindows.h"
#include "UI/Assistant/FreshHighlight.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/DesktopOpener.h"
#include "UI/Research/ClickableLabel.h"
#include "UI/Research/ResearchSheet.h"
#include "UI/Research/ResearchSummaryView.h"
#include "UI/ShowNow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using ResearchCardRules::Body;
using ResearchCardRules::Status;

// A symbol and a wrapping line of plain text beside it.
QWidget *researchSymbolLine(const QString &symbol, QLabel *words, const QColor &tint, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *icon = new QLabel(box);
    icon->setPixmap(AISymbols::pixmap(symbol, tint, 14, parent->devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    // The caller makes the label under the content widget. Moving it into the box ties it to the
    // row, so when clear() deletes the box the label goes with it.
    words->setParent(box);
    row->addWidget(words, 1);
    return box;
}

} // namespace

ResearchCardView::ResearchCardView(const Peers &peers, const ResearchEngine::Card &card, QWidget *parent)
    : QWidget(parent), m_peers(peers), m_card(card)
{
    setObjectName(QStringLiteral("researchCard"));
    // The default goes into the view's own copy of the peers, so openLink() can call the function
    // without testing it, and the sheet is handed the same one.
    if (!m_peers.openOutside)
        m_peers.openOutside = &openWithDesktop;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    // What draw() lays out lives under this inner widget and in its stack. The glow is made on the
    // card itself, outside the stack, so clear() leaves it alone.
    m_content = new QWidget(this);
    m_stack = new QVBoxLayout(m_content);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(6);
    outer->addWidget(m_content);
    connect(&m_peers.research, &ResearchEngine::expandedChanged, this, [this] {
        // The handler isn't told which card changed, so it compares this card's flag in the engine
        // with the one last drawn. Expanding one card therefore doesn't rebuild the others.
        if (m_peers.research.expanded().contains(m_card.id) != m_expanded)
            draw();
    });
    // An open page decides whether "Add to Page" and "Accept" can be pressed, so the card is drawn
    // again when it changes.
    connect(&m_peers.model.editor(), &EditorSession::openPageChanged, this, &ResearchCardView::draw);
    draw();
}

ResearchCardView::~ResearchCardView()
{
    // The sheet belongs to the window and follows the engine, so it may outlive the card's view.
}

void ResearchCardView::setCard(const ResearchEngine::Card &card)
{
    // A redraw replaces the full text label, and a selection made in it would be lost, so an equal
    // value stops here.
    if (card == m_card)
        return;
    m_card = card;
    draw();
}

// Takes items from the front until the stack is empty, then resets the pointers to the parts. An
// accessor thus returns null for a part the next draw() leaves out, such as the spinner once the
// research has ended.
void ResearchCardView::clear()
{
    while (QLayoutItem *item = m_stack->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // A redraw can start inside a click on one of these widgets: the arrow's click runs
            // toggle(), which calls the engine, whose signal leads to draw(). Deleting the button
            // there would destroy it while its signal is still being sent, so deletion waits for
            // the event loop, and hide() takes the old part off the screen until then.
            widget->deleteLater();
        }
        // takeAt() gives the item to the caller, and deleting the item doesn't delete its widget.
        delete item;
    }
    m_expand = nullptr;
    m_title = nullptr;
    m_spinner = nullptr;
    m_accepted = nullptr;
    m_dismiss = nullptr;
    m_note = m_failure = m_waiting = m_full = nullptr;
    m_fix = m_open = m_add = m_accept = nullptr;
    m_summary = nullptr;
}

void ResearchCardView::draw()
{
    clear();
    const ThemePalette &palette = m_peers.model.window().palette();
    const QColor accent = PanelStyle::colour(palette.accent);
    const QColor secondary = PanelStyle::colour(palette.secondary);
    // Remembers the flag as drawn: the expandedChanged handler compares against it and toggle()
    // sends its opposite. It has to be read before the rules are asked, as their choice of body
    // depends on it.
    m_expanded = m_peers.research.expanded().contains(m_card.id);
    const ResearchCardRules::Shown shown = ResearchCardRules::shown(m_card, m_expanded);
    // Worked out whichever body is shown, because the title in the header is made from it too.
    const ResearchSummary summary = ResearchSummary::of(m_card.markdown, m_card.subject);
    const bool pageOpen = m_peers.model.editor().openPage().has_value();
    m_border = shown.border;

    auto *header = new QWidget(m_content);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_expand = new QToolButton(header);
    m_expand->setObjectName(QStringLiteral("researchExpand"));
    m_expand->setAutoRaise(true);
    m_expand->setArrowType(m_expanded ? Qt::DownArrow : Qt::RightArrow);
    m_expand->setFixedWidth(14);
    m_expand->setToolTip(m_expanded ? QStringLiteral("Show the summary") : QStringLiteral("Show the full research"));
    m_expand->setAccessibleName(m_expanded ? QStringLiteral("Collapse research") : QStringLiteral("Expand research"));
    connect(m_expand, &QToolButton::clicked, this, &ResearchCardView::toggle);
    row->addWidget(m_expand, 0, Qt::AlignTop);
    auto *kindIcon = new QLabel(header);
    kindIcon->setPixmap(AISymbols::pixmap(ResearchCardRules::kindSymbol(m_card.kind), accent, 14, devicePixelRatioF()));
    row->addWidget(kindIcon, 0, Qt::AlignTop);
    m_title = new ClickableLabel(ResearchCardRules::oneLine(ResearchCardRules::title(m_card.kind, summary)), header);
    m_title->setObjectName(QStringLiteral("researchTitle"));
    m_title->setWordWrap(true);
    m_title->setFont(PanelStyle::font(1.0, true));
    PanelStyle::recolour(m_title, accent);
    // Caps the wrapped title at two lines and 2 pixels more: a line spacing of 18 gives 18 * 2 + 2
    // = 38. The font must be set before this, since the cap is measured from it.
    m_title->setMaximumHeight(m_title->fontMetrics().lineSpacing() * 2 + 2);
    m_title->clicked = [this] { toggle(); };
    row->addWidget(m_title, 1);
    if (shown.status == Status::spinner) {
        m_spinner = new QProgressBar(header);
        m_spinner->setObjectName(QStringLiteral("researchSpinner"));
        // A minimum and maximum both 0 make Qt show a busy bar instead of a percentage.
        m_spinner->setRange(0, 0);
        m_spinner->setFixedSize(28, 6);
        m_spinner->setTextVisible(false);
        row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    } else if (shown.status == Status::accepted) {
        m_accepted = new QLabel(QStringLiteral("Accepted"), header);
        m_accepted->setObjectName(QStringLiteral("researchAccepted"));
        m_accepted->setFont(PanelStyle::caption());
        PanelStyle::recolour(m_accepted, PanelStyle::green());
        auto *mark = new QLabel(header);
        mark->setPixmap(AISymbols::pixmap(QStringLiteral("checkmark.circle.fill"), PanelStyle::green(), 12, devicePixelRatioF()));
        row->addWidget(mark, 0, Qt::AlignVCenter);
        row->addWidget(m_accepted, 0, Qt::AlignVCenter);
    }
    if (shown.dismiss) {
        m_dismiss = new QToolButton(header);
        m_dismiss->setObjectName(QStringLiteral("researchDismiss"));
        m_dismiss->setAutoRaise(true);
        m_dismiss->setIcon(AISymbols::icon(QStringLiteral("xmark"), secondary, 12));
        m_dismiss->setToolTip(QStringLiteral("Dismiss"));
        m_dismiss->setAccessibleName(QStringLiteral("Dismiss"));
        connect(m_dismiss, &QToolButton::clicked, this, [this] { m_peers.research.dismiss(m_card.id); });
        row->addWidget(m_dismiss, 0, Qt::AlignTop);
    }
    m_stack->addWidget(header);

    // The note doesn't depend on the body chosen below, so it can stand above a failure as well as
    // above a report.
    if (m_card.note) {
        m_note = PanelStyle::label(*m_card.note, PanelStyle::caption(), secondary, m_content);
        m_note->setObjectName(QStringLiteral("researchNote"));
        m_stack->addWidget(researchSymbolLine(QStringLiteral("info.circle"), m_note, secondary, m_content));
    }

    switch (shown.body) {
    case Body::failure: {
        // The failure is read without a test, so this relies on the rules choosing this body only
        // for a card that has one.
        m_failure = PanelStyle::label(*m_card.failure, PanelStyle::callout(), PanelStyle::orange(), m_content);
        m_failure->setObjectName(QStringLiteral("researchFailure"));
        m_stack->addWidget(researchSymbolLine(m_card.noWebAccess ? QStringLiteral("wifi.slash")
                                                                 : QStringLiteral("exclamationmark.triangle"),
                                              m_failure, PanelStyle::orange(), m_content));
        if (m_card.fix) {
            m_fix = PanelStyle::accentButton(ResearchCardRules::fixTitle(*m_card.fix), palette, m_content);
            m_fix->setObjectName(QStringLiteral("researchFix"));
            connect(m_fix, &QPushButton::clicked, this, &ResearchCardView::fix);
            m_stack->addWidget(m_fix, 0, Qt::AlignLeft);
        }
        break;
    }
    case Body::waiting:
        m_waiting = PanelStyle::label(ResearchCardRules::waitingText(m_card.method, m_peers.claude.providerName()),
                                      PanelStyle::callout(), secondary, m_content);
        m_waiting->setObjectName(QStringLiteral("researchWaiting"));
        m_stack->addWidget(m_waiting);
        break;
    case Body::full:
        m_full = PanelStyle::label(SafeLinks::html(m_card.markdown), PanelStyle::callout(), QColor(), m_content,
                                   Qt::RichText);
        m_full->setObjectName(QStringLiteral("researchFullText"));
        m_full->setTextInteractionFlags(Qt::TextBrowserInteraction);
        // With this off, the label emits linkActivated instead of opening the address itself,
        // which leaves the decision to openLink().
        m_full->setOpenExternalLinks(false);
        connect(m_full, &QLabel::linkActivated, this, &ResearchCardView::openLink);
        m_stack->addWidget(m_full);
        break;
    case Body::summary:
        m_summary = new ResearchSummaryView(summary, m_card.date, palette, m_content);
        m_stack->addWidget(m_summary);
        break;
    }

    if (shown.open) {
        auto *actions = new QWidget(m_content);
        auto *line = new QHBoxLayout(actions);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        m_open = PanelStyle::linkButton(QStringLiteral("Open"), palette, actions);
        m_open->setObjectName(QStringLiteral("researchOpen"));
        m_open->setToolTip(QStringLiteral("Read the full research in a larger window"));
        connect(m_open, &QPushButton::clicked, this, &ResearchCardView::openSheet);
        line->addWidget(m_open);
        line->addStretch(1);
        // These two buttons share the row with "Open", so the rules' addAndAccept has an effect
        // only when open is set too.
        if (shown.addAndAccept) {
            m_add = PanelStyle::linkButton(QStringLiteral("Add to Page"), palette, actions);
            m_add->setObjectName(QStringLiteral("researchAdd"));
            m_add->setToolTip(QStringLiteral("Insert the full research after the line the cursor is in"));
            m_add->setEnabled(ResearchCardRules::canAdd(pageOpen));
            connect(m_add, &QPushButton::clicked, this, [this] { m_peers.research.addToPage(m_card.id); });
            line->addWidget(m_add);
            m_accept = PanelStyle::accentButton(QStringLiteral("Accept"), palette, actions);
            m_accept->setObjectName(QStringLiteral("researchAccept"));
            m_accept->setFont(PanelStyle::caption());
            m_accept->setToolTip(QStringLiteral("Add the full research to the page as a new section"));
            // Adding asks only for an open page, while accepting looks at the card as well, so the
            // two buttons can differ.
            m_accept->setEnabled(ResearchCardRules::canAccept(m_card, pageOpen));
            // The card changes once the engine marks it accepted; nothing waits here.
            connect(m_accept, &QPushButton::clicked, this, [this] { (void)m_peers.research.accept(m_card.id); });
            line->addWidget(m_accept);
        }
        m_stack->addWidget(actions);
    }
    // The parts cleared above are hidden already.
    for (int i = 0; i < m_stack->count(); ++i)
        if (QWidget *part = m_stack->itemAt(i)->widget())
            ShowNow::part(part);

    // A card whose research has just finished glows once; its stamp is when it finished.
    if (!m_glow || m_glowStamp != m_card.finishedAt) {
        // A redraw with the same stamp keeps the highlight it has, so expanding the card doesn't
        // start it again. When the stamp changes, as from none to a time, the old highlight is
        // deleted (a null one on the first draw does no harm) and a new one is made from the new
        // stamp.
        delete m_glow;
        m_glowStamp = m_card.finishedAt;
        m_glow = new FreshHighlight(this, m_peers.model.clock(), m_peers.model.appearance().reducesMotion(),
                                    m_card.finishedAt, 10);
    }
    // The frame is painted rather than laid out, so a new m_border needs a repaint of its own.
    update();
}

void ResearchCardView::paintEvent(QPaintEvent *)
{
    const ThemePalette &palette = m_peers.model.window().palette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half of the 1.5 wide stroke falls outside the path it follows. With the inset of 0.75 it
    // stays inside the widget: at a width of 200 the path runs from 0.75 to 199.25 and the stroke
    // from 0 to 200.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
    p.fillPath(shape, PanelStyle::colour(palette.card));
    QColor stroke = PanelStyle::colour(palette.accent);
    // The border strength is used as opacity, so it has to lie between 0 and 1.
    stroke.setAlphaF(m_border);
    p.setPen(QPen(stroke, 1.5));
    p.drawPath(shape);
}

// Sends the opposite of what is drawn and leaves m_expanded as it is. Changing it here would make
// the expandedChanged handler find no difference, and the card wouldn't be drawn again.
void ResearchCardView::toggle()
{
    // The flag lives in the engine, so that every view of the card, and a view made again, agrees.
    m_peers.research.setExpanded(m_card.id, !m_expanded);
}

// Any remedy opens the connect window when a callback was given. The search remedy also asks for
// the web search step, and with Ollama as the provider it first turns on that provider's web
// search preference.
void ResearchCardView::fix()
{
    if (!m_card.fix)
        return;
    const bool search = *m_card.fix == ResearchFix::connectSearch;
    if (search && m_peers.claude.provider() == AIProviderKind::ollama)
        AISettingsKeys::ollamaWebSearch.write(m_peers.model.prefs(), true);
    // The door asks for the choice of options as it opens; the web search step is asked for after it, so the
    // open window switches to it (one that couldn't open takes it when its setup starts).
    if (m_peers.openConnectAI)
        m_peers.openConnectAI();
    if (search)
        AISetupState::request(SetupOptionID::websearch);
}

ResearchSheet *ResearchCardView::sheet() const { return m_sheet; }

// Keeps one sheet at a time for this view. The sheet deletes itself when closed and m_sheet is a
// QPointer, so it becomes null by itself and the next call makes a new sheet instead of raising a
// deleted one.
void ResearchCardView::openSheet()
{
    if (m_sheet) {
        m_sheet->raise();
        return;
    }
    m_sheet = new ResearchSheet({m_peers.research, m_peers.model, m_peers.openOutside}, m_card.id, window());
    AppWindows::placeOver(m_sheet, window());
    // open() returns at once, unlike exec(), so the card behind the sheet goes on being updated.
    m_sheet->open();
}

// An address that SafeLinks refuses is dropped, and the click then does nothing.
void ResearchCardView::openLink(const QString &address)
{
    if (SafeLinks::opens(address))
        m_peers.openOutside(address);
}
