/*
 * Shows the polished sections of one page as a column of cards under a header with undo, refresh
 * and accept buttons. Signals of the engine, the library and the Claude service end in refresh(),
 * at most once per 50 ms; it loads the layer, updates the cards already made, then the header, and
 * calls fillCards() for the missing ones. Cards are made from the top down, only as far as the
 * scroll position needs. m_layer, m_made and m_reached tie these steps together: card i shows
 * section i. Accepting is left to the acceptor.
 */
#include "UI/CleanView/CleanView.h"

#include "AI/CleanView/CleanLayers.h"
#include "AI/Panel/SafeLinks.h"
#include "AI/CleanView/PassBadge.h"
#include "AI/Proactive/CleanAcceptor.h"
#include "AI/Proactive/ProactiveEngine.h"
#include "AI/Service/ClaudeService.h"
#include "App/Core/WindowState.h"
#include "App/Shell/AppModel.h"
#include "Platform/Prefs.h"
#include "Platform/Setting.h"
#include "App/Library/LibrarySession.h"
#include "UI/AI/AISymbols.h"
#include "UI/DesktopOpener.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// One point smaller than the default font but not below 7: 10 becomes 9, 7.5 becomes 7. The muted
// placeholder colour comes from the foreground role, so a caller that wants a colour of its own
// must also set the role back to WindowText.
QLabel *captionLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    QFont f = label->font();
    f.setPointSizeF(std::max(7.0, f.pointSizeF() - 1));
    label->setFont(f);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Sets both roles because a label draws its text with WindowText and a button with ButtonText.
void colourText(QWidget *widget, const QColor &colour)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::ButtonText, colour);
    widget->setPalette(p);
}

// A link the AI wrote opens in the desktop's handler only when it is a web or mail address; the text never
// holds another, but a label hands over whatever it is given.
void openSafely(const QString &link)
{
    if (SafeLinks::opens(link))
        openWithDesktop(link);
}

// Mixes 45 % of the colour with 55 % of the background, channel by channel, into an opaque colour:
// 255 over 0 gives 115, 0 over 255 gives 140.
QColor fadedOver(const QColor &colour, const QColor &behind)
{
    constexpr double kept = 0.45;
    const auto mix = [](double a, double b) { return int(std::lround(a * kept + b * (1 - kept))); };
    return QColor(mix(colour.red(), behind.red()), mix(colour.green(), behind.green()),
                  mix(colour.blue(), behind.blue()));
}

// The accent button's colours. Disabled, the whole button shows at 45 % over what lies behind it: in the accent
// colours of every state, a button that can no longer act would look as if it could.
QPalette accentColours(QPalette colours, const ThemePalette &theme, const QColor &behind)
{
    const QColor accent = QColor::fromRgb(theme.accent);
    const QColor onAccent = QColor::fromRgb(theme.onAccent);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Button, accent);
        colours.setColor(group, QPalette::ButtonText, onAccent);
    }
    colours.setColor(QPalette::Disabled, QPalette::Button, fadedOver(accent, behind));
    colours.setColor(QPalette::Disabled, QPalette::ButtonText, fadedOver(onAccent, behind));
    return colours;
}

// Pixels below the visible part for which cards are made ahead, so that scrolling finds them
// ready.
constexpr int preparedMargin = 800;
// Cards made in one turn of the event loop: each lays out its text, which for a long section fills a frame.
constexpr int cardsPerTurn = 1;

} // namespace

// The first call starts the timer and calls made while it runs are absorbed, without starting it
// over; a steady stream of calls therefore still gets its work done once per interval. A
// single-shot timer is no longer active when it fires, so the work may ask for another round, as
// fillCards() does. The timer belongs to the owner, and the returned function must not be called
// after the owner is gone.
std::function<void()> throttled(QObject *owner, int ms, std::function<void()> work)
{
    auto *timer = new QTimer(owner);
    timer->setSingleShot(true);
    timer->setInterval(ms);
    QObject::connect(timer, &QTimer::timeout, owner, std::move(work));
    return [timer] {
        if (!timer->isActive())
            timer->start();
    };
}

// The colours are copied in, so a card doesn't follow a theme change by itself; CleanView makes
// new cards then. The texts stay empty until show() is called.
CleanCard::CleanCard(const RGBColor &accent, const RGBColor &card, QWidget *parent)
    : QWidget(parent), m_accent(QColor::fromRgb(accent)), m_card(QColor::fromRgb(card))
{
    setObjectName(QStringLiteral("cleanCard"));
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(12, 12, 12, 12);
    rows->setSpacing(6);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    m_heading = new QLabel(this);
    m_heading->setWordWrap(true);
    m_heading->setTextFormat(Qt::PlainText);
    QFont title = m_heading->font();
    title.setPointSizeF(title.pointSizeF() * 1.25);
    title.setWeight(QFont::DemiBold);
    m_heading->setFont(title);
    colourText(m_heading, m_accent);
    top->addWidget(m_heading, 1, Qt::AlignTop);
    m_accept = new QPushButton(QStringLiteral("Accept Section"), this);
    m_accept->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The id is read at the click. A card can be given another section during its life, and the
    // request must name the one it shows at that moment.
    connect(m_accept, &QPushButton::clicked, this, [this] { Q_EMIT acceptRequested(m_section.id); });
    top->addWidget(m_accept, 0, Qt::AlignTop);
    m_accepted = captionLabel(this);
    m_accepted->setWordWrap(false);
    m_accepted->setText(QStringLiteral("✔ Accepted"));
    colourText(m_accepted, QColor(0x34, 0xA8, 0x53));
    // captionLabel() chose the placeholder role, under which the green set above would have no
    // effect.
    m_accepted->setForegroundRole(QPalette::WindowText);
    top->addWidget(m_accepted, 0, Qt::AlignTop);
    rows->addLayout(top);

    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::RichText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    // QLabel emits linkActivated only while it doesn't open links itself, so this keeps each click
    // going through openSafely().
    m_text->setOpenExternalLinks(false);
    connect(m_text, &QLabel::linkActivated, this, &openSafely);
    rows->addWidget(m_text);

    m_disclosure = new QPushButton(this);
    m_disclosure->setCheckable(true);
    m_disclosure->setFlat(true);
    m_disclosure->setFont(captionLabel(this)->font());
    rows->addWidget(m_disclosure, 0, Qt::AlignLeft);
    m_source = captionLabel(this);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(m_source->font().pointSizeF());
    m_source->setFont(mono);
    m_source->setTextFormat(Qt::PlainText);
    m_source->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_source->hide();
    rows->addWidget(m_source);
    connect(m_disclosure, &QPushButton::toggled, m_source, &QWidget::setVisible);
}

// Takes the place of QWidget's show() for this class and does no showing of its own: it fills the
// card. An unchanged section returns at once; m_shown marks the first call, when m_section is
// still a default value that a real section could equal.
void CleanCard::show(const PolishedSection &section)
{
    if (m_shown && section == m_section)
        return;
    // Must be worked out before m_section is overwritten below, or the new text would be compared
    // with itself and never set.
    const bool sameText = m_shown && section.markdown == m_section.markdown;
    m_shown = true;
    m_section = section;
    m_heading->setText(CleanLayers::heading(section));
    m_accept->setVisible(!section.accepted);
    m_accepted->setVisible(section.accepted);
    // Streaming changes one section at a time; the others keep their laid-out text.
    if (!sameText)
        m_text->setText(SafeLinks::html(section.markdown));
    const std::optional<QString> replaces = CleanLayers::replacesTitle(section);
    m_disclosure->setVisible(replaces.has_value());
    m_disclosure->setText((m_disclosure->isChecked() ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) +
                          replaces.value_or(QString()));
    m_source->setText(section.source.join(u'\n'));
    // The labels repaint by themselves, but the border's strength depends on the accepted flag,
    // which only paintEvent() reads.
    update();
}

void CleanCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor border = m_accent;
    border.setAlphaF(m_section.accepted ? 0.35 : 0.9);
    // Half the width of the 1.5-pixel border, so its outer edge falls on the widget's edge and
    // isn't clipped.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath path;
    path.addRoundedRect(box, 10, 10);
    p.fillPath(path, m_card);
    p.setPen(QPen(border, 1.5));
    p.drawPath(path);
}

// The header gets no layout here: title and buttons are two separate widgets that arrange() places
// for the width at hand. Engine, acceptor, model and Claude service are held by reference and must
// outlive the view.
CleanView::CleanView(AppModel &model, ProactiveEngine &engine, CleanAcceptor &acceptor, ClaudeService &claude,
                     QWidget *parent)
    : QWidget(parent), m_model(model), m_engine(engine), m_acceptor(acceptor), m_claude(claude)
{
    setObjectName(QStringLiteral("cleanView"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    m_header = new QWidget(this);
    rows->addWidget(m_header);
    m_titleGroup = new QWidget(m_header);
    auto *title = new QHBoxLayout(m_titleGroup);
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(8);
    auto *symbol = new QLabel(m_titleGroup);
    symbol->setObjectName(QStringLiteral("cleanSymbol"));
    title->addWidget(symbol, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(1);
    auto *headline = new QLabel(QStringLiteral("Cleaned up by Velt"), m_titleGroup);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    lines->addWidget(headline);
    m_caption = captionLabel(m_titleGroup);
    lines->addWidget(m_caption);
    m_longNote = captionLabel(m_titleGroup);
    m_longNote->setForegroundRole(QPalette::WindowText);
    colourText(m_longNote, QColor::fromRgb(PassBadge::orange));
    lines->addWidget(m_longNote);
    m_cleaning = captionLabel(m_titleGroup);
    lines->addWidget(m_cleaning);
    title->addLayout(lines, 1);

    m_buttons = new QWidget(m_header);
    m_undo = new QPushButton(QStringLiteral("Undo Accept"), m_buttons);
    m_refresh = new QPushButton(QStringLiteral("Refresh"), m_buttons);
    m_acceptAll = new QPushButton(QStringLiteral("Accept All"), m_buttons);
    for (QPushButton *button : {m_undo, m_refresh, m_acceptAll})
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_undo, &QPushButton::clicked, this, [this] { m_acceptor.undoLastAccept(m_pageID); });
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_engine.runNow(); });
    connect(m_acceptAll, &QPushButton::clicked, this, [this] { m_acceptor.acceptAll(m_pageID); });

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    rows->addWidget(divider);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_column = new QWidget;
    m_cards = new QVBoxLayout(m_column);
    m_cards->setContentsMargins(14, 14, 14, 14);
    m_cards->setSpacing(12);
    // This stretch stays the last item in the column and pushes the cards to the top; fillCards()
    // inserts each new card just before it.
    m_cards->addStretch(1);
    m_scroll->setWidget(m_column);
    rows->addWidget(m_scroll, 1);
    // An interval of 0 means the next turn of the event loop, which lets input and painting in
    // between two cards. Both functions are set before the connections below, whose signals may
    // call them.
    m_fillSoon = throttled(this, 0, [this] { fillCards(); });
    m_refreshSoon = throttled(this, 50, [this] { refresh(); });
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &CleanView::fillCards);
    // The range changes when cards are laid out or the window grows, which can leave room for more
    // cards without any scrolling.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &CleanView::fillCards);

    connect(&engine, &ProactiveEngine::polishedChanged, this, [this](const QString &pageID) {
        if (pageID == m_pageID)
            m_refreshSoon();
    });
    const auto header = [this] { m_refreshSoon(); };
    connect(&engine, &ProactiveEngine::stateChanged, this, header);
    connect(&engine, &ProactiveEngine::partsChanged, this, header);
    connect(&engine, &ProactiveEngine::longNotesChanged, this, header);
    connect(&claude, &ClaudeService::statusChanged, this, header);
    // Whether an accept can be undone follows the page's text.
    connect(&model.library(), &LibrarySession::libraryChanged, this, [this] {
        // Makes refreshHeader() ask the acceptor again even while a pass is running on this page.
        m_undoKnown = false;
        m_refreshSoon();
    });
    connect(&model.window(), &WindowState::paletteChanged, this, [this] {
        // Cards take the palette's colours when they are made. The old ones go once the change has run its
        // course, since a theme change reaches many objects in one go.
        for (CleanCard *card : std::as_const(m_made)) {
            // Hidden at once, so the old cards take no room in the column while they wait for
            // their deletion.
            card->hide();
            card->deleteLater();
        }
        m_made.clear();
        refresh();
    });
}

// Cards of the old page are deleted, not reused, and the view goes back to the top, from where
// fillCards() makes the new ones. Setting the same page again changes nothing and keeps the scroll
// position.
void CleanView::setPage(const QString &pageID)
{
    if (pageID == m_pageID)
        return;
    m_pageID = pageID;
    m_undoKnown = false;
    qDeleteAll(m_made);
    m_made.clear();
    m_scroll->verticalScrollBar()->setValue(0);
    refresh();
}

QList<CleanCard *> CleanView::cards() const { return m_made; }

// Runs in a fixed order: load the layer, fit the existing cards to it, then the header, then new
// cards. An empty page id counts as no layer, which removes all cards.
void CleanView::refresh()
{
    m_layer = m_pageID.isEmpty() ? std::nullopt : m_engine.loadPolished(m_pageID);
    // The preference is set once, and only when there is a layer and the view is on screen; a
    // refresh in the background doesn't count as seen.
    if (m_layer && isVisible()) {
        const Setting<bool> seen{"start.clean", false};
        if (!seen.read(m_model.prefs()))
            seen.write(m_model.prefs(), true);
    }
    const QList<PolishedSection> sections = m_layer ? m_layer->sections : QList<PolishedSection>();
    // Cards are kept by position and shown the section now there; a shorter version drops the rest.
    while (m_made.size() > sections.size())
        delete m_made.takeLast();
    for (qsizetype i = 0; i < m_made.size(); ++i)
        m_made[i]->show(sections[i]);
    refreshHeader();
    fillCards();
}

// Makes cards until their summed height passes the wanted depth or the sections run out. With a
// viewport of 600 at the top, the wanted depth is 0 + 600 + 800 = 1400; cards 300 high bring the
// sum from 14 to 326, 638, 950, 1262 and 1574, so five are made, one per call.
void CleanView::fillCards()
{
    if (!m_layer)
        return;
    const ThemePalette &palette = m_model.window().palette();
    const int wanted = m_scroll->verticalScrollBar()->value() + m_scroll->viewport()->height() + preparedMargin;
    // Laid-out heights come later; a card's height for the column's width is known as soon as it is made.
    const int width = std::max(200, m_scroll->viewport()->width() - 28);
    const auto height = [width](const CleanCard *card) {
        const int h = card->heightForWidth(width);
        // A negative height means that it doesn't depend on the width, so the size hint is used.
        // The 12 are the spacing between cards.
        return (h < 0 ? card->sizeHint().height() : h) + 12;
    };
    // Measured again only when the width or the cards changed: scrolling asks this on every step.
    if (width != m_measuredWidth || m_measuredCards != m_made.size()) {
        m_measuredWidth = width;
        // Starts with the column's top margin. A different count means that cards were dropped
        // since the last call, so the sum can't simply go on.
        m_reached = 14;
        for (const CleanCard *card : std::as_const(m_made))
            m_reached += height(card);
    }
    int &reached = m_reached;
    int made = 0;
    while (m_made.size() < m_layer->sections.size() && reached <= wanted) {
        // With cardsPerTurn at 1 the first round makes a card; the second finds the limit reached
        // and leaves the rest to a later turn. It is checked only when another card is needed, so
        // nothing is scheduled in vain.
        if (made++ == cardsPerTurn) {
            m_fillSoon();
            break;
        }
        auto *card = new CleanCard(palette.accent, palette.card, m_column);
        // The number of cards made is also the index of the next section, so the card may be
        // appended only after this line.
        card->show(m_layer->sections[m_made.size()]);
        connect(card, &CleanCard::acceptRequested, this,
                [this](const QString &sectionID) { m_acceptor.accept(m_pageID, sectionID); });
        m_cards->insertWidget(m_cards->count() - 1, card);
        m_made.append(card);
        reached += height(card);
    }
    // Tells the next call that m_reached already includes the cards just made.
    m_measuredCards = m_made.size();
}

void CleanView::refreshHeader()
{
    const std::optional<QString> name = m_claude.statusName();
    const ThemePalette &palette = m_model.window().palette();
    const QColor ai = QColor::fromRgb(palette.ai);
    // The pixmap is drawn again only for a new colour, since this runs on every refresh.
    if (ai != m_symbolColour) {
        m_symbolColour = ai;
        m_titleGroup->findChild<QLabel *>(QStringLiteral("cleanSymbol"))
            ->setPixmap(AISymbols::icon(QStringLiteral("sparkles"), ai).pixmap(18, 18));
    }
    // A streaming pass refreshes the header many times a second, mostly with the same words; the header is
    // arranged again only when a line's words or presence changed its width.
    bool reworded = false;
    // No text means the label is hidden. It asks isHidden() and not isVisible(), because a label
    // in a view that isn't on screen is never visible and would count as changed each time.
    const auto say = [&reworded](QLabel *label, const std::optional<QString> &text) {
        if (label->isHidden() == text.has_value() || (text && label->text() != *text))
            reworded = true;
        label->setVisible(text.has_value());
        if (text)
            label->setText(*text);
    };
    say(m_caption, m_layer ? std::optional(CleanLayers::caption(*m_layer, m_model.clock().now())) : std::nullopt);
    say(m_longNote, m_engine.longNotes().contains(m_pageID) ? std::optional(PassBadge::tooLong(name)) : std::nullopt);
    say(m_cleaning, CleanLayers::cleaningText(m_engine.state(), m_pageID, m_engine.progressLine(m_pageID)));
    // Whether an accept can be undone needs the page's backups listed and its text hashed; while a pass streams
    // into this page every refresh would redo that for the same answer, so it waits for the pass's end, whose
    // state change refreshes the header again.
    if (!m_engine.isInFlight(m_pageID) || !m_undoKnown) {
        m_undo->setEnabled(m_acceptor.canUndoAccept());
        // Without a page the answer isn't kept, so it is asked for again on the next refresh.
        m_undoKnown = !m_pageID.isEmpty();
    }
    m_refresh->setToolTip(PassBadge::runNowHelp(name));
    m_acceptAll->setEnabled(CleanLayers::canAcceptAll(m_layer));
    // Starting from the button's own palette gives an equal palette as long as theme and
    // background are the same, and then it isn't set again.
    const QPalette accent = accentColours(m_acceptAll->palette(), palette, this->palette().color(backgroundRole()));
    if (accent != m_acceptAll->palette())
        m_acceptAll->setPalette(accent);
    if (reworded || !m_arranged)
        arrange();
}

// Showing runs the refresh once more, now with isVisible() true, so a layer loaded while hidden is
// marked as seen.
void CleanView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

// A new width can change the header's form and the cards' heights, and a new height can uncover
// room for more cards.
void CleanView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
    fillCards();
}

void CleanView::arrange()
{
    // The first arrangement that fits the width: title and buttons in one row, else the buttons under the
    // title; the buttons in one row, else "Accept All" under the other two.
    const int available = width() - 24;
    const int gap = 8;
    const int buttonsWide = m_undo->sizeHint().width() + m_refresh->sizeHint().width() +
                            m_acceptAll->sizeHint().width() + 2 * gap;
    const int titleWide = m_titleGroup->sizeHint().width();
    const bool oneRow = titleWide + gap + buttonsWide <= available;
    const bool buttonsOneRow = buttonsWide <= available;
    // The layouts depend on nothing but these two answers, so the same answers leave them as they
    // are.
    if (m_arranged && oneRow == m_oneRow && buttonsOneRow == m_buttonsOneRow)
        return;
    m_arranged = true;
    m_oneRow = oneRow;
    m_buttonsOneRow = buttonsOneRow;

    // A widget that has a layout doesn't accept a second one, so the old one goes first. That
    // doesn't delete the buttons, which belong to m_buttons; the same holds for the header below.
    delete m_buttons->layout();
    if (buttonsOneRow) {
        auto *line = new QHBoxLayout(m_buttons);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(gap);
        line->addWidget(m_undo);
        line->addWidget(m_refresh);
        line->addWidget(m_acceptAll);
    } else {
        auto *stack = new QVBoxLayout(m_buttons);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(6);
        auto *pair = new QHBoxLayout;
        pair->setSpacing(gap);
        pair->addWidget(m_undo);
        pair->addWidget(m_refresh);
        pair->addStretch(1);
        stack->addLayout(pair);
        stack->addWidget(m_acceptAll, 0, Qt::AlignLeft);
    }
    delete m_header->layout();
    QBoxLayout *header = oneRow ? static_cast<QBoxLayout *>(new QHBoxLayout(m_header))
                                : static_cast<QBoxLayout *>(new QVBoxLayout(m_header));
    header->setContentsMargins(12, 12, 12, 12);
    header->setSpacing(gap);
    // Side by side the title takes the spare width and keeps the buttons at the right edge;
    // stacked, it gets no stretch.
    header->addWidget(m_titleGroup, oneRow ? 1 : 0);
    header->addWidget(m_buttons, 0, oneRow ? Qt::AlignVCenter : Qt::AlignLeft);
}
