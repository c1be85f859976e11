/*
 * Builds the dialog's widgets once and refills them whenever the engine's cards or the open page
 * change. The constructor makes the header, the scrolling report and the footer, connects the two
 * signals and ends with draw(), which gives the title and report their first text. draw() finds
 * the card by its id through card() and sets texts, visibility and enabled states without making
 * widgets. "Add to Page" and "Accept" pass the id to the engine and then close the dialog.
 */
#include "UI/Research/ResearchSheet.h"

#include "AI/Panel/SafeLinks.h"
#include "AI/Research/ResearchCardRules.h"
#include "AI/Research/ResearchSummary.h"
#include "App/Core/WindowState.h"
#include "App/Editing/EditorSession.h"
#include "App/Shell/AppModel.h"
#include "UI/AI/AISymbols.h"
#include "UI/Assistant/PanelPeers.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QFrame *researchDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

} // namespace

ResearchSheet::ResearchSheet(const Peers &peers, const QString &cardID, QWidget *parent)
    : QDialog(parent), m_peers(peers), m_cardID(cardID)
{
    setObjectName(QStringLiteral("researchSheet"));
    setWindowTitle(QStringLiteral("Research"));
    setWindowModality(Qt::WindowModal);
    // The dialog is deleted however it is closed, so whoever keeps a pointer to it needs one that
    // notices, as the card view's QPointer does.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(620, 520);
    resize(760, 720);
    const ThemePalette &palette = m_peers.model.window().palette();
    setAutoFillBackground(true);
    // Starting from the widget's own palette keeps the roles that aren't set here. The local
    // theme, also called palette, hides QWidget::palette(), hence the "this->".
    QPalette colours = this->palette();
    colours.setColor(QPalette::Window, PanelStyle::colour(palette.editor));
    colours.setColor(QPalette::WindowText, PanelStyle::colour(palette.text));
    setPalette(colours);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    auto *globe = new QLabel(this);
    globe->setPixmap(AISymbols::pixmap(QStringLiteral("globe"), PanelStyle::colour(palette.accent), 20, devicePixelRatioF()));
    header->addWidget(globe);
    m_title = PanelStyle::label(QString(), PanelStyle::font(1.3, true), PanelStyle::colour(palette.accent), this);
    m_title->setObjectName(QStringLiteral("researchSheetTitle"));
    header->addWidget(m_title, 1);
    m_accepted = PanelStyle::label(QStringLiteral("Accepted"), PanelStyle::callout(), PanelStyle::green(), this);
    m_accepted->setObjectName(QStringLiteral("researchSheetAccepted"));
    m_accepted->setWordWrap(false);
    header->addWidget(m_accepted);
    stack->addLayout(header);
    stack->addWidget(researchDivider(this));

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that came only when needed could narrow the viewport and wrap the text anew as a
    // streaming report outgrows the window.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget(scroll);
    auto *pageStack = new QVBoxLayout(page);
    pageStack->setContentsMargins(24, 24, 24, 24);
    m_report = PanelStyle::label(QString(), PanelStyle::font(1.0), QColor(), page, Qt::RichText);
    m_report->setObjectName(QStringLiteral("researchSheetReport"));
    m_report->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_report->setTextInteractionFlags(Qt::TextBrowserInteraction);
    m_report->setOpenExternalLinks(false);
    connect(m_report, &QLabel::linkActivated, this, [this](const QString &address) {
        // The sheet fills in no default opener as the card view does, so a missing one is tested
        // for here and the click does nothing.
        if (SafeLinks::opens(address) && m_peers.openOutside)
            m_peers.openOutside(address);
    });
    pageStack->addWidget(m_report);
    // Takes the spare height, so a short report stays at the top.
    pageStack->addStretch(1);
    scroll->setWidget(page);
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget() turns this fill on, so it must be switched off after that call, not before, for
    // the dialog's editor colour to show through.
    page->setAutoFillBackground(false);
    stack->addWidget(scroll, 1);
    stack->addWidget(researchDivider(this));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("researchSheetClose"));
    // Push buttons in a dialog are auto-default, and Return presses the one with the focus.
    // Turning that off here and on "Add to Page" leaves Return to "Accept".
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(m_close);
    footer->addStretch(1);
    m_add = new QPushButton(QStringLiteral("Add to Page"), this);
    m_add->setObjectName(QStringLiteral("researchSheetAdd"));
    m_add->setAutoDefault(false);
    m_add->setToolTip(QStringLiteral("Insert the full research after the line the cursor is in"));
    connect(m_add, &QPushButton::clicked, this, [this] {
        m_peers.research.addToPage(m_cardID);
        // This is QDialog::accept(), which closes the sheet; it doesn't mark the research
        // accepted.
        accept();
    });
    footer->addWidget(m_add);
    m_accept = PanelStyle::accentButton(QStringLiteral("Accept"), palette, this);
    m_accept->setObjectName(QStringLiteral("researchSheetAccept"));
    m_accept->setToolTip(QStringLiteral("Add the full research to the page as a new section"));
    connect(m_accept, &QPushButton::clicked, this, [this] {
        // The sheet closes at once; the card in the feed shows how the accept went.
        (void)m_peers.research.accept(m_cardID);
        accept();
    });
    footer->addWidget(m_accept);
    stack->addLayout(footer);

    // The first signal brings changes to the report and its accepted mark, the second a change in
    // whether the buttons can be used.
    connect(&m_peers.research, &ResearchEngine::cardsChanged, this, &ResearchSheet::draw);
    connect(&m_peers.model.editor(), &EditorSession::openPageChanged, this, &ResearchSheet::draw);
    // The widget pointers have no default value and draw() writes through them, so this first call
    // must come after the widgets are made.
    draw();
}

// Returns a copy, so draw() doesn't depend on the engine's list staying as it is. An id that isn't
// found gives nullopt, which draw() shows as empty text.
std::optional<ResearchEngine::Card> ResearchSheet::card() const
{
    for (const ResearchEngine::Card &each : m_peers.research.cards())
        if (each.id == m_cardID)
            return each;
    return std::nullopt;
}

void ResearchSheet::draw()
{
    const std::optional<ResearchEngine::Card> shown = card();
    const QString name = shown ? ResearchSummary::of(shown->markdown, shown->subject).name : QString();
    m_title->setText(QStringLiteral("Research: ") + ResearchCardRules::oneLine(name));
    m_accepted->setVisible(shown && shown->accepted);
    const QString markdown = shown ? shown->markdown : QString();
    const QString html = SafeLinks::html(markdown);
    // The signals also arrive when this report hasn't changed. Skipping an equal text keeps the
    // reader's selection, which setText() would clear.
    if (m_report->text() != html)
        m_report->setText(html);
    const bool actions = ResearchCardRules::sheetActions(shown);
    const bool pageOpen = m_peers.model.editor().openPage().has_value();
    m_add->setVisible(actions);
    m_accept->setVisible(actions);
    m_add->setEnabled(ResearchCardRules::canAdd(pageOpen));
    // The test of shown comes first because canAccept() needs a card to look at; without one the
    // button is disabled.
    m_accept->setEnabled(shown && ResearchCardRules::canAccept(*shown, pageOpen));
    // Return accepts only while "Accept" is there to press.
    m_accept->setDefault(actions && m_accept->isEnabled());
    // A dialog with no default button can pick an auto-default one as it is shown, so both flags
    // are cleared together. They read the enabled state set just above and must stay after it. The
    // actions flag stands in for isVisible(), which is still false when the constructor calls
    // draw().
    m_accept->setAutoDefault(actions && m_accept->isEnabled());
}
